// Key/card type detection, the checksum and the conversions between configurations.
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrix {

namespace {

// Subtype letters as character codes, in the int16_t that GetKeyType casts the subtype variable
// to. Case counts: 'Y' or 'l' matches none of them.
constexpr int16_t SubY = 'y', SubL = 'L', SubV = 'v', SubR = 'r';

const char* const ChecksumCorrupted = "CKvConfFile::CalcCheckSum\nError: Key memory configuration corrupted";

// A variable that the list lacks counts as no match, so callers need no null check of their own.
bool HasValue(const CMemVarList& list, uint16_t id, int32_t value) {
    const CMemVar* var = FindMemVarById(list, id);
    return var && var->GetValue(0) == value;
}

// 0 when no type fits.
int DetectByCode(uint16_t code, uint16_t check, int16_t subType) {
    // A listed code whose check word or subtype does not fit gives 0 at once; the rules below the
    // switch are not tried for it. For 0xFFF2 the subtype is added to 20, so subtype 3 gives type
    // 23.
    switch (code) {
    case 0xFFDD:
        return subType == SubY ? 11 : subType == SubL ? 12 : subType == SubV ? 13 : 10;
    case 0xFFFA:
        return check == 0x55AA && subType == 0 ? 7 : 0;
    case 0xFFF9:
        return check == 0xAA55 && subType == 0 ? 8 : 0;
    case 0xFFFF:
        return check == 0xAACC && subType == 0 ? 9 : 0;
    case 0xFFFD:
        return check == 0xCC33 && subType == SubR ? 6 : 0;
    case 0xFFE6:
        return 14;
    case 0xFFF1:
        return 15;
    case 0xFFF7:
        return 16;
    case 0xFFF8:
        return 17;
    case 0xFFDE:
        return 19;
    case 0xFFDF:
        return 20;
    case 0xFFF2:
        return subType >= 1 && subType <= 4 ? 20 + subType : 0;
    case 0xFFF0:
        return 26;
    default:
        break;
    }
    // Codes not listed above get a type whatever the other values are: the subtype letter decides
    // first, then check word 0x7FAA separates 5 from 1. Code 0x1234 with subtype 0 and check word
    // 0 is type 1.
    if (subType == SubY)
        return 2;
    if (subType == SubL)
        return 3;
    if (subType == SubV)
        return 4;
    return check == 0x7FAA ? 5 : 1;
}

// A stored amount of the old currency (value / 10^decimals units) at the rate, in hundredths of the
// euro, to the nearest hundredth. Computed as hundredths over the rate in the old currency's
// smallest units, so that a half hundredth (5 at rate 2 with 2 decimals) is not lost to the
// rounding of a decimal fraction.
int32_t EuroAmount(int32_t value, double rate, int decimals) {
    const double scale = std::pow(10.0, std::max(0, decimals));
    // Adding 0.5 before the fraction is cut rounds a positive half up: value 5 at rate 2 with 2
    // decimals is 500 / 200 = 2.5, then 3.0, so 3.
    const double amount = std::trunc(static_cast<double>(value) * 100.0 / (rate * scale) + 0.5);
    // The negated comparison also catches NaN, which fails every ordered comparison. Converting
    // NaN or an out-of-range double to int32_t would be undefined.
    if (!(amount >= std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (amount > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(amount);
}

// The target's kind decides how the source is read. Only element 0 is carried over.
void CopyElement0(CMemVar& target, const CMemVar& source) {
    if (target.IsNumeric())
        target.SetValue(source.GetValue(0), 0);
    else
        target.SetString(source.GetString(0, false), 0, false);
}

} // namespace

int CKvConfFile::GetKeyType(const CMemVarList& list, int& type, std::string* descPath) {
    int detected = 0;
    // The maker codes are tried first and the audit marker second, so a list carrying either is
    // type 27 or 18 whatever its type code says.
    if (m_makerCode && HasValue(list, VarId::Maker2, m_makerCode->code2) &&
        HasValue(list, VarId::Maker3, m_makerCode->code3) &&
        HasValue(list, VarId::Maker1, static_cast<int32_t>(m_makerCode->code1))) {
        detected = 27;
    } else if (HasValue(list, VarId::AuditMarker, 0x55AA)) {
        detected = 18;
    } else {
        const CMemVar* code = FindMemVarById(list, VarId::TypeCode);
        const CMemVar* check = FindMemVarById(list, VarId::CheckWord);
        if (!code || !check)
            return 0;
        const CMemVar* sub = FindMemVarById(list, VarId::SubType);
        // -1 marks a list without the variable. It equals neither 0 nor a letter, so codes that
        // ask for subtype 0 are refused, while 0xFFDD still gives 10.
        const int16_t subType = sub ? static_cast<int16_t>(sub->GetValue(0)) : int16_t{-1};
        detected = DetectByCode(static_cast<uint16_t>(code->GetValue(0)),
                                static_cast<uint16_t>(check->GetValue(0)), subType);
        if (detected == 0)
            return 0;
    }
    type = detected;
    // The type is already stored here, so the caller has it even when the file name lookup fails
    // and the result is 0.
    if (descPath && !GetDescFileName(type, *descPath))
        return 0;
    return 1;
}

// Returns 0 for a match and a negative number for the first rule broken. The second rule pairs
// device type 8 (low byte only) with key type 18: one without the other gives -2.
int CKvConfFile::CompareDeviceType(int programmerKind, int deviceType, int keyCardType) {
    if (IsType2or4(programmerKind) != IsCardKind(deviceType))
        return -1;
    if ((static_cast<uint8_t>(deviceType) == 8) != (keyCardType == 18))
        return -2;
    return 0;
}

int CKvConfFile::CalcCheckSum(const CMemVarList& list, uint16_t checksumId, uint8_t& sum,
                              bool includeChecksum) {
    size_t index = 0;
    const CMemVar* first = FindNextGroupStart(list, index, GroupKind::ChecksumGroup);
    if (!first) {
        Report(ModelMessage::Text(ChecksumCorrupted));
        return 0;
    }
    return CalcCheckSum(list, first->GetId(), checksumId, sum, includeChecksum);
}

int CKvConfFile::CalcCheckSum(const CMemVarList& list, uint16_t firstId, uint16_t checksumId, uint8_t& sum,
                              bool includeChecksum) {
    // The sum is taken over the image as VarsToMem returns it, so encrypted variables count with
    // their enciphered bytes. sum is written only on success.
    const CMemVar* checksumVar = FindMemVarById(list, checksumId);
    if (!FindMemVarById(list, firstId) || !checksumVar)
        return 0;
    if (!m_cipherKey) {
        Report(ModelMessage::Text(
            "CKvConfFile::CalcCheckSum\nError: the key-memory cipher key is not configured"));
        return 0;
    }
    CMemVarCvrt converter(*m_cipherKey);
    const std::optional<MemImage> image = converter.VarsToMem(list, firstId, checksumId);
    if (!image) {
        Report(ModelMessage::Text(ChecksumCorrupted));
        return 0;
    }
    size_t length = image->bytes.size();
    // The image ends with the last byte of the checksum variable, so cutting that variable's size
    // off the end leaves just the bytes before it.
    if (!includeChecksum)
        length -= std::min(length, static_cast<size_t>(checksumVar->GetByteSize()));
    // The total wraps at 256: 0xF0 + 0x20 gives 0x10.
    uint8_t total = 0;
    for (size_t i = 0; i < length; ++i)
        total = static_cast<uint8_t>(total + image->bytes[i]);
    sum = total;
    return 1;
}

int CKvConfFile::ConvertCfg(std::string sourcePath, std::string targetPath, int targetType,
                            const std::string& idFilePath, double rate, int ncuDecimals) {
    CVarList idList;
    CMemVarList source;
    int sourceType = 0;
    if (!OpenMemCfg(source, &idList, sourceType, idFilePath, sourcePath))
        return 0;
    CMemVarList target;
    if (!GetTypeCfg(target, &idList, targetType, idFilePath, false))
        return 0;
    // The source type is known only from the opened file, so the pair can't be checked earlier.
    // Nothing has been written at this point.
    if (!((sourceType == 1 && targetType == 3) || (sourceType == 2 && targetType == 4)))
        return 0;
    for (const auto& var : source) {
        const uint16_t id = var->GetId();
        // The subtype must stay the target's own: DetectByCode tells types 3 and 4 by its letter,
        // and the source's value would undo that.
        if (id == 37 || id == 38 || id == VarId::SubType)
            continue;
        CMemVar* to = FindMemVarById(target, id);
        if (!to)
            continue;
        // Only these four ids are converted. With 2 decimals and rate 2, 1234 becomes 617; rate 0
        // means no conversion, and they are copied like the rest.
        const bool amount = id == 10 || id == 11 || id == 58 || id == 59;
        if (rate != 0 && amount && to->IsNumeric())
            to->SetValue(EuroAmount(var->GetValue(0), rate, ncuDecimals), 0);
        else
            CopyElement0(*to, *var);
    }
    return SaveMemCfg(target, targetPath, std::string()) ? 1 : 0;
}

int CKvConfFile::ConvertToType8(CMemVarList* list, const std::string& idFilePath) {
    if (!list)
        return 1;
    // The type 8 list is built apart and copied over the caller's list at the end, so a failed
    // load leaves that list as it was.
    CMemVarList type8;
    if (!GetTypeCfg(type8, nullptr, 8, idFilePath, false))
        return 0;
    for (const auto& var : *list) {
        const uint16_t id = var->GetId();
        // Type code, check word and subtype together make the list type 8 (0xFFF9, 0xAA55, 0); the
        // old values would make GetKeyType find another type.
        if (id == VarId::TypeCode || id == VarId::CheckWord || id == VarId::SubType || id == 235)
            continue;
        if (CMemVar* to = FindMemVarById(type8, id))
            CopyElement0(*to, *var);
    }
    return CopyVarList(type8, *list);
}

CMemVar* CKvConfFile::GetDateModeVar(const CMemVarList& list, int& mode, size_t* index) {
    const CMemVar* v12 = FindMemVarById(list, VarId::Select12);
    const CMemVar* v13 = FindMemVarById(list, VarId::Select13);
    const CMemVar* v906 = FindMemVarById(list, VarId::Select906);
    const bool selected = (v12 && v12->GetValue(0) != 0) || (v13 && v13->GetValue(0) != 0);
    // A list without variable 906 counts as if it were set. With 12 at 0, 13 at 1 and no 906, the
    // mode is 1 and Credit2 is returned.
    if (selected && (!v906 || v906->GetValue(0) != 0)) {
        mode = 1;
        if (v13 && v13->GetValue(0) == 1)
            return FindMemVarById(list, VarId::Credit2, index);
        return FindMemVarById(list, VarId::Credit1, index);
    }
    mode = 0;
    return FindMemVarById(list, VarId::Credit1, index);
}

int CKvConfFile::SetDateModeVars(CMemVarList& list, const CVar* chosen) {
    if (!chosen || (chosen->GetId() != VarId::Credit1 && chosen->GetId() != VarId::Credit2))
        return 0;
    // Writes the selectors that GetDateModeVar reads: Credit1 gives 12 = 1 and 13 = 0, Credit2 the
    // reverse. 906 must be non-zero, or the mode would read as 0.
    const bool first = chosen->GetId() == VarId::Credit1;
    SetVarValueById(list, VarId::Select12, first ? 1 : 0, 0);
    SetVarValueById(list, VarId::Select13, first ? 0 : 1, 0);
    SetVarValueById(list, VarId::Select906, 1, 0);
    return 1;
}

int CKvConfFile::SetCfgCheckVar(std::string cfgPath, const std::string& idFilePath, uint16_t checkWord) {
    CMemVarList list;
    int type = 0;
    if (!OpenMemCfg(list, nullptr, type, idFilePath, cfgPath))
        return 0;
    CMemVar* check = FindMemVarById(list, VarId::CheckWord);
    // Only the low 16 bits are compared, so a stored -21931 equals 0xAA55. The file is rewritten
    // only for a different word; a list without the variable counts as success.
    if (check && static_cast<uint16_t>(check->GetValue(0)) != checkWord) {
        check->SetValue(checkWord, 0);
        if (!SaveMemCfg(list, cfgPath, std::string()))
            return 0;
    }
    return 1;
}

} // namespace kestrix
