#include "kestrix/model/tools/TemplateSet.h"

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/KeyCardType.h"
#include "platform/core/Paths.h"

namespace kestrix {

namespace {

// The currency conversion template converts from the German mark, 1.95583 marks to the euro:
// its position in the editor's currency list, and the rate as the editor stores it (a whole
// number and its decimals). The mark has two decimals, as the default national amounts do.
constexpr int32_t TemplateCurrency = 2, TemplateRate = 195583, TemplateRateDecimals = 5;
constexpr int CurrencyConversionType = 6;
constexpr uint16_t RateDecimalsVar = 100, RateVar = 101, CurrencyVar = 102;
constexpr uint16_t MainChecksumVar = 250;

// The counter record's values and modes: mode 1, mode 2 and the validity byte.
constexpr uint16_t CounterFirst = 401, CounterSelect1 = 403, CounterSelect2 = 404, CounterValid = 910;

// Stores the main checksum, the two's complement of the sum of the image it covers, as the
// currency conversion editor does on saving. The templates are written without an
// installation's cipher key, so a layout with an enciphered variable keeps its checksum.
void StoreMainChecksum(const std::string& baseFolder, CMemVarList& vars) {
    CMemVar* checksum = FindMemVarById(vars, MainChecksumVar);
    if (!checksum)
        return;
    for (const auto& v : vars)
        if (v->IsEncrypted())
            return;
    CKvConfFile conf(baseFolder, 0);
    conf.SetCipherKey(TeaKey{}); // nothing is enciphered: any key gives the same image
    uint8_t sum = 0;
    if (conf.CalcCheckSum(vars, MainChecksumVar, sum, false))
        checksum->SetValue((256 - sum) % 256, 0);
}

// The values a template holds once an operator has saved it from its editor, where the default
// configuration leaves them for the editor to choose: the credit and counter records use their
// first value (as the editors' repair sets them), and a currency conversion has a rate and its
// checksum.
void CompleteTemplate(const std::string& baseFolder, CMemVarList& vars, int type) {
    if (const CMemVar* credit = FindMemVarById(vars, VarId::Credit1);
        credit && FindMemVarById(vars, VarId::Select12))
        CKvConfFile::SetDateModeVars(vars, credit);
    if (FindMemVarById(vars, CounterFirst) && FindMemVarById(vars, CounterSelect1)) {
        SetVarValueById(vars, CounterSelect1, 1, 0);
        SetVarValueById(vars, CounterSelect2, 0, 0);
        SetVarValueById(vars, CounterValid, 1, 0);
    }
    if (type == CurrencyConversionType) {
        SetVarValueById(vars, CurrencyVar, TemplateCurrency, 0);
        SetVarValueById(vars, RateVar, TemplateRate, 0);
        SetVarValueById(vars, RateDecimalsVar, TemplateRateDecimals, 0);
        StoreMainChecksum(baseFolder, vars);
    }
}

} // namespace

std::vector<int> TemplateTypes() {
    std::vector<int> types;
    for (int type = FirstKeyCardType; type <= LastKeyCardType; ++type) {
        const KeyCardTypeInfo* info = GetKeyCardTypeInfo(type);
        if (IsTypeSupported(type) && info->extension)
            types.push_back(type);
    }
    return types;
}

std::string TemplateFileName(int type) {
    const KeyCardTypeInfo* info = GetKeyCardTypeInfo(type);
    if (!info || !info->extension)
        return {};
    std::string name = info->descriptionFile;
    name = name.substr(0, name.rfind('.'));
    return name + "." + info->extension;
}

std::vector<TemplateResult> WriteTemplates(const std::string& baseFolder, const std::string& idFilePath,
                                           const std::string& outFolder) {
    std::vector<TemplateResult> results;
    CKvConfFile conf(baseFolder, 0);
    CVarList ids;
    for (int type : TemplateTypes()) {
        TemplateResult result;
        result.type = type;
        result.fileName = TemplateFileName(type);
        CMemVarList vars;
        int detected = 0;
        if (!conf.GetTypeCfg(vars, &ids, type, idFilePath, false)) {
            result.problem = "the description does not load";
        } else if (!conf.GetKeyType(vars, detected, nullptr) || detected != type) {
            result.problem = "the default configuration is not detected as its own type";
        } else {
            CompleteTemplate(baseFolder, vars, type);
            std::string path = platform::JoinPath(outFolder, result.fileName);
            result.written = conf.SaveMemCfg(vars, path, std::string()) != 0;
            if (!result.written)
                result.problem = "cannot write " + path;
        }
        for (const ModelMessage& m : conf.TakeMessages())
            if (!m.text.empty())
                result.problem += (result.problem.empty() ? "" : "; ") + m.text;
        results.push_back(result);
    }
    return results;
}

} // namespace kestrix
