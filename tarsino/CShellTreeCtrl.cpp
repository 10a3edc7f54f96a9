#include "tarsino/CShellTreeCtrl.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "platform/ui/UiText.h"

namespace fs = std::filesystem;

namespace tarsino {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
// A watched folder's changes are taken in this long before it is read again (ms) ...
constexpr qint64 kBurstDelay = 50;
// ... and at most once in this time.
constexpr qint64 kBusyFolderInterval = 1000;

template <class Entry> bool EntryBefore(const Entry& a, const Entry& b) {
    if (a.folder != b.folder)
        return a.folder;
    const QString qa = platform::ui::FromPath(a.name), qb = platform::ui::FromPath(b.name);
    const int c = qa.compare(qb, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.name < b.name;
}

// True when child lies in (or is) folder, compared by whole path components.
bool IsWithin(const std::string& folder, const std::string& child) {
    if (folder == "/")
        return !child.empty() && child[0] == '/';
    return child == folder || (child.size() > folder.size() && child.compare(0, folder.size(), folder) == 0 &&
                               child[folder.size()] == '/');
}

} // namespace

CShellTreeCtrl::CShellTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    // The column ends at the pane's right edge (at the sideways scroll the tree is at): a name
    // longer than the room left shows its start and its end with "…" between, so that the files
    // of a folder named alike but for their ends (audit_1001.txt, audit_1002.txt) stay apart in a
    // narrow pane.
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setStretchLastSection(false);
    setTextElideMode(Qt::ElideMiddle);
    connect(this, &QTreeWidget::itemExpanded, this, &CShellTreeCtrl::OnItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CShellTreeCtrl::OnItemCollapsed);
    m_updateTimer.setSingleShot(true);
    connect(&m_updateTimer, &QTimer::timeout, this, &CShellTreeCtrl::UpdateChangedFolders);
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &CShellTreeCtrl::OnFolderChanged);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_keepNameInView = false; });
}

std::string CShellTreeCtrl::PathOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kPathRole).toByteArray().toStdString() : std::string();
}

bool CShellTreeCtrl::IsFolder(const QTreeWidgetItem* item) {
    return item && item->data(0, kFolderRole).toBool();
}

QTreeWidgetItem* CShellTreeCtrl::NewItem(const std::string& path, const QString& text, bool folder) {
    static QFileIconProvider icons;
    auto* item = new QTreeWidgetItem(QStringList{text});
    // The path as the file system gives it: a name that is not UTF-8 must still open.
    item->setData(0, kPathRole, QByteArray::fromStdString(path));
    item->setData(0, kFolderRole, folder);
    item->setIcon(0, icons.icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File));
    item->setChildIndicatorPolicy(folder ? QTreeWidgetItem::ShowIndicator
                                         : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return item;
}

void CShellTreeCtrl::Populate(bool showFiles) {
    m_showFiles = showFiles;
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    clear();
    const std::string home = platform::ui::ToPath(QDir::homePath());
    if (!home.empty() && home != "/")
        addTopLevelItem(NewItem(home, QDir::home().dirName(), true));
    addTopLevelItem(NewItem("/", QStringLiteral("/"), true));
}

std::string CShellTreeCtrl::ChildPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool CShellTreeCtrl::ListFolder(const std::string& folder, std::vector<Entry>& entries) const {
    entries.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code typeError;
        const bool folderEntry = it->is_directory(typeError);
        if (!folderEntry && !m_showFiles)
            continue;
        entries.push_back({name, folderEntry});
    }
    std::sort(entries.begin(), entries.end(), EntryBefore<Entry>);
    return true;
}

bool CShellTreeCtrl::FillChildren(QTreeWidgetItem* item) {
    const std::string folder = PathOf(item);
    std::vector<Entry> entries;
    if (!ListFolder(folder, entries))
        return false;
    QList<QTreeWidgetItem*> children;
    for (const Entry& e : entries)
        children.append(NewItem(ChildPath(folder, e.name), platform::ui::FromPath(e.name), e.folder));
    item->addChildren(children);
    return true;
}

void CShellTreeCtrl::OnFolderChanged(const QString& folder) {
    // A change seldom comes alone (a copy writes, renames, sets times), and a busy folder (files
    // written several times a second) changes all the time: the folders changed are read again
    // once a burst has been taken in, shortly after a first change, and no sooner than a second
    // after their last reading.
    m_changed.insert(folder);
    if (m_updateTimer.isActive())
        return;
    const qint64 since = m_lastUpdate.isValid() ? m_lastUpdate.elapsed() : kBusyFolderInterval;
    m_updateTimer.start(static_cast<int>(std::max<qint64>(kBurstDelay, kBusyFolderInterval - since)));
}

void CShellTreeCtrl::UpdateChangedFolders() {
    const std::set<QString> changed = std::move(m_changed);
    m_changed.clear();
    m_lastUpdate.start();
    for (const QString& path : changed) {
        QTreeWidgetItem* item = FindItem(platform::ui::ToPath(path));
        if (item && item->isExpanded()) {
            UpdateChildren(item);
            if (m_onFolderUpdated)
                m_onFolderUpdated(platform::ui::ToPath(path));
        } else
            m_watcher->removePath(path); // no longer shown open
    }
}

bool CShellTreeCtrl::UpdateChildren(QTreeWidgetItem* item) {
    const std::string folder = PathOf(item);
    std::vector<Entry> entries;
    if (!ListFolder(folder, entries))
        return false; // gone: the folder holding it is told
    std::set<std::string> names;
    for (const Entry& e : entries)
        names.insert(e.name);
    auto nameOf = [](const QTreeWidgetItem* child) { return fs::path(PathOf(child)).filename().string(); };
    const QSignalBlocker blocker(this);
    m_filling = true;
    // A hidden folder shown because it was asked for is not in the listing: it stays.
    for (int i = item->childCount() - 1; i >= 0; --i) {
        const std::string name = nameOf(item->child(i));
        if (names.count(name) || name.starts_with('.'))
            continue;
        // The selection does not pass to a neighbour, which the window does not show: it goes
        // to the folder that held what has gone.
        for (const QTreeWidgetItem* at = currentItem(); at; at = at->parent())
            if (at == item->child(i)) {
                setCurrentItem(item);
                break;
            }
        delete item->takeChild(i);
    }
    // The children left are in the listing's order: the new entries go in among them.
    int k = 0;
    for (const Entry& e : entries) {
        while (k < item->childCount() && !names.count(nameOf(item->child(k))))
            ++k;
        if (k < item->childCount() && nameOf(item->child(k)) == e.name) {
            ++k;
            continue;
        }
        item->insertChild(k++, NewItem(ChildPath(folder, e.name), platform::ui::FromPath(e.name), e.folder));
    }
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    m_filling = false;
    return true;
}

bool CShellTreeCtrl::UpdateOpenFolders(QTreeWidgetItem* item) {
    if (!UpdateChildren(item))
        return false;
    for (int i = 0; i < item->childCount(); ++i)
        if (IsFolder(item->child(i)) && item->child(i)->isExpanded())
            UpdateOpenFolders(item->child(i)); // one gone since is told by the folder holding it
    return true;
}

bool CShellTreeCtrl::Refill(QTreeWidgetItem* item) {
    const std::string selected = PathOf(currentItem());
    bool ok;
    {
        const QSignalBlocker blocker(this);
        m_filling = true;
        setUpdatesEnabled(false);
        qDeleteAll(item->takeChildren());
        ok = FillChildren(item);
        if (item->childCount() == 0)
            item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        if (QTreeWidgetItem* again = FindItem(selected))
            setCurrentItem(again);
        setUpdatesEnabled(true);
        m_filling = false;
    }
    if (!ok && m_onFolderError)
        m_onFolderError(PathOf(item));
    return ok;
}

void CShellTreeCtrl::OnItemExpanded(QTreeWidgetItem* item) {
    if (!m_filling)
        Refill(item);
    const QString path = platform::ui::FromPath(PathOf(item));
    if (!m_watcher->directories().contains(path))
        m_watcher->addPath(path);
}

void CShellTreeCtrl::OnItemCollapsed(QTreeWidgetItem* item) {
    m_watcher->removePath(platform::ui::FromPath(PathOf(item)));
}

void CShellTreeCtrl::Refresh(QTreeWidgetItem* item) {
    // A folder that was empty is filled again too: a file copied into it since must show.
    if (!item || !(item->childCount() > 0 || IsFolder(item)))
        return;
    // The tree stays as the user left it: the folders open stay open, the selection and the
    // scrolling stay; only what was made or removed since changes.
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    const bool ok = UpdateOpenFolders(item);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
    if (!ok && m_onFolderError)
        m_onFolderError(PathOf(item));
}

QTreeWidgetItem* CShellTreeCtrl::FindItem(const std::string& path) const {
    if (path.empty())
        return nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const std::string top = PathOf(item);
        if (!IsWithin(top, path))
            continue;
        std::string rest = path.substr(top == "/" ? 1 : top.size());
        while (item && !rest.empty()) {
            if (rest[0] == '/') {
                rest.erase(0, 1);
                continue;
            }
            const size_t slash = rest.find('/');
            item = FindChild(item, rest.substr(0, slash));
            rest = slash == std::string::npos ? std::string() : rest.substr(slash);
        }
        if (item)
            return item;
    }
    return nullptr;
}

QTreeWidgetItem* CShellTreeCtrl::FindChild(QTreeWidgetItem* parent, const std::string& name) const {
    for (int i = 0; i < parent->childCount(); ++i)
        if (fs::path(PathOf(parent->child(i))).filename().string() == name)
            return parent->child(i);
    return nullptr;
}

QTreeWidgetItem* CShellTreeCtrl::TunnelToPath(const std::string& path) {
    // The deepest top-level folder that holds the path.
    QTreeWidgetItem* item = nullptr;
    size_t best = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const std::string top = PathOf(topLevelItem(i));
        if (IsWithin(top, path) && top.size() >= best) {
            item = topLevelItem(i);
            best = top.size();
        }
    }
    if (!item)
        return nullptr;
    std::string rest = path.substr(PathOf(item) == "/" ? 1 : PathOf(item).size());
    while (!rest.empty()) {
        if (rest[0] == '/') {
            rest.erase(0, 1);
            continue;
        }
        const size_t slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
        if (!item->isExpanded())
            item->setExpanded(true); // fills the children
        else
            Refresh(item);
        QTreeWidgetItem* child = FindChild(item, name);
        if (!child && name[0] == '.') { // a hidden folder on the way is shown when asked for
            std::error_code ec;
            const std::string childPath = (PathOf(item) == "/" ? "" : PathOf(item)) + "/" + name;
            if (fs::exists(childPath, ec)) {
                child = NewItem(childPath, platform::ui::FromPath(name), fs::is_directory(childPath, ec));
                item->addChild(child);
            }
        }
        if (!child) {
            item->setExpanded(false);
            return nullptr;
        }
        item = child;
    }
    if (IsFolder(item))
        item->setExpanded(true);
    setCurrentItem(item);
    scrollToItem(item);
    ShowItemName(item);
    return item;
}

void CShellTreeCtrl::ShowItemName(QTreeWidgetItem* item) {
    if (!item)
        return;
    m_keepNameInView = item == currentItem();
    QScrollBar* bar = horizontalScrollBar();
    // Where the item's icon and name lie across the whole column, and the scroll that shows
    // them whole with the least taken off the left (the names above); never beyond the item's
    // start, less one step of indentation for its branch.
    const int start = visualItemRect(item).left() + bar->value();
    const int furthest = std::max(0, start - indentation());
    const int width = viewport()->width();
    int end = start + sizeHintForIndex(indexFromItem(item)).width();
    // An open folder's entries in view are read too (one step further in): the names of the
    // files the user picks from. A name too long to show whole at the furthest scroll shows
    // its start.
    for (int i = 0; item->isExpanded() && i < item->childCount(); ++i) {
        const QRect rect = visualItemRect(item->child(i));
        if (rect.top() >= viewport()->height())
            break;
        if (rect.bottom() < 0)
            continue;
        const int childEnd =
            rect.left() + bar->value() + sizeHintForIndex(indexFromItem(item->child(i))).width();
        if (childEnd - furthest <= width)
            end = std::max(end, childEnd);
    }
    const int fromLeft = std::max(0, end - width);
    const int scroll = std::min(fromLeft, furthest);
    m_fitScroll = scroll;
    FitColumn(scroll);
    bar->setValue(scroll);
}

void CShellTreeCtrl::FitColumn(int scroll) {
    const int width = scroll + viewport()->width();
    if (m_fitting || columnWidth(0) == width)
        return;
    m_fitting = true;
    setColumnWidth(0, width);
    m_fitting = false;
}

void CShellTreeCtrl::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // The view scrolls to an item clicked once no double click can come: the item, shown where
    // it was clicked, stays there (a second click on the spot finds it again).
    if (m_inTimer)
        return;
    QTreeWidget::scrollTo(index, hint);
    ShowItemName(itemFromIndex(index));
}

void CShellTreeCtrl::updateGeometries() {
    QTreeWidget::updateGeometries();
    // The scroll range may have been too short for the name when it was shown (a pane not yet
    // laid out, a column not yet resized).
    if (m_keepNameInView)
        ShowItemName(currentItem());
    else // the user may scroll back as far as the names the tree went to
        FitColumn(std::max(m_fitScroll, horizontalScrollBar()->value()));
}

void CShellTreeCtrl::mousePressEvent(QMouseEvent* event) {
    m_keepNameInView = false; // the tree stays where the user clicks in it
    QTreeWidget::mousePressEvent(event);
}

void CShellTreeCtrl::keyPressEvent(QKeyEvent* event) {
    m_keepNameInView = false; // the keys move the selection, and the view follows it
    QTreeWidget::keyPressEvent(event);
}

void CShellTreeCtrl::wheelEvent(QWheelEvent* event) {
    m_keepNameInView = false;
    QTreeWidget::wheelEvent(event);
}

void CShellTreeCtrl::timerEvent(QTimerEvent* event) {
    m_inTimer = true;
    QTreeWidget::timerEvent(event);
    m_inTimer = false;
}

} // namespace tarsino
