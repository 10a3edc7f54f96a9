#include "kestrix/model/tools/TemplateSet.h"

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/KeyCardType.h"
#include "platform/core/Paths.h"

namespace kestrix {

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
