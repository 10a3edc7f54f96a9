/*
 * Shows the life of each product in a grid and writes the edited numbers back to the caller's
 * array. OnInitDialog fills the rows, the user edits them as text, and OnOK parses them all before
 * it replaces the array, so one bad row leaves every old value in place. Product p lies in row p +
 * 1 throughout, below the title row.
 */
#include "morvello/viewer/dialogs/CProductLifeDlg.h"

#include <cstdlib>

#include "platform/core/CheckedFormat.h"
#include "platform/ui/GridCtrl.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CProductLifeDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(160, 220);
    t.caption = "Expected product life";
    t.captionMsg = 58;
    t.controls = {
        {IDC_GRID, ControlKind::Grid, QRect(7, 7, 146, 184), "", -1, ControlStyle::None, 274},
        {IDOK, ControlKind::Button, QRect(35, 198, 56, 15), "", 60, ControlStyle::Default},
        {IDCANCEL, ControlKind::Button, QRect(97, 198, 56, 15), "", 61},
    };
    return t;
}

CProductLifeDlg::CProductLifeDlg(std::array<double, kProductCount>& lives, bool toolTips, TextLookup texts,
                                 MessageBoxes& boxes, QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_lives(lives), m_toolTips(toolTips), m_boxes(boxes) {}

GridCtrl* CProductLifeDlg::Grid() const {
    return Item<GridCtrl>(IDC_GRID);
}

bool CProductLifeDlg::ParseLife(const QString& text, double& value) {
    for (const QChar c : text) {
        // isDigit also accepts digits of other scripts, which atof could not read, hence the ASCII
        // test. A minus sign is refused here too.
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.')) {
            return false;
        }
    }
    // Kept as the settings keep it, with two decimals: a run now and after a restart use the
    // same value, and a value that keeps no hundredth is 0.
    value = std::atof(platform::FormatC("%.02f", std::atof(text.toLatin1().constData())).c_str());
    // "1.239" has become 1.24; "0.004" has become 0 and is refused, as is an empty text, which
    // atof reads as 0.
    return value != 0;
}

bool CProductLifeDlg::OnInitDialog() {
    EnableToolTips(m_toolTips);
    GridCtrl* grid = Grid();
    grid->SetColumnCount(2);
    // One title row and 100 products make 101 rows; product 99 is in row 100.
    grid->SetRowCount(kProductCount + 1);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    grid->SetListMode(true);
    grid->SetEditable(true);
    grid->SetColumnWidth(0, 80);
    grid->SetColumnWidth(1, 100);
    grid->SetItemText(0, 0, Msg(56));
    grid->SetItemText(0, 1, Msg(57));
    for (int p = 0; p < kProductCount; ++p) {
        grid->SetItemText(p + 1, 0, QString::number(p));
        grid->SetItemText(p + 1, 1, QString::asprintf("%.02f", m_lives[p]));
    }
    return true;
}

void CProductLifeDlg::OnOK() {
    GridCtrl* grid = Grid();
    std::array<double, kProductCount> values{};
    for (int p = 0; p < kProductCount; ++p) {
        if (!ParseLife(grid->GetItemText(p + 1, 1), values[p])) {
            m_boxes.MessageBox(this, Msg(kBadLife), MB_ICONEXCLAMATION);
            // The first bad cell gets the focus and is scrolled into view; the rows after it are
            // not tested yet.
            grid->ClearSelection();
            grid->SetFocusCell(p + 1, 1);
            grid->EnsureVisible(p + 1, 1);
            grid->setFocus();
            return;
        }
    }
    m_lives = values;
    EndDialog(IDOK);
}

} // namespace morvello
