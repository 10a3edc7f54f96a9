#pragma once
// Helpers shared by the Tarsino tests: fixture paths, the fixture message table (message n
// reads "mn"), and a fresh working folder per test.
#include <filesystem>
#include <string>

#include "platform/core/CheckedFormat.h"
#include "tarsino/ReadsTable.h"
#include "tests/support/ScratchFolder.h"

namespace tarsino_test {

inline std::string Fixture(const std::string& name) {
    return std::string(SUITE_FIXTURES_DIR) + "/tarsino/" + name;
}

// Message n of the fixture language "First": "mn" (a few carry a conversion).
inline std::string FixtureMessage(int n) {
    switch (n) {
    case 41:
        return "m41 %d";
    case 163:
        return "m163 %d/%d";
    case 193:
        return "m193 %s";
    case 179:
        return "m179 %s";
    case 233:
    case 279:
    case 280:
    case 281:
    case 282:
    case 286:
    case 287:
    case 288:
        return platform::FormatC("m%d %%s", n);
    case 283:
    case 284:
        return platform::FormatC("m%d %%s %%s", n);
    default:
        return platform::FormatC("m%d", n);
    }
}
inline const tarsino::MessageText kMessages = FixtureMessage;

// A working folder holding the fixture language files; removed when the object goes.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& tag);
    ~WorkFolder();
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    testsupport::ScratchFolder m_scratch;
    std::string m_path;
};

} // namespace tarsino_test
