#pragma once
// The application object of the audit database viewer: settings, message table, the main
// database, the main frame with its report windows, and the commands of the application menus.
#include <QFont>
#include <QLocale>
#include <QObject>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "auditshared/MessageTable.h"
#include "morvello/viewer/MorvelloSettings.h"
#include "platform/ui/AppServices.h"
#include "platform/ui/BackgroundWork.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/UiText.h"

class CAuditDatabase;
class QWidget;

namespace platform::ui {
class FileDialogs;
class MessageBoxes;
class PrintService;
} // namespace platform::ui

namespace morvello {

class CChildFrame;
class CMainFrame;
class DatabaseLockWait;
class CMorvelloDoc;

class CMorvelloApp : public QObject {
    Q_OBJECT
public:
    using Services = platform::ui::AppServices;

    CMorvelloApp(std::string baseFolder, Services services);
    ~CMorvelloApp() override;

    // Settings, message table, main database and main frame. False when the program must end.
    bool InitInstance();
    // What the command line asks for; with no argument the new-window command.
    void ProcessCommandLine();
    void ExitInstance();
    // Writes the settings file when a setting differs from what it holds (after every command,
    // and by the dialogs before their work), so that a program that is killed loses at most
    // the change being made.
    void KeepSettings();
    // A file of the program (the settings, a window's profile or result) was written (error 0),
    // or could not be (error: the system's reason, errno): a failure is told in a box, naming the
    // file and why, once until the file is written again.
    void NoteFileWrite(const std::string& path, int error);
    // The last write of the file failed (told by NoteFileWrite).
    bool FileUnwritten(const std::string& path) const { return m_unwritten.count(path) != 0; }

    const std::string& BaseFolder() const { return m_baseFolder; }
    std::string SettingsPath() const;
    std::string InitFolder() const;
    MorvelloConfig& Config() { return m_config; }
    CAuditDatabase& MainDatabase() { return *m_mainDb; }

    QString Msg(int n) const;
    platform::ui::TextLookup TextLookup() const;
    MessageTable& Messages() { return m_messages; }
    const QFont& TitleFont() const { return m_titleFont; }
    platform::ui::MessageBoxes& Boxes() { return *m_services.boxes; }
    platform::ui::FileDialogs& Files() { return *m_services.files; }
    platform::ui::PrintService& Printer() { return *m_services.printer; }
    CMainFrame* MainFrame() const { return m_mainFrame.get(); }

    // The open report windows in the order they were opened.
    std::vector<CMorvelloDoc*> Documents() const;
    // The operation type's name (an empty text for a type without one).
    QString GetOperationTypeName(int code) const;

    // The new-window command: the new-window dialog, then the window. Null when no window was
    // opened (cancelled, or a window of that name is open and was activated instead).
    CChildFrame* OnFileNew();
    // Opens a report window without the dialog (the dialog's results).
    CChildFrame* OpenWindow(const std::string& name, bool mainDatabase, const std::string& historyPath);
    // Activates the open window of that name (letter case ignored) and returns false; true when
    // no window has that name.
    bool ActivateReportWindow(const std::string& name);
    void OnWindowDestroyed(CMorvelloDoc* doc);
    // Every report runs its query again at its next showing, also those shown now.
    void MarkReportsModified();

    void OnImport();
    void OnExport();
    void OnArchive();
    void OnProductLife();
    // The expected product life dialog; true when it ended with OK (the values are kept).
    bool EditProductLife(QWidget* parent);
    void OnPreferences();
    void OnLocationCodes();
    void OnAppAbout();

    static constexpr const char* kVersion = "1.07";

private:
    void RefreshWindows();
    void RetitleWindows();
    void LoadQtTranslation();

    std::string m_baseFolder;
    Services m_services;
    MorvelloConfig m_config;
    // The settings file's bytes as last written or read.
    std::string m_keptSettings;
    MessageTable m_messages;
    // Qt's own dialogs (print, preview, files) in the program's language.
    platform::ui::QtTranslation m_qtTranslation;
    // The default locale before the program set its language's, given back at the end.
    QLocale m_previousLocale;
    QFont m_titleFont;
    std::unique_ptr<CAuditDatabase> m_mainDb;
    std::unique_ptr<CMainFrame> m_mainFrame;
    std::vector<std::unique_ptr<CMorvelloDoc>> m_documents;
    // Checks the database of a window being opened off the window's thread, showing a wait for
    // a database another program holds locked.
    platform::ui::BackgroundWork m_work;
    std::unique_ptr<DatabaseLockWait> m_lockWait;
    // The files whose failure has been told and that have not been written since.
    std::set<std::string> m_unwritten;
};

} // namespace morvello
