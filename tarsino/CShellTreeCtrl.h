#pragma once
// A tree of the file system that fills a folder's children when the folder is expanded: the
// top level holds the home folder and the root folder; folders first, then files, by name. An
// expanded folder is watched: files and folders made or removed in it show at once (in a folder
// that changes all the time, within a second: it is read again once a second at most).
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;

namespace tarsino {

class CShellTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CShellTreeCtrl(QWidget* parent = nullptr);

    // Called with a folder whose contents cannot be listed.
    void SetFolderErrorHandler(std::function<void(const std::string& folder)> handler) {
        m_onFolderError = std::move(handler);
    }

    // Called with a watched folder once the tree shows its entries as they are now.
    void SetFolderUpdatedHandler(std::function<void(const std::string& folder)> handler) {
        m_onFolderUpdated = std::move(handler);
    }

    // Refills the top level; files are listed too when showFiles is set.
    void Populate(bool showFiles);
    // Reads a folder item's children again (an empty folder too), and those of the folders open
    // below it: entries made since are added, those removed go; the rest stays as it was.
    void Refresh(QTreeWidgetItem* item);
    // Expands the tree down to the path and selects its item; null when the path is not in
    // the tree.
    QTreeWidgetItem* TunnelToPath(const std::string& path);
    // Scrolls sideways as far as the item's name, and those of an open folder's entries in view,
    // need to show, and no further: the tree stays at its left edge (every name above whole)
    // while the names show there; deep in the tree the indentation alone can fill a narrow pane.
    // A name too long to show whole there ends in "…" at the pane's edge.
    // The names of the item the tree went to stay in view as the tree's sizes change, until the
    // user clicks, scrolls or types in the tree.
    void ShowItemName(QTreeWidgetItem* item);

    static std::string PathOf(const QTreeWidgetItem* item);
    static bool IsFolder(const QTreeWidgetItem* item);
    QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const std::string& name) const;
    // The item of a path among the items filled so far, or null; changes nothing.
    QTreeWidgetItem* FindItem(const std::string& path) const;

protected:
    // The view's own scrolling shows the start of the item's column; then sideways to its name.
    // The item clicked is not scrolled to: it stays under the pointer.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QTreeWidgetItem* NewItem(const std::string& path, const QString& text, bool folder);
    // The column ends at the pane's right edge at that sideways scroll: no further scroll to the
    // right, and the names cut there end in "…".
    void FitColumn(int scroll);
    // Deletes and fills an item's children; the selection stays on the same path when it
    // was among them, and no selection change is reported meanwhile.
    bool Refill(QTreeWidgetItem* item);
    // False when the folder cannot be listed.
    bool FillChildren(QTreeWidgetItem* item);
    struct Entry {
        std::string name;
        bool folder;
    };
    // The entries of a folder as the tree lists them, in its order; false when it cannot be listed.
    bool ListFolder(const std::string& folder, std::vector<Entry>& entries) const;
    static std::string ChildPath(const std::string& folder, const std::string& name);
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnItemCollapsed(QTreeWidgetItem* item);
    // A watched folder has changed: its expanded item gains the entries made and loses those
    // removed; the other items, their children and the selection stay as they are.
    void OnFolderChanged(const QString& folder);
    // Updates the folders changed since the last update (OnFolderChanged's timer).
    void UpdateChangedFolders();
    // False when the folder cannot be listed. A child that goes takes the selection within it
    // to the folder.
    bool UpdateChildren(QTreeWidgetItem* item);
    // UpdateChildren of the folder and of every folder open below it.
    bool UpdateOpenFolders(QTreeWidgetItem* item);

    bool m_showFiles = true;
    bool m_filling = false;
    bool m_keepNameInView = false; // the selected item's name, until the user acts in the tree
    bool m_inTimer = false;        // the view's timers run (its delayed scroll to an item clicked)
    bool m_fitting = false;        // FitColumn sets the column's width
    int m_fitScroll = 0;           // the sideways scroll ShowItemName chose last
    std::function<void(const std::string&)> m_onFolderError;
    std::function<void(const std::string&)> m_onFolderUpdated;
    QFileSystemWatcher* m_watcher = nullptr;
    std::set<QString> m_changed; // folders changed since the last update
    QTimer m_updateTimer;        // runs from a change to the update that takes it in
    QElapsedTimer m_lastUpdate;
};

} // namespace tarsino
