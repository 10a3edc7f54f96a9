#pragma once
// What a window hands to one device operation and what the operation hands back: the fields of
// the transfer dialog, without the window. The dialog derives from it; the worker reads its
// inputs and writes its results here. The worker writes the results only while the dialog's
// modal loop runs and the window reads them only after it has ended; the stop flag is the one
// field both threads touch meanwhile, so it is atomic.
#include "kestrix/model/CVarList.h"
#include "kestrix/operations/InDoubtRecords.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::operations {

// What the worker is writing: End pressed meanwhile is held back until that medium is done.
enum class MediumUnderWay : int { None = 0, Key, Card };

// A change in doubt the operator was asked about, and the medium it was asked about as it was read
// (or as the operation that asked left it): another medium of the same window is asked again.
struct AskedChange {
    int number = 0;
    InDoubtRecords::MediumState medium;
    // The medium as the asking operation wrote it: its mark is the one the write's records take,
    // which the written list does not always tell, so that only the rest is compared.
    bool written = false;

    bool operator==(const AskedChange& other) const = default;
    // Whether a medium read now is the one asked about.
    bool Matches(int change, const InDoubtRecords::MediumState& read) const {
        return number == change && medium.type == read.type && medium.userCode == read.userCode &&
               medium.credit == read.credit && medium.serial == read.serial &&
               (written || medium.mark == read.mark);
    }
};

// The medium a window showed the operator, which the credits it runs must write: a card by its
// serial number, a key by the bytes its reading returned, as the credits since left them (a byte
// not known is not looked at).
struct MediumShown {
    std::optional<uint32_t> serial;
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    std::vector<bool> known;

    bool IsCard() const { return serial.has_value(); }
    bool IsKey() const { return !serial && !bytes.empty(); }
};

// A write that moves a key or a master key to new PINs and sells no credit (Update Pin, Change
// Master Pin).
enum class PinChange { None, UserKey, MasterKey };

class TransferData {
public:
    static constexpr size_t IdentificationSize = 128; // 127 characters and a terminating zero

    TransferData(std::string portName, CMemVarList* configuration, int32_t count);
    virtual ~TransferData() = default;
    TransferData(const TransferData&) = delete;
    TransferData& operator=(const TransferData&) = delete;

    // Inputs, set before the run.
    void SetKeyData(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint16_t word1, uint16_t word2);
    void SetCreditData(uint16_t amount, uint16_t target, int32_t currencyFlag);
    void SetReadRange(uint16_t count, uint16_t first);
    void SetOperation(int32_t operation) { m_operation = operation; }
    // A reading whose key is to be written back as a user key (Update Pin): an audit key, a
    // maker's key or a medium that cannot be programmed is refused before anything is read.
    void SetUserKeyOnly(bool only) { m_userKeyOnly = only; }
    // The reading's PINs are the loaded master key's (the operator typed none).
    void SetPinsFromMaster(bool fromMaster) { m_pinsFromMaster = fromMaster; }
    // A write that only changes PINs: the medium's credit is written back as it was read, and
    // neither programmed credit nor a programmed key is counted. A master key's write is settled
    // by reading the master back when it fails once sent.
    void SetPinChange(PinChange change) { m_pinChange = change; }
    void SetFileList(const std::vector<std::string>* files, const std::vector<std::string>* names) {
        m_fileList = files;
        m_fileNames = names;
    }

    // Results, read after the run.
    uint8_t IsSuccess() const { return m_success; }
    // The run ended with the medium's change told not known (partly on it, or not readable).
    bool IsOutcomeUnknown() const { return m_outcomeUnknown; }
    int32_t GetThreadResult() const { return m_keyType; }
    uint8_t GetDeviceType() const { return static_cast<uint8_t>(m_deviceType); }
    int IsCard() const;
    uint8_t GetProgrammerKind() const { return m_programmerKind; }
    int32_t GetCount() const { return m_count; }
    // Hands over the read buffer (one cell per byte, 0xFFFF for a byte not read).
    std::vector<uint16_t> GetReadBuffer() { return std::move(m_readBuffer); }
    uint32_t GetReadLength() const { return static_cast<uint32_t>(m_readBuffer.size()); }
    // The identification text of the programmer unit (at most 127 characters).
    std::string GetIdentification() const;
    const std::string& GetAuditFileName() const { return m_auditFileName; }

    // What the worker uses.
    const std::string& GetPortName() const { return m_portName; }
    int32_t GetOperation() const { return m_operation; }
    bool IsUserKeyOnly() const { return m_userKeyOnly; }
    bool ArePinsFromMaster() const { return m_pinsFromMaster; }
    PinChange GetPinChange() const { return m_pinChange; }
    CMemVarList* GetConfiguration() const { return m_configuration; }
    void SetCount(int32_t count) { m_count = count; }
    void SetSuccess(uint8_t success) { m_success = success; }
    void SetOutcomeUnknown(bool unknown) { m_outcomeUnknown = unknown; }
    void SetThreadResult(int32_t keyType) { m_keyType = keyType; }
    void SetDeviceType(int32_t deviceType) { m_deviceType = deviceType & 0xFF; }
    void SetProgrammerKind(uint8_t kind) { m_programmerKind = kind; }
    uint8_t GetKeyId0() const { return m_password[0]; }
    uint8_t GetKeyId1() const { return m_password[1]; }
    uint8_t GetKeyId2() const { return m_password[2]; }
    uint16_t GetKeyWord1() const { return m_keyWord1; }
    uint16_t GetKeyWord2() const { return m_keyWord2; }
    uint16_t GetCreditAmount(int32_t* currencyFlag = nullptr) const;
    uint16_t GetCreditTarget() const { return m_creditTarget; }
    int32_t GetCurrencyFlag() const { return m_currencyFlag; }
    uint16_t GetReadFirst() const { return m_readFirst; }
    uint16_t GetReadCount() const { return m_readCount; }
    void SetReadBuffer(std::vector<uint16_t> buffer) { m_readBuffer = std::move(buffer); }
    const std::vector<std::string>* GetFileList() const { return m_fileList; }
    const std::vector<std::string>* GetFileNames() const { return m_fileNames; }
    // The identification, cut to 127 characters.
    void SetIdentification(const uint8_t* bytes, size_t length);
    void SetAuditFileName(std::string name) { m_auditFileName = std::move(name); }

    // The stop request: the End button stores 1; the worker stops when it reads exactly 1 and
    // stores 0 once it has acted on it.
    std::atomic<int>& StopFlag() { return m_stopFlag; }
    void RequestStop() { m_stopFlag.store(1); }
    // Set by the worker from a medium's first write until the medium is settled; End pressed
    // meanwhile stops the run once that medium is done.
    void SetMediumUnderWay(MediumUnderWay medium) { m_mediumUnderWay.store(static_cast<int>(medium)); }
    MediumUnderWay GetMediumUnderWay() const { return static_cast<MediumUnderWay>(m_mediumUnderWay.load()); }
    // The changes in doubt the operator was asked about, each with the medium it was asked about:
    // set by a window before a run that follows one (the credit window's reading, then its
    // credits), so that no change is asked about twice on one medium; the worker adds those it
    // asks about, and the medium as it left it.
    void SetAskedChanges(std::vector<AskedChange> asked) { m_askedChanges = std::move(asked); }
    const std::vector<AskedChange>& GetAskedChanges() const { return m_askedChanges; }
    void AddAskedChange(const AskedChange& asked) {
        if (std::find(m_askedChanges.begin(), m_askedChanges.end(), asked) == m_askedChanges.end())
            m_askedChanges.push_back(asked);
    }

    // The medium the window shows: set by the window before a credit, so that another medium on the
    // unit is not written; set by the worker once a credit reading or a credit is done, as it left
    // that medium.
    void SetMediumShown(MediumShown shown) { m_mediumShown = std::move(shown); }
    const MediumShown& GetMediumShown() const { return m_mediumShown; }

private:
    std::string m_portName;
    MediumShown m_mediumShown;
    std::atomic<int> m_stopFlag{0};
    std::atomic<int> m_mediumUnderWay{0};
    int32_t m_operation = 0;
    bool m_userKeyOnly = false;
    bool m_pinsFromMaster = false;
    PinChange m_pinChange = PinChange::None;
    std::vector<AskedChange> m_askedChanges;
    CMemVarList* m_configuration = nullptr;
    std::vector<uint16_t> m_readBuffer;
    int32_t m_count = 0;
    uint16_t m_creditAmount = 0;
    uint16_t m_creditTarget = 0;
    int32_t m_currencyFlag = 0;
    uint8_t m_password[3] = {};
    uint16_t m_keyWord1 = 0;
    uint16_t m_keyWord2 = 0;
    char m_identification[IdentificationSize] = {};
    uint16_t m_readCount = 0;
    uint16_t m_readFirst = 0;
    uint8_t m_success = 0;
    bool m_outcomeUnknown = false;
    int32_t m_keyType = 0;
    int32_t m_deviceType = 0;
    uint8_t m_programmerKind = 0;
    std::string m_auditFileName;
    const std::vector<std::string>* m_fileList = nullptr;
    const std::vector<std::string>* m_fileNames = nullptr;
};

} // namespace kestrix::operations
