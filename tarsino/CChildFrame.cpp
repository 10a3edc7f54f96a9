#include "tarsino/CChildFrame.h"

#include <QEvent>
#include <QMdiArea>
#include <QSplitter>

#include "tarsino/CDetailsPage.h"
#include "tarsino/CDirPage.h"
#include "tarsino/CMainFrame.h"
#include "tarsino/CReadPage.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"
#include "tarsino/TarsinoCommands.h"

namespace tarsino {

namespace {
constexpr int kDirMinimum = 130;
constexpr int kReadsMinimum = 10;
} // namespace

CChildFrame::CChildFrame(CTarsinoApp& app, CTarsinoDoc& doc) : m_app(app), m_doc(doc) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tars"));
    m_outer = new QSplitter(Qt::Horizontal);
    m_outer->setObjectName("OuterSplitter");
    m_outer->setChildrenCollapsible(false);
    auto* dir = new CDirPage(app, doc);
    dir->resize(300, 50);
    m_outer->addWidget(dir);
    m_inner = new QSplitter(Qt::Vertical);
    m_inner->setObjectName("InnerSplitter");
    m_inner->setChildrenCollapsible(false);
    auto* reads = new CReadPage(app, doc);
    auto* details = new CDetailsPage(app, doc);
    m_inner->addWidget(reads);
    m_inner->addWidget(details);
    m_outer->addWidget(m_inner);
    m_outer->setStretchFactor(1, 1);
    m_inner->setStretchFactor(1, 1);
    dir->setMinimumWidth(kDirMinimum);
    reads->setMinimumHeight(kReadsMinimum);
    setWidget(m_outer);
    resize(910, 620);
    m_outer->setSizes({200, 710});
    m_inner->setSizes({135, 485});

    doc.m_dirPage = dir;
    doc.m_readPage = reads;
    doc.m_detailsPage = details;
    doc.m_frame = this;
    reads->InitialUpdate();
    details->InitialUpdate();
    dir->InitialUpdate();
}

CChildFrame::~CChildFrame() {
    m_app.OnWindowDestroyed(&m_doc);
}

void CChildFrame::ApplyPlacement(int position, const QRect& rect) {
    if (position == 1) {
        showMaximized();
    } else {
        showNormal();
        if (!rect.isEmpty())
            setGeometry(rect);
    }
    m_outer->setSizes({std::max(m_doc.m_state.dirPageWidth, kDirMinimum),
                       std::max(1, m_outer->width() - std::max(m_doc.m_state.dirPageWidth, kDirMinimum))});
    m_inner->setSizes(
        {std::max(m_doc.m_state.readPageHeight, kReadsMinimum),
         std::max(1, m_inner->height() - std::max(m_doc.m_state.readPageHeight, kReadsMinimum))});
}

void CChildFrame::StorePlacement() {
    if (isMaximized()) {
        m_doc.m_state.position = 1;
    } else if (isMinimized()) {
        m_doc.m_state.position = 2;
    } else {
        m_doc.m_state.position = 0;
        const QRect g = geometry();
        m_doc.m_state.rect = WindowRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
}

void CChildFrame::GetPaneSizes() {
    const QList<int> outer = m_outer->sizes();
    const QList<int> inner = m_inner->sizes();
    if (!outer.isEmpty() && outer[0] > 0)
        m_doc.m_state.dirPageWidth = outer[0];
    if (!inner.isEmpty() && inner[0] > 0)
        m_doc.m_state.readPageHeight = inner[0];
}

void CChildFrame::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    StorePlacement();
}

void CChildFrame::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    if (m_firstSize) {
        m_firstSize = false;
        return;
    }
    StorePlacement();
}

void CChildFrame::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        StorePlacement();
}

bool CChildFrame::IsCommandEnabled(int id) const {
    const CReadPage* reads = m_doc.m_readPage;
    const CDetailsPage* details = m_doc.m_detailsPage;
    const bool hasReads = reads && reads->ReadCount() > 0;
    const bool hasRead = details && details->Read() && details->Read()->GetLineCount() > 0;
    switch (id) {
    case cmd::kPrintAllReads:
    case cmd::kPrintSummaryTable:
    case cmd::kExportSummaryTable:
        return hasReads;
    case cmd::kFilePrint:
    case cmd::kFilePrintPreview:
    case cmd::kPrintIdTable:
    case cmd::kExportRead:
        return false; // the details pane's printouts and exports are not part of this window yet
    case cmd::kExportExtendedAudit:
        return false;
    default:
        return true;
    }
    (void)hasRead;
}

bool CChildFrame::IsCommandChecked(int id) const {
    return id == cmd::kSummaryData && m_doc.m_state.showAllData != 0;
}

void CChildFrame::OnCommand(int id) {
    CReadPage* reads = m_doc.m_readPage;
    switch (id) {
    case cmd::kPrintAllReads:
        reads->OnPrintAllReads();
        break;
    case cmd::kPrintSummaryTable:
        reads->OnPrintSummaryTable();
        break;
    case cmd::kExportSummaryTable:
        reads->OnExportSummaryTable();
        break;
    case cmd::kSummaryData:
        reads->OnToggleSummary();
        break;
    case cmd::kUpdate:
        m_doc.m_dirPage->OnUpdate();
        break;
    default:
        break;
    }
}

} // namespace tarsino
