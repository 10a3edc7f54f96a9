// kestrix_templates BASE_FOLDER [OUT_FOLDER]
// Writes the default configuration of every supported key/card type, as the model saves it,
// from BASE_FOLDER/KeyDesc into OUT_FOLDER (BASE_FOLDER/Template by default).
#include "kestrix/model/tools/TemplateSet.h"
#include "platform/core/Paths.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s BASE_FOLDER [OUT_FOLDER]\n", argv[0]);
        return 2;
    }
    const std::string base = argv[1];
    const std::string out = argc == 3 ? argv[2] : platform::JoinPath(base, "Template");
    std::error_code error;
    std::filesystem::create_directories(out, error);
    int failures = 0;
    for (const kestrix::TemplateResult& r :
         kestrix::WriteTemplates(base, platform::JoinPath(base, "KeyDesc/IdKey.txt"), out)) {
        if (r.written) {
            std::printf("type %2d  %s\n", r.type, r.fileName.c_str());
        } else {
            std::fprintf(stderr, "type %2d  %s: %s\n", r.type, r.fileName.c_str(), r.problem.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
