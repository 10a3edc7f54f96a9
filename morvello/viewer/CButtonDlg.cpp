/*
 * Lays out the report buttons from the report table and passes their clicks to the frame's
 * ShowReport. The frame answers through SetCurrentButton, which moves the default style and the
 * focus.
 */
#include "morvello/viewer/CButtonDlg.h"

#include <QLabel>
#include <QPushButton>

#include "morvello/reports/panes/ReportPanes.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMorvelloDoc.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CButtonDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(110, 200);
    t.controls.push_back(
        {IDC_TITLE, ControlKind::Static, QRect(5, 6, 100, 24), "", -1, ControlStyle::Center});
    for (int button = kFirstReportButton; button <= kLastReportButton; ++button) {
        // Used without a null check, so every number from kFirstReportButton to kLastReportButton
        // needs an entry in the report table.
        const ReportInfo* report = FindReportByButton(button);
        // Rows are 21 units apart: the third button starts at 36 + 2 * 21 = 78 and, being 17 high,
        // leaves a gap of 4.
        const int y = 36 + (button - kFirstReportButton) * 21;
        t.controls.push_back({button, ControlKind::Button, QRect(5, y, 100, 17), "", report->textMsg,
                              ControlStyle::None, report->tipMsg});
    }
    return t;
}

CButtonDlg::CButtonDlg(CMorvelloDoc& doc, CChildFrame& frame, QWidget* parent)
    : FormView(Template(), doc.Texts(), parent), m_doc(doc), m_frame(frame) {
    for (int button = kFirstReportButton; button <= kLastReportButton; ++button) {
        OnCommand(button, [this, button] { m_frame.ShowReport(button, false); });
    }
    if (auto* title = Item<QLabel>(IDC_TITLE)) {
        title->setWordWrap(true);
    }
}

void CButtonDlg::OnInitialUpdate() {
    EnableToolTips(m_doc.ToolTips());
    GetDlgItem(IDC_TITLE)->setFont(m_doc.TitleFont());
    UpdateTexts();
}

void CButtonDlg::UpdateTexts() {
    // The new lookup must be in place before ApplyTexts and Msg read from it.
    SetTextLookup(m_doc.Texts());
    ApplyTexts();
    SetDlgItemText(IDC_TITLE, Msg(m_doc.IsMainDatabase() ? 196 : 195));
    EnableToolTips(m_doc.ToolTips());
}

void CButtonDlg::SetCurrentButton(int oldButton, int newButton) {
    // The frame passes 0 as oldButton for its first report; a number without a button is skipped.
    if (auto* old = Item<QPushButton>(oldButton)) {
        old->setDefault(false);
    }
    if (auto* current = Item<QPushButton>(newButton)) {
        current->setDefault(true);
        current->setFocus();
    }
}

} // namespace morvello
