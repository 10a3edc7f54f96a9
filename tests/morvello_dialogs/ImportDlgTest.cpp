// The import dialog driven through its controls, with scripted file dialogs and message boxes.
#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "DialogTestSupport.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"

using namespace dialogtest;
using namespace platform::ui;
using morvello::CImportDlg;
using morvello::DatabaseDialogSettings;

namespace {

class ImportDlgTest : public DatabaseDialogTest {
protected:
    std::unique_ptr<CImportDlg> Open() { return DatabaseDialogTest::Open<CImportDlg>(); }

    std::vector<QString> Paths(const CImportDlg& dlg) const {
        std::vector<QString> paths;
        for (int i = 0; i < dlg.GetRowCount(); ++i)
            paths.push_back(dlg.GetRowPath(i));
        return paths;
    }
};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Runs a function when the object receives an event of the type, as it receives it.
class EventProbe : public QObject {
public:
    EventProbe(QObject* object, QEvent::Type type, std::function<void()> seen)
        : m_type(type), m_seen(std::move(seen)) {
        object->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*object*/, QEvent* event) override {
        if (event->type() == m_type) {
            m_seen();
        }
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

TEST_F(ImportDlgTest, ListsFolderAndFilesImportsThemAndReportsEachFile) {
    m_settings.importMode = 1;
    m_settings.importSubDir = 1;
    auto dlg = Open();
    EXPECT_EQ(dlg->windowTitle(), "Import audit files");
    // The rows are counted once the dialog is up.
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->GetDlgItemText(CImportDlg::IDC_ROWCOUNT), "Rows in the database: 0");
    EXPECT_EQ(dlg->IsDlgButtonChecked(CImportDlg::IDC_DIRECTORY), 1);
    EXPECT_TRUE(dlg->IsItemEnabled(CImportDlg::IDC_SUBDIRS));
    EXPECT_FALSE(dlg->IsItemEnabled(CImportDlg::IDC_REMOVE));
    EXPECT_EQ(dlg->ToolTipFor(CImportDlg::IDC_SELECT), "Add files to the list");

    // Folder mode with subfolders: the browser asks for the folder; z.log is not listed.
    const std::string folder = Fixture("import");
    m_files.QueueAnswer(Q(folder));
    dlg->SendCommand(CImportDlg::IDC_SELECT);
    EXPECT_EQ(m_files.LastOptions().title, "Select the folder of the audit files");
    EXPECT_EQ(Paths(*dlg), (std::vector<QString>{Q(folder + "/a.txt"), Q(folder + "/sub/b.DAT"),
                                                 Q(folder + "/sub/deeper/c.Txt")}));

    // Files mode: the check boxes are disabled; a file already listed (under another path) is
    // not listed twice.
    dlg->SendCommand(CImportDlg::IDC_FILES);
    EXPECT_FALSE(dlg->IsItemEnabled(CImportDlg::IDC_USEDEFAULT));
    EXPECT_FALSE(dlg->IsItemEnabled(CImportDlg::IDC_SUBDIRS));
    const std::string missing = m_scratch.File("missing.txt");
    for (const std::string& path :
         {Fixture("broken.txt"), folder + "/sub/..//a.txt", missing, folder + "/sub/z.log"}) {
        m_files.QueueAnswer(Q(path));
        dlg->SendCommand(CImportDlg::IDC_SELECT);
    }
    const FileDialogOptions& options = m_files.LastOptions();
    EXPECT_EQ(options.filter, "Audit File (.txt;.dat)|*.txt;*.dat||");
    EXPECT_EQ(options.defaultExt, "txt");
    EXPECT_EQ(options.initialName, "*.txt");
    ASSERT_EQ(dlg->GetRowCount(), 6);

    // Remove works on the selection only.
    auto* list = dlg->Item<QTreeWidget>(CImportDlg::IDC_FILELIST);
    list->topLevelItem(5)->setSelected(true);
    EXPECT_TRUE(dlg->IsItemEnabled(CImportDlg::IDC_REMOVE));
    dlg->SendCommand(CImportDlg::IDC_REMOVE);
    EXPECT_FALSE(dlg->IsItemEnabled(CImportDlg::IDC_REMOVE));
    ASSERT_EQ(dlg->GetRowCount(), 5);
    EXPECT_EQ(dlg->GetRowPath(4), Q(missing));

    // Import: 3 + 2 + 1 rows, then the broken file stores its first read (2 rows) and stops at
    // the read without its date, then the missing file.
    dlg->SendCommand(IDOK);
    const struct {
        const char* result;
        int image;
    } first[] = {{"3 rows imported", CImportDlg::kImported},
                 {"2 rows imported", CImportDlg::kImported},
                 {"1 rows imported", CImportDlg::kImported},
                 {"Read without identification (read 2 (from line 11) lacks EA3 field 2 (read date))",
                  CImportDlg::kFailed},
                 {"Cannot open the file", CImportDlg::kFailed}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dlg->GetRowResult(i), first[i].result) << i;
        EXPECT_EQ(dlg->GetRowImage(i), first[i].image) << i;
    }
    // The closing box says how many files were not imported, and why.
    const QString refused = "\n\n2 of 5 files not imported:\n" + dlg->GetRowPath(3) + ": " + first[3].result +
                            "\n" + Q(missing) + ": Cannot open the file";
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "8 rows imported" + refused);
    EXPECT_EQ(m_boxes.Last().type & 0xF0u, MB_ICONEXCLAMATION);
    EXPECT_EQ(dlg->GetDlgItemText(CImportDlg::IDC_ROWCOUNT), "Rows in the database: 8");
    EXPECT_EQ(dlg->GetTotal(), 8);
    EXPECT_EQ(m_settings.importMode, 0);
    EXPECT_EQ(m_settings.importSubDir, 1);
    EXPECT_EQ(m_settings.useDefault, 0);
    EXPECT_TRUE(dlg->isVisible());

    // The same list again: every read is stored already.
    dlg->SendCommand(IDOK);
    EXPECT_EQ(dlg->GetRowResult(0), "0 rows imported");
    EXPECT_EQ(dlg->GetRowResult(3),
              "Read without identification (read 2 (from line 11) lacks EA3 field 2 (read date))");
    EXPECT_EQ(m_boxes.Last().text, "0 rows imported" + refused);
    EXPECT_EQ(dlg->GetDlgItemText(CImportDlg::IDC_ROWCOUNT), "Rows in the database: 8");
    EXPECT_EQ(dlg->GetTotal(), 8);
    EXPECT_EQ(m_boxes.Count(), 2);
}

// A database whose rows cannot be counted (here no database at all): the count says why it shows
// none.
TEST_F(ImportDlgTest, ARowCountThatFailsSaysWhy) {
    std::ofstream(m_db.GetPath()) << "not a database\n";
    auto dlg = Open();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->GetDlgItemText(CImportDlg::IDC_ROWCOUNT),
              Q(m_db.GetPath() + " is not an audit database of this program"));
}

TEST_F(ImportDlgTest, DefaultFolderEmptyListAndMissingFolder) {
    m_settings.importMode = 1;
    m_settings.useDefault = 1;
    auto dlg = Open();

    // Import with nothing listed.
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "The file list is empty");

    // "Use default" without a default folder.
    dlg->SendCommand(CImportDlg::IDC_SELECT);
    EXPECT_EQ(m_boxes.Last().text, "Cannot open the folder ");
    EXPECT_EQ(dlg->GetRowCount(), 0);

    // A folder that cannot be read, from the browser.
    dlg->CheckDlgButton(CImportDlg::IDC_USEDEFAULT, 0);
    const std::string gone = m_scratch.File("gone");
    m_files.QueueAnswer(Q(gone));
    dlg->SendCommand(CImportDlg::IDC_SELECT);
    EXPECT_EQ(m_boxes.Last().text, Q("Cannot open the folder " + gone));
    EXPECT_EQ(dlg->GetRowCount(), 0);

    // Browser cancelled: nothing happens.
    dlg->SendCommand(CImportDlg::IDC_SELECT);
    EXPECT_EQ(m_boxes.Count(), 3);

    // The default folder without subfolders: no browser, only the top-level file.
    m_settings.defImportDir = Fixture("import");
    dlg->CheckDlgButton(CImportDlg::IDC_USEDEFAULT, 1);
    const int browsed = m_files.Count();
    dlg->SendCommand(CImportDlg::IDC_SELECT);
    EXPECT_EQ(m_files.Count(), browsed);
    EXPECT_EQ(Paths(*dlg), std::vector<QString>{Q(Fixture("import/a.txt"))});
}

TEST_F(ImportDlgTest, DatabaseThatCannotTakeRowsMarksTheFileFailed) {
    ASSERT_TRUE(m_db.CreateIfMissing());
    CAuditDatabase readOnly(m_db.GetPath(), CAuditDatabase::Access::ReadOnly);
    auto dlg = std::make_unique<CImportDlg>(readOnly, m_settings, m_texts.Lookup(), m_boxes, m_files);
    dlg->Create();
    m_files.QueueAnswer(Q(Fixture("import/a.txt")));
    dlg->SendCommand(CImportDlg::IDC_SELECT);
    dlg->SendCommand(IDOK);
    EXPECT_EQ(dlg->GetRowImage(0), CImportDlg::kFailed);
    EXPECT_FALSE(dlg->GetRowResult(0).isEmpty());
    // The database's reason once, then the file the import did not take.
    EXPECT_EQ(m_boxes.Last().text, "0 rows imported\n" + dlg->GetRowResult(0) +
                                       "\n\n1 of 1 files not imported:\n" + dlg->GetRowPath(0) +
                                       ": Not imported: the import stopped at the database's failure");
    EXPECT_EQ(dlg->GetTotal(), 0);
}

// A database another program holds locked: the import shows at once, in the row of the file
// under way, that it waits for the database, with a button to stop waiting (which takes the
// user's click while the import works). The lock released, the import goes on; stopped, or not
// released in time, the import stops at that file and tells the database's reason once, in the
// program's language. Another program holding the database even from readers is waited for as
// the database is checked, before the first file.
TEST_F(ImportDlgTest, ALockedDatabaseIsWaitedForAtOnceAndItsReasonToldOnce) {
    ASSERT_TRUE(m_db.CreateIfMissing());
    const Texts italian(kItalian);
    enum class Then { Release, Stop, Nothing };
    const struct {
        const char* name;
        const char* lock;
        Then then;
    } cases[] = {
        {"released", "BEGIN IMMEDIATE", Then::Release},
        {"stopped", "BEGIN IMMEDIATE", Then::Stop},
        {"not released in time", "BEGIN IMMEDIATE", Then::Nothing},
        {"held from readers, stopped", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", Then::Stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_db.GetPath());
        ASSERT_TRUE(m_db.CreateIfMissing());
        // Waiting for a lock that is never released ends at once: no test waits for time to pass
        // (the others' limit only ends a hang).
        m_db.SetLockWait({c.then == Then::Nothing ? std::chrono::milliseconds(0) : std::chrono::minutes(2)});
        m_settings.importMode = 1;
        m_settings.importSubDir = 1;
        CImportDlg dlg(m_db, m_settings, italian.Lookup(), m_boxes, m_files);
        dlg.Create();
        dlg.show();
        m_files.QueueAnswer(Q(Fixture("import")));
        dlg.SendCommand(CImportDlg::IDC_SELECT);
        ASSERT_EQ(dlg.GetRowCount(), 3);
        auto* stopButton = dlg.Item<QPushButton>(CImportDlg::IDC_STOPWAIT);
        ASSERT_NE(stopButton, nullptr);
        EXPECT_FALSE(stopButton->isVisible());
        bool clicked = false;
        QObject::connect(stopButton, &QPushButton::clicked, [&] { clicked = true; });

        const QString name = QStringLiteral("other-program");
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(Q(m_db.GetPath()));
        ASSERT_TRUE(other.open());
        for (const QString& sql : QString::fromLatin1(c.lock).split(QStringLiteral("; "))) {
            QSqlQuery query(other);
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
            query.finish();
        }
        // What the window shows as the wait begins: then the test releases the lock or clicks.
        QString waitingRow;
        bool stopOffered = false;
        bool shown = false;
        EventProbe probe(stopButton, QEvent::Show, [&] {
            if (std::exchange(shown, true)) {
                return;
            }
            waitingRow = dlg.GetRowResult(0);
            stopOffered = stopButton->isEnabled();
            QTimer::singleShot(0, &dlg, [&] {
                if (c.then == Then::Release) {
                    QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
                    QSqlQuery(other).exec(QStringLiteral("PRAGMA locking_mode=NORMAL"));
                } else if (c.then == Then::Stop) {
                    Screenshot(&dlg, QStringLiteral("morvello_import_waiting"));
                    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {},
                                      stopButton->mapTo(&dlg, stopButton->rect().center()));
                }
            });
        });
        const int boxes = m_boxes.Count();
        dlg.SendCommand(IDOK);
        QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);

        EXPECT_EQ(waitingRow, italian(390));
        EXPECT_TRUE(stopOffered);
        EXPECT_EQ(clicked, c.then == Then::Stop);
        EXPECT_FALSE(stopButton->isVisible());
        EXPECT_TRUE(dlg.GetDlgItem(CImportDlg::IDC_REMOVE)->isVisible());
        ASSERT_EQ(m_boxes.Count(), boxes + 1);
        const QString box = m_boxes.Last().text;
        if (c.then == Then::Release) {
            for (int row : {0, 1, 2}) {
                EXPECT_EQ(dlg.GetRowImage(row), CImportDlg::kImported) << row;
            }
            EXPECT_EQ(box, italian(5).replace(QStringLiteral("%d"), QStringLiteral("6")));
            EXPECT_EQ(CAuditDatabase(m_db.GetPath()).GetRowCount(), 6);
            continue;
        }
        const QString reason = dlg.GetRowResult(0);
        EXPECT_EQ(dlg.GetRowImage(0), CImportDlg::kFailed);
        EXPECT_TRUE(reason.endsWith(": " + italian(360))) << reason.toStdString();
        for (const char* english : {"locked", "ImportAuditFile", "CheckIntegrity"}) {
            EXPECT_FALSE(reason.contains(QLatin1String(english))) << reason.toStdString();
        }
        QString files;
        for (int row : {0, 1, 2}) {
            if (row > 0) {
                EXPECT_EQ(dlg.GetRowImage(row), CImportDlg::kFailed);
                EXPECT_EQ(dlg.GetRowResult(row), italian(368));
            }
            files += "\n" + dlg.GetRowPath(row) + ": " + italian(368);
        }
        // The reason once, then the files the import did not take.
        EXPECT_EQ(box, italian(5).replace(QStringLiteral("%d"), QStringLiteral("0")) + "\n" + reason +
                           "\n\n3 file su 3 non importati:" + files);
        EXPECT_EQ(CAuditDatabase(m_db.GetPath()).GetRowCount(), 0);
    }
}

// A read without its identification names what it lacks in the program's language, in the
// words auditimport prints.
TEST_F(ImportDlgTest, AReadWithoutIdentificationNamesWhatItLacks) {
    const std::string plain =
        m_scratch.Write("plain.txt", "DXS*X*VA*V0/6*1\r\nID1*1*M*0\r\nCA2*100*1*100*1\r\nDXE*1*1\r\n");
    const struct {
        int language;
        const char* text;
    } cases[] = {
        {kEnglish,
         "Read without identification (read 1 (from line 1) lacks ID1 field 4 (location), EA3 field 1 (read "
         "number), EA3 field 2 (read date), EA3 field 3 (read time), and has no extended audit "
         "(MR5 records) to import)"},
        {kItalian, "Lettura senza identificazione (la lettura 1 (dalla riga 1) non ha ID1 campo 4 "
                   "(locazione), EA3 campo 1 "
                   "(numero di lettura), EA3 campo 2 (data di lettura), EA3 campo 3 (ora di lettura), e non "
                   "ha audit esteso (record MR5) da importare)"},
    };
    for (const auto& c : cases) {
        const Texts texts(c.language);
        CImportDlg dlg(m_db, m_settings, texts.Lookup(), m_boxes, m_files);
        dlg.Create();
        dlg.SendCommand(CImportDlg::IDC_FILES);
        m_files.QueueAnswer(Q(plain));
        dlg.SendCommand(CImportDlg::IDC_SELECT);
        dlg.SendCommand(IDOK);
        EXPECT_EQ(dlg.GetRowResult(0), c.text);
        EXPECT_EQ(dlg.GetRowImage(0), CImportDlg::kFailed);
    }
    CAuditDatabase tool(m_scratch.File("tool.mdb"));
    int rows = 0;
    ASSERT_EQ(tool.ImportAuditFile(plain, rows), ImportResult::kMissingIdentification);
    EXPECT_EQ("Read without identification (" + MissingIdentificationText(tool.LastMissingIdentification()) +
                  ")",
              cases[0].text);
}

// A subfolder that cannot be entered is reported, and what is not a plain file is not listed.
TEST_F(ImportDlgTest, ScanReportsAFolderItCannotEnterAndListsPlainFilesOnly) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "every folder can be entered by root";
    const std::string top = m_scratch.File("scan");
    std::filesystem::create_directories(top + "/closed");
    std::filesystem::create_directories(top + "/open");
    for (const char* name : {"/a.txt", "/open/b.txt", "/closed/c.txt"})
        std::ofstream(top + name) << "DXE*1*1\r\n";
    ASSERT_EQ(::mkfifo((top + "/pipe.txt").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", top + "/zero.dat");
    ASSERT_EQ(::chmod((top + "/closed").c_str(), 0), 0);
    m_settings.importMode = 1;
    m_settings.importSubDir = 1;
    auto dlg = Open();
    m_files.QueueAnswer(Q(top));
    dlg->SendCommand(CImportDlg::IDC_SELECT);
    ::chmod((top + "/closed").c_str(), 0700);
    EXPECT_EQ(Paths(*dlg), (std::vector<QString>{Q(top + "/a.txt"), Q(top + "/open/b.txt")}));
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, Q("Cannot open the folder " + top + "/closed"));
}

} // namespace

// A file that opens but is no audit file says why, as the import tool does; a text file without
// a single read is told apart from an audit file whose reads are all stored already.
TEST_F(ImportDlgTest, AFileThatIsNoAuditFileSaysWhy) {
    auto dlg = Open();
    dlg->SendCommand(CImportDlg::IDC_FILES);
    const std::string binary =
        m_scratch.Write("picture.dat", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const std::string notes = m_scratch.Write("notes.txt", "Machines to visit on Monday\r\n101, 102\r\n");
    for (const std::string& path : {binary, notes, Fixture("import/a.txt")}) {
        m_files.QueueAnswer(Q(path));
        dlg->SendCommand(CImportDlg::IDC_SELECT);
    }
    for (const char* stored : {"3 rows imported", "0 rows imported"}) {
        dlg->SendCommand(IDOK);
        EXPECT_EQ(dlg->GetRowResult(0), "Cannot open the file: not a text file (it holds a NUL byte)");
        EXPECT_EQ(dlg->GetRowImage(0), CImportDlg::kFailed);
        EXPECT_EQ(dlg->GetRowResult(1), "No audit read in the file");
        EXPECT_EQ(dlg->GetRowImage(1), CImportDlg::kFailed);
        EXPECT_EQ(dlg->GetRowResult(2), stored);
        EXPECT_EQ(dlg->GetRowImage(2), CImportDlg::kImported);
    }
}

namespace {

// Two reads, the second after blank lines: its EA3 line is the file's line 11 and its last MR5
// line the file's line 13 (lines 4 and 5 of the read).
std::string TwoReads(const std::string& date, const std::string& record) {
    return "DXS*X*VA*V0/6*1\r\nID1*1*M*0*7\r\nEA3*1*080315*1410\r\nMR5*1\r\n"
           "000010001000100001000005001000\r\nDXE*1*1\r\n\r\n\r\n"
           "DXS*X*VA*V0/6*1\r\nID1*1*M*0*7\r\nEA3*2*" +
           date + "*1410\r\nMR5*1\r\n" + record + "\r\nDXE*1*1\r\n";
}

} // namespace

// A value of the file that cannot be stored is told as the file's fault, at the file's own line,
// in the program's language; the row shows the whole text (wrapped in its column, in a tooltip,
// and in a box on a double click).
TEST_F(ImportDlgTest, AFaultOfTheFileIsToldAsTheFilesAtItsLineAndShownWhole) {
    const std::string date =
        m_scratch.Write("date.txt", TwoReads("20261399", "000020001000100001000005001000"));
    const std::string user = m_scratch.Write("user.txt", TwoReads("080316", "MR5*20*1*5*1*40000*1"));
    const struct {
        int language;
        std::string path;
        const char* result;
        int rows;
    } cases[] = {
        {kEnglish, date,
         "Fault of the file (read 2, line 11: EA3 field 2 \"20261399\" is no date: there is no month 13): "
         "this "
         "read and the ones after it are not imported",
         1},
        {kItalian, date,
         "Errore nel file (lettura 2, riga 11: EA3 campo 2 \"20261399\" non \xc3\xa8 una data: non esiste il "
         "mese 13): questa lettura e le seguenti non sono importate",
         0},
        {kEnglish, user,
         "Fault of the file (read 2, line 13: MR5 field 5 \"40000\" does not fit column Utente): this read "
         "and "
         "the ones after it are not imported",
         0},
    };
    for (const auto& c : cases) {
        const Texts texts(c.language);
        CImportDlg dlg(m_db, m_settings, texts.Lookup(), m_boxes, m_files);
        dlg.Create();
        dlg.resize(dlg.width(), dlg.height() * 2);
        dlg.show();
        dlg.SendCommand(CImportDlg::IDC_FILES);
        m_files.QueueAnswer(Q(c.path));
        dlg.SendCommand(CImportDlg::IDC_SELECT);
        dlg.SendCommand(IDOK);
        const QString result = QString::fromUtf8(c.result);
        EXPECT_EQ(dlg.GetRowResult(0), result);
        EXPECT_EQ(dlg.GetRowImage(0), CImportDlg::kFailed);
        // The file's fault does not blame the database.
        EXPECT_FALSE(result.contains(Q(m_db.GetPath())));
        EXPECT_EQ(m_boxes.Last().text, texts(5).replace(QStringLiteral("%d"), QString::number(c.rows)) +
                                           "\n\n" +
                                           texts(387).replace(QStringLiteral("%d"), QStringLiteral("1")) +
                                           "\n" + Q(c.path) + ": " + result);

        // Shown whole: the row is as tall as the result wrapped in its column, which reaches the
        // list's right edge.
        auto* list = dlg.Item<QTreeWidget>(CImportDlg::IDC_FILELIST);
        QTreeWidgetItem* item = list->topLevelItem(0);
        const QRect column(list->header()->sectionViewportPosition(1), 0, list->columnWidth(1), 0);
        EXPECT_GE(column.right(), list->viewport()->width() - 2);
        const QRect row = list->visualItemRect(item);
        const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, column.width() - 8, 10000),
                                                              Qt::TextWordWrap, result);
        EXPECT_GE(row.height(), needed.height()) << c.path;
        EXPECT_EQ(item->toolTip(1), result);
        const int boxes = m_boxes.Count();
        list->setCurrentItem(item);
        emit list->itemDoubleClicked(item, 1);
        ASSERT_EQ(m_boxes.Count(), boxes + 1);
        EXPECT_EQ(m_boxes.Last().text, Q(c.path) + "\n\n" + result);
        Screenshot(&dlg, QStringLiteral("morvello_import_fault_%1").arg(c.language));
    }
    // The read before the faulty one is stored, once.
    EXPECT_EQ(m_db.GetRowCount(), 1);
}

// The closing box names the first ten files not imported, and counts the others.
TEST_F(ImportDlgTest, TheClosingBoxCountsTheFilesItDoesNotName) {
    auto dlg = Open();
    dlg->SendCommand(CImportDlg::IDC_FILES);
    for (int i = 0; i < 12; ++i) {
        m_files.QueueAnswer(Q(m_scratch.Write("notes" + std::to_string(i) + ".txt", "no audit\r\n")));
        dlg->SendCommand(CImportDlg::IDC_SELECT);
    }
    m_files.QueueAnswer(Q(Fixture("import/a.txt")));
    dlg->SendCommand(CImportDlg::IDC_SELECT);
    dlg->SendCommand(IDOK);
    const QStringList lines = m_boxes.Last().text.split('\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "3 rows imported");
    EXPECT_EQ(lines[2], "12 of 13 files not imported:");
    EXPECT_EQ(lines[3], dlg->GetRowPath(0) + ": No audit read in the file");
    EXPECT_EQ(lines[12], dlg->GetRowPath(9) + ": No audit read in the file");
    EXPECT_EQ(lines[13], "... and 2 more: see the list");
}

// Every row is as tall as its own path and result need, each wrapped in its column: a path
// longer than its column (a word without spaces) is not cut, whatever the other rows hold.
TEST_F(ImportDlgTest, EachRowShowsItsPathAndResultWhole) {
    const std::string deep = m_scratch.File("audit_files_of_the_northern_route_collected_in_march/"
                                            "machines_of_the_central_station_and_of_the_hospital");
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(Fixture("import/a.txt"), deep + "/first_reading_of_the_day.txt");
    const std::string fault =
        m_scratch.Write("f.txt", TwoReads("20261399", "000020001000100001000005001000"));
    auto dlg = Open();
    dlg->show();
    dlg->SendCommand(CImportDlg::IDC_FILES);
    for (const std::string& path :
         {Fixture("import/sub/b.DAT"), deep + "/first_reading_of_the_day.txt", fault}) {
        m_files.QueueAnswer(Q(path));
        dlg->SendCommand(CImportDlg::IDC_SELECT);
    }
    dlg->SendCommand(IDOK);
    auto* list = dlg->Item<QTreeWidget>(CImportDlg::IDC_FILELIST);
    const QFontMetrics metrics = list->fontMetrics();
    ASSERT_EQ(dlg->GetRowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        for (int column : {0, 1}) {
            // However the text breaks, it takes at least this many lines of the column's width.
            const int width = list->columnWidth(column);
            const int lines = (metrics.horizontalAdvance(item->text(column)) + width - 1) / width;
            EXPECT_GE(list->visualItemRect(item).height(), lines * metrics.lineSpacing())
                << row << ", " << column << ": " << item->text(column).toStdString();
        }
    }
    Screenshot(dlg.get(), QStringLiteral("morvello_import_whole"));
}
