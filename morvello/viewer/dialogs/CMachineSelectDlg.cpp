/*
 * Offers the machine codes found in the audit rows and takes a code and a description from the
 * user. The database is open only while the list is filled; OnOK then works on the texts of the
 * controls alone. A refused code leaves the dialog open and both results as they were.
 */
#include "morvello/viewer/dialogs/CMachineSelectDlg.h"

#include <QComboBox>
#include <QLineEdit>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/LocationDates.h"
#include "morvello/database/RecordValue.h"
#include "morvello/database/SqlDialect.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CMachineSelectDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(220, 70);
    t.controls = {
        {IDC_MACHINE_LABEL, ControlKind::Static, QRect(7, 9, 60, 9)},
        {IDC_MACHINE, ControlKind::ComboEdit, QRect(70, 7, 90, 100), "", -1, ControlStyle::Sort, 263},
        {IDC_DESCRIPTION_LABEL, ControlKind::Static, QRect(7, 27, 60, 9)},
        {IDC_DESCRIPTION, ControlKind::Edit, QRect(70, 25, 143, 12), "", -1, ControlStyle::None, 264},
        {IDOK, ControlKind::Button, QRect(95, 48, 56, 15), "", 60, ControlStyle::Default},
        {IDCANCEL, ControlKind::Button, QRect(157, 48, 56, 15), "", 61},
    };
    return t;
}

CMachineSelectDlg::CMachineSelectDlg(CAuditDatabase& db, const std::string& location, bool toolTips,
                                     TextLookup texts, MessageBoxes& boxes, QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_db(db), m_location(location), m_toolTips(toolTips),
      m_boxes(boxes) {}

bool CMachineSelectDlg::OnInitDialog() {
    EnableToolTips(m_toolTips);
    setWindowTitle(FormatMsg(67, m_location));
    SetDlgItemMsg(IDC_MACHINE_LABEL, 68);
    SetDlgItemMsg(IDC_DESCRIPTION_LABEL, 69);
    QComboBox* combo = Item<QComboBox>(IDC_MACHINE);
    // If the database does not open, or the query gives no record set, the list stays empty and a
    // code can still be typed.
    if (m_db.Open()) {
        // GROUP BY gives each code once, however many audit rows carry it.
        auto rs =
            m_db.OpenQuery(QStringLiteral("SELECT \"Macchina\" FROM Audit GROUP BY \"Macchina\" ORDER BY %1")
                               .arg(SortedText(m_db, QStringLiteral("\"Macchina\""))));
        for (; rs && !rs->IsEOF(); rs->MoveNext()) {
            combo->addItem(FromCp1252(VariantToText(rs->GetFieldValue(0))));
        }
        // The record set is closed before the database it belongs to.
        if (rs) {
            m_db.CloseQuery(rs);
        }
        m_db.Close();
    }
    // Qt makes the first added item current; without this reset OK would accept that machine
    // unasked.
    combo->setCurrentIndex(-1);
    return true;
}

// Shows the reason and selects the typed code, so that the next key typed replaces it.
void CMachineSelectDlg::Refuse(int message) {
    m_boxes.MessageBox(this, Msg(message), MB_ICONEXCLAMATION);
    QComboBox* combo = Item<QComboBox>(IDC_MACHINE);
    combo->setFocus();
    if (combo->lineEdit()) {
        combo->lineEdit()->selectAll();
    }
}

void CMachineSelectDlg::OnOK() {
    const std::string machine = ToCp1252(Item<QComboBox>(IDC_MACHINE)->currentText());
    switch (CheckMachineCode(machine)) {
    case MachineCodeCheck::Empty:
        Refuse(kNoMachine);
        return;
    case MachineCodeCheck::NotDigits:
        Refuse(kNotDigits);
        return;
    case MachineCodeCheck::Ok:
        break;
    }
    m_machine = machine;
    m_description = ToCp1252(GetDlgItemText(IDC_DESCRIPTION));
    // An empty description becomes one blank, so Description() is not empty after OK.
    if (m_description.empty()) {
        m_description = " ";
    }
    EndDialog(IDOK);
}

} // namespace morvello
