// Feeds arbitrary identifier, description and configuration files and memory images through
// the model: loading, opening, saving, building and reading images must never misbehave.
// Input: four parts separated by two zero bytes: identifier file, description, configuration,
// memory image.
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CMemVarCvrt.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace kestrix;

namespace {

// The run's working folder, removed when the fuzzer exits.
struct ScratchFolder {
    // The process id keeps fuzzers running side by side out of each other's files.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kestrix-model-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(path / "KeyDesc"); }
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Created at the first call and shared by all later inputs, which overwrite the same files.
const std::filesystem::path& Folder() {
    static const ScratchFolder folder;
    return folder.path;
}

// Truncation keeps bytes of a longer earlier input out of this one. The temporary stream closes at
// the end of its statement, so the file is complete before its path is returned.
std::string Write(const std::string& name, std::string_view bytes) {
    const auto path = Folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// Cuts at most three times, so later separators stay in the fourth part; absent parts come back
// empty. The views point into the input and must not outlive it.
std::vector<std::string_view> Split(std::string_view input) {
    std::vector<std::string_view> parts;
    while (parts.size() < 3) {
        // The explicit length is needed: a plain literal would end at its first zero byte.
        const size_t at = input.find(std::string_view("\0\0", 2));
        if (at == std::string_view::npos)
            break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + 2);
    }
    parts.push_back(input);
    while (parts.size() < 4)
        parts.emplace_back();
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = Split(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string idPath = Write("KeyDesc/IdKey.txt", parts[0]);
    Write("KeyDesc/Global.txt", parts[1]);
    Write("KeyDesc/User1.txt", parts[1]);
    std::string cfgPath = Write("c.US1", parts[2]);

    CKvConfFile conf(Folder().string(), 0);
    // A constant key and code let a failing input fail again when replayed.
    conf.SetCipherKey(TeaKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    conf.SetMakerKeyCode(MakerKeyCode{0x515549, 0x6B76, 0x524E});
    CVarList ids;
    CMemVarList vars;
    if (conf.GetTypeCfg(vars, &ids, 1, idPath, false)) {
        conf.DecodeMemFile(vars, cfgPath, false);
        uint8_t sum = 0;
        conf.CalcCheckSum(vars, 250, sum, false);
        CMemVarCvrt cvrt(*conf.GetCipherKey());
        // Reads the image just built back into the variables it came from, if one could be built.
        if (auto image = cvrt.AllVarsToMem(vars))
            cvrt.MemToVars(vars, image->bytes, image->offset);
        std::vector<uint8_t> bytes(parts[3].begin(), parts[3].end());
        // The raw bytes are taken to begin at the first variable's offset; an empty list has none
        // to ask.
        const uint32_t base = vars.IsEmpty() ? 0 : vars.GetAt(0)->GetOffset();
        cvrt.MemToVars(vars, bytes, base);
        std::string out = (Folder() / "out.US1").string();
        conf.SaveMemCfg(vars, out, "");
        CMemVarList reduced;
        conf.GetTypeCfg(reduced, &ids, 1, idPath, true);
    }
    // Runs even when the type could not be loaded above, with a fresh list but the same ids.
    CMemVarList opened;
    int type = 0;
    conf.OpenMemCfg(opened, &ids, type, idPath, cfgPath);
    // Results are ignored on purpose: libFuzzer learns of failures from crashes and sanitizers,
    // and expects 0 here.
    return 0;
}
