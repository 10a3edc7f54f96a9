// The program's own database work: the check of a history window's database (held locked by
// another program), the import, the archive, and the lists a report window's criteria pane offers
// open their connections and run their statements on a worker, never on the window's thread,
// while the window answers and shows that it works.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>
#include <thread>

#include "ViewerTestSupport.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/dialogs/CFilingDlg.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "morvello/viewer/MorvelloCommands.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello_dialogs/DialogTestSupport.h"

using namespace morvello;
using namespace viewertest;
using platform::ui::IDOK;

namespace {

// Only ends a hang: nothing here waits for time to pass.
constexpr auto kHang = std::chrono::seconds(300);

// Watches the engine on every connection opened while it lives: on which thread connections open
// and statements begin. Once armed, the first connection that opens off the window's thread waits
// there until the window's thread has run the probe, posted from that worker as an event: the
// probe sees the window while its database work is under way, and a window whose thread were
// blocked would never run it.
class EngineWatch {
public:
    EngineWatch() {
        std::lock_guard lock(s_mutex);
        s_watch = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&EngineWatch::Install));
    }
    ~EngineWatch() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&EngineWatch::Install));
        Disarm();
        std::lock_guard lock(s_mutex);
        s_watch = nullptr;
    }
    EngineWatch(const EngineWatch&) = delete;
    EngineWatch& operator=(const EngineWatch&) = delete;

    void Arm(std::function<void()> probe) {
        std::lock_guard lock(s_mutex);
        m_armed = true;
        m_probe = std::move(probe);
        m_onGui = 0;
        m_onWorkers = 0;
        m_posted = false;
        m_probed = false;
    }
    void Disarm() {
        std::lock_guard lock(s_mutex);
        m_armed = false;
        s_changed.notify_all();
    }
    // Connections opened and statements begun on the window's thread, and on others.
    int OnGui() const {
        std::lock_guard lock(s_mutex);
        return m_onGui;
    }
    int OnWorkers() const {
        std::lock_guard lock(s_mutex);
        return m_onWorkers;
    }
    bool Probed() const {
        std::lock_guard lock(s_mutex);
        return m_probed;
    }

private:
    static int Install(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &EngineWatch::OnStatement, nullptr);
        Seen(true);
        return SQLITE_OK;
    }
    static int OnStatement(unsigned, void*, void*, void*) {
        Seen(false);
        return 0;
    }
    static void Seen(bool opening) {
        std::unique_lock lock(s_mutex);
        EngineWatch* watch = s_watch;
        if (!watch || !watch->m_armed) {
            return;
        }
        if (std::this_thread::get_id() == watch->m_gui) {
            ++watch->m_onGui;
            return;
        }
        ++watch->m_onWorkers;
        if (!opening || watch->m_posted) {
            return;
        }
        watch->m_posted = true;
        QTimer::singleShot(0, qApp, [] {
            std::function<void()> probe;
            {
                std::lock_guard lock(s_mutex);
                if (s_watch) {
                    probe = s_watch->m_probe;
                }
            }
            if (probe) {
                probe();
            }
            std::lock_guard lock(s_mutex);
            if (s_watch) {
                s_watch->m_probed = true;
            }
            s_changed.notify_all();
        });
        s_changed.wait_for(lock, kHang, [watch] { return watch->m_probed || !watch->m_armed; });
    }

    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline EngineWatch* s_watch = nullptr;
    const std::thread::id m_gui = std::this_thread::get_id();
    std::function<void()> m_probe;
    bool m_armed = false;
    int m_onGui = 0;
    int m_onWorkers = 0;
    bool m_posted = false;
    bool m_probed = false;
};

// After the program has left its event loops (QCoreApplication::exit), new loops end at once
// until an application loop has run: this runs one, so that the test goes on.
void EndTheQuit() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

bool WaitCursorShown() {
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// The modal dialog shows that it works: its buttons disabled, under the wait cursor.
bool DialogShowsItWorks() {
    auto* dlg = dynamic_cast<platform::ui::Dialog*>(QApplication::activeModalWidget());
    return dlg && !dlg->IsItemEnabled(IDOK) && !dlg->IsItemEnabled(platform::ui::IDCANCEL) &&
           WaitCursorShown();
}

class DatabaseWork : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_p.Start()); }
    long long Rows(const std::string& path) {
        return std::stoll(QueryRows(path, QStringLiteral("SELECT count(*) FROM Audit")).at(0).at(0));
    }
    // A file of one read, dated by its EA3 line, sold by user 555.
    std::string AuditFile(const std::string& name, const std::string& ea3) {
        const std::string path = m_work / name;
        WriteFile(path, "DXS*TVX0000009*VA*V0/6*1\r\nID1*101*TVX RV330S*0*7*V2.10**6*0\r\n" + ea3 +
                            "\r\nMR5*1\r\n000100002000150012000555001850\r\nDXE*1*1\r\n");
        return path;
    }
    // The import of the files, through its command and its dialog; the rows it says it imported.
    int Import(const std::vector<std::string>& files) {
        int total = -1;
        WhenModal([this, files, &total](QWidget* w) {
            auto* dlg = dynamic_cast<CImportDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->CheckRadioButton(CImportDlg::IDC_FILES, CImportDlg::IDC_DIRECTORY, CImportDlg::IDC_FILES);
            dlg->SendCommand(CImportDlg::IDC_FILES);
            for (const std::string& file : files) {
                m_p.files().QueueAnswer(QString::fromStdString(file));
                dlg->SendCommand(CImportDlg::IDC_SELECT);
            }
            dlg->SendCommand(IDOK);
            total = dlg->GetTotal();
            EXPECT_TRUE(dlg->IsItemEnabled(IDOK));
            dlg->SendCommand(platform::ui::IDCANCEL);
        });
        m_p.frame().ExecuteCommand(cmd::kImport);
        return total;
    }
    // The archive of every operation into Storico.mdb, through its command and its dialog.
    void Archive() {
        WhenModal([this](QWidget* w) {
            auto* dlg = dynamic_cast<CFilingDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->SetDlgItemText(CFilingDlg::IDC_DBNAME, QString::fromStdString(m_history));
            dlg->CheckRadioButton(CFilingDlg::IDC_ALL, CFilingDlg::IDC_BEFORE, CFilingDlg::IDC_ALL);
            dlg->SendCommand(IDOK);
        });
        m_p.frame().ExecuteCommand(cmd::kArchive);
    }

    WorkFolder m_work;
    Program m_p{m_work.Path()};
    std::string m_history = m_work / "Storico.mdb";
};

} // namespace

TEST_F(DatabaseWork, TheHistoryCheckTheImportAndTheArchiveRunOnAWorkerWhileTheWindowShowsItWorks) {
    const long long rows = Rows(m_work.Database());
    ASSERT_GT(rows, 0);
    const std::string file = AuditFile("new.txt", "EA3*40*080320*0900");
    const std::string locked = m_work / "Bloccato.mdb";
    {
        CAuditDatabase db(locked);
        ASSERT_TRUE(db.CreateIfMissing());
    }
    // Another program holds a history database locked (opened before the watch: its own
    // statements are not the program's).
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(locked.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EngineWatch watch;

    struct Case {
        const char* name;
        std::function<void()> step;    // through the program, as the user does it
        std::function<bool()> showsIt; // what the window shows while the database works
        std::function<void()> check;   // after the step
    } const cases[] = {
        {"import", [&] { EXPECT_EQ(Import({file}), 1); }, DialogShowsItWorks,
         [&] { EXPECT_EQ(Rows(m_work.Database()), rows + 1); }},
        {"archive", [&] { Archive(); }, DialogShowsItWorks,
         [&] {
             EXPECT_EQ(Rows(m_work.Database()), 0);
             EXPECT_EQ(Rows(m_history), rows + 1);
         }},
        {"history window on a database another program holds",
         [&] {
             // The engine waits for the database as long as it may, then the window tells why it
             // does not open, in the program's language.
             const int boxes = m_p.boxes().Count();
             EXPECT_EQ(m_p.app().OpenWindow("Bloccato", false, locked), nullptr);
             ASSERT_EQ(m_p.boxes().Count(), boxes + 1);
             EXPECT_FALSE(m_p.boxes().Last().text.isEmpty());
         },
         WaitCursorShown, [] {}},
    };
    for (const Case& c : cases) {
        bool shown = false;
        watch.Arm([&] { shown = c.showsIt(); });
        c.step();
        watch.Disarm();
        EXPECT_EQ(watch.OnGui(), 0) << c.name;
        EXPECT_GT(watch.OnWorkers(), 0) << c.name;
        EXPECT_TRUE(watch.Probed()) << c.name;
        EXPECT_TRUE(shown) << c.name;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.name;
        c.check();
    }
    sqlite3_close(holder);
}

// A window opened on a history database that another program holds locked shows the wait the
// moment it begins, with the way to stop it, as the import does; stopped, the window does not
// open and says why once.
TEST_F(DatabaseWork, AWindowOnALockedHistoryShowsTheWaitAtOnceAndStopsWhenAsked) {
    const std::string locked = m_work / "Bloccato.mdb";
    {
        CAuditDatabase db(locked);
        ASSERT_TRUE(db.CreateIfMissing());
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(locked.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The program waits as long as the user lets it (the limit only ends a hang).
    CAuditDatabase::LockWait wait = m_p.app().MainDatabase().GetLockWait();
    wait.limit = kHang;
    m_p.app().MainDatabase().SetLockWait(wait);

    CMainFrame& frame = m_p.frame();
    QPushButton* stop = frame.StopWaitingButton();
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isVisible());
    const QString idle = frame.StatusText();
    // What the window shows once the wait shows; then the user clicks the button.
    QString status;
    bool offered = false;
    bool cursor = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!stop->isVisible() || offered) {
            return;
        }
        status = frame.StatusText();
        offered = stop->isEnabled();
        cursor = WaitCursorShown();
        dialogtest::Screenshot(&frame, QStringLiteral("morvello_history_waiting"));
        QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {},
                          stop->mapTo(&frame, stop->rect().center()));
    });
    watch.start(10);
    const int boxes = m_p.boxes().Count();
    EXPECT_EQ(m_p.app().OpenWindow("Bloccato", false, locked), nullptr);
    watch.stop();
    EXPECT_TRUE(offered);
    EXPECT_EQ(status, frame.Msg(390));
    EXPECT_TRUE(cursor);
    EXPECT_FALSE(stop->isVisible());
    EXPECT_EQ(frame.StatusText(), idle);
    ASSERT_EQ(m_p.boxes().Count(), boxes + 1);
    EXPECT_TRUE(m_p.boxes().Last().text.contains(frame.Msg(360))) << m_p.boxes().Last().text.toStdString();
    EXPECT_TRUE(m_p.app().Documents().empty());

    // The other program (holding the database still) lets go during the wait: the window opens,
    // and nothing more is told.
    watch.disconnect();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stop->isVisible() && holder != nullptr) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        }
    });
    watch.start(10);
    EXPECT_NE(m_p.app().OpenWindow("Bloccato", false, locked), nullptr);
    watch.stop();
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(m_p.boxes().Count(), boxes + 1);
    EXPECT_FALSE(stop->isVisible());
    if (holder != nullptr) {
        sqlite3_close(holder);
    }
}

TEST_F(DatabaseWork, AReportWindowReadsItsListsOnAWorkerAndChoosingALocationReadsNothing) {
    // A history database holding what the main one holds: operations and locations.
    const std::string history = m_work / "Storico.mdb";
    std::filesystem::copy_file(m_work.Database(), history);
    EngineWatch watch;
    CMorvelloDoc* doc = nullptr;
    // While its lists are read, the criteria pane takes no choice (its lists disabled) under the
    // wait cursor.
    auto paneWaits = [&] {
        CMorvelloDoc* shown = doc ? doc : m_p.app().Documents().back();
        CCriteriaDlg* criteria = shown->m_criteriaPane;
        return criteria && criteria->ReadingLists() && !criteria->IsItemEnabled(CCriteriaDlg::IDC_LOCATION) &&
               WaitCursorShown();
    };
    // Runs the step (it shows a report) and waits until the pane's lists are in and the stored
    // result shows; no statement of it ran on the window's thread.
    auto expectOnWorker = [&](const std::string& what, const std::function<bool()>& showsIt,
                              const std::function<void()>& step) {
        bool shown = false;
        watch.Arm([&] { shown = showsIt(); });
        step();
        ASSERT_NE(doc, nullptr) << what;
        WaitForLists(*doc->m_criteriaPane);
        WaitForRun(*doc->m_dataPane);
        watch.Disarm();
        EXPECT_EQ(watch.OnGui(), 0) << what;
        EXPECT_GT(watch.OnWorkers(), 0) << what;
        EXPECT_TRUE(watch.Probed()) << what;
        EXPECT_TRUE(shown) << what;
        EXPECT_TRUE(doc->m_criteriaPane->isEnabled()) << what;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << what;
    };
    auto open = [&](const std::string& name, bool mainDatabase) {
        CChildFrame* frame = m_p.app().OpenWindow(name, mainDatabase, mainDatabase ? std::string() : history);
        doc = frame ? m_p.app().Documents().back() : nullptr;
        return frame;
    };

    CMorvelloDoc* historyDoc = nullptr;
    for (const bool mainDatabase : {true, false}) {
        const std::string name = mainDatabase ? "Main" : "History";
        CChildFrame* frame = nullptr;
        expectOnWorker(name + " window opened", WaitCursorShown, [&] { frame = open(name, mainDatabase); });
        ASSERT_NE(frame, nullptr);
        historyDoc = doc;
        for (const int report : {1, 2, 3, 5, 6, 7, 4}) {
            const std::string what = name + " report " + std::to_string(report);
            expectOnWorker(what, paneWaits, [&] { frame->ShowReport(1000 + report - 1, false); });
            CCriteriaDlg& criteria = *doc->m_criteriaPane;
            auto* locations = criteria.Item<QComboBox>(CCriteriaDlg::IDC_LOCATION);
            EXPECT_EQ(locations->count(), 2) << what;
            if (report != 3 && report != 5 && report != 6 && report != 7) {
                continue;
            }
            // Choosing a location (after turning the location criterion on, where it has a check
            // box) offers the location's machines at once, reading nothing.
            watch.Arm({});
            if (report == 6 || report == 7) {
                criteria.CheckDlgButton(CCriteriaDlg::IDC_USE_LOCATION, 1);
                criteria.SendCommand(CCriteriaDlg::IDC_USE_LOCATION);
            }
            locations->setCurrentIndex(locations->findText("STAZIONE"));
            watch.Disarm();
            EXPECT_EQ(watch.OnGui(), 0) << what;
            EXPECT_EQ(watch.OnWorkers(), 0) << what;
            auto* machines = criteria.Item<QComboBox>(CCriteriaDlg::IDC_MACHINE);
            ASSERT_EQ(machines->count(), 1) << what;
            EXPECT_EQ(machines->itemText(0), "102") << what;
        }
    }

    // Another program holds the database locked (in the engine's exclusive mode, which keeps
    // readers out of a database in WAL mode): the pane waits for it on its worker, the window
    // answering, then says why its lists are empty. A window opened on the main database,
    // and a report chosen in the history window.
    struct Locked {
        const char* name;
        std::string database;
        std::function<void()> step;
    } const cases[] = {
        {"window opened on the locked main database", m_work.Database(),
         [&] {
             doc = nullptr;
             open("Main 2", true);
         }},
        {"report chosen on the locked history database", history,
         [&] {
             doc = historyDoc;
             doc->m_frame->ShowReport(1000 + 6 - 1, false);
         }},
    };
    for (const Locked& c : cases) {
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(c.database.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);
        const int boxes = m_p.boxes().Count();
        // "Elabora" pressed meanwhile: the lists' failure is told once, the run would meet it
        // again and does not start.
        auto paneWaitsAndRunPressed = [&] {
            const bool waits = paneWaits();
            CMorvelloDoc* shown = doc ? doc : m_p.app().Documents().back();
            if (auto* run = shown->m_criteriaPane->Item<QPushButton>(CCriteriaDlg::IDC_RUN)) {
                run->click();
            }
            return waits;
        };
        expectOnWorker(c.name, paneWaitsAndRunPressed, c.step);
        EXPECT_EQ(m_p.boxes().Count(), boxes + 1) << c.name;
        EXPECT_TRUE(doc->m_criteriaPane->IsItemEnabled(CCriteriaDlg::IDC_RUN)) << c.name;
        EXPECT_FALSE(m_p.boxes().Last().text.isEmpty()) << c.name;
        EXPECT_EQ(doc->m_criteriaPane->Item<QComboBox>(CCriteriaDlg::IDC_LOCATION)->count(), 0) << c.name;
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }
}

// Closed by the user or quit while its database work runs, the program leaves both databases
// whole: a dialog closed from its title bar stays until the work is done, the archive goes on to
// its end when the program leaves its event loops, and an import stops between two files.
TEST_F(DatabaseWork, ClosingOrQuittingDuringTheWorkLeavesBothDatabasesWhole) {
    const long long rows = Rows(m_work.Database());
    ASSERT_GT(rows, 0);
    EngineWatch watch;

    // The archive: its dialog closed from the title bar, then the program quitting.
    bool stayedOpen = false;
    bool stillWorking = false;
    watch.Arm([&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        ASSERT_NE(dlg->windowHandle(), nullptr);
        dlg->windowHandle()->close();
        stayedOpen = dlg->isVisible();
        stillWorking = DialogShowsItWorks();
        QCoreApplication::exit(0);
    });
    const int boxes = m_p.boxes().Count();
    Archive();
    watch.Disarm();
    EXPECT_TRUE(watch.Probed());
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(stillWorking);
    EXPECT_EQ(Rows(m_work.Database()), 0);
    EXPECT_EQ(Rows(m_history), rows);
    ASSERT_EQ(m_p.boxes().Count(), boxes + 1);
    EXPECT_EQ(m_p.boxes().Last().text.toStdString(),
              Message(kEnglish, 188).replace(QStringLiteral("%d"), QString::number(rows)).toStdString());
    EndTheQuit();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The import of two files, the program quitting as the import opens its database: the
    // import stops at the next file it begins once told (how many it began first is the
    // threads' race), and the database holds just the rows the dialog says it imported.
    const std::string first = AuditFile("first.txt", "EA3*40*080320*0900");
    const std::string second = AuditFile("second.txt", "EA3*41*090320*0900");
    watch.Arm([] { QCoreApplication::exit(0); });
    const int imported = Import({first, second});
    watch.Disarm();
    EndTheQuit();
    EXPECT_TRUE(watch.Probed());
    EXPECT_GE(imported, 0);
    EXPECT_EQ(Rows(m_work.Database()), imported);
    EXPECT_EQ(Rows(m_history), rows);
}
