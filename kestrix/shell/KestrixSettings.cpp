/*
 * Keeps the program's settings in memory and moves them between two files of the working folder: a
 * plain ini file and an enciphered one with passwords, keys, PINs and totals. LoadSettings comes
 * before any save, because it sets workDir, from which both paths are built, and it ends by
 * loading the secret file. That load records how it went, and SaveStdSettings uses the record to
 * decide whether the file may be replaced. Lite profiles share the cipher and the line format but
 * lie at a path the caller gives. CopyToWorker and CopyFromWorker exchange the values with a
 * worker.
 */
#include "kestrix/shell/KestrixSettings.h"

#include "kestrix/model/MessageTable.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kestrix::shell {

namespace {

constexpr size_t kPath = 260;
// A settings file that a save could not write: the file and why, then what is not saved.
constexpr int kFileNotWrittenMsg = 986, kSettingsNotSavedMsg = 987, kSecretsNotSavedMsg = 988;
constexpr size_t kShort = 128;
constexpr size_t kReadLimit = 1024;
constexpr size_t kLineLimit = 255;

// The lines of a deciphered file: split at LF, a CR stays in its line, the last line needs no LF.
std::vector<std::string> SplitAtLf(std::string_view text) {
    // Each line keeps at most 255 bytes; the rest up to its LF is dropped. An LF at the very end
    // opens no further line, so "a", LF, LF, "b", LF gives three lines: a, an empty one and b.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        lines.emplace_back(text.substr(start, std::min(end - start, kLineLimit)));
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

std::string LineAt(const std::vector<std::string>& lines, size_t i) {
    // Lets a short file be read past its end: missing lines come back empty, and ToNumber turns
    // those into 0.
    return i < lines.size() ? lines[i] : std::string();
}

// The C library's decimal conversion: leading blanks, a sign, digits up to the first other
// character; nothing numeric gives 0.
int32_t ToNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // The cap at 2^32 keeps a long run of digits from overflowing the 64-bit value. The cast then
    // keeps the low 32 bits, so 4294967295 gives -1, and 4294967296 or more gives 0.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    return static_cast<int32_t>(negative ? -value : value);
}

// A line that the decimal conversion reads whole: blanks, a sign and digits, or nothing (read as
// 0). A CR left at the end by an editor that writes CR LF is allowed.
bool IsNumberLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const bool sign = i < line.size() && (line[i] == '-' || line[i] == '+');
    if (sign)
        ++i;
    const size_t firstDigit = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        ++i;
    // The whole line must have been used up, and a sign needs a digit after it: " -12" passes, "-"
    // and "12x" fail, and a line of blanks passes as 0.
    return i == line.size() && (!sign || i > firstDigit);
}

bool IsTextLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Bytes from 0x80 up are accepted, so text in a one-byte code page passes. Control characters,
    // tabs included, do not; a wrong key tends to produce them.
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// True when every line that the file holds is of its kind (the first textLines text, the rest
// numbers, up to lineCount lines): a file deciphered with another key or damaged fails on its
// first lines, while a file that is only short reads its missing lines as empty or 0.
bool DeciphersIntoLines(const std::vector<std::string>& lines, size_t textLines, size_t lineCount) {
    // An empty file passes, as it has no line that could fail; a caller that needs a certain
    // length has to check it separately.
    for (size_t i = 0; i < lines.size() && i < lineCount; ++i)
        if (i < textLines ? !IsTextLine(lines[i]) : !IsNumberLine(lines[i]))
            return false;
    return true;
}

std::string Cut(std::string text, size_t width) {
    if (text.size() > width)
        text.resize(width);
    return text;
}

// Moves a file that cannot be read out of the way, to the first free name of "NAME.unreadable",
// "NAME.unreadable-2" and so on. The name it got, or empty when it could not be moved.
std::string KeepAside(const std::string& path) {
    // Only a name that is already taken leads to the next number. Any other error ends the search
    // at once, since a different name would not help, and after 99 taken names it gives up as
    // well.
    for (int n = 1; n <= 99; ++n) {
        const std::string kept =
            path + ".unreadable" + (n == 1 ? std::string() : platform::FormatC("-%d", n));
        if (platform::RenameNoReplace(path, kept))
            return kept;
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

// Reads and deciphers at most 1024 bytes of an enciphered file.
SecretFileStatus ReadSecret(const std::string& path, std::string_view key, std::string& text) {
    std::error_code error;
    // The query follows links, so a link that leads nowhere counts as Missing. A folder or a
    // device is Unreadable even if it can be opened.
    const auto type = std::filesystem::status(path, error).type();
    if (type == std::filesystem::file_type::not_found)
        return SecretFileStatus::Missing;
    std::ifstream in(path, std::ios::binary);
    if (error || type != std::filesystem::file_type::regular || !in)
        return SecretFileStatus::Unreadable;
    text.assign(kReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(kReadLimit));
    // Reaching the end before 1024 bytes sets the stream's end and fail bits, which is normal
    // here. Only bad() means a read error, and gcount() then gives the true length.
    if (in.bad())
        return SecretFileStatus::Unreadable;
    text.resize(static_cast<size_t>(in.gcount()));
    KestrixSettings::CryptBuffer(reinterpret_cast<uint8_t*>(text.data()), text.size(), key);
    return SecretFileStatus::Ok;
}

SecretFileStatus WriteSecret(const std::string& path, std::string_view key, std::string text) {
    // Without a key the cipher changes nothing: the codes would be stored in clear.
    if (key.empty())
        return SecretFileStatus::WriteFailed;
    // The text is the function's own copy, so enciphering it in place leaves the caller's string
    // as it was. The file is made accessible to its owner only, because it holds codes.
    KestrixSettings::CryptBuffer(reinterpret_cast<uint8_t*>(text.data()), text.size(), key);
    return platform::WriteFileAtomic(path, text, platform::FileMode::OwnerOnly)
               ? SecretFileStatus::Ok
               : SecretFileStatus::WriteFailed;
}

} // namespace

KestrixSettings::KestrixSettings(std::string settingsKey) : m_settingsKey(std::move(settingsKey)) {}

// Combines the bytes with the repeated key by XOR. A second run with the same key restores them,
// so reading and writing both call this. With a key of 3 bytes, byte 3 is combined with key[0]
// again.
void KestrixSettings::CryptBuffer(uint8_t* bytes, size_t length, std::string_view key) {
    if (key.empty())
        return;
    for (size_t i = 0; i < length; ++i)
        bytes[i] ^= static_cast<uint8_t>(key[i % key.size()]);
}

std::string KestrixSettings::SettingsPath() const {
    return platform::JoinPath(workDir, FileName);
}

namespace {

// [Config] UserCodeTaken=CODE,TEMPLATE PATH
constexpr const char* kTakenSection = "Config";
constexpr const char* kTakenKey = "UserCodeTaken";

} // namespace

std::optional<KestrixSettings::TakenUserCode> KestrixSettings::LoadTakenUserCode() const {
    const platform::IniFile ini(SettingsPath());
    const std::string value = ini.GetString(kTakenSection, kTakenKey, "");
    const size_t comma = value.find(',');
    // Both parts must be there. The split is at the first comma, so the path may hold more of
    // them: "12,a,b.txt" gives code 12 and path "a,b.txt", while ",x" and "12," give no value.
    if (comma == std::string::npos || comma == 0 || comma + 1 == value.size())
        return std::nullopt;
    return TakenUserCode{ToNumber(value.substr(0, comma)), value.substr(comma + 1)};
}

bool KestrixSettings::SaveTakenUserCode(const std::optional<TakenUserCode>& taken) const {
    platform::IniFile ini(SettingsPath());
    std::error_code error;
    // An absent file is accepted, and Save then starts a new one. A file that exists but did not
    // load is refused, since saving would replace its contents with this entry alone.
    if (!ini.Loaded() && std::filesystem::symlink_status(SettingsPath(), error).type() !=
                             std::filesystem::file_type::not_found)
        return false;
    if (!taken) {
        // Nothing to remove counts as success, and the file is not rewritten.
        if (!ini.Find(kTakenSection, kTakenKey))
            return true;
        ini.DeleteKey(kTakenSection, kTakenKey);
    } else {
        ini.Set(kTakenSection, kTakenKey, platform::FormatC("%d,", taken->code) + taken->templatePath);
    }
    return ini.Save();
}

std::string KestrixSettings::StdSettingsPath() const {
    return platform::JoinPath(workDir, StdFileName);
}

bool KestrixSettings::LoadSettings(const std::string& folder) {
    // Has to come first: the ini path, the default files and folders below and the path of the
    // secret file are built from workDir.
    workDir = Cut(folder, kPath - 1);
    const platform::IniFile ini(SettingsPath());
    const auto text = [&](const char* section, const char* key, std::string_view def, size_t size) {
        return ini.GetString(section, key, def, size);
    };
    const auto number = [&](const char* section, const char* key, int def) {
        return ini.GetInt(section, key, def);
    };

    const std::string size = text("Config", "Size", "0,0,0,0", kPath);
    // The text's order is top, bottom, left, right, which differs from the rectangle's:
    // "10,610,20,820" becomes left 20, top 10, right 820, bottom 610.
    int top = 0, bottom = 0, left = 0, right = 0;
    // As many numbers as the text holds; the others stay 0.
    [[maybe_unused]] const int read = std::sscanf(size.c_str(), "%d,%d,%d,%d", &top, &bottom, &left, &right);
    mainWindowRect = {left, top, right, bottom};
    language = number("Config", "Language", DefaultLanguage);
    toolTips = number("Config", "ToolTips", 1);
    readFile = number("Config", "ReadFile", 0);
    useTmpl = number("Config", "UseTmpl", 0);
    eraseAuditKey = number("Config", "EraseAuditKey", 1);
    askUserCode = number("Config", "AskUserCode", 0);
    tmplName = text("Config", "TmplName", "", kPath);
    tmplType = text("Config", "TmplType", "", kShort);
    numOfKey = number("Config", "NumOfKey", 1);
    numOfMifareKey = number("Config", "NumOfMifareKey", 1);
    antyCopy = static_cast<uint8_t>(number("Config", "AntyCopy", 1));
    dpp = number("Config", "DPP", 0);
    userCode = number("Config", "UserCode", 1);
    lastOpenFilter = number("Config", "LastOpenFilter", 3);
    idFile =
        text("Config", "IDFile", Cut(platform::JoinPath(workDir, "KeyDesc/IdKey.txt"), kPath - 1), kPath);
    // This default stands unless the ini file names a folder; an empty entry does not clear it.
    auditHistDir = platform::JoinPath(workDir, "AuditHist");
    if (std::string v = text("Config", "AuditHistDir", "", kPath); !v.empty())
        auditHistDir = v;
    // Cleared first, so that an empty entry leaves no value from an earlier load.
    autoAuditDir.clear();
    if (std::string v = text("Config", "AutoAuditDir", workDir, kPath); !v.empty())
        autoAuditDir = v;
    autoAuditExt.clear();
    if (std::string v = text("Config", "AutoAuditExt", "TXT", kPath); !v.empty())
        autoAuditExt = v;
    driverName = text("Settings", "DriverName", "COM1", kShort);
    robotDriverName = text("Settings", "RobotDriverName", "COM1", kShort);
    dump = number("Settings", "Dump", 1);
    readTmpl = text("General", "ReadTmpl", "", kPath);
    readUseTmpl = number("General", "ReadUseTmpl", 0);
    creditMode = number("Credit", "CreditMode", 0);
    memFont = MemFontDesc{};
    memFont.height = number("MemFont", "Height", -13);
    memFont.weight = number("MemFont", "Weight", 400);
    memFont.italic = number("MemFont", "Italic", 0);
    memFont.underline = number("MemFont", "Underline", 0);
    memFont.pitch = number("MemFont", "Pitch", 49);
    memFont.charSet = number("MemFont", "CharSet", 0);
    memFont.faceName = text("MemFont", "FaceName", "Courier", 32);
    memFontSize = number("MemFont", "Size", 10);
    numPage = number("MemWin", "NumPage", 0);
    firstPage = number("MemWin", "FirstPage", 1);
    liteCfg = text("Lite", "Cfg", "", kPath);
    liteAuditFile = text("Lite", "AuditFile", "", kPath);
    overwriteFile = number("Lite", "OverwriteFile", 0);
    useDefName = number("Lite", "UseDefName", 0);
    // Starts at 0 with each load, whatever the ini file holds.
    robot = 0;
    tmplTolvAid1 = text("Mifare", "TmplTolvAid1", "", kPath);
    tmplTolvAid2 = text("Mifare", "TmplTolvAid2", "", kPath);
    tmplTolvAid3 = text("Mifare", "TmplTolvAid3", "", kPath);
    accessMode = number("Mifare", "AccessMode", 0);
    reportPath = platform::JoinPath(workDir, "Data/Report.txt");
    // The outcome is not returned: LoadSettings gives true even when the secret file fails, and
    // m_stdStatus keeps what happened.
    LoadStdSettings();
    return true;
}

std::string KestrixSettings::Describe(const std::vector<WriteFailure>& failures,
                                      const MessageTable& messages) {
    std::string text;
    for (const WriteFailure& failure : failures) {
        // The file's name decides which loss is told, secrets or settings. A nonzero error number
        // is put into words through the message table; 0 means that no system error applies, and
        // the stored reason is used.
        const bool secret = platform::FileNameOf(failure.path) == StdFileName;
        text += messages.Format(kFileNotWrittenMsg, failure.path.c_str(),
                                failure.error != 0 ? WriteFailureReason(messages, failure.error).c_str()
                                                   : failure.reason.c_str()) +
                "\n" + std::string(messages.Get(secret ? kSecretsNotSavedMsg : kSettingsNotSavedMsg)) + "\n";
    }
    return text;
}

std::string KestrixSettings::Describe(const std::vector<WriteFailure>& failures) {
    // Loads a table of built-in texts for this one call, for callers that hold none.
    MessageTable english;
    english.LoadBuiltIn();
    return Describe(failures, english);
}

std::vector<KestrixSettings::WriteFailure> KestrixSettings::SaveSettings() {
    // Opening the existing file first keeps the entries that are not set below, UserCodeTaken
    // among them.
    platform::IniFile ini(SettingsPath());
    const auto d = [](int value) { return platform::FormatC("%d", value); };
    // The order must match the scan in LoadSettings, or the window's edges would be swapped at the
    // next start.
    ini.Set("Config", "Size",
            platform::FormatC("%d,%d,%d,%d", mainWindowRect.top, mainWindowRect.bottom, mainWindowRect.left,
                              mainWindowRect.right));
    ini.Set("Config", "Language", d(language));
    ini.Set("Config", "ToolTips", d(toolTips));
    ini.Set("Config", "ReadFile", d(readFile));
    ini.Set("Config", "UseTmpl", d(useTmpl));
    ini.Set("Config", "EraseAuditKey", d(eraseAuditKey));
    ini.Set("Config", "AskUserCode", d(askUserCode));
    ini.Set("Config", "TmplName", tmplName);
    ini.Set("Config", "TmplType", tmplType);
    ini.Set("Config", "NumOfKey", d(numOfKey));
    ini.Set("Config", "NumOfMifareKey", d(numOfMifareKey));
    ini.Set("Config", "AntyCopy", d(antyCopy));
    ini.Set("Config", "DPP", d(dpp));
    ini.Set("Config", "UserCode", d(userCode));
    ini.Set("Config", "LastOpenFilter", d(lastOpenFilter));
    ini.Set("Config", "IDFile", idFile);
    ini.Set("Config", "AuditHistDir", auditHistDir);
    ini.Set("Config", "AutoAuditDir", autoAuditDir);
    ini.Set("Config", "AutoAuditExt", autoAuditExt);
    ini.Set("Settings", "DriverName", driverName);
    ini.Set("Settings", "RobotDriverName", robotDriverName);
    ini.Set("Settings", "Dump", d(dump));
    ini.Set("General", "ReadTmpl", readTmpl);
    ini.Set("General", "ReadUseTmpl", d(readUseTmpl));
    ini.Set("Credit", "CreditMode", d(creditMode));
    ini.Set("MemFont", "Height", d(memFont.height));
    ini.Set("MemFont", "Weight", d(memFont.weight));
    ini.Set("MemFont", "Italic", d(memFont.italic));
    ini.Set("MemFont", "Underline", d(memFont.underline));
    ini.Set("MemFont", "Pitch", d(memFont.pitch));
    ini.Set("MemFont", "CharSet", d(memFont.charSet));
    ini.Set("MemFont", "FaceName", memFont.faceName);
    ini.Set("MemFont", "Size", d(memFontSize));
    ini.Set("MemWin", "NumPage", d(numPage));
    ini.Set("MemWin", "FirstPage", d(firstPage));
    ini.Set("Lite", "Cfg", liteCfg);
    ini.Set("Lite", "AuditFile", liteAuditFile);
    ini.Set("Lite", "OverwriteFile", d(overwriteFile));
    ini.Set("Lite", "UseDefName", d(useDefName));
    ini.Set("Config", "Robot", d(robot));
    ini.Set("Mifare", "TmplTolvAid1", tmplTolvAid1);
    ini.Set("Mifare", "TmplTolvAid2", tmplTolvAid2);
    ini.Set("Mifare", "TmplTolvAid3", tmplTolvAid3);
    ini.Set("Mifare", "AccessMode", d(accessMode));
    // A file that is there but cannot be read would be replaced by these values alone, losing
    // the settings and every other line it holds: it is left as it is.
    std::error_code error;
    // Links are not followed here, so a link whose target is gone counts as present and is not
    // replaced.
    const bool present = std::filesystem::symlink_status(SettingsPath(), error).type() !=
                         std::filesystem::file_type::not_found;
    std::vector<WriteFailure> failures;
    if ((ini.Loaded() || !present) && !ini.Save())
        failures.push_back({SettingsPath(), std::strerror(errno), errno});
    std::string reason;
    // The secret file is tried even when the ini file failed, so one failure does not cost both.
    // Without a key no system call has failed, so the error is 0 and Describe falls back on the
    // reason text.
    if (SaveStdSettings(&reason) == SecretFileStatus::WriteFailed)
        failures.push_back({StdSettingsPath(), reason, m_settingsKey.empty() ? 0 : errno});
    return failures;
}

SecretFileStatus KestrixSettings::LoadStdSettings() {
    // Everything is reset before the file is read, so a failed load cannot leave the secrets of an
    // earlier folder in memory.
    accessPassword.clear();
    totalsWindowPassword.clear();
    totalsPassword.clear();
    accessKey1 = accessKey2 = pin1 = pin2 = operatorCode = readPin1 = readPin2 = 0;
    readPassword = {};
    totals = {};

    m_stdKeptAs.clear();
    m_stdLinesRead = 0;

    std::string text;
    m_stdStatus = ReadSecret(StdSettingsPath(), m_settingsKey, text);
    // The content is judged before the length, because with a wrong key the number of LF bytes
    // means nothing. The first three lines are passwords and the others numbers.
    if (m_stdStatus == SecretFileStatus::Ok && !DeciphersIntoLines(SplitAtLf(text), 3, StdLineCount))
        m_stdStatus = SecretFileStatus::NotDeciphered;
    // Every line is written with its LF: a file whose last line has none, or that has fewer lines,
    // was cut short, and the last line it holds may be cut too. Only whole lines are read.
    const size_t wholeLines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (m_stdStatus == SecretFileStatus::Ok && wholeLines < StdLineCount) {
        m_stdStatus = SecretFileStatus::CutShort;
        m_stdLinesRead = wholeLines;
        // Drops what follows the last LF: of "41", LF, "7" the 7 goes, as it may be the start of
        // 75, and its field becomes 0. Without any LF nothing is kept.
        const size_t lastLf = text.rfind('\n');
        text.resize(lastLf == std::string::npos ? 0 : lastLf + 1);
    }
    // The file is moved aside so that a later save cannot overwrite what was not read in full. If
    // the move fails, m_stdKeptAs stays empty and SaveStdSettings refuses to write.
    if (m_stdStatus == SecretFileStatus::Unreadable || m_stdStatus == SecretFileStatus::NotDeciphered ||
        m_stdStatus == SecretFileStatus::CutShort)
        m_stdKeptAs = KeepAside(StdSettingsPath());
    // A file cut short still fills the fields from its whole lines; after the other failures they
    // stay cleared.
    if (m_stdStatus != SecretFileStatus::Ok && m_stdStatus != SecretFileStatus::CutShort)
        return m_stdStatus;
    const std::vector<std::string> lines = SplitAtLf(text);
    accessPassword = Cut(LineAt(lines, 0), 5);
    totalsWindowPassword = Cut(LineAt(lines, 1), 5);
    totalsPassword = Cut(LineAt(lines, 2), 7);
    int32_t* numbers[] = {&accessKey1, &accessKey2, &pin1, &pin2, &operatorCode, &readPin1, &readPin2};
    for (size_t i = 0; i < 7; ++i)
        *numbers[i] = ToNumber(LineAt(lines, 3 + i));
    for (size_t i = 0; i < 3; ++i)
        readPassword[i] = static_cast<uint8_t>(ToNumber(LineAt(lines, 10 + i)));
    for (size_t i = 0; i < totals.size(); ++i)
        totals[i] = ToNumber(LineAt(lines, 13 + i));
    return m_stdStatus;
}

SecretFileStatus KestrixSettings::SaveStdSettings(std::string* reason) {
    // The file that could not be read in full is still in its place, because it could not be
    // moved, and writing now would destroy it.
    if ((m_stdStatus == SecretFileStatus::Unreadable || m_stdStatus == SecretFileStatus::NotDeciphered ||
         m_stdStatus == SecretFileStatus::CutShort) &&
        m_stdKeptAs.empty())
        return SecretFileStatus::NotWritten;
    // The passwords are cut to the widths that the load uses. Each line, the last one included,
    // needs its LF, or the next load would take the file as cut short.
    std::string text =
        Cut(accessPassword, 5) + "\n" + Cut(totalsWindowPassword, 5) + "\n" + Cut(totalsPassword, 7) + "\n";
    for (int32_t v : {accessKey1, accessKey2, pin1, pin2, operatorCode, readPin1, readPin2})
        text += platform::FormatC("%d\n", v);
    for (uint8_t b : readPassword)
        text += platform::FormatC("%d\n", static_cast<int>(b));
    for (int32_t v : totals)
        text += platform::FormatC("%d\n", v);
    const SecretFileStatus status = WriteSecret(StdSettingsPath(), m_settingsKey, text);
    // After a successful write the status describes the new file and no longer the one found at
    // load. On failure errno is used only when there is a key, since without one WriteSecret stops
    // before it touches the disk.
    if (status == SecretFileStatus::Ok)
        m_stdStatus = SecretFileStatus::Ok;
    else if (reason)
        *reason = m_settingsKey.empty() ? "the installation has no settings key" : std::strerror(errno);
    return status;
}

SecretFileStatus KestrixSettings::ReadLiteConfig(const std::string& path, LiteConfig& out) const {
    std::string text;
    const SecretFileStatus status = ReadSecret(path, m_settingsKey, text);
    if (status != SecretFileStatus::Ok)
        return status;
    const std::vector<std::string> lines = SplitAtLf(text);
    // Up to ten lines are checked and each must be a number. Fewer are accepted: a short profile
    // is not reported as CutShort, unlike the program's own secret file.
    if (!DeciphersIntoLines(lines, 0, 10))
        return SecretFileStatus::NotDeciphered;
    LiteConfig c;
    int32_t* numbers[] = {&c.accessKey1,
                          &c.accessKey2,
                          &c.pin1,
                          &c.pin2,
                          &c.operatorCode,
                          &c.showOperatorCode,
                          &c.operatorCodeModifiable};
    for (size_t i = 0; i < 7; ++i)
        *numbers[i] = ToNumber(LineAt(lines, i));
    c.line8 = LineAt(lines, 7);
    c.line9 = LineAt(lines, 8);
    c.line10 = LineAt(lines, 9);
    // Assigned only at the end, so out is unchanged after a failure.
    out = c;
    return SecretFileStatus::Ok;
}

SecretFileStatus KestrixSettings::WriteLiteConfig(const std::string& path, const LiteConfig& v) const {
    // Lines 9 and 10 that a profile lacks grant their permissions: written out, they read 1.
    const auto granted = [](const std::string& line) { return line.empty() ? 1 : ToNumber(line); };
    std::string text;
    for (int32_t n : {v.accessKey1, v.accessKey2, v.pin1, v.pin2, v.operatorCode, v.showOperatorCode,
                      v.operatorCodeModifiable, ToNumber(v.line8), granted(v.line9), granted(v.line10)})
        text += platform::FormatC("%d\n", n);
    return WriteSecret(path, m_settingsKey, text);
}

SecretFileStatus KestrixSettings::ActivateLiteConfig(const std::string& path) {
    // Read into a local first, so a profile that fails changes no setting.
    LiteConfig c;
    const SecretFileStatus status = ReadLiteConfig(path, c);
    if (status != SecretFileStatus::Ok)
        return status;
    accessKey1 = c.accessKey1;
    accessKey2 = c.accessKey2;
    pin1 = c.pin1;
    pin2 = c.pin2;
    operatorCode = c.operatorCode;
    showOperatorCode = c.showOperatorCode;
    operatorCodeModifiable = c.operatorCodeModifiable;
    const auto setBit = [this](uint32_t bit, bool on) {
        // Only the given bit changes; the other permissions stay as they are.
        permissions = on ? permissions | bit : permissions & ~bit;
    };
    setBit(PermAuditKeys, ToNumber(c.line8) == 1);
    setBit(PermAuditFormat, c.line9.empty() || ToNumber(c.line9) == 1);
    setBit(PermUserKeys, c.line10.empty() || ToNumber(c.line10) == 1);
    // The reading PINs follow the profile's, and the read password held before is zeroed.
    readPin1 = pin1;
    readPin2 = pin2;
    readPassword = {};
    liteCfg = path;
    return SecretFileStatus::Ok;
}

void KestrixSettings::ClearTotals(uint32_t mask) {
    using namespace operations;
    // Each mask bit stands for one total: 9, which is 1 + 8, clears TotalNcuProgrammed and
    // TotalKeys. A mask of 0 clears nothing, and bits above 128 are ignored. The file keeps the
    // old totals until SaveStdSettings writes them.
    const std::pair<uint32_t, int> bits[] = {
        {1, TotalNcuProgrammed}, {2, TotalNcuAdded},        {4, TotalNcuDeleted}, {8, TotalKeys},
        {16, TotalCards},        {32, TotalEuroProgrammed}, {64, TotalEuroAdded}, {128, TotalEuroDeleted}};
    for (const auto& [bit, index] : bits)
        if (mask & bit)
            totals[index] = 0;
}

void KestrixSettings::CopyToWorker(operations::WorkerSettings& out) const {
    out.workDir = workDir;
    out.idFile = idFile;
    out.permissions = permissions;
    out.accessKey1 = accessKey1;
    out.accessKey2 = accessKey2;
    out.pin1 = pin1;
    out.pin2 = pin2;
    out.totals = totals;
    out.masterVars = masterVars;
    out.eraseAuditKey = eraseAuditKey;
    out.askUserCode = askUserCode;
    out.antyCopy = antyCopy;
    out.reportPath = reportPath;
    out.auditHistDir = auditHistDir;
    out.autoAuditDir = autoAuditDir;
    out.autoAuditExt = autoAuditExt;
    out.robot = robot;
    out.dump = dump;
    out.userCode = userCode;
    out.dpp = dpp;
    // Has to follow the assignments, which would otherwise put uncut values back. It works on the
    // worker's copy, so the settings here keep their full length.
    out.CutToFields();
}

// Takes the worker's values over in memory only; the totals and the other stored values reach the
// files with the next SaveSettings. Since workDir is among them, the paths built from it follow
// the worker's folder.
void KestrixSettings::CopyFromWorker(const operations::WorkerSettings& in) {
    workDir = in.workDir;
    idFile = in.idFile;
    permissions = in.permissions;
    accessKey1 = in.accessKey1;
    accessKey2 = in.accessKey2;
    pin1 = in.pin1;
    pin2 = in.pin2;
    totals = in.totals;
    masterVars = in.masterVars;
    eraseAuditKey = in.eraseAuditKey;
    askUserCode = in.askUserCode;
    antyCopy = in.antyCopy;
    reportPath = in.reportPath;
    auditHistDir = in.auditHistDir;
    autoAuditDir = in.autoAuditDir;
    autoAuditExt = in.autoAuditExt;
    robot = in.robot;
    dump = in.dump;
    userCode = in.userCode;
}

} // namespace kestrix::shell
