/*
 * Builds a document window from two nested splitters, hands the document pointers to its three
 * panes and sends each menu command to the pane that does the work. The document's state is the
 * shared store: ApplyPlacement takes the pane sizes from it, while StorePlacement and GetPaneSizes
 * write the window's place and pane sizes back. OnUpdateCommand decides what is enabled, and
 * OnCommand goes straight to the panes through the document. So the pane pointers have to be set
 * before a command arrives, which the constructor sees to.
 */
#include "tarsino/CChildFrame.h"

#include <QMdiSubWindow>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "platform/ui/StdCommands.h"
#include "tarsino/CDetailsPage.h"
#include "tarsino/CDirPage.h"
#include "tarsino/CMainFrame.h"
#include "tarsino/CReadPage.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"
#include "tarsino/TarsinoCommands.h"

namespace tarsino {

namespace StdCommand = platform::ui::StdCommand;

namespace {
// Both minimums, in pixels, serve twice: as minimum sizes of the panes and as the lower bound of
// the sizes restored from the document.
constexpr int kDirMinimum = 130;
constexpr int kReadsMinimum = 10;
} // namespace

CChildFrame::CChildFrame(CTarsinoApp& app, CTarsinoDoc& doc)
    : ChildFrame(CMainFrame::IDR_TARSTYPE), m_app(app), m_doc(doc) {
    setObjectName("ChildFrame");
    // Shared by all windows and only ever counted up, so a number is not used again after its
    // window closes.
    static int s_windowNumber = 0;
    SetTitle(QStringLiteral("Tars%1").arg(++s_windowNumber));
    m_outer = new QSplitter(Qt::Horizontal, this);
    m_outer->setObjectName("OuterSplitter");
    m_outer->setChildrenCollapsible(false);
    auto* dir = new CDirPage(app, doc);
    m_outer->addWidget(dir);
    m_inner = new QSplitter(Qt::Vertical);
    m_inner->setObjectName("InnerSplitter");
    m_inner->setChildrenCollapsible(false);
    auto* reads = new CReadPage(app, doc);
    auto* details = new CDetailsPage(app, doc);
    m_inner->addWidget(reads);
    // The details pane is a form: in a row lower or a column narrower than the form it scrolls.
    auto* detailsArea = new QScrollArea;
    detailsArea->setObjectName("DetailsArea");
    detailsArea->setFrameShape(QFrame::NoFrame);
    detailsArea->setWidgetResizable(true);
    detailsArea->setWidget(details);
    m_inner->addWidget(detailsArea);
    m_outer->addWidget(m_inner);
    // Index 1 alone gets a stretch factor, so a growing window gives its new room to the right
    // column and, in it, to the details.
    m_outer->setStretchFactor(1, 1);
    m_inner->setStretchFactor(1, 1);
    dir->setMinimumWidth(kDirMinimum);
    reads->setMinimumHeight(kReadsMinimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outer);
    resize(910, 620);
    m_outer->setSizes({200, 710});
    m_inner->setSizes({135, 485});

    // The document learns its panes before any InitialUpdate runs, so a pane that starts up can
    // reach the others through it.
    doc.m_dirPage = dir;
    doc.m_readPage = reads;
    doc.m_detailsPage = details;
    doc.m_frame = this;
    reads->InitialUpdate();
    details->InitialUpdate();
    dir->InitialUpdate();
    // Connected last, so that the sizing above does not overwrite the placement stored in the
    // document.
    connect(this, &ChildFrame::placementChanged, this, [this] { StorePlacement(); });
}

CChildFrame::~CChildFrame() {
    m_app.OnWindowDestroyed(&m_doc);
}

// The base class places the window first, because the splitter sizes are worked out from its new
// width and height. With an outer width of 910, a stored directory width of 200 gives 200 and 710;
// a stored 50 is raised to 130 and leaves 780.
void CChildFrame::ApplyPlacement(int position, const QRect& rect) {
    platform::ui::ChildPlacement placement;
    placement.position = position;
    placement.rect = rect;
    ChildFrame::ApplyPlacement(placement);
    const int dirWidth = std::max(m_doc.m_state.dirPageWidth, kDirMinimum);
    const int readsHeight = std::max(m_doc.m_state.readPageHeight, kReadsMinimum);
    m_outer->setSizes({dirWidth, std::max(1, m_outer->width() - dirWidth)});
    m_inner->setSizes({readsHeight, std::max(1, m_inner->height() - readsHeight)});
}

void CChildFrame::StorePlacement() {
    const platform::ui::ChildPlacement placement = GetPlacement();
    m_doc.m_state.position = placement.position;
    // A window in another position keeps the rectangle stored last, so it can later return to its
    // normal place.
    if (placement.position == 0 && placement.rect.isValid()) {
        const QRect& r = placement.rect;
        // Right and bottom are left plus width and top plus height: left 10 and width 100 store
        // 110, where QRect::right() would give 109.
        m_doc.m_state.rect =
            platform::WindowRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
}

void CChildFrame::GetPaneSizes() {
    const QList<int> outer = m_outer->sizes();
    const QList<int> inner = m_inner->sizes();
    // A pane of size 0 is not stored, so the last useful size stays.
    if (!outer.isEmpty() && outer[0] > 0)
        m_doc.m_state.dirPageWidth = outer[0];
    if (!inner.isEmpty() && inner[0] > 0)
        m_doc.m_state.readPageHeight = inner[0];
}

bool CChildFrame::OnUpdateCommand(platform::ui::CommandUi& ui) {
    const CReadPage* reads = m_doc.m_readPage;
    // While a file is read the pane shows none: the file shown before is not printed.
    const bool hasReads = reads && reads->ReadCount() > 0 && !reads->Loading();
    switch (ui.id) {
    case cmd::kPrintAllReads:
    case cmd::kPrintSummaryTable:
    case cmd::kExportSummaryTable:
        ui.Enable(hasReads);
        return true;
    case StdCommand::FilePrint:
    case StdCommand::FilePrintPreview:
    case cmd::kPrintIdTable:
    case cmd::kExportRead:
        ui.Enable(m_doc.m_detailsPage && m_doc.m_detailsPage->Read());
        return true;
    case cmd::kExportExtendedAudit:
        ui.Enable(m_doc.m_detailsPage && m_doc.m_detailsPage->Read() &&
                  m_doc.m_detailsPage->Read()->GetMr5Count() > 0);
        return true;
    case cmd::kSummaryData:
        ui.Enable(true);
        ui.SetCheck(m_doc.m_state.showAllData != 0);
        return true;
    case cmd::kUpdate:
        ui.Enable(true);
        return true;
    // False means that the command is not one of this window's.
    default:
        return false;
    }
}

bool CChildFrame::OnCommand(int id) {
    CReadPage* reads = m_doc.m_readPage;
    switch (id) {
    case cmd::kPrintAllReads:
        reads->OnPrintAllReads();
        return true;
    case cmd::kPrintSummaryTable:
        reads->OnPrintSummaryTable();
        return true;
    case cmd::kExportSummaryTable:
        reads->OnExportSummaryTable();
        return true;
    case cmd::kSummaryData:
        reads->OnToggleSummary();
        return true;
    case cmd::kUpdate:
        m_doc.m_dirPage->OnUpdate();
        return true;
    case StdCommand::FilePrint:
    case StdCommand::FilePrintPreview:
        m_doc.m_detailsPage->OnFilePrint(id == StdCommand::FilePrintPreview);
        return true;
    case cmd::kPrintIdTable:
        m_doc.m_detailsPage->OnPrintIdTable();
        return true;
    case cmd::kExportRead:
        m_doc.m_detailsPage->OnExportToFile();
        return true;
    case cmd::kExportExtendedAudit:
        m_doc.m_detailsPage->OnExportExtendedAudit();
        return true;
    default:
        return false;
    }
}

} // namespace tarsino
