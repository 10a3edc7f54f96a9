#include "tarsino/CDirPage.h"

#include <QApplication>
#include <QLabel>
#include <filesystem>

#include "platform/core/Paths.h"
#include "platform/ui/UiText.h"
#include "tarsino/CReadPage.h"
#include "tarsino/CShellTreeCtrl.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"

namespace fs = std::filesystem;

namespace tarsino {

using namespace platform::ui;

namespace {

// True when the two paths name one file (through symbolic links, "..", doubled slashes).
bool SameFile(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

} // namespace

DialogTemplate CDirPage::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(120, 60);
    t.controls = {
        {IDC_CAPTION, ControlKind::Static, QRect(0, 0, 120, 11), "Cartelle", 43, ControlStyle::Bold},
    };
    return t;
}

CDirPage::CDirPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent)
    : FormView(Template(), app.TextLookup(), parent), m_app(app), m_doc(doc) {
    m_tree = new CShellTreeCtrl(this);
    m_tree->setObjectName("DirTree");
    AddControl(IDC_TREE, m_tree);
    m_tree->SetFolderErrorHandler([this](const std::string& folder) { m_app.ShowFolderError(this, folder); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnSelChanged(); });
    m_tree->SetFolderUpdatedHandler([this](const std::string& folder) { OnFolderUpdated(folder); });
}

void CDirPage::OnInitialUpdate() {
    if (auto* caption = Item<QLabel>(IDC_CAPTION)) {
        caption->setFont(m_app.BoldFont());
        caption->setIndent(3);
    }
    SetDlgItemMsg(IDC_CAPTION, 43);
    m_tree->Populate(true);
    SelectPath(std::string());
    OnSize(width(), height());
}

void CDirPage::OnSize(int width, int height) {
    if (!m_tree)
        return;
    const QRect caption = ItemRect(IDC_CAPTION);
    MoveItem(IDC_CAPTION, QRect(0, 0, width, caption.height()));
    MoveItem(IDC_TREE, QRect(0, caption.height() + 1, width, std::max(0, height - caption.height() - 1)));
}

void CDirPage::SelectPath(const std::string& path) {
    std::string p = path;
    if (p.empty() || (p.size() > 1 && p[0] == '\\' && p[1] == '\\'))
        p = m_app.Config().defaultAuditDir;
    if (p.size() > 1 && p[0] == '\\' && p[1] == '\\')
        return; // the network is never searched
    p = platform::FromWindowsPath(p);
    std::error_code ec;
    if (!fs::exists(p, ec))
        return;
    p = fs::weakly_canonical(fs::absolute(p, ec), ec).string();
    // Going to the path opens no folder in the reads pane, the tree's first item included.
    m_goingToPath = true;
    if (m_tree->topLevelItemCount() > 0 && !m_tree->currentItem())
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    m_tree->TunnelToPath(p);
    m_goingToPath = false;
}

void CDirPage::OnSelChanged() {
    if (m_firstSelection) {
        m_firstSelection = false;
        if (!m_doc.m_state.fileName.empty())
            return;
    }
    QTreeWidgetItem* item = m_tree->currentItem();
    const std::string path = CShellTreeCtrl::PathOf(item);
    if (path.empty())
        return;
    // A folder selected does nothing: the file shown stays shown.
    if (CShellTreeCtrl::IsFolder(item))
        return;
    // Going to the file a window shows (when it is reopened) does not read it again, whatever
    // path it was stored under (the tree names it by its canonical path); a click on it does.
    if (m_goingToPath && m_doc.m_readPage && SameFile(path, m_doc.m_state.fileName) &&
        SameFile(path, m_doc.m_readPage->File().GetPath()))
        return;
    OpenInReadPage(path);
}

void CDirPage::OpenInReadPage(const std::string& path, int keepRead) {
    if (!m_doc.m_readPage)
        return;
    if (m_app.BackgroundLoads()) {
        m_doc.m_readPage->BeginOpenFile(path, keepRead);
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_doc.m_readPage->OpenFile(path, keepRead);
        QApplication::restoreOverrideCursor();
    }
}

void CDirPage::OnFolderUpdated(const std::string& folder) {
    // A file being loaded (picked since) tells its own state when its load ends; reopening the
    // one shown before would take the pick's place.
    if (m_doc.m_readPage && m_doc.m_readPage->Loading())
        return;
    const std::string& shown = m_doc.m_state.fileName;
    std::error_code ec;
    const std::string within = folder == "/" ? folder : folder + "/";
    if (shown.empty() || shown.compare(0, within.size(), within) != 0 || fs::exists(shown, ec))
        return;
    // Gone (or moved away): the reads pane no longer shows its reads, and says why.
    if (m_doc.m_readPage && (m_doc.m_readPage->ReadCount() > 0 || m_doc.m_readPage->Loading() ||
                             m_doc.m_readPage->EmptyMessage() != CReadPage::kMissingMessage))
        OpenInReadPage(shown);
}

void CDirPage::RefreshTexts() {
    SetDlgItemMsg(IDC_CAPTION, 43);
}

void CDirPage::OnUpdate() {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (item && !CShellTreeCtrl::IsFolder(item))
        item = item->parent();
    m_tree->Refresh(item);
    // The file shown is read again as it is now: reads added, or the file gone. The read
    // selected stays selected while the file holds it.
    if (!m_doc.m_state.fileName.empty())
        OpenInReadPage(m_doc.m_state.fileName, m_doc.m_readPage ? m_doc.m_readPage->SelectedRead() : -1);
}

} // namespace tarsino
