/*
 * Assembles a report window from nested splitters and swaps its right-hand panes when another
 * report is chosen. A button click reaches ShowReport directly, and a menu command gets there by
 * way of the button pane. ShowReport has CreatePanes build and link the panes, then starts them,
 * moves the focus and records the current button. The pane pointers live in the document, so this
 * class and the panes share them.
 */
#include "morvello/viewer/CChildFrame.h"

#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/reports/panes/ReportPanes.h"
#include "morvello/viewer/CButtonDlg.h"
#include "morvello/viewer/CMorvelloApp.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "platform/ui/StdCommands.h"

namespace morvello {

namespace {
constexpr int kButtonWidth = 200;
constexpr int kButtonMinimum = 130;
constexpr int kCriteriaMinimum = 10;
} // namespace

CChildFrame::CChildFrame(CMorvelloApp& app, CMorvelloDoc& doc) : ChildFrame(kMenuId), m_app(app), m_doc(doc) {
    setObjectName("ReportWindow");
    SetTitle(QString::fromStdString(doc.Title()));
    m_outer = new QSplitter(Qt::Horizontal, this);
    m_outer->setChildrenCollapsible(false);
    auto* buttons = new CButtonDlg(doc, *this);
    buttons->setMinimumWidth(kButtonMinimum);
    m_outer->addWidget(buttons);
    m_inner = new QSplitter(Qt::Vertical);
    m_inner->setChildrenCollapsible(false);
    m_outer->addWidget(m_inner);
    m_outer->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outer);
    resize(975, 650);
    m_outer->setSizes({kButtonWidth, 975 - kButtonWidth});
    doc.m_buttonPane = buttons;
    doc.m_frame = this;
    // The document already points to the button pane and this frame here; ShowReport below uses
    // m_buttonPane, so it has to follow.
    buttons->InitialUpdate();
    ShowReport(FindReport(kFirstShownReport)->button, false);
}

CChildFrame::~CChildFrame() {
    // The panes go first: their data pane saves its settings through the document.
    delete m_outer;
    m_outer = nullptr;
    // Told last, when the panes that use the document are gone.
    m_app.OnWindowDestroyed(&m_doc);
}

void CChildFrame::CreatePanes(int button) {
    const ReportInfo* report = FindReportByButton(button);
    CCriteriaDlg* criteria = CreateCriteriaPane(report->report, m_doc);
    CDataDlg* data = CreateDataPane(report->report, m_doc);
    criteria->setMinimumHeight(kCriteriaMinimum);
    CCriteriaDlg* oldCriteria = m_doc.m_criteriaPane;
    CDataDlg* oldData = m_doc.m_dataPane;
    if (oldCriteria) {
        m_inner->replaceWidget(0, criteria);
        m_inner->replaceWidget(1, data);
        // QSplitter::replaceWidget leaves the replaced widget without a parent, so the old panes
        // must be deleted by hand.
        delete oldCriteria;
        delete oldData;
    } else {
        m_inner->addWidget(criteria);
        m_inner->addWidget(data);
    }
    m_inner->setStretchFactor(1, 1);
    // Allows the data pane at least 100 pixels even before the splitter has its real height. With
    // a criteriaHeight of 150, a height of 0 gives 150 and 100, and a height of 600 gives 150 and
    // 450.
    const int total = std::max(m_inner->height(), report->criteriaHeight + 100);
    m_inner->setSizes({report->criteriaHeight, total - report->criteriaHeight});
    m_doc.m_criteriaPane = criteria;
    m_doc.m_dataPane = data;
    // The panes are linked both ways before ShowReport initialises either of them.
    criteria->SetDataPane(data);
    data->SetCriteriaPane(criteria);
}

void CChildFrame::ShowReport(int button, bool force) {
    if (button == m_currentButton || !FindReportByButton(button)) {
        return;
    }
    CreatePanes(button);
    m_doc.m_criteriaPane->InitialUpdate();
    m_doc.m_dataPane->SetReport(force);
    // Needs the old number as well as the new one, so m_currentButton changes only at the end.
    m_doc.m_buttonPane->SetCurrentButton(m_currentButton, button);
    // The data pane becomes the active pane: its list, or the chart pane itself.
    CDataDlg* data = m_doc.m_dataPane;
    // SetCurrentButton has just focused the button, so the data pane takes the focus after it. A
    // hidden list cannot serve, and the pane itself is used then.
    if (data->List()->isHidden()) {
        data->setFocus(Qt::OtherFocusReason);
    } else {
        data->List()->setFocus(Qt::OtherFocusReason);
    }
    m_currentButton = button;
}

bool CChildFrame::OnUpdateCommand(platform::ui::CommandUi& ui) {
    if (FindReportByCommand(ui.id)) {
        ui.Enable(true);
        // Only the current report's menu item carries the check mark.
        ui.SetCheck(FindReportByCommand(ui.id)->button == m_currentButton);
        return true;
    }
    if (ui.id == platform::ui::StdCommand::FilePrint || ui.id == platform::ui::StdCommand::FilePrintPreview) {
        ui.Enable(m_doc.m_dataPane != nullptr);
        return true;
    }
    return false;
}

bool CChildFrame::OnCommand(int id) {
    if (const ReportInfo* report = FindReportByCommand(id)) {
        // Sent as the button's own command, so that menu and button share one handler, which calls
        // ShowReport without force.
        m_doc.m_buttonPane->SendCommand(report->button);
        return true;
    }
    if (id == platform::ui::StdCommand::FilePrint || id == platform::ui::StdCommand::FilePrintPreview) {
        // Relies on a data pane being there; OnUpdateCommand disables both print commands while
        // there is none.
        m_doc.m_dataPane->Print(id == platform::ui::StdCommand::FilePrintPreview);
        return true;
    }
    return false;
}

} // namespace morvello
