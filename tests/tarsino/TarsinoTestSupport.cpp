#include "TarsinoTestSupport.h"

#include <stdlib.h>

namespace fs = std::filesystem;

namespace tarsino_test {

WorkFolder::WorkFolder(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("tarsino-" + tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
    fs::copy(Fixture("lang"), m_path, fs::copy_options::recursive);
}

WorkFolder::~WorkFolder() {
    std::error_code ec;
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

} // namespace tarsino_test
