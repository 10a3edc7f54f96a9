/*
 * Offers a list of key and card types and keeps the code of the one chosen. OnInitDialog fills the
 * list from the configuration-file model, less the types the caller refuses, and OnOK reads the
 * code back from the selected row.
 */
#include "kestrix/shell/dialogs/CKeyTypeDlg.h"

#include <QListWidget>

#include "kestrix/model/CKvConfFile.h"

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CKeyTypeDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(211, 159);
    t.caption = "Keys/Cards Type";
    t.captionMsg = 669;
    t.controls = {
        {IDC_TITLE, ControlKind::Static, QRect(7, 9, 197, 10), "SELECT KEY/CARD TYPE:", 670,
         ControlStyle::Center | ControlStyle::Sunken},
        {IDC_TYPES, ControlKind::List, QRect(7, 22, 197, 108), "", -1, ControlStyle::None, 265},
        {IDCANCEL, ControlKind::Button, QRect(81, 138, 50, 14), "Cancel", 453},
        {IDOK, ControlKind::Button, QRect(154, 138, 50, 14), "OK", 452, ControlStyle::Default},
    };
    return t;
}

CKeyTypeDlg::CKeyTypeDlg(const ShellContext& context, bool allow25, bool allow26, bool allow27,
                         QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_allow25(allow25), m_allow26(allow26),
      m_allow27(allow27) {}

bool CKeyTypeDlg::OnInitDialog() {
    EnableToolTips(m_context.toolTips == 1);
    auto* list = Item<QListWidget>(IDC_TYPES);
    if (!list)
        return true;
    CKvConfFile conf("", 7);
    const MessageTable* messages = &m_context.messages;
    conf.SetMessageText([messages](int n) { return std::string(messages->Get(n)); });
    std::vector<std::string> names;
    std::vector<int> codes;
    conf.FillTypeList(names, codes);
    for (size_t i = 0; i < names.size() && i < codes.size(); ++i) {
        const int code = codes[i];
        // Codes 25, 26 and 27 each need their own flag; other codes are listed unconditionally.
        if ((code == 25 && !m_allow25) || (code == 26 && !m_allow26) || (code == 27 && !m_allow27))
            continue;
        auto* item = new QListWidgetItem(FromCp1252(names[i]), list);
        // The code travels with its row, because skipped types shift the rows: with 25 refused,
        // the types after it sit one row higher than their index in codes.
        item->setData(Qt::UserRole, code);
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    return true;
}

void CKeyTypeDlg::OnOK() {
    auto* list = Item<QListWidget>(IDC_TYPES);
    QListWidgetItem* selected = list ? list->currentItem() : nullptr;
    // A list can have a current item that is not selected, so both are tested; without a selection
    // OK does nothing and the dialog stays open.
    if (!selected || !selected->isSelected())
        return;
    m_type = selected->data(Qt::UserRole).toInt();
    EndDialog(IDOK);
}

} // namespace kestrix::shell
