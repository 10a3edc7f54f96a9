#pragma once
// Media for the simulated unit built the way real ones are laid out: ordinary and access keys
// whose memory is the image of a configuration laid out by a key description, with the codes
// the key accepts (PIN code, access code, blank code), its lock bytes and credit records; audit
// keys with their two header blocks, the clock and text pages.
#include "kestrix/model/CVarList.h"
#include "kestrix/model/TeaCipher.h"
#include "tools/progsim/Medium.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace progsim {

// Device kinds the unit reports.
constexpr uint8_t KindOrdinaryKey = 1;
constexpr uint8_t KindMakerKey = 2;
constexpr uint8_t KindAuditKey = 8;

// The codes stored in a key. D1 accepts the PIN code (password, PIN 1, PIN 2), the access code
// (password, access key 1, access key 2), and, for a blank key, the all-zero code.
struct KeyCodeStore {
    std::array<uint8_t, 3> password{};
    uint16_t pin1 = 0;
    uint16_t pin2 = 0;
    uint16_t accessKey1 = 0;
    uint16_t accessKey2 = 0;
    bool blank = false;
};

// The codes of the store as D1 carries them (the second word of each pair goes first).
std::vector<KeyCode> CodesOf(const KeyCodeStore& store);

// Memory of `size` bytes (0xFF where no variable lies) holding the image of the configuration.
// Empty when the configuration has no image (e.g. no cipher key for its enciphered variables).
std::vector<uint8_t> LayoutImage(const kestrix::CMemVarList& configuration, const kestrix::TeaKey& cipherKey,
                                 size_t size = 1024);

// A key of the kind with the memory and the codes; writes need an accepted code.
Medium MakeKey(uint8_t kind, std::vector<uint8_t> memory, const KeyCodeStore& codes);

// The two lock bytes at address 7 (bit 0 of the first: locked for good; the second: the lock).
void SetLockBytes(Medium& medium, uint8_t first, uint8_t second);
// An 8-byte credit record at the offset.
void SetCreditRecord(Medium& medium, uint32_t offset, const std::array<uint8_t, 8>& record);

// Credit records, on keys and cards alike: command D5 at a record's address programs it for the
// amount given as the command's length. The amount goes into the value the record's credit mode
// selects (bytes 2-3 in mode 2, else bytes 0-1, high byte first, and the mode becomes 1), the
// record becomes valid (byte 6 = 1) and takes the fill byte as its anti-copy counter (byte 7).
constexpr size_t CreditRecordSize = 8;
void ProgramCreditRecord(uint8_t* record, uint16_t amount, uint8_t fill);

// An audit key, addressed in 64-byte blocks (UnitOptions::auditKeyBlockSize): block 0 as given, except
// that its variables 501 (one past the last text block) and 502 (the first text block, 1) are set
// for the text; the audit text in the blocks from 1 on, ended by the 0x1A marker (added when the
// text has none) and zeros; block 2048 starting with the clock in BCD (seconds, minutes, hours,
// day of the week 1 (Sunday) to 7, day, month, year - 2000). The key holds blocks 0 to 2048 at
// least.
Medium MakeAuditKey(const std::array<uint8_t, 64>& header, const std::tm& clock, const std::string& text);
// Block n of a block-addressed medium (64 bytes).
std::vector<uint8_t> AuditBlock(const Medium& medium, uint32_t block);
// Sets the audit key's page count (variable 518, bytes 28 and 29 of block 0).
void SetAuditPageCount(Medium& medium, uint16_t pages);

// A blank ordinary key: memory all zero, not locked, accepting only the all-zero code until a
// code is written (type 1 by the global description).
Medium MakeBlankKey(size_t size = 1024);

// Key image files, as the console's save writes a key (an audit key too): the file holds the
// key's memory as it is, and the file of the same name followed by ".key" the rest of what the
// unit keeps of it, one line each: "kind N", "writes-need-code 0|1" and, for each code it
// accepts, "code" and the code's seven bytes in hexadecimal. The key loaded is the key saved.
constexpr const char* KeyImageSuffix = ".key";
std::optional<Medium> LoadKeyImage(const std::string& path);
bool SaveKeyImage(const std::string& path, const Medium& key);

// The memory (1024 bytes) of a key programmed from a memory configuration file (a template
// saved by the program) and the configuration's codes (variables 1, 2, 3 and 900, 901): the file
// is read with the base folder's descriptions and the identifier file, and each credit record
// holds the amount the program fills it with (the value its credit mode selects), valid,
// anti-copy counter 1. Empty when the file cannot be read or has no image.
struct ProgrammedImage {
    std::vector<uint8_t> memory;
    KeyCodeStore codes;
};
std::optional<ProgrammedImage> ImageFromConfigurationFile(const std::string& path,
                                                          const std::string& baseFolder,
                                                          const std::string& idFile,
                                                          const kestrix::TeaKey& cipherKey);

// A key of the kind laid out from a memory configuration file (a template saved by the
// program), as programming from it leaves a key (ImageFromConfigurationFile), not locked. Its
// codes are those of the configuration unless given.
std::optional<Medium> KeyFromConfigurationFile(const std::string& path, const std::string& baseFolder,
                                               const std::string& idFile, const kestrix::TeaKey& cipherKey,
                                               uint8_t kind = KindOrdinaryKey,
                                               const std::optional<KeyCodeStore>& codes = std::nullopt);

// The PINs a master key holds: the current ones (variables 808, 809), which the keys it programs
// and moves carry, and the old ones (806, 807), which keys programmed before its last PIN change
// still carry.
struct MasterPins {
    uint16_t pin1 = 0;
    uint16_t pin2 = 0;
    uint16_t oldPin1 = 0;
    uint16_t oldPin2 = 0;
};

// A master key: an access key of type 26 laid out by the base folder's description with its
// master flag (variable 815) set and the PINs, not locked. Its own code is the all-zero PIN code,
// as the shipped templates give their keys. Empty when the description cannot be read.
std::optional<Medium> MakeMasterKey(const std::string& baseFolder, const std::string& idFile,
                                    const kestrix::TeaKey& cipherKey, const MasterPins& pins);

} // namespace progsim
