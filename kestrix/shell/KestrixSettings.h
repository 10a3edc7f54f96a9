#pragma once
// The settings of Kestrix: the settings file "Kestrix.ini" and the enciphered standard settings
// file "KestrStd.ini" in the working folder, the operator profiles (".clt"), the permission word
// and the credit totals. The two enciphered files are written owner-only. A standard settings
// file that exists but cannot be read or deciphered, or that is cut short, is never overwritten: it
// is kept beside under another name and a new file is started; when it cannot be moved it is left
// as it is and no standard settings are written in that session.
#include "kestrix/model/MessageTable.h"
#include "kestrix/operations/WorkerSettings.h"
#include "platform/core/WindowRect.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::shell {

// How the standard settings file or a profile was found.
enum class SecretFileStatus {
    Ok,
    Missing,       // no file: empty values
    Unreadable,    // the file exists but cannot be read
    NotDeciphered, // its contents do not decipher into the expected lines (foreign key or damage)
    CutShort,      // it deciphers, but ends before its last line does: what it holds in full is read
    WriteFailed,
    NotWritten, // left alone because it could not be read at start
};

struct MemFontDesc {
    int32_t height = -13;
    int32_t weight = 400;
    int32_t italic = 0;
    int32_t underline = 0;
    int32_t pitch = 49;
    int32_t charSet = 0;
    std::string faceName = "Courier";
};

// The ten values of an operator profile.
struct LiteConfig {
    int32_t accessKey1 = 0, accessKey2 = 0, pin1 = 0, pin2 = 0, operatorCode = 0;
    int32_t showOperatorCode = 0, operatorCodeModifiable = 0;
    std::string line8, line9, line10; // the permission lines as read ("" when missing)
};

class KestrixSettings {
public:
    static constexpr const char* FileName = "Kestrix.ini";
    static constexpr const char* StdFileName = "KestrStd.ini";
    static constexpr uint32_t PermUserKeys = 1, PermAuditKeys = 2, PermAuditFormat = 4;
    static constexpr int32_t DefaultLanguage = 1;

    // settingsKey: the installation's 8-letter key of the enciphered files. Without it the
    // enciphered files are not written (their codes would be in clear).
    explicit KestrixSettings(std::string settingsKey = {});

    // XOR of byte i with key character i mod key length; an empty key changes nothing.
    static void CryptBuffer(uint8_t* bytes, size_t length, std::string_view key);

    // A file that a save could not write, and the reason.
    struct WriteFailure {
        std::string path;
        std::string reason;
        int error = 0; // the system's error number, 0 where the reason is not one
    };
    // What the operator is told of the failures of a save, in the table's language: each file,
    // why, and what it holds; empty when there are none.
    static std::string Describe(const std::vector<WriteFailure>& failures, const MessageTable& messages);
    // The same in the built-in English texts.
    static std::string Describe(const std::vector<WriteFailure>& failures);

    // Reads the settings file of the folder, then the standard settings file. TRUE always.
    bool LoadSettings(const std::string& workDir);
    // Writes every key (not into a settings file that exists but cannot be read), then the
    // standard settings file (not over one kept at start because it could not be read). The
    // files that could not be written; none when both were.
    std::vector<WriteFailure> SaveSettings();
    SecretFileStatus LoadStdSettings();
    // WriteFailed with the reason in `reason` when given.
    SecretFileStatus SaveStdSettings(std::string* reason = nullptr);
    SecretFileStatus StdSettingsStatus() const { return m_stdStatus; }
    // Where a standard settings file that could not be read, or was cut short, was kept at start;
    // empty when it was read whole, missing, or could not be moved.
    const std::string& StdSettingsKeptAs() const { return m_stdKeptAs; }
    // The lines a standard settings file cut short held in full.
    size_t StdSettingsLinesRead() const { return m_stdLinesRead; }
    // The lines the standard settings file is written with.
    static constexpr size_t StdLineCount = 21;

    // Operator profiles.
    SecretFileStatus ReadLiteConfig(const std::string& path, LiteConfig& out) const;
    SecretFileStatus WriteLiteConfig(const std::string& path, const LiteConfig& values) const;
    // Activates a profile: its codes, its flags and the permission bits; nothing changes unless
    // it could be read and deciphered.
    SecretFileStatus ActivateLiteConfig(const std::string& path);
    // Clears the selected credit totals (bit 1 NCU programmed ... bit 128 euro deleted).
    void ClearTotals(uint32_t mask);

    // The worker's copy.
    void CopyToWorker(operations::WorkerSettings& out) const;
    void CopyFromWorker(const operations::WorkerSettings& in);

    std::string SettingsPath() const;
    std::string StdSettingsPath() const;

    // The user code a key or card was taking from a template file when the template was saved
    // past it, kept in the settings file from then until the run ends: a start after a run cut
    // short finds it there.
    struct TakenUserCode {
        int32_t code = 0;
        std::string templatePath;
    };
    std::optional<TakenUserCode> LoadTakenUserCode() const;
    // Writes it into the settings file at once (none: removes it); false when the file could not
    // be written, or exists but could not be read (it is then left as it is).
    bool SaveTakenUserCode(const std::optional<TakenUserCode>& taken) const;

    // --- Kestrix.ini ---------------------------------------------------------------------------
    std::string workDir;
    platform::WindowRect mainWindowRect;
    int32_t language = DefaultLanguage, toolTips = 1, readFile = 0, useTmpl = 0, eraseAuditKey = 1,
            askUserCode = 0;
    std::string tmplName, tmplType;
    int32_t numOfKey = 1, numOfMifareKey = 1;
    uint8_t antyCopy = 1;
    int32_t dpp = 0, userCode = 1, lastOpenFilter = 3;
    std::string idFile, auditHistDir, autoAuditDir, autoAuditExt;
    std::string driverName, robotDriverName;
    int32_t dump = 1;
    std::string readTmpl;
    int32_t readUseTmpl = 0, creditMode = 0;
    MemFontDesc memFont;
    int32_t memFontSize = 10;
    int32_t numPage = 0, firstPage = 1;
    std::string liteCfg, liteAuditFile;
    int32_t overwriteFile = 0, useDefName = 0;
    std::string tmplTolvAid1, tmplTolvAid2, tmplTolvAid3;
    int32_t accessMode = 0;
    int32_t robot = 0;
    std::string reportPath;

    // --- KestrStd.ini --------------------------------------------------------------------------
    std::string accessPassword, totalsWindowPassword, totalsPassword;
    int32_t accessKey1 = 0, accessKey2 = 0, pin1 = 0, pin2 = 0, operatorCode = 0;
    int32_t readPin1 = 0, readPin2 = 0;
    std::array<uint8_t, 3> readPassword{};
    std::array<int32_t, operations::CreditTotalCount> totals{};

    // --- In memory only ----------------------------------------------------------------------
    uint32_t permissions = 7;
    int32_t showOperatorCode = 0, operatorCodeModifiable = 0;
    const CVarList* masterVars = nullptr;

private:
    std::string m_settingsKey;
    SecretFileStatus m_stdStatus = SecretFileStatus::Missing;
    std::string m_stdKeptAs;
    size_t m_stdLinesRead = 0;
};

} // namespace kestrix::shell
