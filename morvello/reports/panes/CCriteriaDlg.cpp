/*
 * Reads the lists a criteria pane offers on a worker and moves the user's choices between the
 * controls and the criteria block. OnInitialUpdate sets a start state and begins the read;
 * ReadLists fills a ListsRead that the worker and the GUI callback share. That callback stores the
 * lists in the members, gives the controls back their states and runs the functions queued in
 * m_whenRead, among them a run pressed too early. The Fill methods take their entries from those
 * members, and OnRun checks, resets and copies the criteria before it starts the data pane.
 */
#include "morvello/reports/panes/CCriteriaDlg.h"

#include <QComboBox>
#include <QDateEdit>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/RecordValue.h"
#include "morvello/database/SqlDialect.h"
#include "morvello/reports/ReportPeriod.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/reports/panes/ReportWindow.h"
#include "platform/ui/MessageBoxes.h"

namespace morvello {

using namespace platform::ui;

namespace {

QString LocationsSql(const CAuditDatabase& db) {
    return QStringLiteral("SELECT \"Locazione\" FROM Locazioni GROUP BY \"Locazione\" ORDER BY %1")
        .arg(SortedText(db, QStringLiteral("\"Locazione\"")));
}
// The machines of every location, each location's in the order of their codes.
QString LocationMachinesSql(const CAuditDatabase& db) {
    // Grouping by both columns gives each pair once. Rows are sorted by machine alone, so
    // locations are mixed; ReadLists separates them afterwards.
    return QStringLiteral("SELECT \"Locazione\", \"Macchina\" FROM Locazioni GROUP BY \"Locazione\", "
                          "\"Macchina\" ORDER BY %1")
        .arg(SortedText(db, QStringLiteral("\"Macchina\"")));
}
QString MachinesSql(const CAuditDatabase& db) {
    return QStringLiteral("SELECT \"Macchina\" FROM Audit GROUP BY \"Macchina\" ORDER BY %1")
        .arg(SortedText(db, QStringLiteral("\"Macchina\"")));
}
const QString kUserCodesSql = QStringLiteral(
    "SELECT \"Utente\" FROM Audit WHERE \"Utente\" <> 0 GROUP BY \"Utente\" ORDER BY \"Utente\"");

// The texts of the columns of every row of the query, a list per column; false with the reason
// when the database failed.
bool ReadTexts(CAuditDatabase& db, const QString& sql, std::vector<QStringList>& columns,
               DatabaseError& error) {
    // Emptied before the open, so a database that cannot be opened leaves empty lists and no texts
    // of an earlier query.
    for (QStringList& texts : columns) {
        texts.clear();
    }
    bool ok = db.Open();
    error = ok ? DatabaseError{} : db.GetLastError();
    if (ok) {
        auto rs = db.OpenQuery(sql, {});
        if (rs) {
            for (; !rs->IsEOF(); rs->MoveNext()) {
                for (size_t c = 0; c < columns.size(); ++c) {
                    columns[c] << FromCp1252(VariantToText(rs->GetFieldValue(static_cast<int>(c))));
                }
            }
            // The loop also ends when reading a row fails, so only this check tells a broken read
            // from a complete one. Rows read until then stay in the columns.
            if (rs->HasFailed()) {
                ok = false;
                const std::string words = rs->GetError().databaseText().toStdString();
                error = {DatabaseErrorKind::Engine, words + " (database " + db.GetPath() + ")", db.GetPath(),
                         words};
            }
            db.CloseQuery(rs);
        } else {
            ok = false;
            error = db.GetLastError();
        }
        db.Close();
    }
    return ok;
}

} // namespace

// What one read asks for and brings back. StartReadingLists sets lists before the worker starts;
// the worker fills the rest, and the GUI thread takes it when the work is done.
struct CCriteriaDlg::ListsRead {
    int lists = kNoAuditList;
    QStringList locations;
    QHash<QString, QStringList> locationMachines;
    QStringList machines;
    QStringList userCodes;
    bool ok = true;
    DatabaseError error;
};

// Runs on the worker and touches no control. The steps go on only while read.ok holds, so the
// first failure is the one reported.
void CCriteriaDlg::ReadLists(CAuditDatabase& db, ListsRead& read) {
    std::vector<QStringList> columns(1);
    read.ok = ReadTexts(db, LocationsSql(db), columns, read.error);
    read.locations = columns[0];
    // Both lists of the operations read the whole table: the user codes are read on a connection
    // of their own beside the machines when it can be had, else after them.
    std::vector<sqlite3*> readers;
    std::thread users;
    std::optional<ListsRead> usersRead;
    // The tests run from left to right, so the extra connection is opened only when both lists are
    // wanted and the database is no server. If a test or the Prepare below fails, usersRead stays
    // empty and the codes are read later by ReadTexts.
    if (read.ok && (read.lists & kMachineList) != 0 && (read.lists & kUserCodeList) != 0 && !db.IsServer() &&
        db.Open() && db.OpenReaders(1, readers)) {
        if (sqlite3_stmt* statement = db.Prepare(readers[0], kUserCodesSql, {})) {
            // Must be filled before the thread starts, since the thread writes through a reference
            // to it. Having a value also tells the end of the method that the thread read the
            // codes.
            usersRead.emplace();
            // The path is copied into the thread, so its error text needs no access to db while
            // this thread is using it.
            users = std::thread([statement, &usersRead, path = db.GetPath()] {
                AuditRecordset rs(statement);
                for (; !rs.IsEOF(); rs.MoveNext()) {
                    usersRead->userCodes << FromCp1252(VariantToText(rs.GetFieldValue(0)));
                }
                if (rs.HasFailed()) {
                    usersRead->ok = false;
                    const std::string words = rs.GetError().databaseText().toStdString();
                    usersRead->error = {DatabaseErrorKind::Engine, words + " (database " + path + ")", path,
                                        words};
                }
            });
        }
    }
    if (read.ok && (read.lists & kMachineList) != 0) {
        columns.assign(2, {});
        read.ok = ReadTexts(db, LocationMachinesSql(db), columns, read.error);
        for (qsizetype row = 0; row < columns[0].size(); ++row) {
            // Appending keeps the machine order within each location: the rows (A, 1), (B, 2), (A,
            // 3) give A the list 1, 3 and B the list 2.
            read.locationMachines[columns[0][row]] << columns[1][row];
        }
        if (read.ok) {
            columns.assign(1, {});
            read.ok = ReadTexts(db, MachinesSql(db), columns, read.error);
            read.machines = columns[0];
        }
    }
    // The join comes before CloseReaders, because the thread's statement belongs to that
    // connection, and before usersRead is looked at, because the thread writes to it.
    if (users.joinable()) {
        users.join();
    }
    db.CloseReaders(readers);
    if (usersRead) {
        // A failure of the machine lists takes precedence: the thread's result is then dropped and
        // the earlier error kept.
        if (read.ok) {
            read.ok = usersRead->ok;
            read.error = usersRead->error;
            read.userCodes = std::move(usersRead->userCodes);
        }
    } else if (read.ok && (read.lists & kUserCodeList) != 0) {
        columns.assign(1, {});
        read.ok = ReadTexts(db, kUserCodesSql, columns, read.error);
        read.userCodes = columns[0];
    }
    db.Close();
}

CCriteriaDlg::CCriteriaDlg(const DialogTemplate& tpl, ReportWindow& window, QWidget* parent)
    : FormView(tpl, window.Texts(), parent), m_window(window) {
    OnCommand(IDC_RUN, [this] { OnRun(); });
}

void CCriteriaDlg::OnInitialUpdate() {
    EnableToolTips(m_window.ToolTips());
    if (QWidget* title = GetDlgItem(IDC_TITLE)) {
        title->setFont(m_window.TitleFont());
    }
    for (int id : {IDC_FROM, IDC_TO}) {
        if (auto* picker = Item<QDateEdit>(id)) {
            picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            picker->setCalendarPopup(true);
        }
    }
    SetTexts();
    // The start state (its enabling rules included) before the controls are held for the read.
    OnStart();
    StartReadingLists();
}

// A second hold while states are already stored records nothing. Otherwise a read started over
// would store the held controls as disabled by their own state, and they would stay disabled after
// the release.
void CCriteriaDlg::HoldControls(bool hold) {
    // The pane takes no choice until it offers its lists; its run button stays, a run pressed
    // meanwhile waits for them. Each control gets back the state it had.
    if (hold && m_heldControls.empty()) {
        for (const int id : ControlIds()) {
            if (id != IDC_RUN) {
                m_heldControls.emplace_back(id, IsItemEnabled(id));
                EnableItem(id, false);
            }
        }
    } else if (!hold) {
        for (const auto& [id, enabled] : m_heldControls) {
            EnableItem(id, enabled);
        }
        m_heldControls.clear();
    }
}

void CCriteriaDlg::StartReadingLists() {
    HoldControls(true);
    // A read that starts over keeps the wait cursor already shown; the callback of the finished
    // read removes it.
    if (!m_waitCursor) {
        m_waitCursor.emplace();
    }
    // Both functions below hold this pointer, so the result lives until the worker and the
    // callback are done with it.
    auto read = std::make_shared<ListsRead>();
    read->lists = AuditLists();
    m_lists.Start(
        m_window.Database().GetPath(),
        [read](CAuditDatabase& db, const std::atomic<bool>& /*stop*/) {
            ReadLists(db, *read);
            // True even when the lists could not be read: the failure travels in read->ok and
            // read->error, which is why the callback ignores its own error argument.
            return true;
        },
        [this, read](const DatabaseError& /*error*/) {
            // The order matters. The members are filled before OnStart fills the boxes from them,
            // and the held states are restored before OnStart sets its own enabling, which the
            // restore would otherwise overwrite. The waiting functions come last and find the
            // boxes filled.
            ListsIn(*read);
            HoldControls(false);
            m_waitCursor.reset();
            // A read again keeps what the user set; the first one sets the start state.
            if (!m_started) {
                m_started = true;
                OnStart();
            }
            RunWhenRead();
        });
}

// Replaces all four lists even after a failure, so the boxes may then offer fewer entries or none.
void CCriteriaDlg::ListsIn(const ListsRead& read) {
    m_locations = read.locations;
    m_locationMachines = read.locationMachines;
    m_machines = read.machines;
    m_userCodes = read.userCodes;
    ShowFillFailure(read.ok, read.ok ? QString() : DatabaseErrorText(read.error, m_window.Texts()));
}

void CCriteriaDlg::RunWhenRead() {
    std::vector<std::function<void()>> then;
    // The queue is emptied before the calls, so a function that asks for another read adds to a
    // fresh queue and does not disturb this loop.
    then.swap(m_whenRead);
    for (const auto& f : then) {
        f();
    }
}

void CCriteriaDlg::WhenListsRead(std::function<void()> then) {
    if (m_lists.IsRunning()) {
        m_whenRead.push_back(std::move(then));
    } else {
        then();
    }
}

void CCriteriaDlg::ReadListsAgain(std::function<void()> then) {
    // Queued before the read starts. Functions already waiting stay in front of it and run in the
    // order they came.
    m_whenRead.push_back(std::move(then));
    StartReadingLists();
}

void CCriteriaDlg::RefreshLists() {
    // Once m_started is set, a finished read no longer calls OnStart, so RefillLists is what
    // brings the new lists into the boxes.
    ReadListsAgain([this] { RefillLists(); });
}

void CCriteriaDlg::SetTexts() {
    SetTextLookup(m_window.Texts());
    ApplyTexts();
}

void CCriteriaDlg::ResetCriteria(CriteriaBlock& block) const {
    const int now = static_cast<int>(std::time(nullptr));
    block.useUserCode = 0;
    block.userCode.clear();
    block.useLocation = 0;
    block.location.clear();
    block.useMachine = 0;
    block.machine.clear();
    block.useProduct = 0;
    block.product.clear();
    block.time1 = now;
    block.time2 = now;
    block.period = 0;
}

QComboBox* CCriteriaDlg::Combo(int id) const {
    return Item<QComboBox>(id);
}

std::string CCriteriaDlg::ComboText(int id) const {
    const QComboBox* combo = Combo(id);
    return combo ? ToCp1252(combo->currentText()) : std::string();
}

// The whole text must match. When it is not offered, the current selection stays as it was.
bool CCriteriaDlg::SelectText(int id, const std::string& text) {
    QComboBox* combo = Combo(id);
    if (!combo) {
        return false;
    }
    const int index = combo->findText(FromCp1252(text), Qt::MatchExactly);
    if (index < 0) {
        return false;
    }
    combo->setCurrentIndex(index);
    return true;
}

void CCriteriaDlg::ShowMessage(int message) {
    m_window.Boxes().MessageBox(this, Msg(message), MB_ICONEXCLAMATION);
}

void CCriteriaDlg::FillFromList(QComboBox* combo, const QStringList& texts) {
    if (!combo) {
        return;
    }
    combo->clear();
    combo->addItems(texts);
    // An empty list leaves no selection, so ComboText gives an empty text and CheckChosen refuses
    // it.
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void CCriteriaDlg::ShowFillFailure(bool ok, const QString& reason) {
    // A list that cannot be filled says why, once until a fill works again (a pane fills
    // several lists from the same database).
    if (ok) {
        m_fillFailure.clear();
    } else if (reason.toStdString() != m_fillFailure) {
        // Stored before the heading and the box are shown, so ListsFailed already answers true
        // while they are.
        m_fillFailure = reason.toStdString();
        // The data pane's heading says that nothing could be computed, as the box tells why.
        if (m_data) {
            m_data->ShowSummaryAgain();
        }
        m_window.Boxes().MessageBox(this, reason, MB_ICONEXCLAMATION);
    }
}

void CCriteriaDlg::FillLocations(QComboBox* combo) {
    FillFromList(combo ? combo : Combo(IDC_LOCATION), m_locations);
}

void CCriteriaDlg::FillUserCodes(QComboBox* combo) {
    FillFromList(combo, m_userCodes);
}

void CCriteriaDlg::FillMachines(QComboBox* combo, const std::string& location) {
    combo = combo ? combo : Combo(IDC_MACHINE);
    // A location without machines in the map gives an empty list, not the list of all machines.
    FillFromList(combo, location.empty() ? m_machines : m_locationMachines.value(FromCp1252(location)));
}

bool CCriteriaDlg::OnRun() {
    if (!m_data) {
        return false;
    }
    if (ReadingLists()) {
        // Pressed before the lists are in: the run waits for them (the button taken, the window
        // saying the report is being worked on), then runs as if pressed then. Lists the database
        // would not give have told why, once: the run would meet the same failure.
        if (!m_runWaiting) {
            // A second press during the same read finds the flag set and queues nothing, so the
            // report runs once.
            m_runWaiting = true;
            EnableItem(IDC_RUN, false);
            m_window.SetStatusText(m_data->RunStatusText());
            m_whenRead.push_back([this] {
                m_runWaiting = false;
                EnableItem(IDC_RUN, true);
                // After a failed read OnRun is not called at all. The status text is cleared only
                // if no run was started and the data pane is not still busy with an earlier one.
                if ((!m_fillFailure.empty() || !OnRun()) && !m_data->IsRunning()) {
                    m_window.SetStatusText({});
                }
            });
        }
        return true;
    }
    if (!CheckCriteria()) {
        return false;
    }
    m_data->SetLoad(1);
    CriteriaBlock& block = m_data->Criteria();
    // Clears what the pane does not set itself: a pane that leaves the machine fields alone gets
    // useMachine 0, whatever the block held before.
    ResetCriteria(block);
    CopyCriteria(block);
    m_data->Run();
    return true;
}

// The pane must have both date pickers, as they are used without a test for null. The same day in
// both covers that whole day.
void CCriteriaDlg::CopyPeriod(CriteriaBlock& block) const {
    const QDate from = Item<QDateEdit>(IDC_FROM)->date();
    const QDate to = Item<QDateEdit>(IDC_TO)->date();
    block.time1 = static_cast<int>(LocalDayStartTime(from.year(), from.month(), from.day()));
    block.time2 = static_cast<int>(LocalDayEndTime(to.year(), to.month(), to.day()));
}

void CCriteriaDlg::ShowPeriod(const CriteriaBlock& block) {
    int y = 0;
    int m = 0;
    int d = 0;
    LocalDate(block.time1, y, m, d);
    Item<QDateEdit>(IDC_FROM)->setDate(QDate(y, m, d));
    // time2 is the last second of its day, so it converts back to the day that was chosen.
    LocalDate(block.time2, y, m, d);
    Item<QDateEdit>(IDC_TO)->setDate(QDate(y, m, d));
}

bool CCriteriaDlg::CheckPeriod() {
    // Equal dates pass, which allows a period of one day.
    if (Item<QDateEdit>(IDC_TO)->date() < Item<QDateEdit>(IDC_FROM)->date()) {
        ShowMessage(kPeriodReversed);
        return false;
    }
    return true;
}

// Applies the state of the check box once, now. Needed after the box is set by code, while
// BindCheck handles the clicks.
void CCriteriaDlg::EnableWith(int checkId, std::initializer_list<int> ids) {
    const bool on = IsDlgButtonChecked(checkId) == 1;
    for (int id : ids) {
        EnableItem(id, on);
    }
}

void CCriteriaDlg::BindCheck(int checkId, std::initializer_list<int> ids) {
    // Copied into a vector because the handler runs long after this call, when the array behind
    // the initializer list is gone.
    std::vector<int> list(ids);
    OnCommand(checkId, [this, checkId, list] {
        const bool on = IsDlgButtonChecked(checkId) == 1;
        for (int id : list) {
            EnableItem(id, on);
        }
    });
}

bool CCriteriaDlg::CheckCodeRange() {
    const std::string first = ComboText(IDC_FIRST_CODE);
    const std::string last = ComboText(IDC_LAST_CODE);
    if (first.empty() || last.empty()) {
        ShowMessage(kNoUserCode);
        return false;
    }
    // Compared as numbers: 9 to 10 is accepted, though as texts "9" sorts after "10". Equal codes
    // are accepted too.
    if (std::atol(last.c_str()) < std::atol(first.c_str())) {
        ShowMessage(kCodesReversed);
        return false;
    }
    return true;
}

bool CCriteriaDlg::CheckChosen(int comboId, int message) {
    if (ComboText(comboId).empty()) {
        ShowMessage(message);
        return false;
    }
    return true;
}

bool CCriteriaDlg::CheckChosen(int checkId, int comboId, int message) {
    // An unchecked box passes without a look at the combo box, so an empty list does not block the
    // run.
    return IsDlgButtonChecked(checkId) != 1 || CheckChosen(comboId, message);
}

} // namespace morvello
