// Drives the real program offscreen: start-up and its refusals, the frame's menus and bars from
// the message table, the window commands, the programmer unit's identity through the transfer
// dialog against the simulated unit, and the settings written at exit.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KestrixShellSupport.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/dialogs/CAboutDlg.h"
#include "kestrix/shell/dialogs/CConvertTemplateDlg.h"
#include "kestrix/shell/dialogs/CDeleteReportDlg.h"
#include "kestrix/shell/dialogs/CFindStringDlg.h"
#include "kestrix/shell/dialogs/CInsertPinsDlg.h"
#include "kestrix/shell/dialogs/CKeyTypeDlg.h"
#include "kestrix/shell/dialogs/CLiteConfigDlg.h"
#include "kestrix/shell/dialogs/CMessageDlg.h"
#include "kestrix/shell/dialogs/CPasswordDlg.h"
#include "kestrix/shell/dialogs/CProgPreferencesDlg.h"
#include "kestrix/shell/dialogs/CSecurityDlg.h"
#include "kestrix/shell/dialogs/CSetPinDlg.h"
#include "kestrix/shell/dialogs/CUpdateMasterPinDlg.h"
#include "kestrix/shell/windows/CFirstPage.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/StdCommands.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace kestrix::shell;
using namespace kshelltest;
using platform::ui::Dialog;

namespace {

// Runs the program inside the test process on a scratch working folder, whose files a test edits
// before Start and reads again after Quit. A modal dialog blocks the command that opens it, so the
// answers are handed over first (WhenModal for dialogs, QueueAnswer for message boxes and file
// choosers) and the command runs afterwards. Message boxes are recorded in program.boxes(), where
// tests count them and compare their words. Where table rows need different settings or spoiled
// files, each row gets its own folder and program. Googletest owns the environment registered here
// and sets it up before the first test.
const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_kestrix_shell", true));

// Gives the titles in bar order with their "&" mnemonics still in them, so the expected lists must
// spell the mnemonics too ("F&inestra", not "Finestra").
QStringList MenuTitles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    return titles;
}

// Googletest builds a new fixture object for each test, so m_work and m_ini start afresh and
// nothing written in one test is seen by the next. Tests that loop over cases make a local
// WorkFolder instead, because the fixture's folder would be shared by all the rows.
class KestrixProgram : public ::testing::Test {
protected:
    // Sets a key of the settings file before the run.
    void Setting(const std::string& section, const std::string& key, const std::string& value) {
        // Each call adds its own section header, even when the section is already there: two calls
        // for "Config" give two [Config] blocks in the file. The keys stay in the order of the
        // calls.
        m_ini += "[" + section + "]\r\n" + key + "=" + value + "\r\n";
        // The whole text gathered so far is written again, so a Kestrix.ini that a test wrote
        // directly into m_work is replaced by the next call. Use one way or the other within a
        // test, and before Start.
        m_work.Write("Kestrix.ini", m_ini);
    }
    WorkFolder m_work;
    // Text of the settings file as built by Setting so far; empty until the first call.
    std::string m_ini;
};

// Covers the conditions under which Start must return false: one box that names the cause, no main
// frame, and no settings file left behind even after Quit.
TEST_F(KestrixProgram, StartUpStopsWithoutItsFiles) {
    struct Case {
        const char* name;
        // Changes a good working folder into the faulty one of the row; it runs before the Program
        // is built.
        std::function<void(WorkFolder&)> spoil;
        std::string message; // the one box shown ("" : the installation file's path is named)
    };
    // In the messages %s stands for the path of the installation file and %w for the working
    // folder; both are filled in by the loop below, as the folder's name is not known until the
    // row runs.
    const std::vector<Case> cases = {
        {"no installation file", [](WorkFolder& w) { fs::remove(w.File("Install.ini")); },
         "The installation file %s is missing or cannot be read."},
        {"installation file unreadable (a folder)",
         [](WorkFolder& w) {
             // The file has to go first, since a directory cannot be created under a name that a
             // file holds. The path then exists but cannot be read as a file, and the program is
             // expected to report it with the same words as a missing one.
             fs::remove(w.File("Install.ini"));
             fs::create_directory(w.File("Install.ini"));
         },
         "The installation file %s is missing or cannot be read."},
        {"installation entry missing",
         [](WorkFolder& w) {
             // The section and one entry are left, so the file itself reads well and the refusal
             // must come from the absent SettingsKey, which the message names.
             w.Write("Install.ini", "[Installation]\nCipherKey=00112233445566778899aabbccddeeff\n");
         },
         "The installation file %s has no entry SettingsKey."},
        {"working folder that cannot be locked",
         [](WorkFolder& w) { fs::create_directory(w.File(CKestrixApp::kLockFileName)); },
         "The working folder %w cannot be locked for this Kestrix (%w/.kestrix.lock: Is a directory).\n"
         "Kestrix does not start, so that it cannot write over the records of another Kestrix on the same "
         "folder."},
    };
    for (const Case& c : cases) {
        WorkFolder work;
        c.spoil(work);
        Program program(work.Path());
        EXPECT_FALSE(program.Start()) << c.name;
        ASSERT_EQ(program.boxes().Count(), 1) << c.name;
        QString expected = QString::fromStdString(c.message);
        // Every occurrence is replaced, which matters for %w: the lock message holds the folder
        // twice, once as itself and once in the path of the lock file.
        expected.replace("%s", QString::fromStdString(work.File("Install.ini")));
        expected.replace("%w", QString::fromStdString(work.Path()));
        EXPECT_EQ(program.boxes().Last().text, expected) << c.name;
        EXPECT_EQ(program.app().MainFrame(), nullptr) << c.name;
        // Quit is called although Start failed, so that the way out runs as well; a program that
        // never loaded its settings must not write a Kestrix.ini of defaults.
        program.Quit();
        EXPECT_FALSE(fs::exists(work.File("Kestrix.ini"))) << c.name; // nothing written on the way out
    }
}

// The installation file an installed suite shares with its users lies in the system's configuration
// folder, the user's folder holding a link to it.
std::string ShareInstallationFile(WorkFolder& work, testsupport::ScratchFolder& system,
                                  const std::string& text) {
    // Callers read the folder's own Install.ini for the text before this runs, because the next
    // step deletes that file. The returned path is the real file in the system folder, not the
    // link, so that its mode can be set and its name compared with the one shown to the user.
    system.Write("Install.ini", text);
    // create_symlink fails when the name is already taken, so the plain file must be removed
    // before the link is made.
    fs::remove(work.File("Install.ini"));
    fs::create_symlink(system.File("Install.ini"), work.File("Install.ini"));
    return system.File("Install.ini");
}

// Runs as another user (nobody, without the groups of root) while it lives, when the test runs as
// root: a file of mode 0640 owned by root is then one this user may not read.
class AsAnotherUser {
public:
    // Does nothing for an ordinary user, who can be refused by the file's mode alone. For root it
    // first saves the supplementary groups, then gives up the privileges; the saved list is what
    // the destructor puts back.
    AsAnotherUser() {
        if (::geteuid() != 0)
            return;
        // Called with size 0, getgroups only returns how many groups there are. The second call
        // fills the vector and the second resize trims it to the number really delivered.
        m_groups.resize(static_cast<size_t>(::getgroups(0, nullptr)));
        m_groups.resize(static_cast<size_t>(::getgroups(static_cast<int>(m_groups.size()), m_groups.data())));
        // The user id is changed last: once the effective user is no longer root, the process may
        // not change its groups any more. Only the effective ids change, so the real user stays
        // root and the destructor can return to it.
        m_switched = ::setgroups(0, nullptr) == 0 && ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    // Restores in the opposite order: the effective user id must be root again before the group id
    // and the supplementary groups can be set. It also runs when an ASSERT or GTEST_SKIP leaves
    // the block early, so later tests do not run as the other user.
    ~AsAnotherUser() {
        if (!m_switched)
            return;
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
        EXPECT_EQ(::setgroups(m_groups.size(), m_groups.data()), 0);
    }
    // True only when all three changes succeeded. The test compares it with "was root at the
    // start", so a root run whose switch failed stops there and does not go on with root's rights.
    bool Switched() const { return m_switched; }

private:
    std::vector<gid_t> m_groups;
    bool m_switched = false;
};

// A user who may not read the installation file (a user outside the group allowed to program keys)
// is told, in the language of the settings, which file it is (where the folder's link leads), who
// may read it and how the administrator admits a user; the program ends without writing anything.
TEST_F(KestrixProgram, AUserWhoMayNotReadTheInstallationFileIsToldWhoMayAndHowToBeAdmitted) {
    struct Case {
        int language;
        bool groupMayRead;
        std::string told; // %f: the file, %g: its group, %u: the user
    };
    // Two rows give the long advice, in both languages, with the group's name in it. The third
    // leaves the group without read permission, so admitting the user to the group would not help,
    // and the message must then only send the user to the administrator.
    const std::vector<Case> cases = {
        {1,
         true,
         {"Kestrix cannot read the installation's keys and codes in %f.\n"
          "Only root and the members of the group %g may read that file.\n\n"
          "The administrator admits a user to the group with: adduser %u %g\n"
          "The user then logs out and in again, and Kestrix starts."}},
        {0,
         true,
         {"Kestrix non pu\u00f2 leggere le chiavi e i codici dell'installazione in %f.\n"
          "Solo root e i membri del gruppo %g possono leggere quel file.\n\n"
          "L'amministratore ammette un utente nel gruppo con: adduser %u %g\n"
          "L'utente poi esce dalla sessione e vi rientra, e Kestrix si avvia."}},
        {1,
         false,
         {"Kestrix cannot read the installation's keys and codes in %f.\n"
          "Ask the administrator to let you read it."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        WorkFolder work;
        // The language has to be in the settings file beforehand, since the refusal comes during
        // Start and must already be in the user's language.
        work.Write("Kestrix.ini", "[Config]\r\nLanguage=" + std::to_string(c.language) + "\r\n");
        testsupport::ScratchFolder system("kestrix-etc");
        // The argument is read from the folder's own file before the function is entered, so the
        // removal inside it does not lose the text.
        const std::string file = ShareInstallationFile(work, system, work.Read("Install.ini"));
        // Root reads every file: the test then runs the program as another user, the folders
        // open to it, the file readable by its owner and maybe its group.
        const bool root = ::geteuid() == 0;
        // As root the file is 0640 or 0600, and the other user is neither owner nor in the group.
        // As an ordinary user the test owns the file, so the owner's own bits must be taken away:
        // 0040 lets the group read but refuses the owner, because the system checks the owner
        // class first and does not go on to the group.
        ASSERT_EQ(::chmod(file.c_str(), root ? (c.groupMayRead ? 0640 : 0600) : (c.groupMayRead ? 0040 : 0)),
                  0);
        // With 0755 another user can enter the folders and read what lies in them, but cannot
        // create files there. Run as an ordinary user, the owner's access is all that is needed.
        for (const std::string& folder : {work.Path(), system.Path()})
            ASSERT_EQ(::chmod(folder.c_str(), root ? 0755 : 0700), 0);
        // The group named in the message is the one that owns the file, whatever group the test
        // runs with, so it is read from the file itself.
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        const struct group* group = ::getgrgid(st.st_gid);
        ASSERT_NE(group, nullptr);
        const std::string groupName = group->gr_name;
        // Declared outside the block because the program and its recorded boxes are gone when the
        // block ends, while the comparison is made afterwards under the first user.
        QString shown;
        std::string user;
        {
            // Declared before the Program, so it is destroyed after it: the program also shuts
            // down as the other user, and only then are the old ids restored.
            const AsAnotherUser other;
            ASSERT_EQ(other.Switched(), root);
            // AT_EACCESS makes the check with the effective ids. Without it the real user, still
            // root, would be asked about and the answer would be yes even when a parent folder is
            // closed to the other user.
            if (::faccessat(AT_FDCWD, work.File("Data/Kestr_ita.txt").c_str(), R_OK, AT_EACCESS) != 0)
                GTEST_SKIP() << "the temporary folder is closed to another user";
            // Looked up by the effective id, so it is the name of the user the program really runs
            // as, which the adduser line of the message must show.
            user = ::getpwuid(::geteuid())->pw_name;
            Program program(work.Path());
            EXPECT_FALSE(program.Start());
            ASSERT_EQ(program.boxes().Count(), 1);
            // The mask 0xF0 leaves only the icon part of the box type, so the buttons the box has
            // do not matter here.
            EXPECT_EQ(program.boxes().Last().type & 0xF0u, platform::msgbox::MB_ICONERROR);
            shown = program.boxes().Last().text;
            EXPECT_EQ(program.app().MainFrame(), nullptr);
        }
        QString expected = QString::fromStdString(c.told);
        // canonical follows links in the whole path, including ones in the temporary folder's own
        // path, so the expected name has the fully resolved form that the message is required to
        // show.
        expected.replace("%f", QString::fromStdString(fs::canonical(file).string()));
        expected.replace("%g", QString::fromStdString(groupName));
        expected.replace("%u", QString::fromStdString(user));
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(shown.toStdString(), expected.toStdString());
        EXPECT_FALSE(fs::exists(work.File(CKestrixApp::kLockFileName))); // nothing written
    }
}

// While the installation file it shares with the system still holds any of the example values, an
// installed Kestrix says so at every start, in its language, naming the file and each entry that
// holds one (one value changed or one left out does not end it); a file of the site's own values
// throughout, or a folder's own copy of the example (a checkout's demo folder, made to run with
// them), is not told.
TEST_F(KestrixProgram, TellsAtStartThatTheSharedInstallationFileHoldsTheExampleValues) {
    // A row changes some entries of the example file, places the result either behind the link or
    // in the folder itself, and gives the list of entries the warning must name.
    struct Case {
        const char* name;
        int language;
        bool shared;
        std::vector<std::pair<std::string, std::string>> values; // entry -> the site's value ("": none)
        std::string entries;                                     // named in the box ("": no box)
    };
    const std::string english =
        "The installation file %f still holds values of the example the suite comes with, which anyone "
        "can know: %e. Whatever they guard (keys, cards, the settings) can be read and changed by anyone. "
        "Before a real key or card is programmed, the administrator sets the site's own values for them in "
        "that file (as root: sudoedit %f) and keeps them secret.";
    const std::string italian =
        "Il file d'installazione %f contiene ancora valori dell'esempio forniti con il programma, che "
        "chiunque pu\u00f2 conoscere: %e. Ci\u00f2 che proteggono (chiavi, carte, impostazioni) pu\u00f2 "
        "essere letto e modificato da chiunque. Prima di programmare una chiave o una carta vera, "
        "l'amministratore vi imposta i valori propri dell'impianto (da root: sudoedit %f) e li tiene "
        "segreti.";
    // The order matters, since the text of the box is compared as a whole; the shorter lists in
    // the rows keep this same order.
    const std::string all =
        "CipherKey, SettingsKey, MakerCode1, MakerCode2, MakerCode3, LinkCode, MifareKeyA";
    // The rows below pick from this list by position, so an entry added or moved here changes what
    // they test.
    const std::vector<std::pair<std::string, std::string>> site = {
        {"CipherKey", "00112233445566778899aabbccddeeff"},
        {"SettingsKey", "SITEKEY1"},
        {"MakerCode1", "123456"},
        {"MakerCode2", "1234"},
        {"MakerCode3", "5678"},
        {"LinkCode", "0815"},
        {"MifareKeyA", "A1B2C3D4E5F6"},
    };
    // A left-out entry is not an example value and so is not named, as the row without the card
    // key shows. In the row about the maker code, positions 0, 1, 2, 4 and 5 are replaced and the
    // card key is dropped; position 3, MakerCode2, keeps the example's value and must be the only
    // one named. The last row holds the same values as the first but is the folder's own file, and
    // must raise no box.
    const std::vector<Case> cases = {
        {"shared example values, English", 1, true, {}, all},
        {"shared example values, Italian", 0, true, {}, all},
        {"the link code changed",
         1,
         true,
         {{"LinkCode", "0815"}},
         "CipherKey, SettingsKey, MakerCode1, MakerCode2, MakerCode3, MifareKeyA"},
        {"the card key left out",
         1,
         true,
         {{"MifareKeyA", ""}},
         "CipherKey, SettingsKey, MakerCode1, MakerCode2, MakerCode3, LinkCode"},
        {"all but the cipher key changed", 0, true, {site.begin() + 1, site.end()}, "CipherKey"},
        {"all but one part of the maker code",
         1,
         true,
         {site[0], site[1], site[2], site[4], site[5], {"MifareKeyA", ""}},
         "MakerCode2"},
        {"shared values of the site", 1, true, site, ""},
        {"the folder's own copy of the example", 1, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        work.Write("Kestrix.ini", "[Config]\r\nLanguage=" + std::to_string(c.language) + "\r\n");
        std::string values = work.Read("Install.ini");
        for (const auto& [entry, value] : c.values) {
            // The leading line feed ties the match to the start of a line, so an entry's name
            // cannot be found inside a longer name or in a value.
            const size_t at = values.find("\n" + entry + "=");
            ASSERT_NE(at, std::string::npos) << entry;
            // Stops at CR or LF, whichever comes first, so the line keeps its own ending when the
            // text before it is replaced.
            const size_t end = values.find_first_of("\r\n", at + 1);
            // For "LinkCode" with "0815" the whole line becomes "LinkCode=0815". With an empty
            // value the entry's text is removed and an empty line stays in its place.
            values.replace(at + 1, end - at - 1, value.empty() ? std::string() : entry + "=" + value);
        }
        testsupport::ScratchFolder system("kestrix-etc");
        // For a folder's own copy this name stays; for a shared one it is replaced by the path in
        // the system folder, which is the one the warning must show.
        std::string file = work.File("Install.ini");
        if (c.shared)
            file = ShareInstallationFile(work, system, values);
        else
            work.Write("Install.ini", values);
        Program program(work.Path());
        // Unlike an unreadable installation file, example values do not stop the program: it
        // starts, frame and all, and only warns.
        ASSERT_TRUE(program.Start());
        ASSERT_NE(program.app().MainFrame(), nullptr);
        if (c.entries.empty()) {
            EXPECT_EQ(program.boxes().Count(), 0);
            continue;
        }
        ASSERT_EQ(program.boxes().Count(), 1);
        EXPECT_EQ(program.boxes().Last().type & 0xF0u, platform::msgbox::MB_ICONWARNING);
        QString expected = QString::fromStdString(c.language == 0 ? italian : english);
        // The text names the file twice, once as the place of the values and once in the sudoedit
        // command; replace fills in both.
        expected.replace("%f", QString::fromStdString(fs::canonical(file).string()));
        expected.replace("%e", QString::fromStdString(c.entries));
        EXPECT_EQ(program.boxes().Last().text.toStdString(), expected.toStdString());
    }
}

// A language file that cannot be used does not stop the program: it starts in the other language
// (with no usable file at all, in its own English), and says which file it could not use, why, and
// in which language it goes on.
TEST_F(KestrixProgram, StartUpGoesOnInAnotherLanguageWhenItsFileCannotBeUsed) {
    struct Case {
        const char* name;
        std::function<void(WorkFolder&)> spoil;
        std::string reason; // after "ERROR Loading messages file\n"
        std::string goesOn; // the last line
    };
    // These runs have no Kestrix.ini, so the program wants English first; with the English file
    // spoiled, the Italian one is what it falls back to.
    const std::string italian = "Il programma prosegue in Italiano.";
    // Without the Data folder the index of languages is the first thing missed, so that is the
    // file named, and no file is left to fall back to. In the binary row the length is passed
    // explicitly because the bytes include zeros, at which a plain C string would end.
    const std::vector<Case> cases = {
        {"no language files", [](WorkFolder& w) { fs::remove_all(w.File("Data")); },
         "%w/Data/Kestr.lng: No such file or directory", "The program goes on in English."},
        {"empty message file", [](WorkFolder& w) { w.Write("Data/Kestr_eng.txt", ""); },
         "%w/Data/Kestr_eng.txt: it is empty", italian},
        {"binary message file",
         [](WorkFolder& w) { w.Write("Data/Kestr_eng.txt", std::string("PK\x03\x04\0\0\nKestrix\n", 16)); },
         "%w/Data/Kestr_eng.txt: it is not a text file", italian},
        {"message file a folder",
         [](WorkFolder& w) {
             fs::remove(w.File("Data/Kestr_eng.txt"));
             fs::create_directory(w.File("Data/Kestr_eng.txt"));
         },
         "%w/Data/Kestr_eng.txt: Is a directory", italian},
        {"message file cut inside a text",
         [](WorkFolder& w) {
             // The cut is made in the folder's real English file, so the part before it is good
             // and only the end is at fault.
             const std::string english = w.Read("Data/Kestr_eng.txt");
             // Past the middle, inside a text (not just after a line end).
             size_t at = english.size() / 2 + 1;
             // The last character kept is the one at position at - 1. While that is a line end the
             // cut moves one further, because a file that ends right after a line would only be
             // short of texts, which is a different case with a different outcome.
             while (english[at - 1] == '\n' || english[at - 1] == '\r')
                 ++at;
             w.Write("Data/Kestr_eng.txt", english.substr(0, at));
         },
         "", italian},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        c.spoil(work);
        Program program(work.Path());
        ASSERT_TRUE(program.Start());
        ASSERT_EQ(program.boxes().Count(), 1);
        // The path is not known until the folder exists, so it is put in for %w here.
        QString reason = QString::fromStdString(c.reason);
        reason.replace("%w", QString::fromStdString(work.Path()));
        const QString text = program.boxes().Last().text;
        // Only the beginning and the end of the message are fixed by the table; whatever the
        // program says between them is not compared.
        EXPECT_TRUE(text.startsWith("ERROR Loading messages file\n" + reason)) << text.toStdString();
        EXPECT_TRUE(text.endsWith("\n" + QString::fromStdString(c.goesOn))) << text.toStdString();
        EXPECT_NE(program.app().MainFrame(), nullptr);
    }
}

// The card key is the one entry shown here to be optional: without it the program starts and says
// nothing, whereas a missing SettingsKey stops it.
TEST_F(KestrixProgram, StartsWithoutAnInstalledMifareKeyA) {
    WorkFolder work;
    std::string installation = work.Read("Install.ini");
    const size_t at = installation.find("MifareKeyA=");
    ASSERT_NE(at, std::string::npos);
    // Removes the entry from its name up to and including the line feed. With the name at 200 and
    // the line feed at 223, the count is 223 + 1 - 200 = 24 characters, so no empty line remains.
    installation.erase(at, installation.find('\n', at) + 1 - at);
    work.Write("Install.ini", installation);
    Program program(work.Path());
    ASSERT_TRUE(program.Start());
    EXPECT_EQ(program.boxes().Count(), 0);
    EXPECT_NE(program.app().MainFrame(), nullptr);
}

// Checks that the texts come from the chosen language and that the frame swaps its menu: with a
// child window open the bar has a Window menu, without one it does not.
TEST_F(KestrixProgram, FrameMenusToolbarAndStatusInBothLanguages) {
    struct Case {
        int language;
        // frameMenus are the titles with no window open, childMenus those with the main window
        // open.
        QStringList frameMenus, childMenus;
        QString mainWindow, pane, infoPrompt;
    };
    const std::vector<Case> cases = {
        {1,
         {"&File", "&View", "&Help"},
         {"&File", "&View", "&Window", "&Help"},
         "Main Window",
         "STANDARD KESTRIX",
         "Open or close the main window"},
        {0,
         {"&File", "&Visualizza", "&?"},
         {"&File", "&Visualizza", "F&inestra", "&?"},
         "Finestra principale",
         "KESTRIX STANDARD",
         "Apre o chiude la finestra principale"},
    };
    for (const Case& c : cases) {
        WorkFolder work;
        work.Write("Kestrix.ini", "[Config]\r\nLanguage=" + std::to_string(c.language) + "\r\n");
        Program program(work.Path());
        ASSERT_TRUE(program.Start());
        CMainFrame& frame = program.frame();
        EXPECT_EQ(frame.windowTitle(), "Kestrix - Rev. 4.05");
        // The main window opens at start, with its menu.
        ASSERT_NE(program.app().Window(WindowKind::Main), nullptr);
        EXPECT_EQ(MenuTitles(frame.menuBar()), c.childMenus) << c.language;
        // An action's text may carry its shortcut after a tab; section keeps the part before the
        // tab, which is the text that depends on the language.
        EXPECT_EQ(frame.Action(cmd::kMainWindow)->text().section('\t', 0, 0), c.mainWindow);
        EXPECT_EQ(frame.StatusPaneText(), c.pane);
        EXPECT_EQ(frame.Prompt(cmd::kMainWindow), c.infoPrompt);
        EXPECT_EQ(frame.ToolTip(cmd::kMainWindow), c.infoPrompt);
        // Message 820 is the tooltip of this command, taken from the table of the running
        // language, so the check needs no text of its own per row.
        EXPECT_EQ(frame.ToolTip(cmd::kMifareKey), frame.Msg(820));
        EXPECT_EQ(frame.ToolTip(cmd::kConvertTemplates), ""); // no tooltip of its own
        // Toolbar order with its separators.
        QList<QAction*> tools = frame.ToolBar()->actions();
        // A 0 stands for a separator; the other numbers are commands.
        const std::vector<int> order = {cmd::kMainWindow,
                                        cmd::kAuditWindow,
                                        cmd::kMemoryWindow,
                                        0,
                                        cmd::kAutoAuditRead,
                                        0,
                                        cmd::kReadAuditKeyInfo,
                                        0,
                                        cmd::kPreferences,
                                        cmd::kSecurity,
                                        0,
                                        cmd::kNewLiteConfig,
                                        cmd::kOpenLiteConfig,
                                        0,
                                        platform::ui::StdCommand::AppAbout,
                                        cmd::kProgrammerInfo};
        // Must be an ASSERT: the loop below indexes the toolbar by the length of the expected
        // order.
        ASSERT_EQ(tools.size(), static_cast<qsizetype>(order.size()));
        // The actions are compared as pointers, not by text: the toolbar must hold the very object
        // that frame.Action returns, so that enabling or checking a command shows in both places.
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == 0)
                EXPECT_TRUE(tools[i]->isSeparator()) << i;
            else
                EXPECT_EQ(tools[i], frame.Action(order[i])) << i;

        // Closing the only window shows the frame's own menu.
        EXPECT_TRUE(frame.ExecuteCommand(cmd::kMainWindow));
        // The same command that opens the window closes it, and the application then no longer has
        // a window of that kind.
        EXPECT_EQ(program.app().Window(WindowKind::Main), nullptr);
        EXPECT_EQ(MenuTitles(frame.menuBar()), c.frameMenus);
    }
}

// The main and totals commands work as switches whose check mark tells whether the window is open.
// The memory command is disabled here, and carrying it out anyway must be refused and open
// nothing.
TEST_F(KestrixProgram, WindowCommandsToggleAndMemoryWindowStaysShut) {
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    CMainFrame& frame = program.frame();
    EXPECT_TRUE(frame.QueryCommand(cmd::kMainWindow).checked);
    EXPECT_FALSE(frame.QueryCommand(cmd::kMemoryWindow).enabled);
    EXPECT_FALSE(frame.ExecuteCommand(cmd::kMemoryWindow));
    EXPECT_EQ(program.app().Window(WindowKind::Memory), nullptr);

    // Main window: close, reopen; it comes back where it was left, at the size of its form.
    QMdiSubWindow* sub = program.app().Window(WindowKind::Main)->SubWindow();
    // Taken before the geometry is changed, as this is the size the window must return to.
    const QSize fitted = sub->size();
    // Position and size are both changed, but only the position is to survive: after closing and
    // reopening, the expected rectangle is at 30, 20 with the fitted size instead of 400 by 300.
    sub->setGeometry(QRect(30, 20, 400, 300));
    frame.ExecuteCommand(cmd::kMainWindow);
    EXPECT_FALSE(frame.QueryCommand(cmd::kMainWindow).checked);
    frame.ExecuteCommand(cmd::kMainWindow);
    // The window is looked up again, since sub belongs to the one that was closed and must not be
    // used any more.
    ASSERT_NE(program.app().Window(WindowKind::Main), nullptr);
    EXPECT_EQ(program.app().Window(WindowKind::Main)->SubWindow()->geometry(), QRect(QPoint(30, 20), fitted));

    // Totals window: opens without a password when none is set, then closes.
    frame.ExecuteCommand(cmd::kAuditWindow);
    EXPECT_NE(program.app().Window(WindowKind::Totals), nullptr);
    EXPECT_TRUE(frame.QueryCommand(cmd::kAuditWindow).checked);
    frame.ExecuteCommand(cmd::kAuditWindow);
    EXPECT_EQ(program.app().Window(WindowKind::Totals), nullptr);
}

// Start itself shows the password dialog and waits in it, so the answers are armed before Start is
// called, and its result tells whether the password was accepted.
TEST_F(KestrixProgram, StartUpPassword) {
    struct Case {
        const char* name;
        std::vector<QString> typed; // each attempt, then Cancel when the list ends without success
        bool starts;
        int refusals; // "Code not accepted" boxes
    };
    const std::vector<Case> cases = {
        {"cancelled", {}, false, 0},
        {"wrong case then right", {"secrt", "Secrt"}, true, 1},
    };
    for (const Case& c : cases) {
        WorkFolder work;
        Program program(work.Path());
        {
            // The standard settings need the installation's key: read it as the program does.
            kestrix::InstallationValues values;
            ASSERT_TRUE(kestrix::InstallationConfig::Load(work.Path(), values).Ok());
            // The password is stored by a second settings object with the installation's key, so
            // that the program can decipher the file with the key it reads for itself.
            KestrixSettings writer(values.settingsKey);
            // SaveStdSettings takes no path; the folder is given here. Loading first also keeps
            // the other standard settings at what the program would find, with only the password
            // changed.
            writer.LoadSettings(work.Path());
            writer.accessPassword = "Secrt";
            ASSERT_EQ(writer.SaveStdSettings(), SecretFileStatus::Ok);
        }
        // okWasDisabled starts as false, so the later EXPECT_TRUE also shows that the dialog
        // really appeared.
        bool okWasDisabled = false, first = true;
        std::vector<QString> typed = c.typed;
        // Answers one attempt and, if the dialog is still open afterwards, arms itself for the
        // next. It is a named std::function because a lambda held by auto could not refer to
        // itself.
        std::function<void(QWidget*)> answer = [&](QWidget* w) {
            auto* dlg = qobject_cast<CPasswordDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            // Looked at on the first showing only, before anything is typed: with an empty field
            // OK must not be available.
            if (first)
                okWasDisabled = !dlg->IsItemEnabled(platform::ui::IDOK);
            first = false;
            if (typed.empty()) {
                // Reached when there is nothing (more) to type, which ends Start without success
                // instead of leaving the test waiting in the dialog.
                dlg->EndDialog(platform::ui::IDCANCEL);
                return;
            }
            dlg->SetDlgItemText(CPasswordDlg::IDC_EDIT, typed.front());
            // Removed before OK is pressed, so that a further round finds the next attempt at the
            // front.
            typed.erase(typed.begin());
            dlg->RunCommand(platform::ui::IDOK);
            // Still visible means refused. For {"secrt", "Secrt"} the first attempt differs in
            // case only, gives one box and arms the function again; the second closes the dialog
            // and the program starts, hence one refusal.
            if (dlg->isVisible())
                WhenModal(answer);
        };
        WhenModal(answer);
        EXPECT_EQ(program.Start(), c.starts) << c.name;
        EXPECT_TRUE(okWasDisabled) << c.name;
        EXPECT_EQ(program.boxes().Count(), c.refusals) << c.name;
        if (c.refusals) {
            EXPECT_EQ(program.boxes().Last().text, "Code not accepted");
        }
        EXPECT_EQ(program.app().MainFrame() != nullptr, c.starts) << c.name;
    }
}

// The real transfer runs against a simulated unit on a terminal of its own, and the about box must
// then show the name the unit answered with.
TEST_F(KestrixProgram, ProgrammerInformationThroughTheTransferDialog) {
    kestrix::InstallationValues installation;
    // The unit has to be given the link code the program will use, so it is read from the same
    // installation file rather than written out here.
    ASSERT_TRUE(kestrix::InstallationConfig::Load(m_work.Path(), installation).Ok());
    // Shortens the program's waiting times to a twentieth for this test; it is a process-wide
    // setting and has to be put back to 1.0 at the end.
    platform::SetTimeScale(0.05);
    progsim::UnitOptions options;
    options.securityCode = options.passCode = installation.linkCode;
    progsim::ProgrammerUnit unit(options);
    ASSERT_TRUE(unit.Start());
    // The unit's terminal path exists only after unit.Start, and the program reads the port at its
    // own start, so this line must stand between the two.
    Setting("Settings", "DriverName", unit.TerminalPath());

    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    QString title, line, windowTitle;
    // Starts as true so that the check for false fails if the about box was never reached.
    bool logoShown = true;
    // The transfer dialog comes first; the about box follows once the worker is done.
    std::function<void()> waitForAbout = [&] {
        // While the transfer dialog is the active one the cast gives null, and the function looks
        // again 20 ms later. The timers go on firing because the modal dialog runs its own event
        // loop.
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!about) {
            QTimer::singleShot(20, waitForAbout);
            return;
        }
        windowTitle = about->windowTitle();
        title = about->GetDlgItemText(CAboutDlg::IDC_TITLE);
        line = about->GetDlgItemText(CAboutDlg::IDC_LINE1);
        logoShown = about->IsItemVisible(CAboutDlg::IDC_LOGO);
        // Closing the box lets ExecuteCommand return; the texts had to be copied before this, as
        // the box does not outlive the command.
        about->EndDialog(platform::ui::IDOK);
    };
    // Armed before the command, which does not return until the about box is closed. The function
    // refers to locals of the test, and these live past that point.
    QTimer::singleShot(0, waitForAbout);
    EXPECT_TRUE(program.frame().ExecuteCommand(cmd::kProgrammerInfo));
    EXPECT_EQ(windowTitle, "VELDRO PROGRAMMER");
    EXPECT_EQ(title, "Veldro Programmer - C PROGSIM 1.0");
    EXPECT_EQ(line, "Programming tool for credit keys and cards");
    EXPECT_FALSE(logoShown); // a key programmer: no card logo
    EXPECT_EQ(program.boxes().Count(), 0);
    // The program is ended while the unit still answers; the unit is stopped only afterwards.
    program.Quit();
    unit.Stop();
    platform::SetTimeScale(1.0);
}

TEST_F(KestrixProgram, ProgrammerInformationWithoutUnitShowsNoAboutBox) {
    // A path in the scratch folder that nothing creates, so opening the port must fail whatever
    // devices the machine has.
    Setting("Settings", "DriverName", m_work.File("no-such-port"));
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    program.frame().ExecuteCommand(cmd::kProgrammerInfo);
    // Exactly one box: the failure is told once, and the program carries on without asking the
    // unit for its name.
    ASSERT_EQ(program.boxes().Count(), 1);
    EXPECT_EQ(program.boxes().Last().text, "Cannot open the serial port");
}

// Compares the whole settings file with a stored one, so an added key, another order or a changed
// line ending shows as a difference. A change to what is written at exit therefore needs the
// fixture changed along with it.
TEST_F(KestrixProgram, ExitWritesTheSettingsFiles) {
    // The language read, a key of no one's kept; the frame's rectangle as it was left.
    Setting("Config", "Language", "0");
    // A section and key the program has no use for; the expected file must still hold them, so
    // saving has to update the file and not replace it by the known keys alone.
    Setting("Other", "Kept", "yes");
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    // A fixed rectangle makes the saved frame position the same on any machine.
    program.frame().setGeometry(QRect(40, 30, 800, 600));
    program.Quit();
    // A fixture that cannot be read becomes an empty text, and the comparison then fails instead
    // of the test ending in an exception.
    std::string expected =
        platform::ReadFileBytes(std::string(SUITE_FIXTURES_DIR) + "/kestrix_shell/ExitSettings.ini")
            .value_or("");
    // Puts the real folder in for each "@WORK@" (6 characters) until none is left, because the
    // scratch folder has another name in each run.
    for (size_t at; (at = expected.find("@WORK@")) != std::string::npos;)
        expected.replace(at, 6, m_work.Path());
    EXPECT_EQ(m_work.Read("Kestrix.ini"), expected);
    EXPECT_NE(m_work.Read("KestrStd.ini"), "<missing>");
    // Masked with all so that only the permission bits are compared: the file with passwords and
    // totals must be 0600, readable and writable by its owner alone.
    EXPECT_EQ(fs::status(m_work.File("KestrStd.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(KestrixProgram, SettingsThatCannotBeSavedAtExitAreTold) {
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    // A folder now in the place of the standard settings file: the session's totals cannot go
    // into it.
    fs::remove(m_work.File("KestrStd.ini"));
    // A file cannot be written over a folder of the same name, so saving fails with EISDIR even
    // when the test runs as root, for whom a mere lack of write permission would not do.
    fs::create_directory(m_work.File("KestrStd.ini"));
    // Gives the session something to lose, which the second sentence of the warning is about.
    program.app().Settings().totals[kestrix::operations::TotalKeys] = 2;
    // Drops whatever was shown at start, so the count after Quit is that of the exit alone.
    program.boxes().Clear();
    program.Quit();
    ASSERT_EQ(program.boxes().Count(), 1);
    const QString box = program.boxes().Last().text;
    // The reason is built with strerror as the program's message is, so the check does not depend
    // on how the system words the error.
    EXPECT_TRUE(box.contains(QString::fromStdString(m_work.File("KestrStd.ini") +
                                                    " cannot be written: " + std::strerror(EISDIR) + ".")))
        << box.toStdString();
    EXPECT_TRUE(box.contains("The credit totals, passwords and codes of this session are not saved."))
        << box.toStdString();
}

TEST_F(KestrixProgram, AStandardSettingsFileCutShortIsKeptBesideAndTold) {
    // Only the first 14 lines, the last of them (the NCU credit programmed) without its LF.
    std::string cut = "\n\n\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n1234";
    // Enciphers the text in place, so from here on cut holds the bytes of the file, not the
    // readable lines. The later comparison with the file kept beside relies on that.
    kestrix::shell::KestrixSettings::CryptBuffer(reinterpret_cast<uint8_t*>(cut.data()), cut.size(),
                                                 "VOXTANDU");
    m_work.Write("KestrStd.ini", cut);
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    // One box only: the missing lines and the new name of the old file are told together.
    ASSERT_EQ(program.boxes().Count(), 1);
    const QString box = program.boxes().Last().text;
    EXPECT_TRUE(box.contains(QString::fromStdString(m_work.File("KestrStd.ini") +
                                                    " is cut short: it holds 13 whole line(s) of 21.")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromStdString("kept as " + m_work.File("KestrStd.ini.unreadable"))))
        << box.toStdString();
    // The file kept beside must be the old one byte for byte, so that nothing the program could
    // not use is lost.
    EXPECT_EQ(m_work.Read("KestrStd.ini.unreadable"), cut);
    // The whole lines are still used: the text has 13 line feeds, so 13 lines count as whole, and
    // the "3" on the sixth of them becomes PIN 1.
    EXPECT_EQ(program.app().Settings().pin1, 3);
    // The fourteenth piece, "1234", has no line feed and might be the front part of a longer
    // number. It is not taken, and the total stays at 0.
    EXPECT_EQ(program.app().Settings().totals[kestrix::operations::TotalNcuProgrammed], 0);
}

TEST_F(KestrixProgram, SettingsThatCouldNotBeReadAreNotLost) {
    // A settings file that cannot be read (here a folder in its place) is left as it is. A
    // standard settings file of another installation is kept beside under another name, the
    // operator is told so at start, and what the session changes is saved in a new file.
    fs::create_directory(m_work.File("Kestrix.ini"));
    // (A short file whose lines decipher into lines of their kind is a genuine one, so this one
    // deciphers with the installation's key into control characters and letters where numbers go.)
    std::string foreign = std::string("\x01\x02pw\nab\ncd\nnot a number\n");
    // Enciphered with the right key on purpose, so the content and not the key is what makes the
    // file unusable: it deciphers into text where numbers are expected.
    kestrix::shell::KestrixSettings::CryptBuffer(reinterpret_cast<uint8_t*>(foreign.data()), foreign.size(),
                                                 "VOXTANDU");
    m_work.Write("KestrStd.ini", foreign);
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    // The single box is about the standard settings; the folder in the place of Kestrix.ini raises
    // none at start.
    ASSERT_EQ(program.boxes().Count(), 1);
    const QString box = program.boxes().Last().text;
    EXPECT_TRUE(
        box.contains(QString::fromStdString(m_work.File("KestrStd.ini") + " cannot be read or deciphered")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromStdString("kept as " + m_work.File("KestrStd.ini.unreadable"))))
        << box.toStdString();
    EXPECT_EQ(m_work.Read("KestrStd.ini.unreadable"), foreign);
    // Changes made after the unreadable file was set aside; they must reach a new KestrStd.ini at
    // exit.
    program.app().Settings().totals[kestrix::operations::TotalCards] = 4;
    program.app().Settings().pin1 = 321;
    program.Quit();
    EXPECT_TRUE(fs::is_directory(m_work.File("Kestrix.ini")));
    // Checked again after Quit, since saving must write the new file and leave the one kept beside
    // untouched.
    EXPECT_EQ(m_work.Read("KestrStd.ini.unreadable"), foreign);
    kestrix::InstallationValues values;
    ASSERT_TRUE(kestrix::InstallationConfig::Load(m_work.Path(), values).Ok());
    // A separate settings object reads the result as a later start would, which shows that the new
    // file is whole and enciphered with the installation's key.
    KestrixSettings again(values.settingsKey);
    again.LoadSettings(m_work.Path());
    EXPECT_EQ(again.StdSettingsStatus(), SecretFileStatus::Ok);
    EXPECT_EQ(again.totals[kestrix::operations::TotalCards], 4);
    EXPECT_EQ(again.pin1, 321);
}

} // namespace

namespace {

// Runs the preferences command with the answer given to the dialog.
void Preferences(Program& program, std::function<void(CProgPreferencesDlg&)> answer) {
    // Armed before the command, which waits in the dialog. The answer must close the dialog, with
    // OK or Cancel, or ExecuteCommand does not come back.
    WhenModal([answer](QWidget* w) {
        auto* dlg = qobject_cast<CProgPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        answer(*dlg);
    });
    // Holds for Cancel as well: the result tells that the command was carried out, not that
    // anything was changed.
    EXPECT_TRUE(program.frame().ExecuteCommand(cmd::kPreferences));
}

QComboBox* Combo(CProgPreferencesDlg& dlg, int id) {
    return dlg.Item<QComboBox>(id);
}

// Switches the language with two windows open and checks each place that holds text of its own:
// menus, actions, status pane, the type name on the main page, and Qt's own dialogs.
TEST_F(KestrixProgram, LanguageSwitchRelabelsEveryOpenWindowAtOnce) {
    // Italian, with the template's type name as an English session kept it.
    m_work.Write("Kestrix.ini", "[Config]\r\nLanguage=0\r\nTmplName=" + m_work.File("Template/User1.US1") +
                                    "\r\nTmplType=USER KEY TYPE 1\r\n");
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    CMainFrame& frame = program.frame();
    // Asks for the main page anew at each call and reads the text on the screen, so the same
    // lambda serves before and after the switch.
    const auto typeShown = [&program] {
        return program.app().MainPage()->GetDlgItemText(CFirstPage::IDC_TYPE);
    };
    // The file says "USER KEY TYPE 1" but the page shows the Italian name, so the name must follow
    // the language and not the stored text.
    EXPECT_EQ(typeShown(), "CHIAVE UTENTE TIPO 1");
    frame.ExecuteCommand(cmd::kAuditWindow); // the totals window beside the main window
    EXPECT_EQ(MenuTitles(frame.menuBar()), QStringList({"&File", "&Visualizza", "F&inestra", "&?"}));
    // The totals window's print entries, and Qt's own buttons and dialogs, in the same language.
    const auto printEntries = [&frame] {
        // These two belong to the standard commands rather than the program's own, and are easily
        // left behind when the menus get new texts.
        return QStringList{frame.Action(platform::ui::StdCommand::FilePrint)->text(),
                           frame.Action(platform::ui::StdCommand::FilePrintPreview)->text()};
    };
    const auto yesNo = [] {
        // The box is never shown; Qt labels its standard buttons when they are created, so a new
        // box at each call tells which translation is in force at that moment.
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
    };
    EXPECT_EQ(printEntries(), QStringList({"Stampa rapporto...", "Anteprima di stampa del rapporto..."}));
    EXPECT_EQ(yesNo(), QStringList({"&S\u00ec", "&No"}));
    // Without an installed translation translate returns its source text, so "Stampa" shows that
    // Qt's Italian texts are loaded, and "Print" after the switch that they are gone.
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), "Stampa");
    QString italianTitle;
    Preferences(program, [&](CProgPreferencesDlg& dlg) {
        // Copied while the dialog is open, as it no longer exists when the command has returned.
        italianTitle = dlg.windowTitle();
        EXPECT_EQ(Combo(dlg, CProgPreferencesDlg::IDC_LANGUAGE)->currentText(), "Italiano");
        // The index in the list is the number stored as Language: 0 for Italian, 1 for English.
        Combo(dlg, CProgPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(1);
        dlg.RunCommand(platform::ui::IDOK);
    });
    EXPECT_EQ(italianTitle, "Preferenze");
    // The setting and the visible texts must change together, in the running program and without a
    // new start.
    EXPECT_EQ(program.app().Settings().language, 1);
    EXPECT_EQ(MenuTitles(frame.menuBar()), QStringList({"&File", "&View", "&Window", "&Help"}));
    EXPECT_EQ(frame.Action(cmd::kMainWindow)->text().section('\t', 0, 0), "Main Window");
    EXPECT_EQ(frame.StatusPaneText(), "STANDARD KESTRIX");
    EXPECT_EQ(printEntries(), QStringList({"Print Report...", "Print report preview..."}));
    EXPECT_EQ(yesNo(), QStringList({"&Yes", "&No"}));
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), "Print");
    EXPECT_EQ(typeShown(), "USER KEY TYPE 1");
    // The frame's own menu too, once the windows are gone.
    frame.ExecuteCommand(cmd::kAuditWindow);
    // With both windows closed the frame shows its own menu, which was not on the bar at the
    // moment of the switch and must have been given the new language all the same.
    frame.ExecuteCommand(cmd::kMainWindow);
    EXPECT_EQ(MenuTitles(frame.menuBar()), QStringList({"&File", "&View", "&Help"}));
}

// A row sets values in the file, looks at how the open dialog shows them, then closes it and
// checks what is stored. Some stored values change by merely pressing OK, and the rows pin that
// down.
TEST_F(KestrixProgram, PreferencesShowAndStoreTheSettings) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings; // section/key=value before the run
        std::function<void(CProgPreferencesDlg&)> check;           // on the open dialog, before OK
        std::function<void(const KestrixSettings&)> after;
        // A row that does not name it presses OK; only the last one sets it.
        bool cancel = false;
    };
    const std::string pty = "/dev/pts/77";
    // The extension is compared with its case, so "txt" does not count as TXT and ends up as DAT.
    // A DPP of 7 lies outside the list, leaves the box without a selection, and OK then stores -1.
    // In the last row the dialog is changed and cancelled, so the 2 and the 1 from the file must
    // remain.
    const std::vector<Case> cases = {
        {"lower-case extension shows DAT and stores it",
         {{"Config/AutoAuditExt", "txt"}},
         [](CProgPreferencesDlg& d) { EXPECT_EQ(d.IsDlgButtonChecked(CProgPreferencesDlg::IDC_DAT), 1); },
         [](const KestrixSettings& s) { EXPECT_EQ(s.autoAuditExt, "DAT"); }},
        {"robot mode is shown off and stored off",
         {{"Config/Robot", "1"}},
         [](CProgPreferencesDlg& d) {
             // The setting is 1 in the file, yet the box is shown unchecked and disabled, so the
             // user cannot turn it on and OK writes 0.
             EXPECT_EQ(d.IsDlgButtonChecked(CProgPreferencesDlg::IDC_ROBOT), 0);
             EXPECT_FALSE(d.IsItemEnabled(CProgPreferencesDlg::IDC_ROBOT));
             EXPECT_FALSE(d.IsItemEnabled(CProgPreferencesDlg::IDC_ROBOT_PORT));
             EXPECT_FALSE(d.IsItemEnabled(CProgPreferencesDlg::IDC_SET_FONT));
         },
         [](const KestrixSettings& s) { EXPECT_EQ(s.robot, 0); }},
        {"decimals outside 0-4 select nothing and store -1",
         {{"Config/DPP", "7"}},
         [](CProgPreferencesDlg& d) {
             // Qt uses the index -1 for a box in which nothing is selected.
             EXPECT_EQ(Combo(d, CProgPreferencesDlg::IDC_DPP)->currentIndex(), -1);
         },
         [](const KestrixSettings& s) { EXPECT_EQ(s.dpp, -1); }},
        {"a port that is a path is kept",
         {{"Settings/DriverName", pty}},
         [&](CProgPreferencesDlg& d) {
             // The box must show a port given as a path just as it stands, or OK would store
             // another one in its place.
             EXPECT_EQ(Combo(d, CProgPreferencesDlg::IDC_PORT)->currentText().toStdString(), pty);
         },
         [&](const KestrixSettings& s) { EXPECT_EQ(s.driverName, pty); }},
        {"cancel changes nothing",
         {{"Config/DPP", "2"}, {"Config/ToolTips", "1"}},
         [](CProgPreferencesDlg& d) {
             // Both changes go to values that differ from the file's, so a Cancel that stored them
             // would be noticed.
             Combo(d, CProgPreferencesDlg::IDC_DPP)->setCurrentIndex(4);
             d.CheckDlgButton(CProgPreferencesDlg::IDC_ONLINE_HELP, 0);
         },
         [](const KestrixSettings& s) {
             EXPECT_EQ(s.dpp, 2);
             EXPECT_EQ(s.toolTips, 1);
         },
         true},
    };
    for (const Case& c : cases) {
        WorkFolder work;
        std::string ini;
        // Splits at the slash: "Config/DPP" with 7 becomes the header [Config] and the line DPP=7.
        for (const auto& [key, value] : c.settings)
            ini += "[" + key.substr(0, key.find('/')) + "]\r\n" + key.substr(key.find('/') + 1) + "=" +
                   value + "\r\n";
        work.Write("Kestrix.ini", ini);
        Program program(work.Path());
        ASSERT_TRUE(program.Start()) << c.name;
        Preferences(program, [&](CProgPreferencesDlg& dlg) {
            // The check comes before the button, since closing the dialog is what stores or drops
            // the values.
            c.check(dlg);
            dlg.RunCommand(c.cancel ? platform::ui::IDCANCEL : platform::ui::IDOK);
        });
        SCOPED_TRACE(c.name);
        c.after(program.app().Settings());
    }
}

TEST_F(KestrixProgram, LanguageTheIndexDoesNotListStartsInTheDefaultOne) {
    // The values lie just past the two languages of the index, below zero, and far out of range.
    for (const char* language : {"2", "-1", "70000"}) {
        WorkFolder work;
        work.Write("Kestrix.ini", std::string("[Config]\r\nLanguage=") + language + "\r\n");
        Program program(work.Path());
        ASSERT_TRUE(program.Start()) << language;
        // No box: a number without a language is put right silently, while a listed language whose
        // file fails is reported.
        EXPECT_EQ(program.boxes().Count(), 0) << language;
        // The setting itself is corrected to 1, not only the texts shown.
        EXPECT_EQ(program.app().Settings().language, 1) << language;
        EXPECT_EQ(program.frame().StatusPaneText(), "STANDARD KESTRIX") << language;
    }
}

TEST_F(KestrixProgram, LanguageThatDoesNotLoadKeepsTheShownOne) {
    // A third language whose message file is missing.
    m_work.Write("Data/Kestr.lng",
                 "Italiano,English,Deutsch\r\nKestr_ita.txt\r\nKestr_eng.txt\r\nKestr_deu.txt\r\n");
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    Preferences(program, [](CProgPreferencesDlg& dlg) {
        // Index 2 is the added third language: the index lists it, so it can be chosen, but its
        // file does not exist.
        Combo(dlg, CProgPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(2);
        dlg.RunCommand(platform::ui::IDOK);
    });
    ASSERT_EQ(program.boxes().Count(), 1);
    // The whole text is compared, so here the message ends with the reason; the closing line about
    // the language the program goes on in belongs to start-up.
    EXPECT_EQ(program.boxes().Last().text.toStdString(), "ERROR Loading messages file\n" +
                                                             m_work.File("Data/Kestr_deu.txt") +
                                                             ": No such file or directory");
    // The choice must not be stored, or the next start would ask for the same missing file again.
    EXPECT_EQ(program.app().Settings().language, 1);
    EXPECT_EQ(program.frame().StatusPaneText(), "STANDARD KESTRIX");
}

TEST_F(KestrixProgram, AMessageFileShortOfTextsLoadsAndSaysWhichItLacks) {
    // The English file without its last two lines: the program starts, takes the texts from its
    // own English, and says once which the file lacks.
    const int texts = kestrix::MessageTable::KestrixSlots;
    const std::string english = m_work.Read("Data/Kestr_eng.txt");
    const std::string path = m_work.File("Data/Kestr_eng.txt");
    // Starts at the last character, the line feed that ends the file, and steps back one line feed
    // per round. For "a\nb\nc\n" cut goes from 5 to 3 to 1, and substr(0, 2) keeps "a\n", the text
    // without its last two lines.
    size_t cut = english.size() - 1;
    for (int lines = 0; lines < 2; ++lines)
        cut = english.rfind('\n', cut - 1);
    // cut + 1 keeps the line feed, so the file ends after a whole text: it is short of texts but
    // not cut inside one, and is therefore accepted.
    m_work.Write("Data/Kestr_eng.txt", english.substr(0, cut + 1));
    {
        // The inner block ends this program before the next one is started on the same folder,
        // which a running program keeps locked.
        Program program(m_work.Path());
        ASSERT_TRUE(program.Start());
        ASSERT_EQ(program.boxes().Count(), 1);
        // Messages are numbered from 0, so with the last two lines gone the missing ones are texts
        // - 2 and texts - 1.
        EXPECT_EQ(program.boxes().Last().text.toStdString(),
                  "Kestr_eng.txt lacks the texts of messages " + std::to_string(texts - 2) + "-" +
                      std::to_string(texts - 1) + ": they are shown in English.");
    }
    // Started in Italian, a change to an English file that ends inside a text keeps the
    // Italian texts, whole.
    size_t text868 = 0;
    // Each round moves to the start of the next line. After 868 rounds the offset is where text
    // 868 begins, with the 868 texts 0 to 867 before it.
    for (int n = 0; n < 868; ++n)
        text868 = english.find('\n', text868) + 1;
    // Keeps 12 characters of text 868, so the file ends inside it; the message below must count
    // 868 whole texts and name 868 as the first one missing or cut.
    m_work.Write("Data/Kestr_eng.txt", english.substr(0, text868 + 12));
    m_work.Write("Kestrix.ini", "[Config]\r\nLanguage=0\r\n");
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    // Starting in Italian raises no box about the spoiled English file; it is reported when the
    // user chooses it.
    EXPECT_EQ(program.boxes().Count(), 0);
    // A text from beyond the cut, remembered now to show that a failed change does not leave a
    // mixture of old and new texts.
    const QString italian869 = program.app().Context().Msg(869);
    Preferences(program, [](CProgPreferencesDlg& dlg) {
        Combo(dlg, CProgPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(1);
        dlg.RunCommand(platform::ui::IDOK);
    });
    ASSERT_EQ(program.boxes().Count(), 1);
    EXPECT_EQ(program.boxes().Last().text.toStdString(),
              "ERROR Loading messages file\n" + path +
                  ": the file ends inside text 868, so it holds 868 whole texts of the program's " +
                  std::to_string(texts) + ": texts 868 to " + std::to_string(texts - 1) +
                  " are missing or cut off");
    // The refused language is not stored, and the texts in use stay the complete Italian ones.
    EXPECT_EQ(program.app().Settings().language, 0);
    EXPECT_EQ(program.app().Context().Msg(869), italian869);
    EXPECT_TRUE(italian869.startsWith("Il credito")) << italian869.toStdString();
}

} // namespace

namespace {

// Pictures of the frame and of each dialog in both languages, for a person to look at.
TEST_F(KestrixProgram, Screenshots) {
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    for (const auto& [language, tag] : {std::pair{0, "ita"}, std::pair{1, "eng"}}) {
        WorkFolder work;
        work.Write("Kestrix.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n");
        Program program(work.Path());
        ASSERT_TRUE(program.Start());
        CMainFrame& frame = program.frame();
        frame.resize(900, 600);
        // Lets the pending resize and layout events run, so that the picture shows the frame at
        // its new size.
        QApplication::processEvents();
        const QString suffix = QStringLiteral("_") + tag;
        EXPECT_FALSE(platform::ui::SaveScreenshot(&frame, folder, "kestrix_main" + suffix).isEmpty());
        // Every text fits its control, in both languages.
        const auto fits = [&](QWidget* w, const QString& name) {
            // Compared with an empty list instead of only testing for emptiness, so that a failure
            // prints the problems found.
            EXPECT_EQ(testsupport::LayoutProblems(w), std::vector<std::string>{})
                << name.toStdString() << suffix.toStdString();
        };
        // For dialogs opened by a command: takes the picture, checks the layout, and closes with
        // Cancel so that the settings stay as they are for the following pictures.
        const auto shoot = [&](int command, const QString& name) {
            WhenModal([&, name](QWidget* w) {
                platform::ui::SaveScreenshot(w, folder, name + suffix);
                fits(w, name);
                qobject_cast<Dialog*>(w)->EndDialog(platform::ui::IDCANCEL);
            });
            frame.ExecuteCommand(command);
        };
        shoot(platform::ui::StdCommand::AppAbout, "kestrix_about");
        shoot(cmd::kPreferences, "kestrix_preferences");
        shoot(cmd::kSecurity, "kestrix_security");
        shoot(cmd::kNewLiteConfig, "kestrix_profile");
        shoot(cmd::kConvertTemplates, "kestrix_convert");
        // This dialog and the ones after it are built directly and run with DoModal, with sample
        // values in place of the work that would normally lead to them.
        CKeyTypeDlg keyType(program.app().Context(), true, true, false, &frame);
        WhenModal([&](QWidget* w) {
            platform::ui::SaveScreenshot(w, folder, "kestrix_keytype" + suffix);
            fits(w, "kestrix_keytype");
            keyType.EndDialog(platform::ui::IDCANCEL);
        });
        keyType.DoModal();
        // Takes a function that makes the configuration file object, because the dialog can read
        // its values from a template; here it is only shown and then cancelled.
        CInsertPinsDlg pins(
            program.app().Context(), program.app().Settings(), program.files(),
            [&](kestrix::ConfigFileDialogs* dialogs) { return program.app().MakeConfFile(dialogs); }, &frame);
        WhenModal([&](QWidget* w) {
            platform::ui::SaveScreenshot(w, folder, "kestrix_readpins" + suffix);
            fits(w, "kestrix_readpins");
            pins.EndDialog(platform::ui::IDCANCEL);
        });
        pins.DoModal();
        CPasswordDlg password(program.app().Context(), "x", 0, 0, &frame);
        WhenModal([&](QWidget* w) {
            platform::ui::SaveScreenshot(w, folder, "kestrix_password" + suffix);
            fits(w, "kestrix_password");
            password.EndDialog(platform::ui::IDCANCEL);
        });
        password.DoModal();
        CSetPinDlg pin(program.app().Context(), 1, 0, 65535, &frame);
        WhenModal([&](QWidget* w) {
            platform::ui::SaveScreenshot(w, folder, "kestrix_setpin" + suffix);
            fits(w, "kestrix_setpin");
            pin.EndDialog(platform::ui::IDCANCEL);
        });
        pin.DoModal();
        // The same steps for a dialog the caller has already built. The dialog is held by
        // reference and DoModal returns before the lambda ends, so it is still there when the
        // callback runs.
        const auto still = [&](platform::ui::Dialog& dlg, const QString& name) {
            WhenModal([&, name](QWidget* w) {
                platform::ui::SaveScreenshot(w, folder, name + suffix);
                fits(w, name);
                dlg.EndDialog(platform::ui::IDCANCEL);
            });
            dlg.DoModal();
        };
        CUpdateMasterPinDlg master(program.app().Context(), &frame);
        still(master, "kestrix_masterpin");
        CFindStringDlg find(program.app().Context(), "A5", true, &frame);
        still(find, "kestrix_find");
        CDeleteReportDlg del(program.app().Context(), 1, &frame);
        still(del, "kestrix_deletereport");
        CMessageDlg message(program.app().Context(), program.app().Context().Msg(450), &frame);
        still(message, "kestrix_message");
        CAboutDlg programmer(true, "C PROGSIM 1.0", 2, program.app().Context().Texts(), &frame);
        WhenModal([&](QWidget* w) {
            platform::ui::SaveScreenshot(w, folder, "kestrix_programmer" + suffix);
            fits(w, "kestrix_programmer");
            programmer.EndDialog(platform::ui::IDOK);
        });
        programmer.DoModal();
    }
}

} // namespace

namespace {

// Security dialog through the menu command, with a script of what the user does in it.
void Security(Program& program, std::function<void(CSecurityDlg&)> answer) {
    // As with the preferences: armed first, then the command waits in the dialog until the script
    // closes it.
    WhenModal([answer](QWidget* w) {
        auto* dlg = qobject_cast<CSecurityDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        answer(*dlg);
    });
    EXPECT_TRUE(program.frame().ExecuteCommand(cmd::kSecurity));
}

// What is entered in the dialog, including a PIN set in the dialog opened from it, must be held
// back until OK. Cancel has to drop a PIN the inner dialog had already accepted.
TEST_F(KestrixProgram, SecurityStoresOnOkOnly) {
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    KestrixSettings& settings = program.app().Settings();
    // A known current PIN, since the inner dialog asks for it before a new one can be typed.
    settings.pin1 = 12;

    // PIN 1 set (the current one typed again first), then Cancel: nothing changes.
    const auto setPin1 = [](CSecurityDlg& dlg, const QString& old, const QString& value) {
        // A second dialog on top of the first: its answer is armed while the security dialog is
        // already open, and the button that opens it is pressed afterwards.
        WhenModal([old, value](QWidget* w) {
            auto* pin = qobject_cast<CSetPinDlg*>(w);
            ASSERT_NE(pin, nullptr);
            // The field for the new PIN opens only once the old one typed equals the current one.
            EXPECT_FALSE(pin->IsItemEnabled(CSetPinDlg::IDC_NEW));
            pin->SetDlgItemText(CSetPinDlg::IDC_OLD, old);
            EXPECT_TRUE(pin->IsItemEnabled(CSetPinDlg::IDC_NEW));
            pin->SetDlgItemText(CSetPinDlg::IDC_NEW, value);
            pin->RunCommand(platform::ui::IDOK);
        });
        dlg.RunCommand(CSecurityDlg::IDC_SET_PIN1);
    };
    Security(program, [&](CSecurityDlg& dlg) {
        setPin1(dlg, "12", "345");
        dlg.RunCommand(platform::ui::IDCANCEL);
    });
    EXPECT_EQ(settings.pin1, 12);

    // Operator code out of range keeps the dialog open; in range everything is stored.
    Security(program, [&](CSecurityDlg& dlg) {
        setPin1(dlg, "12", "345");
        // 65536 is refused with a box and leaves the dialog open for the second round; 65535 is
        // the highest value allowed and closes it. The single box counted below belongs to the
        // first round.
        for (const char* code : {"65536", "65535"}) {
            dlg.SetDlgItemText(CSecurityDlg::IDC_OPERATOR_CODE, code);
            dlg.RunCommand(platform::ui::IDOK);
        }
        EXPECT_FALSE(dlg.isVisible());
    });
    ASSERT_EQ(program.boxes().Count(), 1);
    EXPECT_EQ(program.boxes().Last().text, "The value must lie between 0 and 65535");
    // The PIN set before the refused attempt was kept by the open dialog and is stored together
    // with the operator code.
    EXPECT_EQ(settings.pin1, 345);
    EXPECT_EQ(settings.operatorCode, 65535);

    // Written enciphered at exit, read back with the installation's key.
    program.Quit();
    // The installation's key is read from the file as at a new start, so the reread shows that the
    // values survive the program's end.
    kestrix::InstallationValues values;
    ASSERT_TRUE(kestrix::InstallationConfig::Load(m_work.Path(), values).Ok());
    KestrixSettings reread(values.settingsKey);
    reread.LoadSettings(m_work.Path());
    EXPECT_EQ(reread.pin1, 345);
    EXPECT_EQ(reread.operatorCode, 65535);
}

TEST_F(KestrixProgram, NumberAndPinEntriesCheckWhatIsTyped) {
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    const ShellContext& context = program.app().Context();
    struct Case {
        QString typed;
        int32_t minimum, maximum;
        QString message; // "" when accepted
    };
    // The text is first read as a number and checked against the range, then for characters that
    // are not digits. "12x" reads as 12, lies in the range and gets the message about digits; "x"
    // reads as 0, below the minimum of 1, and gets the range message. Leading zeros do no harm:
    // "007" is 7.
    const std::vector<Case> cases = {
        {"65535", 0, 65535, ""},
        {"65536", 0, 65535, "The value must lie between 0 and 65535"},
        {"12x", 0, 65535, "Only the digits 0 to 9 are allowed"},
        {"x", 1, 9, "The value must lie between 1 and 9"}, // reads as 0: the range message wins
        {"007", 1, 9, ""},
    };
    for (const Case& c : cases) {
        // The program is shared by all rows, so the boxes of the row before have to go first.
        program.boxes().Clear();
        CPasswordDlg dlg(context, 5, 1, c.minimum, c.maximum, &program.frame());
        WhenModal([&](QWidget*) {
            EXPECT_EQ(dlg.GetDlgItemText(CPasswordDlg::IDC_EDIT), "5"); // the current value shown
            dlg.SetDlgItemText(CPasswordDlg::IDC_EDIT, c.typed);
            dlg.RunCommand(platform::ui::IDOK);
            // A refused entry leaves the dialog open; it is cancelled here, or DoModal would not
            // return.
            if (dlg.isVisible())
                dlg.EndDialog(platform::ui::IDCANCEL);
        });
        const int result = dlg.DoModal();
        // DoModal gives IDOK exactly for the rows without a message.
        EXPECT_EQ(result == platform::ui::IDOK, c.message.isEmpty()) << c.typed.toStdString();
        EXPECT_EQ(program.boxes().Count() ? program.boxes().Last().text : QString(), c.message)
            << c.typed.toStdString();
    }

    // Set-PIN: the current value typed with a leading zero does not confirm it; an empty current
    // text needs no confirmation.
    CSetPinDlg pin(context, 42, 0, 65535, &program.frame());
    WhenModal([&](QWidget*) {
        // The comparison is one of text: "042" has the same value as 42 but does not confirm it.
        pin.SetDlgItemText(CSetPinDlg::IDC_OLD, "042");
        EXPECT_FALSE(pin.IsItemEnabled(CSetPinDlg::IDC_NEW));
        pin.SetDlgItemText(CSetPinDlg::IDC_OLD, "42");
        EXPECT_TRUE(pin.IsItemEnabled(platform::ui::IDOK));
        pin.EndDialog(platform::ui::IDCANCEL);
    });
    pin.DoModal();
    CSetPinDlg text(context, "", 5, &program.frame());
    WhenModal([&](QWidget*) {
        // With no current text there is nothing to confirm, so the old field is disabled and the
        // new one is open from the start.
        EXPECT_FALSE(text.IsItemEnabled(CSetPinDlg::IDC_OLD));
        EXPECT_TRUE(text.IsItemEnabled(CSetPinDlg::IDC_NEW));
        // The limit given to the constructor is 5. The six characters are refused and the dialog
        // stays open, so the five can be typed in the same showing.
        text.SetDlgItemText(CSetPinDlg::IDC_NEW, "abcdef");
        text.RunCommand(platform::ui::IDOK); // six characters: refused
        text.SetDlgItemText(CSetPinDlg::IDC_NEW, "abcde");
        text.RunCommand(platform::ui::IDOK);
    });
    EXPECT_EQ(text.DoModal(), platform::ui::IDOK);
    EXPECT_EQ(text.GetText(), "abcde");
    EXPECT_EQ(program.boxes().Last().text, "The text can hold at most 5 characters");

    // Enter presses OK once the current value is confirmed, and nothing before.
    CSetPinDlg enter(context, 42, 0, 65535, &program.frame());
    WhenModal([&](QWidget*) {
        // sendEvent delivers the event straight to the dialog and returns when it has been
        // handled, so the state can be checked on the next line. The same event object can be sent
        // twice, as sendEvent does not take it over.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&enter, &press);
        // The first Enter comes before the current value is typed, when OK is not available, and
        // so must have no effect.
        EXPECT_TRUE(enter.isVisible());
        enter.SetDlgItemText(CSetPinDlg::IDC_OLD, "42");
        enter.SetDlgItemText(CSetPinDlg::IDC_NEW, "43");
        QApplication::sendEvent(&enter, &press);
        // Keeps the test from waiting for ever if Enter did not press OK; the result is then
        // Cancel and the check below fails.
        if (enter.isVisible())
            enter.EndDialog(platform::ui::IDCANCEL);
    });
    EXPECT_EQ(enter.DoModal(), platform::ui::IDOK);
    EXPECT_EQ(enter.GetValue(), 43);
}

} // namespace

namespace {

TEST_F(KestrixProgram, KeyTypeListFollowsThePermissions) {
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    struct Case {
        bool allow25, allow26, allow27;
        int count;
        int last;
    };
    // Types 1-6 and 10-20 always; 26 before 25 when allowed; never 27.
    const std::vector<Case> cases = {
        {true, false, true, 18, 25}, {true, true, true, 19, 25}, {false, false, false, 17, 20}};
    // The count follows from the types listed: 1 to 6 and 10 to 20 are 6 + 11 = 17, type 25 makes
    // 18, and 25 with 26 makes 19. Allowing 27 adds none, as the first two rows show. As 26 stands
    // before 25, the last entry is 25 in both.
    for (const Case& c : cases) {
        CKeyTypeDlg dlg(program.app().Context(), c.allow25, c.allow26, c.allow27, &program.frame());
        int count = 0, last = 0;
        WhenModal([&](QWidget*) {
            auto* list = dlg.Item<QListWidget>(CKeyTypeDlg::IDC_TYPES);
            count = list->count();
            // The number of the type is kept as the item's user data, so the check does not depend
            // on the text shown in the list.
            last = list->item(count - 1)->data(Qt::UserRole).toInt();
            // Takes away any selection there may be, so that OK is tried with nothing chosen; the
            // dialog must then stay open.
            list->clearSelection();
            dlg.RunCommand(platform::ui::IDOK); // nothing selected: stays open
            EXPECT_TRUE(dlg.isVisible());
            // The second row, counted from 0, is type 2, which is what GetType must return after
            // OK.
            list->setCurrentRow(1);
            dlg.RunCommand(platform::ui::IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), platform::ui::IDOK);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(dlg.GetType(), 2);
    }
}

} // namespace

namespace {

// Follows one profile through its life: written from a new dialog, opened again with its values,
// and at last loaded, which changes the rights of the running program.
TEST_F(KestrixProgram, OperatorProfileSavedReopenedAndLoaded) {
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    CMainFrame& frame = program.frame();
    const std::string profile = m_work.File("audit-only.clt");

    // New profile: operator code, audit-key management only; Save asks the name and keeps the
    // dialog open; Close then closes without a question.
    program.files().QueueAnswer(QString::fromStdString(profile));
    // The file name for Save is queued already, because the chooser is opened from inside this
    // script.
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<CLiteConfigDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->SetDlgItemText(CLiteConfigDlg::IDC_OPERATOR_CODE, "77");
        // The audit format can be chosen only when audit keys are allowed, so it is disabled until
        // the box above it is checked.
        EXPECT_FALSE(dlg->IsItemEnabled(CLiteConfigDlg::IDC_AUDIT_FORMAT));
        dlg->CheckDlgButton(CLiteConfigDlg::IDC_AUDIT_KEYS, 1);
        // The box is checked first and its command run afterwards: the handler looks at the new
        // state to enable the fields that depend on it.
        dlg->RunCommand(CLiteConfigDlg::IDC_AUDIT_KEYS);
        EXPECT_TRUE(dlg->IsItemEnabled(CLiteConfigDlg::IDC_AUDIT_FORMAT));
        dlg->RunCommand(platform::ui::IDOK);
        EXPECT_TRUE(dlg->isVisible());
        // Nothing has changed since the save, so closing must not ask; the count of 0 boxes below
        // confirms it.
        dlg->RunCommand(platform::ui::IDCANCEL);
    });
    frame.ExecuteCommand(cmd::kNewLiteConfig);
    EXPECT_EQ(program.boxes().Count(), 0);
    ASSERT_TRUE(fs::exists(profile));
    // The profile holds an operator code, so its file too must be readable and writable by the
    // owner alone (0600).
    EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Reopened: the values come back; a change then Close asks, and No drops it.
    program.files().QueueAnswer(QString::fromStdString(profile));
    // The answer to the question that closing a changed profile brings up; it has to be queued
    // before the dialog is opened.
    program.boxes().QueueAnswer(platform::ui::IDNO);
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CLiteConfigDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // A profile opened from a file has the file's path as the title of the dialog.
        EXPECT_EQ(dlg->windowTitle().toStdString(), profile);
        EXPECT_EQ(dlg->GetDlgItemText(CLiteConfigDlg::IDC_OPERATOR_CODE), "77");
        EXPECT_EQ(dlg->IsDlgButtonChecked(CLiteConfigDlg::IDC_AUDIT_KEYS), 1);
        EXPECT_EQ(dlg->IsDlgButtonChecked(CLiteConfigDlg::IDC_USER_KEYS), 0);
        // One changed value is enough to make Close ask. The answer No drops the 78, which the
        // load further down shows by finding 77.
        dlg->SetDlgItemText(CLiteConfigDlg::IDC_OPERATOR_CODE, "78");
        dlg->RunCommand(platform::ui::IDCANCEL);
    });
    frame.ExecuteCommand(cmd::kOpenLiteConfig);
    ASSERT_EQ(program.boxes().Count(), 1);
    EXPECT_EQ(program.boxes().Last().text, "Save the changes?");

    // Loaded: permission bits exactly 2, so the main window gives way to the audit window.
    program.files().QueueAnswer(QString::fromStdString(profile));
    frame.ExecuteCommand(cmd::kLoadLiteConfig);
    // Loading puts the profile's rights and operator code into the settings of the running program
    // at once.
    EXPECT_EQ(program.app().Settings().permissions, KestrixSettings::PermAuditKeys);
    EXPECT_EQ(program.app().Settings().operatorCode, 77);
    EXPECT_EQ(program.app().Window(WindowKind::Main), nullptr);
    EXPECT_NE(program.app().Window(WindowKind::Audit), nullptr);
    EXPECT_FALSE(frame.QueryCommand(cmd::kMainWindow).checked); // the check follows the main window only
}

} // namespace

namespace {

// Three ways a profile can fail, by another installation's key, by content that is no profile, and
// by a missing file, and for each of them the rights in force must stay as they were.
TEST_F(KestrixProgram, ProfileThatCannotBeReadIsReportedAndActivatesNothing) {
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    CMainFrame& frame = program.frame();
    KestrixSettings& settings = program.app().Settings();
    const std::string good = m_work.File("good.clt");
    LiteConfig audit;
    // The same rights as audit keys only: the values are put into the profile's lines directly,
    // without the dialog.
    audit.operatorCode = 77;
    audit.line8 = "1";
    audit.line9 = audit.line10 = "0";
    ASSERT_EQ(settings.WriteLiteConfig(good, audit), SecretFileStatus::Ok);
    const std::string foreign = m_work.File("foreign.clt");
    // A well-formed profile enciphered with another key; the program's own key cannot make sense
    // of it.
    ASSERT_EQ(KestrixSettings("ABCDEFGH").WriteLiteConfig(foreign, audit), SecretFileStatus::Ok);
    const std::string damaged = m_work.Write("damaged.clt", "\x01\x02not a profile at all\n\x7f");
    LiteConfig unused;
    // Makes sure that both files fail for the intended reason before the commands are tried on
    // them, so a later failure points at the commands.
    for (const std::string& path : {foreign, damaged})
        ASSERT_EQ(settings.ReadLiteConfig(path, unused), SecretFileStatus::NotDeciphered) << path;
    // The expected words come from the message table: the title text 462, then message 218 with
    // the path put in.
    const auto notAProfile = [&](const std::string& path) {
        return frame.Msg(462) + ":\n" + program.app().Context().FormatMsg(218, path);
    };
    const auto nothingActivated = [&](const char* name) {
        // 7 is the state before any profile is loaded, with its three lowest bits set. Together
        // with no operator code, no profile path and the main window still open it shows that
        // nothing was taken over.
        EXPECT_EQ(settings.permissions, 7u) << name;
        EXPECT_EQ(settings.operatorCode, 0) << name;
        EXPECT_EQ(settings.liteCfg, "") << name;
        EXPECT_NE(program.app().Window(WindowKind::Main), nullptr) << name;
    };

    // Load Lite Configuration: named as not a profile, and nothing changes.
    for (const std::string& path : {foreign, damaged}) {
        program.boxes().Clear();
        program.files().QueueAnswer(QString::fromStdString(path));
        frame.ExecuteCommand(cmd::kLoadLiteConfig);
        ASSERT_EQ(program.boxes().Count(), 1) << path;
        // One box with the path in it, the same for the foreign and the damaged file.
        EXPECT_EQ(program.boxes().Last().text, notAProfile(path));
        nothingActivated(path.c_str());
    }
    // A profile gone missing offers another: No changes nothing, Yes takes the one chosen.
    for (const int answer : {platform::ui::IDNO, platform::ui::IDYES}) {
        // No is tried before Yes, since the second round does load the good profile and the check
        // for unchanged settings would no longer hold after it.
        program.boxes().Clear();
        program.boxes().QueueAnswer(answer);
        // The first file chosen does not exist, which brings up the question; the second answer is
        // queued only for Yes, when the chooser opens again.
        program.files().QueueAnswer(QString::fromStdString(m_work.File("gone.clt")));
        if (answer == platform::ui::IDYES)
            program.files().QueueAnswer(QString::fromStdString(good));
        frame.ExecuteCommand(cmd::kLoadLiteConfig);
        ASSERT_EQ(program.boxes().Count(), 1);
        EXPECT_EQ(program.boxes().Last().text, frame.Msg(179));
        if (answer == platform::ui::IDNO)
            nothingActivated("gone, No");
    }
    // The round with Yes has activated the good profile, whose path is remembered as well.
    EXPECT_EQ(settings.permissions, KestrixSettings::PermAuditKeys);
    EXPECT_EQ(settings.operatorCode, 77);
    EXPECT_EQ(settings.liteCfg, good);

    // Open Lite Configuration: the same words; the dialog starts as a new profile, so that Save
    // asks for a name instead of writing over the file.
    program.boxes().Clear();
    program.files().QueueAnswer(QString::fromStdString(damaged));
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CLiteConfigDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // The title is the general one and the path is empty, as for a new profile. Nothing ties
        // the dialog to the damaged file any more.
        EXPECT_EQ(dlg->windowTitle(), frame.Msg(462));
        EXPECT_EQ(dlg->Path(), "");
        dlg->RunCommand(platform::ui::IDCANCEL);
    });
    frame.ExecuteCommand(cmd::kOpenLiteConfig);
    ASSERT_EQ(program.boxes().Count(), 1);
    EXPECT_EQ(program.boxes().Last().text, notAProfile(damaged));
    // Opening a file that is no profile must leave its bytes alone.
    EXPECT_EQ(m_work.Read("damaged.clt"), "\x01\x02not a profile at all\n\x7f");
}

} // namespace

namespace {

TEST_F(KestrixProgram, ReadPinsTypedOrFromATemplate) {
    // A template with the password 12 34 56 and no PINs.
    std::string tmpl = m_work.Read("Template/User1.US1");
    // The password is one number with a byte for each part: 1193046 is 0x123456, that is 0x12,
    // 0x34 and 0x56, or 18, 52 and 86 in decimal, which are the values expected below.
    tmpl.replace(tmpl.find("PASSWORD*0"), 10, "PASSWORD*1193046");
    // Takes out everything from PIN1 up to the end of "PIN2*0" (6 characters) and the one
    // character after it, so the template names no PIN at all.
    tmpl.erase(tmpl.find("PIN1*0"), tmpl.find("PIN2*0") + 6 - tmpl.find("PIN1*0") + 1);
    const std::string file = m_work.Write("pins.US1", tmpl);

    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    // The outputs start as 1 so that a 0 read from the template can be told from an output that
    // was not written.
    uint16_t pin1 = 1, pin2 = 1;
    uint8_t pw[3] = {1, 1, 1};
    // Arms the script and then calls GetReadPins, which waits in the dialog and returns true for
    // OK and false for Cancel.
    const auto ask = [&](std::function<void(CInsertPinsDlg&)> answer) {
        WhenModal([answer](QWidget* w) {
            auto* dlg = qobject_cast<CInsertPinsDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            answer(*dlg);
        });
        return program.app().GetReadPins(pin1, pin2, pw[0], pw[1], pw[2]);
    };

    // Typed: numbers keep their low 16 or 8 bits.
    EXPECT_TRUE(ask([](CInsertPinsDlg& d) {
        EXPECT_FALSE(d.IsItemEnabled(CInsertPinsDlg::IDC_BROWSE));
        d.SetDlgItemText(CInsertPinsDlg::IDC_PIN1, "70000");
        d.SetDlgItemText(CInsertPinsDlg::IDC_PIN2, "7");
        d.SetDlgItemText(CInsertPinsDlg::IDC_PW1, "300");
        d.RunCommand(platform::ui::IDOK);
    }));
    // 70000 does not fit into 16 bits: 70000 - 65536 = 4464. In the same way 300 typed for a
    // password byte gives 300 - 256 = 44.
    EXPECT_EQ(pin1, 4464);
    EXPECT_EQ(pin2, 7);
    EXPECT_EQ(pw[0], 44);
    // The settings keep the number as typed; it is shortened only in the value handed to the
    // caller.
    EXPECT_EQ(program.app().Settings().readPin1, 70000);

    // From the template chosen with Browse; remembered with the choice.
    program.files().QueueAnswer(QString::fromStdString(file));
    EXPECT_TRUE(ask([](CInsertPinsDlg& d) {
        // Selecting the radio button and running its command are two steps, and it is the command
        // that disables the typed fields and opens Browse.
        d.CheckRadioButton(CInsertPinsDlg::IDC_TYPED, CInsertPinsDlg::IDC_FROM_FILE,
                           CInsertPinsDlg::IDC_FROM_FILE);
        d.RunCommand(CInsertPinsDlg::IDC_FROM_FILE);
        EXPECT_FALSE(d.IsItemEnabled(CInsertPinsDlg::IDC_PIN1));
        d.RunCommand(CInsertPinsDlg::IDC_BROWSE);
        d.RunCommand(platform::ui::IDOK);
    }));
    EXPECT_EQ(program.boxes().Count(), 0);
    EXPECT_EQ(std::vector<int>({pw[0], pw[1], pw[2]}), std::vector<int>({18, 52, 86}));
    // The template has no PINs, so they are read as 0 and do not keep the values typed the time
    // before.
    EXPECT_EQ(pin1, 0);
    EXPECT_EQ(pin2, 0);
    // The path and the choice of the template are both remembered in the settings.
    EXPECT_EQ(program.app().Settings().readTmpl, file);
    EXPECT_EQ(program.app().Settings().readUseTmpl, 1);

    // Cancel stores nothing.
    program.app().Settings().readPin1 = 5;
    EXPECT_FALSE(ask([](CInsertPinsDlg& d) {
        d.SetDlgItemText(CInsertPinsDlg::IDC_PIN1, "9");
        d.RunCommand(platform::ui::IDCANCEL);
    }));
    // The 9 typed before Cancel must not reach the settings.
    EXPECT_EQ(program.app().Settings().readPin1, 5);
}

} // namespace

namespace {

TEST_F(KestrixProgram, TemplateConversionOfAFolder) {
    // A folder with a user-key template, a template of another type and a subfolder.
    const std::string folder = m_work.File("convert");
    fs::create_directories(folder + "/sub");
    fs::copy_file(m_work.File("Template/User1.US1"), folder + "/User1.US1");
    fs::copy_file(m_work.File("Template/ClearAudit.CLA"), folder + "/ClearAudit.CLA");
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());

    // The dialog stays open after a conversion, so the helper presses Cancel once the script is
    // done; otherwise the command would not return.
    const auto run = [&](std::function<void(CConvertTemplateDlg&)> answer) {
        WhenModal([answer](QWidget* w) {
            auto* dlg = qobject_cast<CConvertTemplateDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            answer(*dlg);
            dlg->RunCommand(platform::ui::IDCANCEL);
        });
        program.frame().ExecuteCommand(cmd::kConvertTemplates);
    };
    std::string target;
    // The chooser is answered with a folder here, as Select Folder is the button pressed.
    program.files().QueueAnswer(QString::fromStdString(folder));
    program.boxes().QueueAnswer(platform::ui::IDOK); // the other type: skip it
    run([&](CConvertTemplateDlg& dlg) {
        dlg.RunCommand(CConvertTemplateDlg::IDC_SELECT_FOLDER);
        // The list holds the files of the folder in order of name and leaves out the subfolder.
        // The template of the other type is listed too; it is told apart only during the
        // conversion.
        EXPECT_EQ(dlg.Files(), QStringList({QString::fromStdString(folder + "/ClearAudit.CLA"),
                                            QString::fromStdString(folder + "/User1.US1")}));
        EXPECT_FALSE(dlg.IsItemEnabled(platform::ui::IDOK)); // no rate yet
        dlg.SetDlgItemText(CConvertTemplateDlg::IDC_RATE, "1.936");
        EXPECT_TRUE(dlg.IsItemEnabled(platform::ui::IDOK));
        dlg.RunCommand(platform::ui::IDOK);
        EXPECT_TRUE(dlg.isVisible());
        // The target type follows from the files chosen and can be asked for while the dialog is
        // still open.
        EXPECT_EQ(dlg.TargetType(), 3);
    });
    // At least two boxes must be there before the last two are picked out by position.
    ASSERT_GE(program.boxes().Count(), 2);
    const auto& shown = program.boxes().Boxes();
    EXPECT_EQ(shown[shown.size() - 2].text.toStdString(),
              "The file " + folder + "/ClearAudit.CLA is not of the chosen type");
    EXPECT_EQ(shown.back().text, "Conversion ended");
    // The converted file is found by its stem with any extension but the source's, so the test
    // does not fix the extension here. Just one such file may exist.
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().stem() == "User1" && e.path().extension() != ".US1")
            made.push_back(e.path().string());
    ASSERT_EQ(made.size(), 1u);

    // Again, with every file but the template removed from the list: the target exists; No
    // keeps it as it is.
    const std::string before = platform::ReadFileBytes(made[0]).value_or("");
    program.boxes().Clear();
    program.files().QueueAnswer(QString::fromStdString(folder));
    // The answer to the overwrite question of the second run.
    program.boxes().QueueAnswer(platform::ui::IDNO);
    run([&](CConvertTemplateDlg& dlg) {
        dlg.RunCommand(CConvertTemplateDlg::IDC_SELECT_FOLDER);
        auto* list = dlg.Item<QListWidget>(CConvertTemplateDlg::IDC_FILES);
        // Selects what is to be removed: anything that does not end in .US1. After the first run
        // the folder also holds the converted file, so it is taken off the list together with the
        // template of the other type.
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSelected(!list->item(i)->text().endsWith(".US1"));
        EXPECT_TRUE(dlg.IsItemEnabled(CConvertTemplateDlg::IDC_REMOVE));
        dlg.RunCommand(CConvertTemplateDlg::IDC_REMOVE);
        EXPECT_EQ(dlg.Files(), QStringList({QString::fromStdString(folder + "/User1.US1")}));
        dlg.SetDlgItemText(CConvertTemplateDlg::IDC_RATE, "2");
        dlg.RunCommand(platform::ui::IDOK);
    });
    // Two boxes: the question about the existing file comes first.
    ASSERT_EQ(program.boxes().Count(), 2);
    EXPECT_EQ(program.boxes().Boxes()[0].text.toStdString(),
              "The file " + made[0] + " exists. Overwrite it?");
    // Another rate was given this time, so a file written in spite of the No would differ from the
    // earlier one.
    EXPECT_EQ(platform::ReadFileBytes(made[0]).value_or(""), before);
}

} // namespace

namespace {

// A rate that is not wholly a number is refused and nothing is converted; an explicit 0 converts
// with the amounts copied as they are.
TEST_F(KestrixProgram, TemplateConversionRefusesARateThatIsNotANumber) {
    const std::string source = m_work.File("Template/User1.US1");
    const std::string target = m_work.File("Template/User1.EU1");
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    // "0" has to come last: it is the only rate that creates the target, and the rounds before it
    // check that the target does not exist. "1,5" shows that a decimal comma is refused, and "nan"
    // that a word which number parsers accept is refused too.
    for (const char* rate : {"abc", "1,5", "2x", "nan", "0"}) {
        SCOPED_TRACE(rate);
        const bool number = std::string(rate) == "0";
        program.boxes().Clear();
        program.files().QueueAnswer(QString::fromStdString(source));
        WhenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CConvertTemplateDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->RunCommand(CConvertTemplateDlg::IDC_SELECT_FILES);
            dlg->SetDlgItemText(CConvertTemplateDlg::IDC_RATE, rate);
            dlg->RunCommand(platform::ui::IDOK);
            if (!number) {
                // After the refusal the dialog is still open and the wrong rate is selected, so
                // typing replaces it.
                EXPECT_TRUE(dlg->Item<QLineEdit>(CConvertTemplateDlg::IDC_RATE)->hasSelectedText());
            }
            dlg->RunCommand(platform::ui::IDCANCEL);
        });
        program.frame().ExecuteCommand(cmd::kConvertTemplates);
        ASSERT_EQ(program.boxes().Count(), 1);
        // One box in either case: the refusal, or the end of the conversion.
        EXPECT_EQ(program.boxes().Last().text,
                  number ? "Conversion ended" : "The conversion rate is not a number");
        EXPECT_EQ(fs::exists(target), number);
    }
}

TEST_F(KestrixProgram, SmallDialogs) {
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    const ShellContext& context = program.app().Context();
    QWidget* parent = &program.frame();

    // Master PIN: manual values keep their low 16 bits; random values ignore the edits.
    for (const bool random : {false, true}) {
        // Built anew for each round, so that the second one starts from the manual setting again.
        CUpdateMasterPinDlg pins(context, parent);
        WhenModal([&](QWidget*) {
            EXPECT_EQ(pins.IsDlgButtonChecked(CUpdateMasterPinDlg::IDC_MANUAL), 1);
            // The same two numbers are typed in both rounds. By hand 70000 is cut to 4464; in the
            // random round they must play no part.
            pins.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN1, "70000");
            pins.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN2, "12");
            if (random) {
                pins.CheckRadioButton(CUpdateMasterPinDlg::IDC_RANDOM, CUpdateMasterPinDlg::IDC_MANUAL,
                                      CUpdateMasterPinDlg::IDC_RANDOM);
                // Running the command after the button is checked is what disables the two fields.
                pins.RunCommand(CUpdateMasterPinDlg::IDC_RANDOM);
                EXPECT_FALSE(pins.IsItemEnabled(CUpdateMasterPinDlg::IDC_PIN1));
            }
            pins.RunCommand(platform::ui::IDOK);
        });
        ASSERT_EQ(pins.DoModal(), platform::ui::IDOK);
        if (random) {
            // Random PINs are at most 32767, so they use 15 of the 16 bits a typed PIN can have.
            EXPECT_LE(pins.NewPin1(), 32767);
            EXPECT_LE(pins.NewPin2(), 32767);
        } else {
            EXPECT_EQ(pins.NewPin1(), 4464);
            EXPECT_EQ(pins.NewPin2(), 12);
        }
    }

    // Find: no search without a text.
    CFindStringDlg find(context, "", true, parent);
    WhenModal([&](QWidget*) {
        // OK is tied to the text field: disabled while it is empty and enabled as soon as it has a
        // text.
        EXPECT_FALSE(find.IsItemEnabled(platform::ui::IDOK));
        find.SetDlgItemText(CFindStringDlg::IDC_TEXT, "A5 5A");
        EXPECT_TRUE(find.IsItemEnabled(platform::ui::IDOK));
        // Clears the option so that GetSearchAll must return the changed state and not the one it
        // began with.
        find.CheckDlgButton(CFindStringDlg::IDC_ALL, 0);
        find.RunCommand(platform::ui::IDOK);
    });
    ASSERT_EQ(find.DoModal(), platform::ui::IDOK);
    EXPECT_EQ(find.GetText(), "A5 5A");
    EXPECT_FALSE(find.GetSearchAll());

    // Delete report: a wrong code is refused, the right one with leading zeros taken.
    CDeleteReportDlg del(context, 42, parent);
    WhenModal([&](QWidget*) {
        // 41 is refused with a box and the dialog stays open; "0042" is then compared as a number
        // with 42 and accepted. This differs from the PIN dialog, where leading zeros do not
        // confirm the current value.
        del.SetDlgItemText(CDeleteReportDlg::IDC_CODE, "41");
        del.RunCommand(platform::ui::IDOK);
        EXPECT_TRUE(del.isVisible());
        del.SetDlgItemText(CDeleteReportDlg::IDC_CODE, "0042");
        del.RunCommand(platform::ui::IDOK);
    });
    EXPECT_EQ(del.DoModal(), platform::ui::IDOK);
    // One box for the whole test so far, so neither the master PIN dialog with its 70000 nor the
    // search raised any.
    ASSERT_EQ(program.boxes().Count(), 1);
    EXPECT_EQ(program.boxes().Last().text, "Wrong print code");

    // Message: the text, and the program's name as the title.
    CMessageDlg message(context, "Key programmed", parent);
    WhenModal([&](QWidget*) {
        EXPECT_EQ(message.GetDlgItemText(CMessageDlg::IDC_TEXT), "Key programmed");
        EXPECT_EQ(message.windowTitle(), "Kestrix");
        message.RunCommand(platform::ui::IDOK);
    });
    EXPECT_EQ(message.DoModal(), platform::ui::IDOK);
}

} // namespace

namespace {

// The time is passed in as one value and both the date and the clock part of the name come from
// it. At the last second of a day, two separate readings could pair the old date with a time after
// midnight.
TEST_F(KestrixProgram, PrelFileNameFromOneReadingOfTheClock) {
    Setting("Config", "AutoAuditDir", "/srv/aud");
    // This second call writes a second [Config] header, and the expected name needs the keys from
    // both blocks.
    Setting("Config", "AutoAuditExt", "TXT");
    Program program(m_work.Path());
    ASSERT_TRUE(program.Start());
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 104, 2 and 5 mean 5 March 2004, which appears
    // in the name as 20040305.
    local.tm_year = 104;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    // -1 leaves it to mktime to find out whether daylight saving time applies. The value goes from
    // local time to time_t and back, so the name is the same in any time zone.
    local.tm_isdst = -1;
    // The name is put together from the folder, PREL, the date, the time, the number as passed
    // with its leading zeros, and the extension from the settings.
    EXPECT_EQ(program.app().MakeAutoAuditFileName("00042", std::mktime(&local)),
              "/srv/aud/PREL_20040305_235959_00042.TXT");
}

} // namespace
