/*
 * Edits which machines stand at which location, and from when to when. OnInitDialog loads m_list
 * from the database, and the edits stay in memory until OnOK saves the list. The grid shows one
 * location at a time, the one named by m_current; its rows are a working copy that reaches m_list
 * only through StoreGrid. A change of location therefore stores the grid first, then shows the new
 * rows and sets m_current. The combo box can hold names that m_list does not know yet, since a new
 * location is passed to the list only with its first machine.
 */
#include "morvello/viewer/dialogs/CSetupLocationDlg.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/LocationDates.h"
#include "morvello/viewer/dialogs/CInputStringDlg.h"
#include "morvello/viewer/dialogs/CMachineSelectDlg.h"
#include "platform/ui/GridCtrl.h"

namespace morvello {

using namespace platform::ui;

namespace {
// The end time of a row without an end date, the largest signed 32-bit value. ShowLocation leaves
// the cell empty for it and StoreGrid puts it back.
constexpr std::uint32_t kNoEnd = 2147483647u;

// Location names are written into TAB-separated exports and result files, one line each: a
// control character (TAB, CR, LF, ESC, NUL, ...) would break their lines and fields.
bool HasControlCharacter(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        // Without the cast, accented Cp1252 letters would be negative where char is signed and
        // count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}
} // namespace

DialogTemplate CSetupLocationDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(340, 214);
    t.caption = "Location codes";
    t.captionMsg = 74;
    t.controls = {
        {IDC_LOCATIONS, K::Combo, QRect(7, 8, 130, 120), "", -1, S::None, 259},
        {IDC_NEW_LOCATION, K::Button, QRect(143, 7, 90, 15), "", 75, S::None, 257},
        {IDC_REMOVE_LOCATION, K::Button, QRect(239, 7, 94, 15), "", 76, S::None, 258},
        {IDC_GRID, K::Grid, QRect(7, 28, 326, 150), "", -1, S::None, 262},
        {IDC_ADD_MACHINE, K::Button, QRect(7, 185, 90, 15), "", 77, S::None, 260},
        {IDC_REMOVE_MACHINE, K::Button, QRect(103, 185, 90, 15), "", 78, S::None, 261},
        {IDOK, K::Button, QRect(215, 185, 56, 15), "", 60, S::Default},
        {IDCANCEL, K::Button, QRect(277, 185, 56, 15), "", 61},
    };
    return t;
}

CSetupLocationDlg::CSetupLocationDlg(CAuditDatabase& db, bool toolTips, TextLookup texts, MessageBoxes& boxes,
                                     QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_db(db), m_toolTips(toolTips), m_boxes(boxes) {
    OnCommand(IDC_NEW_LOCATION, [this] { OnNewLocation(); });
    OnCommand(IDC_REMOVE_LOCATION, [this] { OnRemoveLocation(); });
    OnCommand(IDC_ADD_MACHINE, [this] { OnAddMachine(); });
    OnCommand(IDC_REMOVE_MACHINE, [this] { OnRemoveMachine(); });
    OnNotify(IDC_LOCATIONS, Notify::SelChange, [this] { OnLocationChange(); });
}

GridCtrl* CSetupLocationDlg::Grid() const {
    return Item<GridCtrl>(IDC_GRID);
}

QComboBox* CSetupLocationDlg::Locations() const {
    return Item<QComboBox>(IDC_LOCATIONS);
}

bool CSetupLocationDlg::OnInitDialog() {
    EnableToolTips(m_toolTips);
    GridCtrl* grid = Grid();
    grid->SetColumnCount(4);
    grid->SetRowCount(1);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    grid->SetListMode(true);
    grid->SetEditable(true);
    const int widths[] = {100, 240, 70, 70};
    const int titles[] = {65, 66, 302, 303};
    for (int c = 0; c < 4; ++c) {
        grid->SetColumnWidth(c, widths[c]);
        grid->SetItemText(0, c, Msg(titles[c]));
    }
    if (!m_list.Load(m_db)) {
        // A list that cannot be read is not shown empty, nor saved over the table: the dialog says
        // why and closes.
        const QString reason = DatabaseErrorText(m_db.GetLastError(), Texts());
        // A zero timer fires from the event loop, when this function has returned and the dialog
        // can be ended. The reason is read before, while it is still the database's last error.
        QTimer::singleShot(0, this, [this, reason] {
            m_boxes.MessageBox(this, reason, MB_ICONERROR);
            EndDialog(IDCANCEL);
        });
        return true;
    }
    QComboBox* combo = Locations();
    {
        // Qt selects the first item added to an empty combo box; the blocker keeps that from
        // running OnLocationChange on a half-filled list.
        const QSignalBlocker block(combo);
        for (int i = 0; i < m_list.GetSize(); ++i) {
            combo->addItem(FromCp1252(m_list.GetAt(i)->GetName()));
        }
    }
    if (combo->count() > 0) {
        SelectLocation(0);
        m_current = ToCp1252(combo->currentText());
        ShowLocation();
    }
    UpdateButtons();
    return true;
}

void CSetupLocationDlg::SelectLocation(int index) {
    const QSignalBlocker block(Locations());
    Locations()->setCurrentIndex(index);
}

void CSetupLocationDlg::ShowLocation() {
    GridCtrl* grid = Grid();
    grid->DeleteNonFixedRows();
    const CLocation* location = m_list.FindLocation(ToCp1252(Locations()->currentText()));
    if (location) {
        for (int i = 0; i < location->GetCount(); ++i) {
            // The row count before the insert is the index of the appended row: with only the
            // title row it is 1.
            const int row = grid->GetRowCount();
            grid->InsertRow(-1);
            grid->SetItemText(row, kMachine, FromCp1252(location->GetMachine(i)));
            grid->SetItemText(row, kDescription, FromCp1252(location->GetDescription(i)));
            if (location->GetStart(i) != 0) {
                grid->SetItemText(row, kStart,
                                  QString::fromStdString(FormatLocalDate(location->GetStart(i))));
            }
            if (location->GetEnd(i) != kNoEnd) {
                grid->SetItemText(row, kEnd, QString::fromStdString(FormatLocalDate(location->GetEnd(i))));
            }
        }
    }
    grid->Refresh();
}

// Runs over the shown rows and stops at the first date that cannot be read; an empty cell is
// allowed and means no limit. It changes nothing, so StoreGrid can call it before it clears the
// location.
bool CSetupLocationDlg::CheckDates() {
    GridCtrl* grid = Grid();
    for (int row = 1; row < grid->GetRowCount(); ++row) {
        for (int column : {kStart, kEnd}) {
            const std::string text = grid->GetItemText(row, column).toStdString();
            int d = 0;
            int m = 0;
            int y = 0;
            if (!text.empty() && !ParseLocationDate(text, d, m, y)) {
                const QString machine = grid->GetItemText(row, kMachine);
                m_boxes.MessageBox(this, FormatMsg(304, ToCp1252(machine)) + "\n" + Msg(305),
                                   MB_ICONEXCLAMATION);
                return false;
            }
        }
    }
    return true;
}

bool CSetupLocationDlg::StoreGrid() {
    if (!CheckDates()) {
        return false;
    }
    // Without a current location, as after the last one was removed, there is nothing to store.
    if (m_current.empty()) {
        return true;
    }
    if (CLocation* location = m_list.FindLocation(m_current)) {
        // The location is emptied and built anew from the grid, which is how rows deleted in the
        // grid leave the list.
        location->RemoveAll();
    }
    GridCtrl* grid = Grid();
    for (int row = 1; row < grid->GetRowCount(); ++row) {
        int d = 0;
        int m = 0;
        int y = 0;
        const std::string start = grid->GetItemText(row, kStart).toStdString();
        const std::string end = grid->GetItemText(row, kEnd).toStdString();
        // CheckDates has passed, so a text that does not parse here is an empty one: no start
        // becomes 0, no end becomes kNoEnd.
        const std::uint32_t startTime = ParseLocationDate(start, d, m, y) ? LocalDayStart(d, m, y) : 0;
        const std::uint32_t endTime = ParseLocationDate(end, d, m, y) ? LocalDayEnd(d, m, y) : kNoEnd;
        m_list.AddMachine(m_current, ToCp1252(grid->GetItemText(row, kMachine)),
                          ToCp1252(grid->GetItemText(row, kDescription)), startTime, endTime);
    }
    return true;
}

// On entry the combo box already shows the new name, while m_current and the grid still belong to
// the old one. If a date is refused, the selection goes back to m_current and the rows stay for
// correction.
void CSetupLocationDlg::OnLocationChange() {
    QComboBox* combo = Locations();
    if (StoreGrid()) {
        ShowLocation();
        m_current = ToCp1252(combo->currentText());
    } else {
        SelectLocation(combo->findText(FromCp1252(m_current), Qt::MatchExactly));
    }
    UpdateButtons();
}

void CSetupLocationDlg::OnNewLocation() {
    CInputStringDlg input(Msg(62), Msg(63), Texts(), this);
    if (input.DoModal() != IDOK) {
        UpdateButtons();
        return;
    }
    if (HasControlCharacter(ToCp1252(input.Text()))) {
        m_boxes.MessageBox(this, Msg(kBadName), MB_ICONEXCLAMATION);
        UpdateButtons();
        return;
    }
    QComboBox* combo = Locations();
    // A name the database takes for one already listed is that location.
    const std::string name = ToCp1252(input.Text());
    int index = -1;
    for (int i = 0; i < combo->count() && index < 0; ++i) {
        if (CLocationList::SameLocationName(ToCp1252(combo->itemText(i)), name)) {
            index = i;
        }
    }
    if (index < 0) {
        const QSignalBlocker block(combo);
        combo->addItem(input.Text());
        // The combo box is not sorted, so the added name is the last one.
        index = combo->count() - 1;
    } else {
        m_boxes.MessageBox(this, Msg(64), MB_ICONINFORMATION);
    }
    SelectLocation(index);
    // SelectLocation sends no signal, so the change is run by hand. A bad date in the old rows
    // still takes the selection back, and the new name then stays in the combo box.
    OnLocationChange();
}

void CSetupLocationDlg::OnAddMachine() {
    const std::string location = ToCp1252(Locations()->currentText());
    CMachineSelectDlg select(m_db, location, m_toolTips, Texts(), m_boxes, this);
    if (select.DoModal() != IDOK) {
        return;
    }
    GridCtrl* grid = Grid();
    const QString machine = FromCp1252(select.Machine());
    std::string holder;
    // The grid is searched first, because its rows may not be in m_list yet.
    for (int row = 1; row < grid->GetRowCount() && holder.empty(); ++row) {
        if (grid->GetItemText(row, kMachine) == machine) {
            holder = m_current;
        }
    }
    if (holder.empty()) {
        const int found = m_list.FindMachine(select.Machine());
        // A hit in m_current itself is passed over, as its stored rows may include one already
        // removed from the grid.
        if (found >= 0 && m_list.GetAt(found)->GetName() != m_current) {
            holder = m_list.GetAt(found)->GetName();
        }
    }
    // A machine may be entered again after a confirmation, for instance with a later period at
    // another location; OnOK refuses periods that overlap.
    if (!holder.empty()) {
        const QString question = FormatMsg(70, select.Machine(), holder) + "\n" + Msg(306);
        if (m_boxes.MessageBox(this, question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
    }
    const int row = grid->GetRowCount();
    grid->InsertRow(-1);
    grid->SetItemText(row, kMachine, machine);
    grid->SetItemText(row, kDescription, FromCp1252(select.Description()));
    grid->Refresh();
    UpdateButtons();
}

void CSetupLocationDlg::OnRemoveLocation() {
    QComboBox* combo = Locations();
    const QString name = combo->currentText();
    if (combo->currentIndex() < 0) {
        return;
    }
    if (m_boxes.MessageBox(this, FormatMsg(71, ToCp1252(name)), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    m_list.RemoveLocation(ToCp1252(name));
    Grid()->DeleteNonFixedRows();
    {
        // Removing the current item makes Qt select another; unblocked, OnLocationChange could run
        // while m_current still names the removed location.
        const QSignalBlocker block(combo);
        combo->removeItem(combo->currentIndex());
    }
    m_current.clear();
    if (combo->count() > 0) {
        SelectLocation(0);
        ShowLocation();
        m_current = ToCp1252(combo->currentText());
    }
    UpdateButtons();
}

void CSetupLocationDlg::OnRemoveMachine() {
    GridCtrl* grid = Grid();
    int row = -1;
    for (int r = 1; r < grid->GetRowCount(); ++r) {
        // The topmost row that is selected or has the focus is taken: with row 2 selected and the
        // focus in row 5, row 2 goes.
        if (grid->IsCellSelected(r, kDescription) || grid->GetFocusCell().row == r) {
            row = r;
            break;
        }
    }
    if (row < 0) {
        m_boxes.MessageBox(this, Msg(73), MB_ICONEXCLAMATION);
        return;
    }
    const std::string machine = ToCp1252(grid->GetItemText(row, kMachine));
    if (m_boxes.MessageBox(this, FormatMsg(72, machine), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    grid->DeleteRow(row);
    if (grid->GetRowCount() > 1) {
        // The focus goes to the row above: after row 3 it is row 2, after row 1 it stays at 1, not
        // on the title row 0.
        grid->SetFocusCell(std::max(1, row - 1), kDescription);
    }
    grid->Refresh();
}

void CSetupLocationDlg::UpdateButtons() {
    const bool selected = Locations()->count() > 0 && Locations()->currentIndex() >= 0;
    EnableItem(IDC_REMOVE_LOCATION, selected);
    EnableItem(IDC_ADD_MACHINE, selected);
}

void CSetupLocationDlg::OnOK() {
    // Brings the visible rows into m_list, which the checks below and Save read.
    if (!StoreGrid()) {
        return;
    }
    QComboBox* combo = Locations();
    for (int i = 0; i < combo->count(); ++i) {
        const std::string name = ToCp1252(combo->itemText(i));
        // The names come from the combo box, since a location without machines may be missing from
        // m_list. Each such location is asked about, and Cancel returns to the dialog.
        const CLocation* location = m_list.FindLocation(name);
        if (!location || location->GetCount() == 0) {
            if (m_boxes.MessageBox(this, FormatMsg(301, name), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
                return;
            }
        }
    }
    std::string machine;
    std::string location;
    std::string other;
    // False means that an overlap was found, and the three strings then name the machine and both
    // locations. The two are equal when the periods clash within one location.
    if (!m_list.FindOverlap(machine, location, other)) {
        const QString text = location != other ? FormatMsg(307, machine, location, other) + "\n" + Msg(308)
                                               : FormatMsg(309, machine, location) + "\n" + Msg(310);
        m_boxes.MessageBox(this, text, MB_ICONEXCLAMATION);
        return;
    }
    if (!m_list.Save(m_db)) {
        // Nothing was written: the table keeps its rows and the dialog its contents.
        m_boxes.MessageBox(this, DatabaseErrorText(m_db.GetLastError(), Texts()), MB_ICONERROR);
        return;
    }
    EndDialog(IDOK);
}

} // namespace morvello
