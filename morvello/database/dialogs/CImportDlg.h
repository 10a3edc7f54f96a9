#pragma once
// The audit import dialog: collects audit files (chosen one by one, or every audit file of a
// folder, optionally with its subfolders), imports them into the main database in list order
// and shows the result of each file in its row. The dialog stays open after an import.
#include <atomic>
#include <string>

#include "morvello/database/ImportFileList.h"
#include "morvello/database/dialogs/DatabaseDialogSettings.h"
#include "morvello/database/dialogs/DatabaseLockWait.h"
#include "platform/ui/BackgroundWork.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"

class CAuditDatabase;
class QTreeWidget;

namespace morvello {

class CImportDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 135,
        IDC_FILES = 1009,
        IDC_DIRECTORY = 1010,
        IDC_USEDEFAULT = 1133,
        IDC_SUBDIRS = 1134,
        IDC_SELECT = 1011,
        IDC_FILELIST = 1017,
        IDC_REMOVE = 1019,
        IDC_ROWCOUNT = 1018,
        // Shown in the place of Remove while the import waits for a database another program
        // holds locked.
        IDC_STOPWAIT = 1020,
    };
    // Images of the list rows.
    enum Image : int { kListed = 0, kImported = 1, kFailed = 2 };
    // The result of a file that holds no audit read.
    static constexpr int kNoReads = 294;
    // A file whose read holds a value that cannot be stored: "Fault of the file (%s): ...".
    static constexpr int kFileFault = 386;
    // The closing box's count of the files not imported, and of those it does not name.
    static constexpr int kFilesRefused = 387;
    static constexpr int kMoreRefused = 388;

    // db: the main database; settings: read at start, written by each import.
    CImportDlg(CAuditDatabase& db, DatabaseDialogSettings& settings, platform::ui::TextLookup texts,
               platform::ui::MessageBoxes& boxes, platform::ui::FileDialogs& files,
               QWidget* parent = nullptr);

    static platform::ui::DialogTemplate Template();

    // Rows stored during this run of the dialog (the application marks the reports modified
    // when it is not 0).
    int GetTotal() const { return m_total; }

    // Lists the audit files of the folder (and of its subfolders when the check box says so);
    // false, after message 3, when the folder cannot be read.
    bool ScanFolder(const std::string& folder);

    // The list as shown: path, result text and image of row i.
    int GetRowCount() const;
    QString GetRowPath(int row) const;
    QString GetRowResult(int row) const;
    int GetRowImage(int row) const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    // Closing waits for the import or the count under way.
    void OnCancel() override;

private:
    void OnMode();
    void OnSelect();
    void OnRemove();
    void AppendRow(const std::string& path);
    void SetRow(int row, Image image, const QString& result);
    void UpdateRemoveButton();
    // The path and the whole result of the current row, in a box.
    void ShowDetails();
    // The closing box's lines on the files not imported: none when every file was. A file
    // that the database's failure (stopped) stopped is not told that failure again, but the
    // message stoppedLine.
    QString RefusedFilesText(const QString& stopped, int stoppedLine) const;
    // While the import waits for the database: the file's row (or, for the count, the count's
    // line; row -1) shows it, and the way to stop waiting takes Remove's place.
    void ShowLockWait(int row, bool waiting);
    // keepShown: a count that fails leaves the one shown (none was imported since).
    void ShowRowCount(bool keepShown = true);
    // While the database works on the worker: the controls disabled.
    void SetBusy(bool busy);
    QTreeWidget* List() const;

    CAuditDatabase& m_db;
    DatabaseDialogSettings& m_settings;
    platform::ui::MessageBoxes& m_boxes;
    platform::ui::FileDialogs& m_files;
    ImportFileList m_list;
    // Runs the database's work (the count, the import) off the window's thread.
    platform::ui::BackgroundWork m_work;
    // Shows a wait for a database another program holds locked; the user may stop it, and the
    // import stops.
    DatabaseLockWait m_lockWait;
    int m_total = 0;
};

} // namespace morvello
