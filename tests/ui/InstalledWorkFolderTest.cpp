// The working folder an installed program chooses at its start: the current folder when the
// program runs from a build or was started in a working folder of its own; otherwise the user's
// folder for it, prepared by the installation's script, or a box naming the folder that could not
// be prepared.
#include "platform/ui/InstalledWorkFolder.h"
#include "platform/ui/ScriptedMessageBoxes.h"

#include <QDir>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/ScratchFolder.h"

using namespace platform::ui;

namespace {

class InstalledWorkFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_start = QDir::currentPath();
        m_dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dir.File("home/data")));
        std::filesystem::create_directories(m_dir.File("home/data"));
        std::filesystem::create_directories(m_dir.File("prefix/bin"));
        std::filesystem::create_directories(m_dir.File("elsewhere"));
        ASSERT_TRUE(QDir::setCurrent(Path("elsewhere")));
    }
    void TearDown() override {
        QDir::setCurrent(m_start);
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
    }

    QString Path(const std::string& name) const { return QString::fromStdString(m_dir.File(name)); }
    // The installation's preparation script, beside the bin folder as an installation has it.
    void Install(const std::string& script) {
        const std::string path =
            m_dir.Write("prefix/lib/vending-suite/prepare-workdir", "#!/bin/sh\n" + script);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    bool Enter() {
        return EnterInstalledWorkFolder(Path("prefix/bin"), "tarsino", "data/Tarsino.lng", m_boxes);
    }

    testsupport::ScratchFolder m_dir{"installed-folder"};
    ScriptedMessageBoxes m_boxes;
    QString m_start;
    QByteArray m_dataHome;
};

// Writes the folder's program into it, as a preparation that made it.
const char* const kPrepares = "mkdir -p \"$2\" && echo \"$1\" > \"$2/prepared-for\"\n";

TEST_F(InstalledWorkFolder, ABuildsProgramStaysInTheCurrentFolder) {
    EXPECT_TRUE(Enter());
    EXPECT_EQ(QDir::currentPath(), Path("elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("home/data/tarsino")));
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(InstalledWorkFolder, AProgramStartedInItsWorkingFolderStaysThere) {
    Install(kPrepares);
    m_dir.Write("elsewhere/data/Tarsino.lng", "Italiano\n");
    EXPECT_TRUE(Enter());
    EXPECT_EQ(QDir::currentPath(), Path("elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("home/data/tarsino")));
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(InstalledWorkFolder, AProgramStartedElsewhereEntersTheUsersFolderPrepared) {
    Install(kPrepares);
    EXPECT_TRUE(Enter());
    EXPECT_EQ(QDir::currentPath(), Path("home/data/tarsino"));
    EXPECT_EQ(m_dir.Read("home/data/tarsino/prepared-for"), "tarsino\n");
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(InstalledWorkFolder, AFolderThatCannotBePreparedIsToldNamingIt) {
    // The data folder is a file: the user's folder cannot be made below it (for root too).
    std::filesystem::remove(m_dir.File("home/data"));
    m_dir.Write("home/data", "a file");
    Install("mkdir -p \"$2\" || exit 1\n");
    EXPECT_FALSE(Enter());
    EXPECT_EQ(QDir::currentPath(), Path("elsewhere"));
    ASSERT_EQ(m_boxes.Count(), 1);
    const QString text = m_boxes.Last().text;
    EXPECT_TRUE(text.contains(Path("home/data/tarsino"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Not a directory")) << text.toStdString(); // the reason, from the script
    EXPECT_TRUE(text.contains("cannot be made or written")) << text.toStdString();
    EXPECT_TRUE(text.contains("Impossibile preparare")) << text.toStdString();
    EXPECT_EQ(m_boxes.Last().type & 0xF0u, MB_ICONSTOP);
}

} // namespace
