// libFuzzer target: any bytes as a private-profile file. Reading and writing back gives the same
// bytes; every lookup works on whatever the file holds; a value written is read back, and the
// file written then reads back to the same bytes again.
#include "platform/core/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::IniFile ini = platform::IniFile::FromBytes(bytes);
    if (ini.Bytes() != bytes)
        std::abort(); // parse then write must give the same bytes
    for (const std::string& section : ini.SectionNames()) {
        for (const std::string& key : ini.Keys(section)) {
            (void)ini.GetString(section, key, "default", 16);
            (void)ini.GetInt(section, key, -1);
        }
    }
    ini.Set("Fuzz Section", "Fuzz Key", "fuzz value");
    const std::string written = ini.Bytes();
    const platform::IniFile again = platform::IniFile::FromBytes(written);
    if (again.Bytes() != written ||
        again.Find("Fuzz Section", "Fuzz Key") != std::optional<std::string>("fuzz value"))
        std::abort();
    return 0;
}
