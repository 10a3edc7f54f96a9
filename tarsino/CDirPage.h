#pragma once
// The left pane of a window: a caption and the folder tree. Selecting a file opens it in the
// window's reads pane; selecting a folder does nothing (the file shown stays shown); the file
// shown going from its folder leaves the reads pane saying why it shows no reads.
#include <functional>
#include <string>

#include "platform/ui/FormView.h"

namespace tarsino {

class CShellTreeCtrl;
class CTarsinoApp;
class CTarsinoDoc;

class CDirPage : public platform::ui::FormView {
    Q_OBJECT
public:
    enum : int { IDD = 130, IDC_TREE = 1000, IDC_CAPTION = 1003 };

    CDirPage(CTarsinoApp& app, CTarsinoDoc& doc, QWidget* parent = nullptr);

    // Shows a path in the tree (the default audit folder for an empty or network path).
    void SelectPath(const std::string& path);
    void RefreshTexts();
    // View, Update: the selected folder is read again, and the file shown.
    void OnUpdate();

    CShellTreeCtrl* Tree() const { return m_tree; }

protected:
    void OnInitialUpdate() override;
    void OnSize(int width, int height) override;

private:
    static platform::ui::DialogTemplate Template();
    void OnSelChanged();
    // Reads the file (or tells why a path is none) in the reads pane.
    void OpenInReadPage(const std::string& path, int keepRead = -1);
    // A folder of the tree has changed: when the file shown has gone from it, the reads pane says so.
    void OnFolderUpdated(const std::string& folder);

    CTarsinoApp& m_app;
    CTarsinoDoc& m_doc;
    CShellTreeCtrl* m_tree = nullptr;
    bool m_firstSelection = true;
    bool m_goingToPath = false; // SelectPath is walking the tree to a path
};

} // namespace tarsino
