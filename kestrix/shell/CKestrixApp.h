#pragma once
// The application object of Kestrix: start-up (installation file, settings, message table,
// start-up password, main frame, first window), the commands that belong to no window (the four
// windows, operator profiles, preferences, security, template conversion, the programmer unit's
// identity, audit-key reading) and the saving of the settings at exit.
#include <QObject>
#include <QRect>
#include <array>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kestrix/editors/types/CReadAuditDlg.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/InstallationConfig.h"
#include "kestrix/model/MessageTable.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/shell/CDataTransferDlg.h"
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/SettingsServices.h"
#include "kestrix/shell/ShellContext.h"
#include "kestrix/shell/windows/CChildFrame.h"
#include "platform/core/FileLock.h"
#include "platform/ui/AppServices.h"
#include "platform/ui/QtTranslation.h"

namespace platform::ui {
class FileDialogs;
class MessageBoxes;
} // namespace platform::ui

namespace kestrix::shell {

class CFirstPage;
class CMainFrame;
class CKvTotDlg;
class CKvMemDlg;
class CAuditFirstPage;

class CKestrixApp : public QObject {
    Q_OBJECT
public:
    using Services = platform::ui::AppServices;

    CKestrixApp(std::string workDir, Services services);
    ~CKestrixApp() override;

    // Start-up; false when the program must end.
    bool InitInstance();
    // Writes both settings files and frees the message table.
    void ExitInstance();

    const ShellContext& Context() const { return m_context; }
    KestrixSettings& Settings() { return m_settings; }
    const InstallationValues& Installation() const { return m_installation; }
    const MessageTable& Messages() const { return m_messages; }
    platform::ui::MessageBoxes& Boxes() { return *m_services.boxes; }
    platform::ui::FileDialogs& Files() { return *m_services.files; }
    CMainFrame* MainFrame() const { return m_mainFrame.get(); }
    const std::string& TemplateDir() const { return m_templateDir; }

    // The open window of the kind, or null.
    CChildFrame* Window(WindowKind kind) const { return m_windows[static_cast<int>(kind)]; }
    QRect MainWindowRect() const;
    void StoreMainWindowRect(const QRect& rect);

    // Commands.
    void OnMainWindow();
    void OnAuditWindow();
    void OnMemoryWindow();
    void OnNewLiteConfig();
    // The operator profile file chosen in the open dialog; empty when the dialog is cancelled.
    std::optional<std::string> AskLiteConfigPath();
    void OnOpenLiteConfig();
    void OnLoadLiteConfig();
    // Activates the operator profile at the path. For one that is missing or cannot be opened the
    // operator may choose another; one that does not decipher, or the other chosen when it fails
    // too, is reported. False, and nothing changed, unless a profile was activated.
    bool LoadLiteConfig(std::string path);
    void OnConvertTemplates();
    void OnAutoAuditRead();
    void OnReadAuditKeyInfo();
    void OnPreferences();
    void OnSecurity();
    void OnAppAbout();
    void OnProgrammerInfo();
    void OnMifareKey();
    // Ctrl+N: a new window of the document type chosen by its name.
    void OnFileNew();

    // A configuration-file object of the installation (cipher key, maker-key code, type names of
    // the message table), asking for files through the dialogs given.
    CKvConfFile MakeConfFile(ConfigFileDialogs* dialogs) const;
    // The PINs and password bytes to read a key with: from the master key when one is loaded,
    // else asked in the read-PINs dialog. False when the user cancelled.
    bool GetReadPins(uint16_t& pin1, uint16_t& pin2, uint8_t& pw1, uint8_t& pw2, uint8_t& pw3);
    // What an editor takes from the program: texts, boxes, file dialogs, working folder,
    // permissions, installation values and the settings editors read.
    editors::EditorContext EditorContextFor();
    // What the audit key dialog that saves a read audit takes from the program: the automatic
    // audit folder, extension and name, whether to ask the user code, the one-line message.
    editors::AuditSaveServices AuditSaveServicesFor();
    // The audit key dialog on an audit key just read: its historical audit file goes to the
    // target (replaced or appended to) when one is given, else to the file the user picks.
    void RunReadAuditDialog(CMemVarList& list, const std::string& sourceFile,
                            const std::optional<std::string>& targetFile, bool overwrite, QWidget* parent);
    // "<AutoAuditDir>/PREL_<yyyymmdd>_<hhmmss>_<user code>.<AutoAuditExt>" at the given time.
    std::string MakeAutoAuditFileName(const std::string& userCode, std::time_t now) const;
    // What the transfer dialogs of the program get: its messages, settings and installation.
    TransferContext TransferContextFor();
    // The views of the open memory and audit windows, or null.
    CKvMemDlg* MemoryView() const;
    CAuditFirstPage* AuditPage() const;

    // The open main window (null when it is closed).
    CFirstPage* MainPage() const;
    // The master key loaded in the main window, or null. It belongs to the application and
    // stays loaded when the window closes; the settings' masterVars point at it.
    const CVarList* MasterKey() const { return m_masterKey.get(); }
    void SetMasterKey(std::unique_ptr<CVarList> key);

    // A template whose moved-on user code could not be saved after a run: the code the file
    // still holds and the one the next run from it takes, by template path, for this session.
    struct UnsavedUserCode {
        int32_t held = 0;
        int32_t next = 0;
    };
    std::map<std::string, UnsavedUserCode>& UnsavedUserCodes() { return m_unsavedUserCodes; }
    // The writer of configuration files in place of the disk (the tests' full disk).
    void SetConfigFileWriter(CKvConfFile::FileWriterFn writer) { m_configFileWriter = std::move(writer); }

    static constexpr const char* kTitle = "Kestrix - Rev. 4.05";
    // Held in the working folder while the program runs: one Kestrix per folder.
    static constexpr const char* kLockFileName = ".kestrix.lock";
    static constexpr const char* kLoadError = "ERROR Loading messages file";
    // The language file lacks texts; the program goes on in another language.
    static constexpr int kLackingTextsMsg = 890, kGoesOnInMsg = 891;
    // A stopped run left media whose change is not known (and what to do: the next text).
    static constexpr int kLeftOpenMsg = 898;
    // A user code no key or card was logged with, left behind by a run cut short.
    static constexpr int kUserCodeLeftUnusedMsg = 920;

    // The view of the open totals window, or null.
    CKvTotDlg* TotalsView() const;
    // The main window's count of the changes in doubt kept, from the records the program keeps.
    void ShowChangesInDoubtKept();

private:
    // At start, when changes in doubt are kept: how many, each with how it can be settled, those
    // the last run was writing when it stopped apart.
    void ReportChangesInDoubtKept(const std::vector<int>& leftOpen);
    // Takes the working folder for this program; false, after telling why, when another Kestrix
    // holds it or it cannot be locked.
    bool LockWorkingFolder();
    // Tells the operator at start that the standard settings file could not be read, and what
    // became of it.
    void ReportUnreadableStdSettings();
    // The message file that could not be loaded (a file short of texts among them), with the
    // reason.
    void ReportMessagesNotLoaded(QWidget* parent);
    // Says which texts the language file lacks (shown in English), when it lacks any.
    void ReportLackingTexts(QWidget* parent);
    // After a programming run cut short (the program killed, the power gone): tells the operator
    // of the user code a key or card was taking from a template, when no key or card was logged
    // with it and the template has gone on past it.
    void ReportUserCodeLeftUnused();
    CChildFrame* OpenWindow(WindowKind kind);
    // Builds the view of a new window; remembered: the window keeps its remembered rectangle.
    void AttachView(CChildFrame* frame, bool remembered);
    void CloseWindow(WindowKind kind);
    // Every open window and the frame take the texts of the message table again.
    void ApplyTexts();

    std::string m_workDir;
    // Let go last, once the settings are saved at exit.
    platform::FileLock m_folderLock;
    Services m_services;
    InstallationValues m_installation;
    KestrixSettings m_settings;
    SettingsServices m_settingsServices{m_settings, m_messages};
    // The records of changes in doubt: read once, at the start, then kept in step with their file
    // by every change the workers and the totals window make.
    std::unique_ptr<operations::InDoubtRecords> m_inDoubt;
    MessageTable m_messages;
    // Qt's own dialogs and buttons in the language of the message table.
    platform::ui::QtTranslation m_qtTranslation;
    ShellContext m_context;
    std::string m_templateDir;
    std::unique_ptr<CMainFrame> m_mainFrame;
    std::array<CChildFrame*, kWindowKinds> m_windows{};
    // The remembered normal rectangles of the three frame classes, for the run.
    std::array<QRect, 3> m_childRects{};
    std::unique_ptr<CVarList> m_masterKey;
    std::map<std::string, UnsavedUserCode> m_unsavedUserCodes;
    CKvConfFile::FileWriterFn m_configFileWriter;
};

} // namespace kestrix::shell
