#pragma once
// The sample configurations of the template folder: the default configuration of every
// supported key/card type that has a file extension, completed as its editor saves it (credit
// and counter modes set, a conversion rate), saved by the model, named after the type's
// description file with the type's extension ("User1.US1").
#include <string>
#include <vector>

namespace kestrix {

struct TemplateResult {
    int type = 0;
    std::string fileName; // without folder
    bool written = false;
    std::string problem; // why it was not written
};

// The types that get a template, in type order.
std::vector<int> TemplateTypes();
// The template file name of a type ("User1.US1"), empty when it has none.
std::string TemplateFileName(int type);
// Writes the templates of every template type into outFolder, from the descriptions under
// baseFolder/KeyDesc and the identifier file at idFilePath.
std::vector<TemplateResult> WriteTemplates(const std::string& baseFolder, const std::string& idFilePath,
                                           const std::string& outFolder);

} // namespace kestrix
