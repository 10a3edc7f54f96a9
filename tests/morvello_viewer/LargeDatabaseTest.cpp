// Reports on a database of a million operations: the report's query runs on a worker while the
// window keeps answering and says it is working, closing it or choosing another report
// meanwhile is safe, choosing a report again or changing the database reads nothing of the
// operations on the window's thread, and leaving a large result frees its rows elsewhere.
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <string>
#include <thread>

#include "ViewerTestSupport.h"
#include "morvello/database/dialogs/CFilingDlg.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/viewer/CButtonDlg.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "morvello/viewer/MorvelloCommands.h"
#include "morvello/viewer/dialogs/CSetupLocationDlg.h"
#include "platform/ui/StdCommands.h"
#include "tests/morvello/LargeDatabase.h"
#include "tests/morvello/TestDatabase.h"

using namespace morvello;
using namespace viewertest;

namespace {

constexpr int kAdvancedSearchButton = 1006;
constexpr int kKeyCreditCheckButton = 1003;
constexpr int kProductRotationButton = 1002;
// Only ends a hang: nothing here waits for time to pass. (A run of the million rows takes
// seconds, many times that on a loaded machine; the test's own time limit is 900 s.)
constexpr auto kHang = std::chrono::seconds(600);

// Watches the engine's steps on every connection opened while it is installed: on which thread
// they run. Once armed, it holds the first step on a thread other than the GUI's: until the GUI
// has answered an event posted from there, or until the connection is interrupted (a held step
// goes on then, and its statement ends as interrupted). A report run whose query steps on a worker
// thus cannot end before the window has answered; one that ran on the GUI thread would never
// post; and one that was waited for instead of interrupted would be held until a hang.
class StepWatch {
public:
    enum class Hold { UntilAnswered, UntilInterrupted };

    StepWatch() {
        s_watch = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StepWatch::Install));
    }
    ~StepWatch() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StepWatch::Install));
        Release();
        std::lock_guard lock(s_mutex);
        s_watch = nullptr;
    }
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;

    // From now on: count the steps and hold the first one off the GUI thread.
    void Arm(Hold hold) {
        std::lock_guard lock(s_mutex);
        m_hold = hold;
        m_armed = true;
        m_guiSteps = 0;
        m_workerSteps = 0;
        m_held = false;
        m_holding = false;
        m_released = false;
        m_answeredWhileHeld = false;
        m_interruptedWhileHeld = false;
    }
    // Lets a held step go and counts no more.
    void Release() {
        std::lock_guard lock(s_mutex);
        m_armed = false;
        m_released = true;
        s_changed.notify_all();
    }
    int GuiSteps() const {
        std::lock_guard lock(s_mutex);
        return m_guiSteps;
    }
    int WorkerSteps() const {
        std::lock_guard lock(s_mutex);
        return m_workerSteps;
    }
    // A worker's step is being held now.
    bool Holding() const {
        std::lock_guard lock(s_mutex);
        return m_holding;
    }
    // The GUI answered the event posted from the held step while the step was held.
    bool AnsweredWhileHeld() const {
        std::lock_guard lock(s_mutex);
        return m_answeredWhileHeld;
    }
    // A connection was interrupted while a step was held.
    bool InterruptedWhileHeld() const {
        std::lock_guard lock(s_mutex);
        return m_interruptedWhileHeld;
    }
    // Called for every interruption of a connection (see sqlite3_interrupt below).
    static void Interrupted() {
        std::lock_guard lock(s_mutex);
        if (s_watch && s_watch->m_holding) {
            s_watch->m_interruptedWhileHeld = true;
        }
        s_changed.notify_all();
    }

private:
    static int Install(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_progress_handler(db, 10000, &StepWatch::OnSteps, nullptr);
        return SQLITE_OK;
    }
    static int OnSteps(void*) {
        std::unique_lock lock(s_mutex);
        StepWatch* watch = s_watch;
        if (!watch || !watch->m_armed) {
            return 0;
        }
        if (std::this_thread::get_id() == watch->m_gui) {
            ++watch->m_guiSteps;
            return 0;
        }
        ++watch->m_workerSteps;
        if (watch->m_held) {
            return 0;
        }
        watch->m_held = true;
        watch->m_holding = true;
        QTimer::singleShot(0, qApp, [] {
            std::lock_guard lock(s_mutex);
            if (s_watch && s_watch->m_holding) {
                s_watch->m_answeredWhileHeld = true;
            }
            s_changed.notify_all();
        });
        s_changed.wait_for(lock, kHang, [watch] {
            return watch->m_released || watch->m_interruptedWhileHeld ||
                   (watch->m_hold == Hold::UntilAnswered && watch->m_answeredWhileHeld);
        });
        watch->m_holding = false;
        if (watch->m_hold == Hold::UntilAnswered && watch->m_interruptedWhileHeld &&
            !watch->m_answeredWhileHeld && !watch->m_released) {
            // The run held was stopped before the window could answer (a read started again at
            // once, as an import does for the criteria pane's lists): the next step is held in its
            // place.
            watch->m_held = false;
            watch->m_interruptedWhileHeld = false;
        }
        return 0;
    }

    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline StepWatch* s_watch = nullptr;
    const std::thread::id m_gui = std::this_thread::get_id();
    Hold m_hold = Hold::UntilAnswered;
    bool m_armed = false;
    int m_guiSteps = 0;
    int m_workerSteps = 0;
    bool m_held = false;
    bool m_holding = false;
    bool m_released = false;
    bool m_answeredWhileHeld = false;
    bool m_interruptedWhileHeld = false;
};

} // namespace

// The program interrupts a report's connection through the engine's sqlite3_interrupt; the one
// linked into this test tells the watch, then interrupts as the engine's does.
extern "C" void sqlite3_interrupt(sqlite3* db) {
    static const auto engine = reinterpret_cast<void (*)(sqlite3*)>(::dlsym(RTLD_NEXT, "sqlite3_interrupt"));
    engine(db);
    StepWatch::Interrupted();
}

namespace {

// Counts, while it lives, the blocks of a megabyte or more given back through operator delete
// (such as a column of a million rows): those given back on the thread that made the counter
// (the GUI's) and those given back on any other.
class LargeFrees {
public:
    LargeFrees() {
        s_gui = std::this_thread::get_id();
        s_onGui = 0;
        s_elsewhere = 0;
        s_counting.store(true, std::memory_order_release);
    }
    ~LargeFrees() { s_counting = false; }
    LargeFrees(const LargeFrees&) = delete;
    LargeFrees& operator=(const LargeFrees&) = delete;

    int OnGui() const { return s_onGui; }
    int Elsewhere() const { return s_elsewhere; }

    static void Freeing(void* block) {
        if (block != nullptr && s_counting.load(std::memory_order_acquire) &&
            ::malloc_usable_size(block) >= (std::size_t{1} << 20)) {
            ++(std::this_thread::get_id() == s_gui ? s_onGui : s_elsewhere);
        }
    }

private:
    static inline std::atomic<bool> s_counting{false};
    static inline std::thread::id s_gui;
    static inline std::atomic<int> s_onGui{0};
    static inline std::atomic<int> s_elsewhere{0};
};

} // namespace

// Every block of this program (Qt's and the engine's own containers aside, which use malloc)
// comes and goes through these, so that LargeFrees sees where it goes.
void* operator new(std::size_t bytes) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    LargeFrees::Freeing(block);
    std::free(block);
}

void operator delete(void* block, std::size_t /*bytes*/) noexcept {
    LargeFrees::Freeing(block);
    std::free(block);
}

namespace {

// Runs the event loop until the pane's run has ended, at most until a hang.
void RunUntilDone(CDataDlg& pane) {
    QElapsedTimer clock;
    clock.start();
    while (pane.IsRunning() && clock.elapsed() < std::chrono::milliseconds(kHang).count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Lets the event loop run until done() holds, at most until a hang.
bool ProcessEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > std::chrono::milliseconds(kHang).count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

class LargeDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"AuditEstesa.mdb-wal", "AuditEstesa.mdb-shm"}) {
            std::filesystem::remove(m_work / file);
        }
        ASSERT_TRUE(CopyLargeDatabase(m_work.Database()));
        // The key credit check the window opens on has a result kept (none found): it is shown,
        // not computed over the million operations before each test's own work.
        std::ofstream(m_work / "Init/W_4.txt");
        ASSERT_TRUE(m_p.Start());
        m_frame = m_p.Open("W");
        ASSERT_NE(m_frame, nullptr);
    }
    // The advanced search over every operation of the database, once its criteria pane offers
    // its lists.
    CCriteriaDlg& ShowAdvancedSearch() {
        m_frame->ShowReport(kAdvancedSearchButton, false);
        CCriteriaDlg& criteria = *m_p.doc().m_criteriaPane;
        EXPECT_TRUE(ProcessEventsUntil([&] { return !criteria.ReadingLists(); }));
        criteria.Item<QDateEdit>(CCriteriaDlg::IDC_FROM)->setDate(QDate(2026, 5, 31));
        criteria.Item<QDateEdit>(CCriteriaDlg::IDC_TO)->setDate(QDate(2026, 7, 1));
        return criteria;
    }

    StepWatch m_steps; // before the program, so that it sees every connection
    WorkFolder m_work;
    Program m_p{m_work.Path()};
    CChildFrame* m_frame = nullptr;
};

} // namespace

TEST_F(LargeDatabase, AReportRunsOnAWorkerWhileTheWindowAnswersAndSaysItIsWorking) {
    CCriteriaDlg& criteria = ShowAdvancedSearch();
    const QString idle = m_p.frame().StatusText();
    m_steps.Arm(StepWatch::Hold::UntilAnswered);
    criteria.SendCommand(CCriteriaDlg::IDC_RUN);
    CDataDlg& pane = *m_p.doc().m_dataPane;
    ASSERT_TRUE(pane.IsRunning());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_NE(m_p.frame().StatusText(), idle);
    EXPECT_TRUE(m_p.frame().StatusText().contains(Message(kEnglish, 313)))
        << m_p.frame().StatusText().toStdString();
    RunUntilDone(pane);
    m_steps.Release();
    // The query stepped on a worker, never on the GUI thread, and the window answered an event
    // posted from the worker's step before the run could end.
    EXPECT_GT(m_steps.WorkerSteps(), 0);
    EXPECT_EQ(m_steps.GuiSteps(), 0);
    EXPECT_TRUE(m_steps.AnsweredWhileHeld());
    ASSERT_FALSE(pane.IsRunning());
    EXPECT_EQ(pane.Rows().RowCount(), kLargeDatabaseRows);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_p.frame().StatusText(), idle);
    EXPECT_EQ(m_p.boxes().Count(), 0);
}

TEST_F(LargeDatabase, ClosingTheWindowOrChoosingAnotherReportDuringARunIsSafe) {
    // Another report while one runs: the running one is interrupted, not waited for. Its worker
    // is held inside the engine, so the run is surely under way, and only an interruption lets
    // it go before a hang.
    CCriteriaDlg& first = ShowAdvancedSearch();
    m_steps.Arm(StepWatch::Hold::UntilInterrupted);
    first.SendCommand(CCriteriaDlg::IDC_RUN);
    ASSERT_TRUE(m_p.doc().m_dataPane->IsRunning());
    ASSERT_TRUE(ProcessEventsUntil([&] { return m_steps.Holding(); }));
    m_frame->ShowReport(kKeyCreditCheckButton, false);
    EXPECT_EQ(m_p.doc().m_dataPane->Report(), 4);
    // The stopped run is interrupted on the background thread, not waited for by the window.
    EXPECT_TRUE(ProcessEventsUntil([&] { return m_steps.InterruptedWhileHeld(); }));
    m_steps.Release();

    // The same report again while it runs, then the window closes: the run is interrupted and
    // the window goes.
    CCriteriaDlg& criteria = ShowAdvancedSearch();
    criteria.SendCommand(CCriteriaDlg::IDC_RUN);
    criteria.SendCommand(CCriteriaDlg::IDC_RUN);
    ASSERT_TRUE(m_p.doc().m_dataPane->IsRunning());
    QPointer<CChildFrame> frame(m_frame);
    EXPECT_TRUE(m_p.frame().ExecuteCommand(platform::ui::StdCommand::FileClose));
    EXPECT_TRUE(ProcessEventsUntil([&] { return frame.isNull(); }));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_p.boxes().Count(), 0);
}

TEST_F(LargeDatabase, ChoosingAReportWithAStoredResultReadsNoOperationOnTheWindowsThread) {
    // The advanced search over every operation, run and stored.
    ShowAdvancedSearch().SendCommand(CCriteriaDlg::IDC_RUN);
    RunUntilDone(*m_p.doc().m_dataPane);
    ASSERT_EQ(m_p.doc().m_dataPane->Rows().RowCount(), kLargeDatabaseRows);

    // Another report and back through the report buttons, as the user goes: the stored result
    // shows again, and the criteria pane offers the machines and the user codes of the million
    // operations. Reading them steps the engine on a worker only, and that step waits until the
    // window has answered an event posted from it.
    auto click = [&](int button) {
        m_p.doc().m_buttonPane->Item<QPushButton>(button)->click();
        RunUntilDone(*m_p.doc().m_dataPane);
    };
    m_steps.Arm(StepWatch::Hold::UntilAnswered);
    click(kKeyCreditCheckButton);
    ASSERT_EQ(m_p.doc().m_dataPane->Report(), 4);
    click(kAdvancedSearchButton);
    m_steps.Release();
    EXPECT_EQ(m_steps.GuiSteps(), 0);
    EXPECT_GT(m_steps.WorkerSteps(), 0);
    EXPECT_TRUE(m_steps.AnsweredWhileHeld());
    CDataDlg& pane = *m_p.doc().m_dataPane;
    ASSERT_EQ(pane.Report(), 7);
    EXPECT_FALSE(pane.IsRunning());
    EXPECT_TRUE(pane.IsLoaded());
    EXPECT_FALSE(pane.CriteriaHidden());
    EXPECT_EQ(pane.Rows().RowCount(), kLargeDatabaseRows);
    const CCriteriaDlg& criteria = *m_p.doc().m_criteriaPane;
    EXPECT_EQ(criteria.Item<QComboBox>(CCriteriaDlg::IDC_MACHINE)->count(), 20);
    EXPECT_EQ(criteria.Item<QComboBox>(CCriteriaDlg::IDC_FIRST_CODE)->count(), 300);
    EXPECT_EQ(criteria.Item<QComboBox>(CCriteriaDlg::IDC_LAST_CODE)->count(), 300);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_p.boxes().Count(), 0);
}

TEST_F(LargeDatabase, ListsReadAgainAfterTheDatabaseChangedAreReadOnAWorker) {
    // An archive, a change of the locations and an import, each through its command and its
    // dialog. Once the dialog has done its own work, the criteria pane reads its lists of the
    // million operations again, and after the archive and the change of locations the report
    // runs again: the engine steps on a worker only, and that step waits until the window has
    // answered an event posted from it. The lists hold what the database holds.
    CCriteriaDlg& criteria = ShowAdvancedSearch();
    const std::string file = m_work / "new.txt";
    WriteFile(file, "DXS*TVX0000009*VA*V0/6*1\r\nID1*101*TVX RV330S*0*7*V2.10**6*0\r\nEA3*40*080320*0900\r\n"
                    "MR5*1\r\n000100002000150012000555001850\r\nDXE*1*1\r\n");
    struct Case {
        const char* name;
        int command;
        std::function<void(QWidget*)> answer; // does the dialog's work and closes it
    };
    const Case cases[] = {
        {"archive of the first day", cmd::kArchive,
         [&](QWidget* w) {
             auto* dlg = dynamic_cast<CFilingDlg*>(w);
             ASSERT_NE(dlg, nullptr);
             dlg->SetDlgItemText(CFilingDlg::IDC_DBNAME, QString::fromStdString(m_work / "Storico.mdb"));
             dlg->CheckRadioButton(CFilingDlg::IDC_ALL, CFilingDlg::IDC_BEFORE, CFilingDlg::IDC_BEFORE);
             dlg->Item<QDateEdit>(CFilingDlg::IDC_DATE)->setDate(QDate(2026, 6, 1));
             dlg->SendCommand(platform::ui::IDOK);
             m_steps.Arm(StepWatch::Hold::UntilAnswered);
         }},
        {"locations", cmd::kLocationCodes,
         [&](QWidget* w) {
             auto* dlg = dynamic_cast<CSetupLocationDlg*>(w);
             ASSERT_NE(dlg, nullptr);
             dlg->SendCommand(platform::ui::IDOK);
             m_steps.Arm(StepWatch::Hold::UntilAnswered);
         }},
        {"import", cmd::kImport,
         [&](QWidget* w) {
             auto* dlg = dynamic_cast<CImportDlg*>(w);
             ASSERT_NE(dlg, nullptr);
             dlg->CheckRadioButton(CImportDlg::IDC_FILES, CImportDlg::IDC_DIRECTORY, CImportDlg::IDC_FILES);
             dlg->SendCommand(CImportDlg::IDC_FILES);
             m_p.files().QueueAnswer(QString::fromStdString(file));
             dlg->SendCommand(CImportDlg::IDC_SELECT);
             dlg->SendCommand(platform::ui::IDOK);
             EXPECT_EQ(dlg->GetTotal(), 1);
             m_steps.Arm(StepWatch::Hold::UntilAnswered);
             dlg->SendCommand(platform::ui::IDCANCEL);
         }},
    };
    for (const Case& c : cases) {
        WhenModal(c.answer);
        EXPECT_TRUE(m_p.frame().ExecuteCommand(c.command)) << c.name;
        CDataDlg& pane = *m_p.doc().m_dataPane;
        EXPECT_TRUE(ProcessEventsUntil([&] { return !criteria.ReadingLists() && !pane.IsRunning(); }))
            << c.name;
        m_steps.Release();
        EXPECT_EQ(m_steps.GuiSteps(), 0) << c.name;
        EXPECT_GT(m_steps.WorkerSteps(), 0) << c.name;
        EXPECT_TRUE(m_steps.AnsweredWhileHeld()) << c.name;
        const auto machines =
            QueryRows(m_work.Database(), QStringLiteral("SELECT COUNT(DISTINCT \"Macchina\") FROM Audit"));
        const auto codes =
            QueryRows(m_work.Database(),
                      QStringLiteral("SELECT COUNT(DISTINCT \"Utente\") FROM Audit WHERE \"Utente\" <> 0"));
        EXPECT_EQ(criteria.Item<QComboBox>(CCriteriaDlg::IDC_MACHINE)->count(),
                  std::stoi(machines.at(0).at(0)))
            << c.name;
        EXPECT_EQ(criteria.Item<QComboBox>(CCriteriaDlg::IDC_FIRST_CODE)->count(),
                  std::stoi(codes.at(0).at(0)))
            << c.name;
        EXPECT_TRUE(criteria.isEnabled()) << c.name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name;
    }
    EXPECT_NE(criteria.Item<QComboBox>(CCriteriaDlg::IDC_FIRST_CODE)->findText("555"), -1);
}

TEST_F(LargeDatabase, LeavingAStoredResultFreesItsRowsOffTheWindowsThread) {
    ShowAdvancedSearch().SendCommand(CCriteriaDlg::IDC_RUN);
    RunUntilDone(*m_p.doc().m_dataPane);
    ASSERT_EQ(m_p.doc().m_dataPane->Rows().RowCount(), kLargeDatabaseRows);

    // The product rotation, whose pane shows nothing until it runs: leaving the million rows
    // gives none of their memory back on the window's thread, and another thread gives it back.
    LargeFrees frees;
    m_p.doc().m_buttonPane->Item<QPushButton>(kProductRotationButton)->click();
    ASSERT_EQ(m_p.doc().m_dataPane->Report(), 3);
    ASSERT_EQ(frees.OnGui(), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return frees.Elsewhere() > 0; }));
}
