/*
 * Gives the dialog tests a Qt application, message texts, file reading and screenshots. Texts
 * copies the language files into a temporary base folder and loads its message table from there;
 * dialogs then fetch their texts through the function that Lookup returns. The application is
 * registered with gtest before the tests run.
 */
#include "DialogTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "auditshared/MessageTable.h"
#include "platform/core/CheckedFormat.h"
#include "platform/ui/Screenshot.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace dialogtest {

// gtest owns the environment and deletes it; the variable is there to make the call run during
// static initialization.
const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_morvello_dialogs", /*cNumericLocale=*/true));

Texts::Texts(int language) {
    // The program finds its language files in the "data" folder of its base folder.
    const std::filesystem::path data = std::filesystem::path(m_base.Path()) / "data";
    std::filesystem::create_directories(data);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(SUITE_DATA_DIR) + "/morvello"))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), data / entry.path().filename());
    m_table = std::make_unique<MessageTable>(m_base.Path(), kMorvelloLanguageIndex, kMorvelloMessageCount);
    EXPECT_TRUE(m_table->LoadMessages(language));
}

// Defined here because the header only declares MessageTable, and unique_ptr needs the full type
// to delete it.
Texts::~Texts() = default;

QString Texts::operator()(int n) const {
    return platform::ui::FromCp1252(m_table->GetMessage(n));
}

platform::ui::TextLookup Texts::Lookup() const {
    // The function holds this, so it must not outlive the Texts object.
    return [this](int n) { return (*this)(n); };
}

Scratch::Scratch() : ScratchFolder("test_morvello_dialogs") {
    EXPECT_FALSE(Path().empty());
}

std::string Fixture(const std::string& name) {
    return std::string(SUITE_FIXTURES_DIR) + "/morvello_dialogs/" + name;
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps "\r\n" as written, so tests can compare line ends. A missing file reads as
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Screenshot(QWidget* dialog, const QString& name) {
    const QString path =
        platform::ui::SaveScreenshot(dialog, platform::ui::ScreenshotFolder(SUITE_BIN_DIR), name);
    EXPECT_FALSE(path.isEmpty()) << name.toStdString();
}

} // namespace dialogtest
