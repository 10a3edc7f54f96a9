#pragma once
// Access to the identifier file, the global description, the key description files and the
// memory configuration files; key/card type detection, the checksum and the conversions
// between configurations. Operations return non-zero on success unless stated; what the user
// must be told is left in GetMessages() for the window that called.
#include "kestrix/model/CVarList.h"
#include "kestrix/model/ConfigFileDialogs.h"
#include "kestrix/model/MakerKeyCode.h"
#include "kestrix/model/ModelMessage.h"
#include "kestrix/model/TeaCipher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// What one identifier or description file load kept and dropped.
struct DroppedRecord {
    int line = 0; // 1-based line number in the file
    std::string reason;
};
struct LoadReport {
    std::string path;
    int records = 0;
    std::vector<DroppedRecord> dropped;
};

// What a configuration file lacks, or holds that does not fit the variables of its type.
struct BadValue {
    std::string name;
    std::string value; // as the file holds it
    std::string reason;
};
struct ConfigDamage {
    std::string path;
    std::vector<std::string> missing; // variables of the type that the file does not name
    std::vector<BadValue> badValues;
    bool noLineEnd = false; // the last line stops without its line end: the file was cut there
    bool Empty() const { return missing.empty() && badValues.empty() && !noLineEnd; }
};

// Ids of the variables with a fixed role.
namespace VarId {
constexpr uint16_t Maker1 = 1, Maker2 = 2, Maker3 = 3;
constexpr uint16_t Credit1 = 10, Credit2 = 11, Select12 = 12, Select13 = 13, Select906 = 906;
constexpr uint16_t TypeCode = 17, CheckWord = 18, SubType = 40, AuditMarker = 506;
} // namespace VarId

class CKvConfFile {
public:
    using MessageTextFn = std::function<std::string(int)>;
    // Writes a whole file in place of the old one; false (errno telling why) when it cannot.
    using FileWriterFn = std::function<bool(const std::string& path, std::string_view bytes)>;

    CKvConfFile(std::string baseDirectory, uint32_t permissionWord);

    // Installation values: the key-memory cipher key and the maker-key code. Without a maker
    // code no configuration is detected as the maker's key.
    // Without a cipher key no memory image (and so no checksum) is built.
    void SetCipherKey(const std::optional<TeaKey>& key) { m_cipherKey = key; }
    const std::optional<TeaKey>& GetCipherKey() const { return m_cipherKey; }
    void SetMakerKeyCode(const std::optional<MakerKeyCode>& code) { m_makerCode = code; }
    // The dialogs asked for when a path is empty; without them an empty path counts as Cancel.
    void SetDialogs(ConfigFileDialogs* dialogs) { m_dialogs = dialogs; }
    // The text of message n (type names); without it the names are empty.
    void SetMessageText(MessageTextFn fn) { m_messageText = std::move(fn); }
    // The writer of configuration files; without it they go to the disk, owner-only.
    void SetFileWriter(FileWriterFn fn) { m_fileWriter = std::move(fn); }

    const std::string& GetBaseDirectory() const { return m_baseDirectory; }
    uint32_t GetPermissionWord() const { return m_permissionWord; }

    // Messages left by the operations, oldest first.
    const std::vector<ModelMessage>& GetMessages() const { return m_messages; }
    std::vector<ModelMessage> TakeMessages();
    // One report per identifier or description file read.
    const std::vector<LoadReport>& GetLoadReports() const { return m_loadReports; }
    void ClearLoadReports() { m_loadReports.clear(); }

    // Description and configuration files.
    int GetDefCfg(CVarList& idList, const std::string& idFilePath);
    int GetDefCfg(CMemVarList& memList, CVarList* idList, const std::string& descPath,
                  const std::string& idFilePath, bool reduced);
    int GetTypeCfg(CMemVarList& memList, CVarList* idList, int type, const std::string& idFilePath,
                   bool reduced);
    int GetGlobalCfg(CMemVarList& memList, CVarList* idList, const std::string& idFilePath);
    int GetDescFileName(int type, std::string& path);
    int GetExtType(int type, std::string& extension);
    int GetTypeName(int type, std::string& name);
    int GetTypeTitle(int type, int deviceKind, std::string& title);
    int GetFileFilter(int type, std::string& extension, std::string& filter, bool doubleEnd);
    int GetAllFilters(std::string& filter);
    void FillTypeList(std::vector<std::string>& names, std::vector<int>& codes);
    int DecodeMemFile(CMemVarList& memList, const std::string& path, bool removeUnloaded);
    int OpenMemCfg(CMemVarList& memList, CVarList* idList, int& type, const std::string& idFilePath,
                   std::string& cfgPath);
    int OpenCfgOfType(std::string cfgPath, const std::string& idFilePath, int& type, std::string* typeName);
    int SaveMemCfg(const CMemVarList& memList, std::string& path, const std::string& initialName);
    // What the last OpenMemCfg found wrong in the file it opened (empty when it was whole). The
    // file opens all the same, the variables it lacks at their defaults and the values that do
    // not fit held within their variables: the caller asks whether to go on.
    const ConfigDamage& GetConfigDamage() const { return m_damage; }
    // Checks the file against the full variable list of its type.
    static ConfigDamage CheckMemFile(const CMemVarList& memList, const std::string& path);
    // The name a damaged file is copied to before it is written over ("NAME.damaged", then
    // "NAME.damaged-2" and so on: the first that is free).
    static constexpr const char* DamagedSuffix = ".damaged";
    static int GetFilterIndex() { return s_filterIndex.load(); }
    static void SetFilterIndex(int index) { s_filterIndex.store(index); }

    static int CopyVarList(const CMemVarList& source, CMemVarList& destination);
    static int SameLayout(const CMemVarList& a, const CMemVarList& b);

    // Type detection, checksum and conversions.
    int GetKeyType(const CMemVarList& list, int& type, std::string* descPath);
    static int CompareDeviceType(int programmerKind, int deviceType, int keyCardType);
    int CalcCheckSum(const CMemVarList& list, uint16_t checksumId, uint8_t& sum, bool includeChecksum);
    int CalcCheckSum(const CMemVarList& list, uint16_t firstId, uint16_t checksumId, uint8_t& sum,
                     bool includeChecksum);
    // The amounts of the source are in the old currency with ncuDecimals implied decimals (the
    // settings' DPP; below 0 read as 0); the target's are in hundredths of the euro.
    int ConvertCfg(std::string sourcePath, std::string targetPath, int targetType,
                   const std::string& idFilePath, double rate, int ncuDecimals);
    int ConvertToType8(CMemVarList* list, const std::string& idFilePath);
    static CMemVar* GetDateModeVar(const CMemVarList& list, int& mode, size_t* index);
    static int SetDateModeVars(CMemVarList& list, const CVar* chosen);
    int SetCfgCheckVar(std::string cfgPath, const std::string& idFilePath, uint16_t checkWord);

private:
    void Report(ModelMessage message) { m_messages.push_back(std::move(message)); }
    std::string MessageText(int number) const {
        return m_messageText ? m_messageText(number) : std::string();
    }
    int ReadDescription(CMemVarList& memList, CVarList& idList, const std::string& descPath, bool reduced);
    bool KeepDamagedFile(const CMemVarList& memList, const std::string& path);

    std::string m_baseDirectory;
    uint32_t m_permissionWord;
    std::optional<TeaKey> m_cipherKey;
    std::optional<MakerKeyCode> m_makerCode;
    ConfigFileDialogs* m_dialogs = nullptr;
    MessageTextFn m_messageText;
    FileWriterFn m_fileWriter;
    std::vector<ModelMessage> m_messages;
    std::vector<LoadReport> m_loadReports;
    ConfigDamage m_damage;

    static std::atomic<int> s_filterIndex;
};

} // namespace kestrix
