/*
 * Lets the user pick one name from a list: the constructor keeps the names, OnInitDialog fills the
 * list from them, and OnOK stores the selected row before ending the dialog.
 */
#include "platform/ui/NewTypeDialog.h"

#include <QListWidget>

namespace platform::ui {

DialogTemplate NewTypeDialog::Template() {
    DialogTemplate t;
    t.dlu = QSize(180, 80);
    t.caption = "New";
    t.controls = {
        {IDC_STATIC, ControlKind::Static, QRect(7, 7, 100, 8), "&New"},
        {IDC_TYPES, ControlKind::List, QRect(7, 18, 110, 55)},
        {IDOK, ControlKind::Button, QRect(123, 18, 50, 14), "OK", -1, ControlStyle::Default},
        {IDCANCEL, ControlKind::Button, QRect(123, 35, 50, 14), "Cancel"},
    };
    return t;
}

// Template() runs before the base class exists, so it has to stay static.
NewTypeDialog::NewTypeDialog(QStringList typeNames, QWidget* parent)
    : Dialog(Template(), TextLookup(), parent), m_typeNames(std::move(typeNames)) {
    OnNotify(IDC_TYPES, Notify::DoubleClick, [this] { OnOK(); });
}

bool NewTypeDialog::OnInitDialog() {
    auto* list = Item<QListWidget>(IDC_TYPES);
    list->addItems(m_typeNames);
    if (list->count() > 0)
        list->setCurrentRow(0);
    return true;
}

void NewTypeDialog::OnOK() {
    auto* list = Item<QListWidget>(IDC_TYPES);
    // With an empty list no row is current, so OK does nothing and the choice stays -1.
    if (list->currentRow() < 0)
        return;
    m_choice = list->currentRow();
    EndDialog(IDOK);
}

} // namespace platform::ui
