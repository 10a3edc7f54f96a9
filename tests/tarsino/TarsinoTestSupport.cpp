#include "TarsinoTestSupport.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace tarsino_test {

WorkFolder::WorkFolder(const std::string& tag) {
    static int counter = 0;
    m_path = (fs::temp_directory_path() /
              ("tarsino-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
                 .string();
    fs::remove_all(m_path);
    fs::create_directories(m_path);
    fs::copy(Fixture("lang"), m_path, fs::copy_options::recursive);
}

WorkFolder::~WorkFolder() {
    std::error_code ec;
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

} // namespace tarsino_test
