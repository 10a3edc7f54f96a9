/*
 * Builds the media that are presented to the simulated unit, and saves and loads keys as files.
 * For a key made from a configuration, LayoutImage turns the variables into a memory image,
 * MakeKey joins it with the accepted codes, and SetLockBytes then writes over two bytes of it.
 * ImageFromConfigurationFile also fills the credit records before the key is made. Blank and audit
 * keys are put together directly, without a configuration. Failures come back as an empty
 * optional, an empty vector or false, which callers must test before using the result.
 */
#include "tools/progsim/KeyMedia.h"

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CMemVarCvrt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace progsim {

namespace {

// Packs the two lowest decimal digits, tens in the high half: 59 gives 0x59. Higher digits are
// dropped, so 123 gives 0x23.
uint8_t Bcd(int value) {
    return static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10);
}

constexpr uint32_t kClockBlock = 2048;
constexpr uint32_t kBlockSize = 64;
constexpr uint32_t kFirstTextBlock = 1;

// Writes the bytes beside the file; Replace renames them over it, so a failed write leaves it whole.
bool WriteBeside(const std::string& path, const std::string& bytes) {
    std::ofstream out(path + ".part", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<long>(bytes.size()));
    // Flushing before the state is tested makes bytes still in the buffer count, so a write that
    // fails late is reported too.
    return static_cast<bool>(out.flush());
}

bool Replace(const std::string& path) {
    return std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

// Empty text fails the test, so text that passes has at least one digit for std::stoi. The cast is
// needed because the ctype functions are undefined for negative char values.
bool AllOf(const std::string& text, int (*test)(int)) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [test](char c) { return test(static_cast<unsigned char>(c)); });
}

} // namespace

// The second word of each pair goes first: PIN 1 = 1 and PIN 2 = 2 end the code with 00 02 00 01.
// Equal codes are not merged.
std::vector<KeyCode> CodesOf(const KeyCodeStore& s) {
    std::vector<KeyCode> codes = {
        MakeKeyCode(s.password[0], s.password[1], s.password[2], s.pin2, s.pin1),
        MakeKeyCode(s.password[0], s.password[1], s.password[2], s.accessKey2, s.accessKey1),
    };
    if (s.blank)
        codes.push_back(MakeKeyCode(0, 0, 0, 0, 0));
    return codes;
}

std::vector<uint8_t> LayoutImage(const kestrix::CMemVarList& configuration, const kestrix::TeaKey& cipherKey,
                                 size_t size) {
    kestrix::CMemVarCvrt cvrt(cipherKey);
    const auto image = cvrt.AllVarsToMem(configuration);
    // An image that would run past the end gives an empty vector, not a cut one: 30 bytes at
    // offset 1000 reach 1030 and are refused for a size of 1024.
    if (!image || image->offset + image->bytes.size() > size)
        return {};
    std::vector<uint8_t> memory(size, 0xFF);
    std::copy(image->bytes.begin(), image->bytes.end(), memory.begin() + image->offset);
    return memory;
}

Medium MakeKey(uint8_t kind, std::vector<uint8_t> memory, const KeyCodeStore& codes) {
    Medium m;
    m.kind = kind;
    m.memory = std::move(memory);
    m.codes = CodesOf(codes);
    m.writeNeedsCode = true;
    return m;
}

// Overwrites whatever the layout put at addresses 7 and 8, so call it once the memory is in place.
// Shorter memory grows to 9 bytes, the new ones 0xFF.
void SetLockBytes(Medium& medium, uint8_t first, uint8_t second) {
    if (medium.memory.size() < 9)
        medium.memory.resize(9, 0xFF);
    medium.memory[7] = first;
    medium.memory[8] = second;
}

void SetCreditRecord(Medium& medium, uint32_t offset, const std::array<uint8_t, 8>& record) {
    if (medium.memory.size() < offset + 8)
        medium.memory.resize(offset + 8, 0xFF);
    std::copy(record.begin(), record.end(), medium.memory.begin() + offset);
}

// Works in place on 8 bytes the caller must provide. In mode 2 an amount of 300 (0x012C) puts 0x01
// in byte 2 and 0x2C in byte 3, leaving bytes 0 and 1 as they were. Byte 5 is never touched.
void ProgramCreditRecord(uint8_t* record, uint16_t amount, uint8_t fill) {
    uint8_t* value = record[4] == 2 ? record + 2 : record;
    value[0] = static_cast<uint8_t>(amount >> 8);
    value[1] = static_cast<uint8_t>(amount);
    if (record[4] != 2)
        record[4] = 1;
    record[6] = 1;
    record[7] = fill;
}

Medium MakeAuditKey(const std::array<uint8_t, 64>& header, const std::tm& clock, const std::string& text) {
    Medium m;
    m.kind = KindAuditKey;
    std::string body = text;
    if (!body.empty() && body.find('\x1A') == std::string::npos)
        body += '\x1A';
    // Rounds up to whole blocks: 64 characters and the marker make 65 bytes, hence 2 blocks. Empty
    // text gets no marker and takes no block.
    const uint32_t textBlocks = static_cast<uint32_t>((body.size() + kBlockSize - 1) / kBlockSize);
    // Short texts still get 2049 blocks, so that the clock block exists.
    const uint32_t blocks = std::max<uint32_t>(kClockBlock + 1, kFirstTextBlock + textBlocks);
    m.memory.assign(size_t{blocks} * kBlockSize, 0x00);
    std::copy(header.begin(), header.end(), m.memory.begin());
    const uint32_t pastLast = kFirstTextBlock + textBlocks;
    // These four bytes replace what the header held there, so they are set after it is copied.
    // With 2 text blocks the first pair holds 3.
    m.memory[2] = static_cast<uint8_t>(pastLast >> 8); // variable 501
    m.memory[3] = static_cast<uint8_t>(pastLast);
    m.memory[4] = 0; // variable 502
    m.memory[5] = static_cast<uint8_t>(kFirstTextBlock);
    std::copy(body.begin(), body.end(), m.memory.begin() + kFirstTextBlock * kBlockSize);
    uint8_t* c = m.memory.data() + size_t{kClockBlock} * kBlockSize;
    c[0] = Bcd(clock.tm_sec);
    c[1] = Bcd(clock.tm_min);
    c[2] = Bcd(clock.tm_hour);
    // The key's clock keeps its day of the week, 1 (Sunday) to 7, worked out from its date.
    std::tm date{};
    // Only the date is copied, so the caller's tm_wday is not relied on; timegm fills in the
    // weekday, counted from 0 for Sunday, hence the 1 added below.
    date.tm_year = clock.tm_year;
    date.tm_mon = clock.tm_mon;
    date.tm_mday = clock.tm_mday;
    date.tm_hour = 12;
    timegm(&date);
    c[3] = Bcd(date.tm_wday + 1);
    c[4] = Bcd(clock.tm_mday);
    c[5] = Bcd(clock.tm_mon + 1);
    // tm_year counts from 1900, so 124 stands for 2024 and is stored as 0x24.
    c[6] = Bcd(clock.tm_year + 1900 - 2000);
    m.codes = {MakeKeyCode(0, 0, 0, 0, 0)};
    return m;
}

std::vector<uint8_t> AuditBlock(const Medium& medium, uint32_t block) {
    // Widening to size_t before multiplying keeps large block numbers from wrapping round. A block
    // that is not wholly inside the memory comes back empty.
    const size_t at = size_t{block} * kBlockSize;
    if (at + kBlockSize > medium.memory.size())
        return {};
    return std::vector<uint8_t>(medium.memory.begin() + static_cast<long>(at),
                                medium.memory.begin() + static_cast<long>(at + kBlockSize));
}

// Memory too short to hold the count is left unchanged. The high byte goes first: 258 pages are
// stored as 1, 2.
void SetAuditPageCount(Medium& medium, uint16_t pages) {
    if (medium.memory.size() < 30)
        return;
    medium.memory[28] = static_cast<uint8_t>(pages >> 8);
    medium.memory[29] = static_cast<uint8_t>(pages);
}

Medium MakeBlankKey(size_t size) {
    // From this store CodesOf gives the all-zero code three times (as PIN, access and blank code);
    // the list assigned below holds it once.
    KeyCodeStore none;
    none.blank = true;
    Medium m = MakeKey(KindOrdinaryKey, std::vector<uint8_t>(size, 0), none);
    // Only the all-zero code opens a blank key.
    m.codes = {MakeKeyCode(0, 0, 0, 0, 0)};
    SetLockBytes(m, 0x01, 0x00);
    return m;
}

// Strict on purpose: both files must open, and an unknown name, a surplus word, a bad value or a
// second "kind" or "writes-need-code" line refuses the whole key. Blank lines are skipped, and the
// lines may come in any order.
std::optional<Medium> LoadKeyImage(const std::string& path) {
    std::ifstream memory(path, std::ios::binary);
    std::ifstream rest(path + KeyImageSuffix);
    if (!memory || !rest)
        return std::nullopt;
    Medium key;
    key.memory.assign(std::istreambuf_iterator<char>(memory), std::istreambuf_iterator<char>());
    key.codes.clear();
    bool kind = false, writes = false;
    std::string line;
    while (std::getline(rest, line)) {
        std::istringstream words(line);
        std::string name, value, more;
        words >> name >> value;
        if (name.empty())
            continue;
        if (words >> more)
            return std::nullopt;
        // The digits and the length are checked before std::stoi runs, so it cannot throw; 256 to
        // 999 pass the length check and fail the range check.
        if (name == "kind" && !kind && AllOf(value, std::isdigit) && value.size() <= 3 &&
            std::stoi(value) <= 255) {
            key.kind = static_cast<uint8_t>(std::stoi(value));
            kind = true;
        } else if (name == "writes-need-code" && !writes && (value == "0" || value == "1")) {
            key.writeNeedsCode = value == "1";
            writes = true;
        } else if (name == "code" && value.size() == 2 * std::tuple_size_v<KeyCode> &&
                   AllOf(value, std::isxdigit)) {
            KeyCode code{};
            // Each pair of digits makes one byte, in the order saved: "0A" at position 2 * i
            // becomes 10 in code[i].
            for (size_t i = 0; i < code.size(); ++i)
                code[i] = static_cast<uint8_t>(std::stoi(value.substr(2 * i, 2), nullptr, 16));
            key.codes.push_back(code);
        } else {
            return std::nullopt;
        }
    }
    // A key without any code line is accepted, but memory, kind and the write rule must all be
    // there.
    if (key.memory.empty() || !kind || !writes)
        return std::nullopt;
    return key;
}

bool SaveKeyImage(const std::string& path, const Medium& key) {
    std::string rest =
        "kind " + std::to_string(key.kind) + "\nwrites-need-code " + (key.writeNeedsCode ? "1" : "0") + "\n";
    for (const KeyCode& code : key.codes) {
        char hex[2 * std::tuple_size_v<KeyCode> + 1];
        // Each call writes two digits and a terminating zero, which the next call overwrites; the
        // last zero fits in the extra byte of the buffer.
        for (size_t i = 0; i < code.size(); ++i)
            std::snprintf(hex + 2 * i, 3, "%02X", code[i]);
        rest += "code " + std::string(hex) + "\n";
    }
    const std::string restPath = path + KeyImageSuffix;
    // Both temporary files are written in full before either is renamed, so a failed write leaves
    // the earlier pair in place.
    return WriteBeside(path, std::string(key.memory.begin(), key.memory.end())) &&
           WriteBeside(restPath, rest) && Replace(restPath) && Replace(path);
}

std::optional<ProgrammedImage> ImageFromConfigurationFile(const std::string& path,
                                                          const std::string& baseFolder,
                                                          const std::string& idFile,
                                                          const kestrix::TeaKey& cipherKey) {
    kestrix::CKvConfFile conf(baseFolder, 0xFFFFFFFF);
    conf.SetCipherKey(cipherKey);
    kestrix::CMemVarList list;
    kestrix::CVarList ids;
    int type = 0;
    std::string cfgPath = path;
    if (!conf.OpenMemCfg(list, &ids, type, idFile, cfgPath))
        return std::nullopt;
    ProgrammedImage image;
    image.memory = LayoutImage(list, cipherKey);
    // A variable the configuration lacks counts as 0, so its code part becomes zero rather than
    // failing the load.
    const auto value = [&](uint16_t id) {
        const kestrix::CMemVar* v = kestrix::FindMemVarById(list, id);
        return v ? static_cast<uint32_t>(v->GetValue(0)) : 0u;
    };
    // The low three bytes are taken high byte first: 0x123456 gives 12 34 56.
    const uint32_t password = value(1);
    image.codes.password = {static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                            static_cast<uint8_t>(password)};
    image.codes.pin1 = static_cast<uint16_t>(value(2));
    image.codes.pin2 = static_cast<uint16_t>(value(3));
    image.codes.accessKey1 = static_cast<uint16_t>(value(900));
    image.codes.accessKey2 = static_cast<uint16_t>(value(901));
    // Programming fills each credit record with the value its mode selects.
    std::vector<uint8_t>& memory = image.memory;
    for (const uint16_t id : {10, 58, 401}) {
        const kestrix::CMemVar* head = kestrix::FindMemVarById(list, id);
        // Skips a record that is absent or would pass the end of the memory. If the layout failed,
        // the memory is empty and no record is touched.
        if (!head || head->GetOffset() + CreditRecordSize > memory.size())
            continue;
        uint8_t* record = memory.data() + head->GetOffset();
        // The amount is read from the place the mode selects and written back there, so only the
        // mode, valid byte and counter can change.
        const uint8_t* held = record[4] == 2 ? record + 2 : record;
        ProgramCreditRecord(record, static_cast<uint16_t>(held[0] << 8 | held[1]), 1);
    }
    // The list is released only after the last lookup, and before the empty check so that both
    // outcomes release it. The memory is a separate copy.
    kestrix::DeleteAllVars(list);
    if (memory.empty())
        return std::nullopt;
    return image;
}

std::optional<Medium> KeyFromConfigurationFile(const std::string& path, const std::string& baseFolder,
                                               const std::string& idFile, const kestrix::TeaKey& cipherKey,
                                               uint8_t kind, const std::optional<KeyCodeStore>& codes) {
    auto image = ImageFromConfigurationFile(path, baseFolder, idFile, cipherKey);
    if (!image)
        return std::nullopt;
    // Codes passed in replace those of the configuration as a whole; the two are not mixed.
    Medium m = MakeKey(kind, std::move(image->memory), codes.value_or(image->codes));
    SetLockBytes(m, 0x01, 0x00);
    return m;
}

std::optional<Medium> MakeMasterKey(const std::string& baseFolder, const std::string& idFile,
                                    const kestrix::TeaKey& cipherKey, const MasterPins& pins) {
    constexpr int kMasterKeyType = 26;
    kestrix::CKvConfFile conf(baseFolder, 0xFFFFFFFF);
    conf.SetCipherKey(cipherKey);
    kestrix::CMemVarList list;
    kestrix::CVarList ids;
    if (!conf.GetTypeCfg(list, &ids, kMasterKeyType, idFile, false))
        return std::nullopt;
    const std::pair<uint16_t, uint16_t> values[] = {
        {815, 1}, {806, pins.oldPin1}, {807, pins.oldPin2}, {808, pins.pin1}, {809, pins.pin2}};
    bool complete = true;
    // The call stands left of && so that it runs for each variable, even after an earlier one
    // failed.
    for (const auto& [id, value] : values)
        complete = kestrix::SetVarValueById(list, id, value, 0) == 1 && complete;
    // If a PIN or the flag could not be set, the empty vector leads to the same clean-up and a
    // nullopt, never to a key with part of its values.
    std::vector<uint8_t> memory = complete ? LayoutImage(list, cipherKey) : std::vector<uint8_t>();
    kestrix::DeleteAllVars(list);
    if (memory.empty())
        return std::nullopt;
    Medium m = MakeKey(KindOrdinaryKey, std::move(memory), KeyCodeStore{});
    SetLockBytes(m, 0x01, 0x00);
    return m;
}

} // namespace progsim
