// libFuzzer target: any bytes as an audit file to import. The time corrections, the checks of
// the record values and the storing run on every input; the database must stay whole and every
// stored read complete, whatever the file holds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "morvello/database/CAuditDatabase.h"

namespace {

struct Scratch {
    Scratch() {
        std::string templ = (std::filesystem::temp_directory_path() / "fuzz-import-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            std::abort();
        }
        folder = templ;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    static int runs = 0;
    const std::string db = scratch.folder + "/AuditEstesa.mdb";
    const std::string file = scratch.folder + "/input.txt";
    if (++runs % 500 == 0) {
        std::filesystem::remove(db); // keep the database small
    }
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
            std::abort();
        }
    }
    CAuditDatabase database(db);
    int rows = -1;
    const int result = database.ImportAuditFile(file, rows);
    if (result < ImportResult::kBadRead || result > ImportResult::kSuccess || rows < 0) {
        std::abort();
    }
    // The import stores its rows without the table's checks, having held each value against its
    // column: every stored row must still pass them (the quick check tests them).
    if (!database.CheckIntegrity()) {
        std::abort();
    }
    // The same file again adds nothing.
    int again = -1;
    if (result == ImportResult::kSuccess && (database.ImportAuditFile(file, again) != 0 || again != 0)) {
        std::abort();
    }
    return 0;
}
