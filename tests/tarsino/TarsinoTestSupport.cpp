#include "TarsinoTestSupport.h"

namespace fs = std::filesystem;

namespace tarsino_test {

WorkFolder::WorkFolder(const std::string& tag) : m_scratch("tarsino-" + tag), m_path(m_scratch.Path()) {
    fs::copy(Fixture("lang"), m_path, fs::copy_options::recursive);
}

WorkFolder::~WorkFolder() {
    std::error_code ec;
    // Tests may have taken rights away; the scratch folder then removes everything.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
}

} // namespace tarsino_test
