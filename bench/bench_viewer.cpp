// Makes a database of a million operations, opens a report window on it offscreen and runs the
// advanced search over every operation RUNS times. While each run lists its rows on the worker, a
// 5 ms timer ticks on the window's thread: the longest gap between two ticks is how long the
// window stopped answering. Then, through the program's commands, buttons and dialogs as a user
// goes, the same for: a sort of the million rows listed by each column (up and down), a switch
// to another report and back, an import of 23 operations into the million, the archive of every
// operation replacing a history database, a window opened on that history database while another
// program holds it locked for a second, switches between the two windows (each listing a million
// rows) and a sort in the history window, a second import and its archive added to that history
// ("Aggiungi") while its window lists it, and a window opened on the main database held locked
// for a second. Each step prints its longest gap.
// Usage: bench_viewer [RUNS]
// The last line sums it up: bench_viewer ROWS rows longest stall MS ms, run SECONDS s; import,
// archive, sort, switch and window steps longest stall MS ms.
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench/PaneStall.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/dialogs/CFilingDlg.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/reports/panes/ReportPanes.h"
#include "morvello/viewer/CButtonDlg.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/CMorvelloApp.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "morvello/viewer/MorvelloCommands.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/TextFile.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tests/morvello/LargeDatabase.h"
#include "tools/CommandLine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAdvancedSearchButton = 1006;

bool MakeDatabase(const std::string& path) {
    {
        CAuditDatabase db(path);
        if (!db.CreateIfMissing())
            return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-viewer");
        db.setDatabaseName(QString::fromStdString(path));
        QSqlQuery query(db);
        ok = db.open() && query.exec(LargeDatabaseInsertSql());
        if (!ok)
            std::fprintf(stderr, "%s\n", query.lastError().text().toUtf8().constData());
    }
    QSqlDatabase::removeDatabase("bench-viewer");
    return ok;
}

struct Run {
    qint64 longestStallMs = 0;
    qint64 runMs = 0;
    int rows = 0;
};

// Runs the report and the event loop until the run has ended.
Run TimeRun(morvello::CCriteriaDlg& criteria, morvello::CDataDlg& pane) {
    Run run;
    QElapsedTimer clock;
    clock.start();
    criteria.SendCommand(morvello::CCriteriaDlg::IDC_RUN);
    run.longestStallMs = bench::LongestStall(pane);
    run.runMs = clock.elapsed();
    run.rows = pane.Rows().RowCount();
    return run;
}

// Answers the next modal dialog once it is shown.
void WhenModal(std::function<void(QWidget*)> answer) {
    QTimer::singleShot(0, [answer] {
        if (QWidget* modal = QApplication::activeModalWidget())
            answer(modal);
    });
}

// The window's panes have read what they read after a change of the database.
bool PanesIdle(morvello::CMorvelloDoc& doc) {
    return doc.m_criteriaPane && !doc.m_criteriaPane->ReadingLists() && doc.m_dataPane &&
           !doc.m_dataPane->IsRunning() && !doc.m_dataPane->IsSorting() &&
           !doc.m_dataPane->Rows().IsListing();
}

// Every window's panes are idle.
bool AllPanesIdle(morvello::CMorvelloApp& app) {
    for (morvello::CMorvelloDoc* doc : app.Documents()) {
        if (!PanesIdle(*doc))
            return false;
    }
    return true;
}

struct Step {
    const char* name;
    qint64 longestStallMs = 0;
    bool ok = false;
};

// The advanced search of the report window shown with the criteria of the runs.
void ShowAdvancedSearch(morvello::CChildFrame& frame, morvello::CMorvelloDoc& doc) {
    frame.ShowReport(kAdvancedSearchButton, false);
    bench::LongestStallOf({}, [&doc] { return PanesIdle(doc); });
    doc.m_criteriaPane->Item<QDateEdit>(morvello::CCriteriaDlg::IDC_FROM)->setDate(QDate(2026, 5, 31));
    doc.m_criteriaPane->Item<QDateEdit>(morvello::CCriteriaDlg::IDC_TO)->setDate(QDate(2026, 7, 1));
}

// The list of the million rows sorted by a click on a column's title, each column up and down.
Step TimeSorts(morvello::CMorvelloDoc& doc) {
    Step sort{"sort of the million rows by a column"};
    sort.ok = true;
    QHeaderView* header = doc.m_dataPane->List()->horizontalHeader();
    for (int column = 0; column < doc.m_dataPane->Rows().columnCount(); ++column) {
        for (int click = 0; click < 2; ++click) {
            sort.longestStallMs = std::max(sort.longestStallMs,
                                           bench::LongestStallOf([&] { emit header->sectionClicked(column); },
                                                                 [&] { return PanesIdle(doc); }));
            const auto& rows = doc.m_dataPane->Rows().Store();
            const bool up = doc.m_dataPane->State().orderMode == 0;
            for (int r = 1; r < rows.RowCount(); r += 997) {
                const auto a = rows.Value(r - 1, column);
                const auto b = rows.Value(r, column);
                if (up ? a > b : a < b)
                    sort.ok = false;
            }
            if (rows.RowCount() < kLargeDatabaseRows)
                sort.ok = false;
        }
    }
    return sort;
}

// A switch to another report of the window and back, through its buttons.
Step TimeReportSwitch(morvello::CMorvelloDoc& doc) {
    Step change{"switch to another report and back"};
    for (const int button : {morvello::kFirstReportButton + 3, kAdvancedSearchButton}) {
        change.longestStallMs = std::max(change.longestStallMs,
                                         bench::LongestStallOf([&] { doc.m_buttonPane->SendCommand(button); },
                                                               [&] { return PanesIdle(doc); }));
    }
    change.ok = doc.m_dataPane->Rows().RowCount() >= kLargeDatabaseRows;
    return change;
}

// The database's maintenance through the program's commands and dialogs, on the million rows.
std::vector<Step> TimeMaintenance(morvello::CMorvelloApp& app, platform::ui::ScriptedFileDialogs& files,
                                  const std::string& base) {
    using namespace morvello;
    std::vector<Step> steps;
    CMorvelloDoc& doc = *app.Documents().at(0);
    steps.push_back(TimeSorts(doc));
    steps.push_back(TimeReportSwitch(doc));
    const std::string mainPath = base + "/" + CAuditDatabase::kMainFileName;

    // An import of one read of 23 operations (the machine's audit read number first).
    auto importStep = [&](const char* name, int read) {
        const QString file = QString::fromStdString(base + "/new" + std::to_string(read) + ".txt");
        std::string audit =
            platform::FormatC("DXS*TVX0000009*VA*V0/6*1\r\nID1*101*TVX RV330S*0*7*V2.10**%d*0\r\n"
                              "EA3*40*080320*0900\r\nMR5*1\r\n",
                              read);
        for (int i = 0; i < 23; ++i)
            audit += platform::FormatC("0001000020001500120005550%05d\r\n", 1850 + 23 * read + i);
        audit += "DXE*1*1\r\n";
        platform::WriteFileAtomic(file.toStdString(), audit);
        int imported = 0;
        Step importing{name};
        importing.longestStallMs = bench::LongestStallOf(
            [&] {
                WhenModal([&](QWidget* w) {
                    auto* dlg = dynamic_cast<CImportDlg*>(w);
                    if (!dlg)
                        return;
                    dlg->CheckRadioButton(CImportDlg::IDC_FILES, CImportDlg::IDC_DIRECTORY,
                                          CImportDlg::IDC_FILES);
                    dlg->SendCommand(CImportDlg::IDC_FILES);
                    files.QueueAnswer(file);
                    dlg->SendCommand(CImportDlg::IDC_SELECT);
                    dlg->SendCommand(platform::ui::IDOK);
                    imported = dlg->GetTotal();
                    dlg->SendCommand(platform::ui::IDCANCEL);
                });
                app.MainFrame()->ExecuteCommand(cmd::kImport);
            },
            [&] { return AllPanesIdle(app); });
        importing.ok = imported == 23;
        return importing;
    };
    steps.push_back(importStep("import of 23 operations", 6));

    // The archive of every operation into a history database: a new one that replaces any, or
    // added to the one there ("Aggiungi").
    const std::string history = base + "/Storico.mdb";
    auto archiveStep = [&](const char* name, bool replace) {
        Step archive{name};
        const long before = CAuditDatabase(history).GetRowCount();
        const long moved = CAuditDatabase(mainPath).GetRowCount();
        archive.longestStallMs = bench::LongestStallOf(
            [&] {
                WhenModal([&](QWidget* w) {
                    auto* dlg = dynamic_cast<CFilingDlg*>(w);
                    if (!dlg)
                        return;
                    dlg->SetDlgItemText(CFilingDlg::IDC_DBNAME, QString::fromStdString(history));
                    dlg->CheckRadioButton(CFilingDlg::IDC_APPEND, CFilingDlg::IDC_OVERWRITE,
                                          replace ? CFilingDlg::IDC_OVERWRITE : CFilingDlg::IDC_APPEND);
                    dlg->CheckRadioButton(CFilingDlg::IDC_ALL, CFilingDlg::IDC_BEFORE, CFilingDlg::IDC_ALL);
                    dlg->SendCommand(platform::ui::IDOK);
                });
                app.MainFrame()->ExecuteCommand(cmd::kArchive);
            },
            [&] { return AllPanesIdle(app); });
        archive.ok = CAuditDatabase(mainPath).GetRowCount() == 0 &&
                     CAuditDatabase(history).GetRowCount() == (replace ? 0 : std::max(before, 0L)) + moved;
        return archive;
    };
    steps.push_back(archiveStep("archive of every operation (replacing)", true));

    // A window on the history database, which another program holds locked for a second.
    Step window{"history window on a locked database"};
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "bench-viewer-holder");
        holder.setDatabaseName(QString::fromStdString(history));
        QSqlQuery hold(holder);
        const bool held = holder.open() && hold.exec("BEGIN EXCLUSIVE");
        QTimer::singleShot(1000, [&] { hold.exec("ROLLBACK"); });
        CChildFrame* frame = nullptr;
        window.longestStallMs = bench::LongestStallOf(
            [&] { frame = app.OpenWindow("Storico", false, history); },
            [&] {
                return frame == nullptr || (app.Documents().size() > 1 && PanesIdle(*app.Documents().at(1)));
            });
        window.ok = held && frame != nullptr;
        hold = QSqlQuery();
        holder.close();
    }
    QSqlDatabase::removeDatabase("bench-viewer-holder");
    steps.push_back(window);

    // The history window lists its million rows; the user goes from one window to the other.
    if (window.ok) {
        CMorvelloDoc& historyDoc = *app.Documents().at(1);
        ShowAdvancedSearch(*historyDoc.m_frame, historyDoc);
        historyDoc.m_criteriaPane->SendCommand(CCriteriaDlg::IDC_RUN);
        bench::LongestStallOf({}, [&] { return PanesIdle(historyDoc); });
        Step windows{"switch between two report windows"};
        for (int n = 0; n < 2; ++n) {
            for (CMorvelloDoc* to : {&doc, &historyDoc}) {
                windows.longestStallMs =
                    std::max(windows.longestStallMs,
                             bench::LongestStallOf([&] { app.MainFrame()->ActivateChild(to->m_frame); },
                                                   [&] { return AllPanesIdle(app); }));
            }
        }
        windows.ok = historyDoc.m_dataPane->Rows().RowCount() >= kLargeDatabaseRows;
        steps.push_back(windows);
        steps.push_back(TimeSorts(historyDoc));
    }

    // More operations, added to that history while its window lists it.
    steps.push_back(importStep("second import of 23 operations", 7));
    steps.push_back(archiveStep("archive of every operation (Aggiungi)", false));

    // A report window on the main database, which another program holds locked for a second (in the
    // engine's exclusive mode, which keeps readers out of a database in WAL mode too): its criteria
    // pane reads its lists meanwhile.
    Step mainWindow{"report window on the locked main database"};
    {
        // The other program, on a thread of its own as it would be in a process of its own.
        std::atomic<int> holding{0}; // 1 while it holds the lock, 2 once it has let it go, -1 failed
        std::thread other([&] {
            {
                QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "bench-viewer-main-holder");
                holder.setDatabaseName(QString::fromStdString(mainPath));
                QSqlQuery hold(holder);
                const bool held = holder.open() && hold.exec("PRAGMA locking_mode=EXCLUSIVE") &&
                                  hold.exec("BEGIN EXCLUSIVE");
                holding = held ? 1 : -1;
                if (held)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                hold.finish();
                holder.close(); // the lock goes with the connection
            }
            QSqlDatabase::removeDatabase("bench-viewer-main-holder");
            if (holding == 1)
                holding = 2;
        });
        while (holding == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CChildFrame* frame = nullptr;
        const size_t windows = app.Documents().size();
        mainWindow.longestStallMs =
            bench::LongestStallOf([&] { frame = app.OpenWindow("W2", true, {}); },
                                  [&] {
                                      return frame == nullptr || holding < 0 ||
                                             (holding == 2 && app.Documents().size() > windows &&
                                              PanesIdle(*app.Documents().back()));
                                  });
        other.join();
        mainWindow.ok = holding == 2 && frame != nullptr;
    }
    steps.push_back(mainWindow);
    return steps;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App commandLine{
        "Makes a database of a million operations in a temporary folder (removed at the end), opens "
        "a report window on it offscreen and runs the advanced search over every operation RUNS "
        "times, ticking a 5 ms timer on the window's thread meanwhile. Prints each run's longest "
        "gap between two ticks (how long the window stopped answering) and its time; the last line "
        "sums it up: bench_viewer ROWS rows longest stall MS ms, run SECONDS s (the worst stall and "
        "the best time), then the longest gap of each step the user takes through the program's "
        "commands, buttons and dialogs: sorts of the million rows by each column, a switch to "
        "another report and back, an import of 23 operations, the archive of every operation "
        "replacing a history database, a window opened on it while another program holds it locked "
        "for a second, switches between the two windows, a second import and its archive added to "
        "that history, and a window opened on the main database held locked.\n"
        "Exit status: 0 when every run listed every row, 1 otherwise, 2 for a wrong command line.",
        "bench_viewer"};
    int runs = 3;
    commandLine.add_option("RUNS", runs, "runs of the report")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    if (const int status = tools::ParseCommandLine(commandLine, argc, argv); status >= 0)
        return status;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    platform::UseCNumericLocale();

    std::string templ = (fs::temp_directory_path() / "bench-viewer-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string base = templ;
    fs::create_directories(base + "/data");
    fs::create_directories(base + "/Init");
    for (const char* name : {"Morvello.lng", "morvello_en.msg", "morvello_it.msg"})
        fs::copy_file(std::string(SUITE_DATA_DIR) + "/morvello/" + name, base + "/data/" + name);
    platform::WriteFileAtomic(base + "/Morvelo.ini", "[Config]\r\nLanguage=1\r\n");
    int status = 1;
    if (!MakeDatabase(base + "/AuditEstesa.mdb")) {
        std::fprintf(stderr, "making the database failed\n");
    } else {
        platform::ui::ScriptedMessageBoxes boxes;
        platform::ui::ScriptedFileDialogs files;
        platform::ui::PdfPrintService pdf(QString::fromStdString(base + "/pdf"));
        morvello::CMorvelloApp app(base, morvello::CMorvelloApp::Services{&boxes, &files, &pdf});
        morvello::CChildFrame* frame = app.InitInstance() ? app.OpenWindow("W", true, {}) : nullptr;
        if (frame) {
            frame->ShowReport(kAdvancedSearchButton, false);
            morvello::CMorvelloDoc& doc = *app.Documents().at(0);
            morvello::CCriteriaDlg& criteria = *doc.m_criteriaPane;
            // The panes read their lists as the window opens, and set what was stored once they are
            // in; Run takes no command meanwhile.
            bench::LongestStallOf({}, [&doc] { return PanesIdle(doc); });
            criteria.Item<QDateEdit>(morvello::CCriteriaDlg::IDC_FROM)->setDate(QDate(2026, 5, 31));
            criteria.Item<QDateEdit>(morvello::CCriteriaDlg::IDC_TO)->setDate(QDate(2026, 7, 1));
            qint64 worstStall = 0;
            qint64 bestRun = -1;
            status = 0;
            for (int n = 0; n < runs; ++n) {
                const Run run = TimeRun(criteria, *doc.m_dataPane);
                std::printf("run %d: %d rows, longest stall %lld ms, run %.2f s\n", n + 1, run.rows,
                            static_cast<long long>(run.longestStallMs), run.runMs / 1000.0);
                worstStall = std::max(worstStall, run.longestStallMs);
                bestRun = bestRun < 0 ? run.runMs : std::min(bestRun, run.runMs);
                if (run.rows != kLargeDatabaseRows)
                    status = 1;
            }
            qint64 worstMaintenance = 0;
            for (const Step& step : TimeMaintenance(app, files, base)) {
                std::printf("%s: longest stall %lld ms%s\n", step.name,
                            static_cast<long long>(step.longestStallMs), step.ok ? "" : " (FAILED)");
                worstMaintenance = std::max(worstMaintenance, step.longestStallMs);
                if (!step.ok)
                    status = 1;
            }
            std::printf("bench_viewer %d rows longest stall %lld ms, run %.2f s; import, archive, sort, "
                        "switch and window steps longest stall %lld ms\n",
                        kLargeDatabaseRows, static_cast<long long>(worstStall), bestRun / 1000.0,
                        static_cast<long long>(worstMaintenance));
            app.ExitInstance();
        } else {
            std::fprintf(stderr, "the report window did not open\n");
        }
    }
    fs::remove_all(base);
    return status;
}
