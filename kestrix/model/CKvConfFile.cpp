/*
 * Builds lists of configuration variables and moves their values to and from memory configuration
 * files. An identifier file yields CVar entries, a description file places CMemVar objects made
 * from them at offsets and bit positions, and lines of the form name*value*value fill in the
 * values. Opening does this twice: with the global description, to learn the key or card type from
 * the variables present, then with that type's own description. Saving formats each variable as a
 * line, after setting a damaged file of the same type aside. Texts for the user wait in the object
 * until TakeMessages.
 */
#include "kestrix/model/CKvConfFile.h"

#include "kestrix/model/CTextLineFile.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/model/NumberText.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Paths.h"
#include "platform/core/StringUtil.h"
#include "platform/core/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace kestrix {

std::atomic<int> CKvConfFile::s_filterIndex{3};

namespace {

const char* const IdFileNotDefined = "CKvConfFile::GetDefCfg\nError: identifier file not defined";

bool IsBlankField(std::string_view field) {
    return platform::Trim(field).empty();
}

// Reads the first four fields of a record, each ended by a TAB. Skips comment lines; a record
// cut short is noted in the report (blank lines silently). False when the line holds no record.
bool ReadLeadingFields(CTextLineFile& file, std::string* fields, int line, LoadReport& report) {
    // A first field without a TAB means the line is already used up, so nothing is left to skip.
    if (file.ReadField(fields[0]) != EndBySeparator) {
        if (!IsBlankField(fields[0]) && !file.IsCommentField(fields[0]))
            report.dropped.push_back({line, "a record needs at least five fields"});
        return false;
    }
    // Here the TAB leaves the rest of the comment unread; without SkipLine it would be taken for
    // the next record.
    if (file.IsCommentField(fields[0])) {
        file.SkipLine();
        return false;
    }
    for (int k = 1; k < 4; ++k) {
        if (file.ReadField(fields[k]) != EndBySeparator) {
            report.dropped.push_back({line, platform::FormatC("field %d does not end with a TAB", k + 1)});
            return false;
        }
    }
    return true;
}

} // namespace

CKvConfFile::CKvConfFile(std::string baseDirectory, uint32_t permissionWord)
    : m_baseDirectory(std::move(baseDirectory)), m_permissionWord(permissionWord) {}

std::vector<ModelMessage> CKvConfFile::TakeMessages() {
    std::vector<ModelMessage> out;
    // The swap hands over the queue and leaves it empty, so each message is delivered once.
    out.swap(m_messages);
    return out;
}

// Identifier file: id, name, (unused), type, default, minimum, maximum; TAB-separated.
int CKvConfFile::GetDefCfg(CVarList& idList, const std::string& idFilePath) {
    if (idFilePath.empty()) {
        Report(ModelMessage::Text(IdFileNotDefined));
        return 0;
    }
    CTextLineFile file(idFilePath, "r");
    if (file.OpenFile() != 0) {
        Report(ModelMessage::Text("CKvConfFile::GetDefCfg\nError: Cannot open file " + idFilePath));
        return 0;
    }
    // Cleared only after the file has opened, so a failed open leaves the caller's list as it was.
    DeleteAllVars(idList);
    LoadReport report;
    report.path = idFilePath;
    while (!file.IsAtEnd()) {
        const int line = file.GetLineNumber() + 1;
        std::string fields[7];
        if (!ReadLeadingFields(file, fields, line, report))
            continue;
        int code = file.ReadField(fields[4]);
        int32_t minimum = 0, maximum = 0;
        // Default, minimum and maximum may be missing, but the limits come as a pair: a record
        // that ends after its minimum keeps 0 for both.
        if (code == EndBySeparator) {
            code = file.ReadField(fields[5]);
            if (code == EndBySeparator) {
                code = file.ReadField(fields[6]);
                minimum = DecimalReading(fields[5]);
                maximum = DecimalReading(fields[6]);
            }
        }
        if (code == EndBySeparator)
            file.SkipLine();
        const char type = fields[3].empty() ? '\0' : fields[3][0];
        idList.Add(std::make_unique<CVar>(static_cast<uint16_t>(DecimalReading(fields[0])), fields[1], true,
                                          type, 0, fields[4], minimum, maximum, 1, -1, false, false, 0));
        ++report.records;
    }
    file.Close();
    m_loadReports.push_back(std::move(report));
    return 1;
}

int CKvConfFile::GetDefCfg(CMemVarList& memList, CVarList* idList, const std::string& descPath,
                           const std::string& idFilePath, bool reduced) {
    if (descPath.empty() || idFilePath.empty()) {
        Report(ModelMessage::Text(IdFileNotDefined));
        return 0;
    }
    if (!platform::FileExists(descPath)) {
        Report(ModelMessage::Text("CKvConfFile::GetDefCfg\nError: Cannot open file " + descPath));
        return 0;
    }
    CVarList temporary;
    CVarList& ids = idList ? *idList : temporary;
    // A list that already has entries is taken as loaded, and the identifier file is not read
    // again, whatever its path. OpenMemCfg relies on this for its second pass.
    if (ids.IsEmpty() && !GetDefCfg(ids, idFilePath))
        return 0;
    return ReadDescription(memList, ids, descPath, reduced);
}

// Description record: offset (hex), flags, bit offset, bit width, id, coding, default,
// minimum, maximum; TAB-separated.
int CKvConfFile::ReadDescription(CMemVarList& memList, CVarList& idList, const std::string& descPath,
                                 bool reduced) {
    CTextLineFile file(descPath, "r");
    if (file.OpenFile() != 0) {
        Report(ModelMessage::Text("CKvConfFile::GetDefCfg\nError: Cannot open file " + descPath));
        return 0;
    }
    DeleteAllVars(memList);
    LoadReport report;
    report.path = descPath;
    const CMemVar* marker = nullptr;
    while (!file.IsAtEnd()) {
        const int line = file.GetLineNumber() + 1;
        std::string fields[9];
        if (!ReadLeadingFields(file, fields, line, report))
            continue;
        int code = file.ReadField(fields[4]);
        const uint16_t id = static_cast<uint16_t>(DecimalReading(fields[4]));
        CVar* base = FindVarById(idList, id);
        if (!base) {
            report.dropped.push_back(
                {line, platform::FormatC("variable %u is not in the identifier file", id)});
            if (code == EndBySeparator)
                file.SkipLine();
            continue;
        }
        // Records may end after the fifth field. These flags tell a field that is there but empty
        // from one that is missing, which the strings alone do not show and the default value
        // further down depends on.
        bool present[9] = {true, true, true, true, true, false, false, false, false};
        for (int k = 5; k < 9 && code == EndBySeparator; ++k) {
            code = file.ReadField(fields[k]);
            present[k] = true;
        }
        if (code == EndBySeparator)
            file.SkipLine();

        const int32_t bitOffset = DecimalReading(fields[2]);
        const int32_t bitWidth = DecimalReading(fields[3]);
        // Both numbers are stored in 8 bits below, so a width of 300 would otherwise turn into 44.
        // Numeric variables are held to 32 bits, the size of their values.
        if (bitOffset < 0 || bitOffset > 255 || bitWidth < 1 || bitWidth > 255 ||
            (base->IsNumeric() && bitWidth > 32)) {
            report.dropped.push_back(
                {line, platform::FormatC("bit offset %d and width %d do not fit variable %u", bitOffset,
                                         bitWidth, id)});
            continue;
        }
        // A star in the offset field marks a variable without a place in memory: it gets offset 0
        // and is set as not present.
        const bool inMemory = fields[0].find('*') == std::string::npos;
        const uint32_t offset = inMemory ? HexReading(fields[0]) : 0;
        std::string flags = fields[1];
        const bool encrypted = flags.find('C') != std::string::npos;
        const bool flagP = flags.find('P') != std::string::npos;
        // C and P may stand anywhere in the field; with them removed, what is left must match
        // exactly. C** gives an encrypted variable that starts a checksum, C* an encrypted group
        // start.
        std::erase_if(flags, [](char c) { return c == 'C' || c == 'P'; });
        const bool groupStart = flags == "*";
        const bool checksumStart = flags == "**";

        // marker is the first checksum start, so reading goes on past it up to, but not including,
        // the next group start.
        if (reduced && marker && groupStart)
            break; // the reduced layout ends before the next group

        // Marks the identifier entry as not loaded before a memory variable is made from it; these
        // marks later tell which variables a configuration file named.
        base->SetLoadedAll(0);
        auto var = std::make_unique<CMemVar>(*base, offset, groupStart, checksumStart,
                                             static_cast<uint8_t>(bitOffset), static_cast<uint8_t>(bitWidth),
                                             fields[5], encrypted, flagP);
        var->SetPresent(inMemory);
        // Limits are set before the value because the value is clamped to them. A blank limit
        // keeps the one from the identifier file.
        if (present[7] && !IsBlankField(fields[7]))
            var->SetMin(DecimalReading(fields[7]), 0);
        if (present[8] && !IsBlankField(fields[8]))
            var->SetMax(DecimalReading(fields[8]), 0);
        // A default field that is there but empty reads as 0 (clamped; "0" for a text); only a
        // record that ends before it keeps the identifier file's default.
        if (present[6])
            var->SetValue(DecimalReading(fields[6]), 0);
        if (reduced && !marker && checksumStart)
            marker = var.get();
        memList.Add(std::move(var));
        ++report.records;
    }
    file.Close();
    if (marker) {
        const uint32_t markerOffset = marker->GetOffset();
        // The reduced layout drops the variables from offset 16 up to the marker. With the marker
        // at 64, offsets 12 and 64 stay and 20 goes; variables outside memory have offset 0 and
        // stay too. Walking backwards keeps removals from shifting entries still to be visited.
        for (size_t i = memList.GetSize(); i-- > 0;) {
            const uint32_t offset = memList.GetAt(i)->GetOffset();
            if (offset >= 16 && offset < markerOffset)
                memList.RemoveAt(i);
        }
    }
    m_loadReports.push_back(std::move(report));
    return 1;
}

int CKvConfFile::GetTypeCfg(CMemVarList& memList, CVarList* idList, int type, const std::string& idFilePath,
                            bool reduced) {
    std::string descPath;
    if (!GetDescFileName(type, descPath))
        return 0;
    return GetDefCfg(memList, idList, descPath, idFilePath, reduced);
}

int CKvConfFile::GetGlobalCfg(CMemVarList& memList, CVarList* idList, const std::string& idFilePath) {
    return GetDefCfg(memList, idList, platform::JoinPath(m_baseDirectory, "\\KeyDesc\\Global.txt"),
                     idFilePath, false);
}

int CKvConfFile::GetDescFileName(int type, std::string& path) {
    const KeyCardTypeInfo* info = GetKeyCardTypeInfo(type);
    if (!info) {
        Report(ModelMessage::Text("CKvConfFile::GetDescFileName\nError: Bad File Type"));
        return 0;
    }
    path = platform::JoinPath(m_baseDirectory, std::string("\\KeyDesc\\") + info->descriptionFile);
    return 1;
}

int CKvConfFile::GetExtType(int type, std::string& extension) {
    const KeyCardTypeInfo* info = GetKeyCardTypeInfo(type);
    if (!info) {
        Report(ModelMessage::Text("CKvConfFile::GetExtType\nError: Bad Key/Card Type"));
        return 0;
    }
    // A known type without a file extension returns 0 with no message, unlike an unknown one.
    if (!info->extension)
        return 0;
    extension = info->extension;
    return 1;
}

int CKvConfFile::GetTypeName(int type, std::string& name) {
    const KeyCardTypeInfo* info = GetKeyCardTypeInfo(type);
    if (!info) {
        Report(ModelMessage::Number(104));
        return 0;
    }
    name = MessageText(info->nameMessage);
    return 1;
}

int CKvConfFile::GetTypeTitle(int type, int deviceKind, std::string& title) {
    std::string name;
    if (!GetTypeName(type, name))
        return 0;
    title = IsCardKind(deviceKind) ? "MIFARE - " + name : name;
    return 1;
}

int CKvConfFile::GetFileFilter(int type, std::string& extension, std::string& filter, bool doubleEnd) {
    const KeyCardTypeInfo* info = GetKeyCardTypeInfo(type);
    if (!info || !info->extension)
        return 0;
    std::string name;
    if (!GetTypeName(type, name))
        return 0;
    extension = info->extension;
    // Name Alpha and extension abc give Alpha (*.abc)|*.abc|. A complete filter ends with one more
    // bar: doubleEnd adds it for a single entry, GetAllFilters once after the last.
    filter = name + " (*." + extension + ")|*." + extension + "|";
    if (doubleEnd)
        filter += "|";
    return 1;
}

int CKvConfFile::GetAllFilters(std::string& filter) {
    filter.clear();
    for (int type = 1; type <= 20; ++type) {
        if (type >= 7 && type <= 9)
            continue;
        std::string extension, entry;
        if (GetFileFilter(type, extension, entry, false))
            filter += entry;
    }
    filter += "|";
    return 1;
}

void CKvConfFile::FillTypeList(std::vector<std::string>& names, std::vector<int>& codes) {
    // Pairs of message number and type code, in list order. names and codes stay parallel: the
    // seventh entry shows message 82 and stands for type 10. The array size must match the rows,
    // since missing ones would become 0, 0.
    static constexpr int Choices[19][2] = {
        {75, 1},  {76, 2},  {77, 3},  {78, 4},  {92, 5},  {79, 6},  {82, 10}, {83, 11}, {84, 12}, {85, 13},
        {86, 14}, {87, 15}, {88, 16}, {89, 17}, {91, 18}, {94, 19}, {95, 20}, {97, 26}, {96, 25}};
    names.clear();
    codes.clear();
    for (const auto& choice : Choices) {
        names.push_back(MessageText(choice[0]));
        codes.push_back(choice[1]);
    }
}

int CKvConfFile::DecodeMemFile(CMemVarList& memList, const std::string& path, bool removeUnloaded) {
    CTextLineFile file(path, "r");
    if (file.OpenFile() != 0) {
        Report(ModelMessage::Text("CKvConfFile::DecodeMemFile\nError: File " + path + " not found"));
        // Unlike a failed description load, this empties the list, so no earlier values pass for
        // those of the file.
        DeleteAllVars(memList);
        return 0;
    }
    file.SetSeparators("*");
    std::string line;
    for (;;) {
        const int code = file.ReadLineRaw(line);
        // ABC*5*6 names ABC and passes *5*6 on, star included. Lines without a star and names not
        // in the list are ignored.
        const size_t star = line.find('*');
        if (star != std::string::npos) {
            if (CMemVar* var = FindMemVarByName(memList, std::string_view(line).substr(0, star))) {
                var->ParseValues(std::string_view(line).substr(star), true, false, 0);
                var->SetLoadedAll(1);
            }
        }
        // Tested after the line is used, because the last line may end with the file instead of a
        // line break.
        if (code == EndByFile)
            break;
    }
    file.Close();
    // Leaves just the variables the file named, which type detection needs; the second pass of an
    // opening keeps the others with their defaults.
    if (removeUnloaded) {
        for (size_t i = memList.GetSize(); i-- > 0;)
            if (memList.GetAt(i)->IsLoaded(0) == 0)
                memList.RemoveAt(i);
    }
    return 1;
}

namespace {

// Why the value does not fit element i of the variable; empty when it fits.
std::string ValueProblem(const CMemVar& var, int i, std::string_view value) {
    // A text may have one character less than its maximum: 9 allows 8. A maximum of 1 or below
    // allows the empty text alone.
    if (!var.IsNumeric()) {
        const int32_t maximum = var.GetMax(i);
        const size_t room = maximum > 0 ? static_cast<size_t>(maximum) - 1 : 0;
        return value.size() > room ? platform::FormatC("longer than %d characters", static_cast<int>(room))
                                   : std::string();
    }
    std::string_view digits = platform::Trim(value);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "not a number";
    // Counted in 64 bits and cut off past 2^40, so a row of thirty nines is reported as above the
    // highest value instead of overflowing. The sign is applied afterwards and sends such a number
    // below the lowest instead.
    int64_t number = 0;
    for (char c : digits) {
        number = number * 10 + (c - '0');
        if (number > int64_t{1} << 40)
            break; // far outside every variable
    }
    if (negative)
        number = -number;
    if (number > var.GetMax(i))
        return platform::FormatC("above the highest value, %d", var.GetMax(i));
    if (number < var.GetMin(i))
        return platform::FormatC("below the lowest value, %d", var.GetMin(i));
    return std::string();
}

} // namespace

ConfigDamage CKvConfFile::CheckMemFile(const CMemVarList& memList, const std::string& path) {
    ConfigDamage damage;
    damage.path = path;
    // Works on the raw bytes so that values can be reported as written. An unreadable file gives a
    // report with nothing but the path.
    const auto bytes = platform::ReadFileBytes(path);
    if (!bytes)
        return damage;
    std::string_view text(*bytes);
    damage.noLineEnd = !text.empty() && text.back() != '\n';
    std::set<const CMemVar*> named;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t star = line.find('*');
        if (star == std::string_view::npos)
            continue;
        const CMemVar* var = FindMemVarByName(memList, line.substr(0, star));
        if (!var)
            continue;
        named.insert(var);
        // One value per "*", except a "*" that ends the line (as the values are read).
        std::string_view values = line.substr(star);
        if (values.size() > 1 && values.back() == '*')
            values.remove_suffix(1);
        // A lone star is no value for a number, but an empty text for a text variable, which goes
        // through the loop once.
        if (values.size() == 1 && var->IsNumeric()) {
            damage.badValues.push_back({var->GetName(), std::string(), "no value"});
            continue;
        }
        int i = 0;
        // pos stands on the star before a value. In *5*7 it goes 0, 2, 4 and yields 5 and 7.
        for (size_t pos = 0; pos < values.size(); ++i) {
            const size_t next = std::min(values.find('*', pos + 1), values.size());
            const std::string_view value = values.substr(pos + 1, next - pos - 1);
            pos = next;
            // An expandable variable can take more values than it has elements now; the extra ones
            // are checked against the limits of element 0.
            const int element = i < var->GetCount() ? i : (var->IsExpandable() ? 0 : -1);
            if (element < 0)
                break; // values past a fixed variable's elements are not read
            const std::string problem = ValueProblem(*var, element, value);
            if (!problem.empty())
                damage.badValues.push_back({var->GetName(), std::string(value), problem});
        }
    }
    for (const auto& var : memList)
        if (!named.count(var.get()))
            damage.missing.push_back(var->GetName());
    return damage;
}

// Tells SaveMemCfg whether it may write to path: true when the file is absent, undamaged, of
// another type or copied aside.
bool CKvConfFile::KeepDamagedFile(const CMemVarList& memList, const std::string& path) {
    if (!platform::FileExists(path) || CheckMemFile(memList, path).Empty())
        return true;
    // A file of another type is written over as it stands (the save dialog asked); one of this
    // type that lacks some of its variables or holds values that do not fit is copied aside.
    int listType = 0, storedType = 0;
    CMemVarList stored;
    // Decoding changes and removes variables, so it works on a copy. The loaded marks are cleared
    // next: otherwise variables loaded earlier would survive the removal though the file does not
    // name them, and blur the type.
    CopyVarList(memList, stored);
    for (auto& var : stored)
        var->SetLoadedAll(0);
    if (GetKeyType(memList, listType, nullptr) && DecodeMemFile(stored, path, true) &&
        GetKeyType(stored, storedType, nullptr) && storedType != listType)
        return true;
    for (int n = 1; n <= 99; ++n) {
        const std::string kept =
            path + DamagedSuffix + (n == 1 ? std::string() : platform::FormatC("-%d", n));
        std::error_code error;
        // Without an overwrite option the copy fails on an existing name, so files kept earlier
        // survive and the next name is tried: the suffix alone, then -2 up to -99. Any other error
        // ends the search.
        if (std::filesystem::copy_file(path, kept, std::filesystem::copy_options::none, error)) {
            Report(ModelMessage::Text("CKvConfFile::SaveMemCfg\nThe memory configuration file " + path +
                                      " was damaged: it has been kept as " + kept +
                                      " before being written."));
            return true;
        }
        if (error != std::errc::file_exists)
            break;
    }
    Report(ModelMessage::Text("CKvConfFile::SaveMemCfg\nError: The memory configuration file " + path +
                              " is damaged and cannot be kept aside: it is not written over."));
    return false;
}

int CKvConfFile::OpenMemCfg(CMemVarList& memList, CVarList* idList, int& type, const std::string& idFilePath,
                            std::string& cfgPath) {
    // Reset first, so a failed open does not leave the damage of an earlier file.
    m_damage = ConfigDamage();
    if (cfgPath.empty()) {
        if (!m_dialogs)
            return 0;
        std::string filter;
        GetAllFilters(filter);
        int filterIndex = GetFilterIndex();
        const std::optional<std::string> chosen = m_dialogs->AskOpenPath(filter, "US1", filterIndex);
        if (!chosen)
            return 0;
        cfgPath = *chosen;
        SetFilterIndex(filterIndex);
    }
    CVarList temporary;
    CVarList* ids = idList ? idList : &temporary;
    // First pass: the global description supplies the names, and removing those the file lacks
    // leaves GetKeyType the set that identifies the type. memList is rebuilt from here on, so a
    // later failure does not bring back its former content.
    if (!GetGlobalCfg(memList, ids, idFilePath))
        return 0;
    if (!DecodeMemFile(memList, cfgPath, true))
        return 0;
    int detected = 0;
    std::string descPath;
    if (!GetKeyType(memList, detected, &descPath)) {
        Report(ModelMessage::Text("CKvConfFile::OpenMemCfg\nError: The memory configuration file " + cfgPath +
                                  " is corrupted"));
        return 0;
    }
    if (!IsTypeSupported(detected)) {
        Report(
            ModelMessage::Text("CKvConfFile::OpenMemCfg\nError: File not valid for this version of Kestrix"));
        return 0;
    }
    // Second pass, with the type's own layout. Variables the file lacks now stay, and CheckMemFile
    // lists them as missing; damage is recorded but does not make the opening fail.
    if (!GetDefCfg(memList, ids, descPath, idFilePath, false))
        return 0;
    if (!DecodeMemFile(memList, cfgPath, false))
        return 0;
    m_damage = CheckMemFile(memList, cfgPath);
    type = detected;
    return 1;
}

int CKvConfFile::OpenCfgOfType(std::string cfgPath, const std::string& idFilePath, int& type,
                               std::string* typeName) {
    // Both lists are thrown away: the file is fully opened just to learn its type. cfgPath is a
    // copy, so a path chosen in the dialog does not reach the caller.
    CMemVarList memList;
    CVarList idList;
    if (!OpenMemCfg(memList, &idList, type, idFilePath, cfgPath))
        return 0;
    if (typeName)
        return GetTypeName(type, *typeName);
    return 1;
}

int CKvConfFile::SaveMemCfg(const CMemVarList& memList, std::string& path, const std::string& initialName) {
    int type = 0;
    if (!GetKeyType(memList, type, nullptr))
        return 0;
    if (path.empty()) {
        if (!m_dialogs)
            return 1; // as a cancelled dialog: nothing written
        std::string extension, filter;
        GetFileFilter(type, extension, filter, true);
        const std::string folder =
            m_baseDirectory.empty() ? std::string() : platform::JoinPath(m_baseDirectory, "\\Template");
        const std::optional<std::string> chosen =
            m_dialogs->AskSavePath(filter, extension, initialName, folder);
        if (!chosen)
            return 1;
        path = *chosen;
    }
    if (!KeepDamagedFile(memList, path))
        return 0;
    std::string text;
    for (const auto& var : memList) {
        text += var->Format();
        text += '\n';
    }
    // A template holds the password, the PINs and the access keys in the clear: owner-only.
    const std::string bytes = platform::ToCrLf(text);
    // A writer that has been set takes the place of the atomic write and is given no file mode, so
    // it must see to owner-only access itself.
    const bool written = m_fileWriter ? m_fileWriter(path, bytes)
                                      : platform::WriteFileAtomic(path, bytes, platform::FileMode::OwnerOnly);
    if (!written) {
        // Why it failed (a full disk, a folder gone), the file left as it was.
        const int error = errno;
        // errno is saved before this text is built, as the allocations for it could change it.
        Report(ModelMessage::Text("CKvConfFile::SaveMemCfg\nError: Cannot write file " + path + ": " +
                                  std::strerror(error)));
        return 0;
    }
    return 1;
}

int CKvConfFile::CopyVarList(const CMemVarList& source, CMemVarList& destination) {
    // Destination is cleared first, so the two must be different lists. Each variable is copied
    // into a new object of its own.
    DeleteAllVars(destination);
    for (const auto& var : source)
        destination.Add(std::make_unique<CMemVar>(*var));
    return 1;
}

int CKvConfFile::SameLayout(const CMemVarList& a, const CMemVarList& b) {
    if (a.GetSize() != b.GetSize())
        return 0;
    for (size_t i = 0; i < a.GetSize(); ++i) {
        const CMemVar& x = *a.GetAt(i);
        const CMemVar& y = *b.GetAt(i);
        if (x.GetOffset() != y.GetOffset() || x.GetBitOffset() != y.GetBitOffset() ||
            x.GetBitWidth() != y.GetBitWidth() || x.GetCoding() != y.GetCoding())
            return 0;
        // The value of element 0 counts as well as the place; further elements and names are not
        // compared. Entries are matched by position, so another order counts as different, and two
        // empty lists are the same.
        if (x.IsNumeric() ? x.GetValue(0) != y.GetValue(0) : x.GetString(0, false) != y.GetString(0, false))
            return 0;
    }
    return 1;
}

} // namespace kestrix
