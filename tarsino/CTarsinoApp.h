#pragma once
// The application object of the audit inspection program: settings, message table, the main
// frame and its windows, the preferences and the about box.
#include <QFont>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auditshared/MessageTable.h"
#include "platform/ui/AppServices.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/UiText.h"
#include "tarsino/TarsinoSettings.h"

class QWidget;

namespace platform::ui {
class FileDialogs;
class MessageBoxes;
class PrintService;
} // namespace platform::ui

namespace tarsino {

class CChildFrame;
class CMainFrame;
class CTarsinoDoc;
class CAuditPage;

class CTarsinoApp : public QObject {
    Q_OBJECT
public:
    using Services = platform::ui::AppServices;

    CTarsinoApp(std::string baseFolder, Services services);
    ~CTarsinoApp() override;

    // Start: settings, message table, main frame, windows. False when the program must end.
    bool InitInstance();
    // Rewrites the settings file (also run when the main frame closes).
    void SaveSettings();
    // Rewrites the settings file when what it would hold differs from what was written last. Run
    // every moment while the program runs, so that a killed program loses at most the change
    // being made, and at once where a pick comes before long work (a read of many products shown,
    // the preferences applied to every window). Does nothing before the start has restored the
    // windows, nor after the exit.
    void KeepSettings();
    void ExitInstance();

    const std::string& BaseFolder() const { return m_baseFolder; }
    std::string SettingsPath() const;
    const TarsinoConfig& Config() const { return m_config; }
    TarsinoConfig& MutableConfig() { return m_config; }

    std::string Message(int n) const { return m_messages[n]; }
    platform::ui::TextLookup TextLookup() const;
    const QFont& BoldFont() const { return m_boldFont; }
    MessageTable& Messages() { return m_messages; }
    platform::ui::MessageBoxes& Boxes() { return *m_services.boxes; }
    platform::ui::FileDialogs& Files() { return *m_services.files; }
    platform::ui::PrintService& Printer() { return *m_services.printer; }

    CMainFrame* MainFrame() const { return m_mainFrame.get(); }
    // Whether a file picked in a window's tree is read on a worker thread (the default) or
    // before the pick returns.
    void SetBackgroundLoads(bool background) { m_backgroundLoads = background; }
    bool BackgroundLoads() const { return m_backgroundLoads; }
    // The open windows' documents in the order the windows were created.
    std::vector<CTarsinoDoc*> Documents() const;
    // A new window (the new-window command).
    CChildFrame* NewWindow();
    void OnWindowDestroyed(CTarsinoDoc* doc);

    void OnPreferences();
    void OnAbout();
    void ShowFolderError(QWidget* parent, const std::string& folder);
    // Runs the pane's print job with the orientation it chose.
    void Print(CAuditPage& page, int pageCount, bool landscape, bool preview);

    static constexpr const char* kVersion = "1.04";
    // "Cannot read the folder %s" in the language files.
    static constexpr int kFolderErrorMessage = 179;

private:
    void LoadSettings();
    // The settings file as the program's state would write it now.
    platform::IniFile CurrentSettings();
    void RestoreDocuments();
    // Applies a new language and number format to every window.
    void ApplyPreferences(const TarsinoConfig& old);
    // Qt's own dialogs (print, preview, files) in the language of the message table.
    void LoadQtTranslations();

    std::string m_baseFolder;
    Services m_services;
    TarsinoConfig m_config;
    MessageTable m_messages;
    QFont m_boldFont;
    platform::ui::QtTranslation m_qtTranslation;
    std::unique_ptr<CMainFrame> m_mainFrame;
    std::vector<std::unique_ptr<CTarsinoDoc>> m_documents;
    bool m_textsChanged = false;
    // The settings file's bytes as written last (or read at start), and the timer of KeepSettings.
    std::string m_keptSettings;
    QTimer m_keepTimer;
    bool m_backgroundLoads = true;
};

} // namespace tarsino
