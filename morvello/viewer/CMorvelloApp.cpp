#include "morvello/viewer/CMorvelloApp.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <malloc.h>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/OperationType.h"
#include "morvello/database/ReportProfiles.h"
#include "morvello/database/ServerAddress.h"
#include "morvello/database/dialogs/CExportDlg.h"
#include "morvello/database/dialogs/CFilingDlg.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "morvello/database/dialogs/DatabaseLockWait.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/viewer/CAboutDlg.h"
#include "morvello/viewer/CButtonDlg.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "morvello/viewer/dialogs/CNewWindowDlg.h"
#include "morvello/viewer/dialogs/CPreferencesDlg.h"
#include "morvello/viewer/dialogs/CProductLifeDlg.h"
#include "morvello/viewer/dialogs/CSetupLocationDlg.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"
#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBoxes.h"

namespace morvello {

using namespace platform::ui;

namespace {
constexpr const char* kLoadError = "ERROR: Cannot load messages file";
// The report whose criteria pane runs the report again after the expected lives change.
constexpr int kRotationIndexReport = 3;
// From this size on a block of memory is the system's, given back when freed.
constexpr int kLargeBlockBytes = 256 * 1024;
} // namespace

CMorvelloApp::CMorvelloApp(std::string baseFolder, Services services)
    : m_baseFolder(std::move(baseFolder)), m_services(services),
      m_messages(m_baseFolder, kMorvelloLanguageIndex, kMorvelloMessageCount) {}

CMorvelloApp::~CMorvelloApp() {
    SetProfileWriteNotice({});
    QLocale::setDefault(m_previousLocale);
    // The windows go before the frame, so that none outlives the area that holds it.
    if (m_mainFrame) {
        for (ChildFrame* child : m_mainFrame->ChildFrames()) {
            delete child->SubWindow();
        }
    }
    m_mainFrame.reset();
    m_documents.clear();
    // The profiles the windows wrote behind them are on the disk when the program ends.
    FlushWindowProfiles();
}

std::string CMorvelloApp::SettingsPath() const {
    return platform::JoinPath(m_baseFolder, MorvelloSettings::kFileName);
}

std::string CMorvelloApp::InitFolder() const {
    return platform::JoinPath(m_baseFolder, "Init");
}

QString CMorvelloApp::Msg(int n) const {
    return FromCp1252(m_messages[n]);
}

TextLookup CMorvelloApp::TextLookup() const {
    return [this](int n) { return FromCp1252(m_messages[n]); };
}

bool CMorvelloApp::InitInstance() {
    // A report of a million rows is read in blocks of megabytes on several threads, and its list
    // grows in steps of megabytes. Once such a block is freed the C library would keep it (and
    // anything as large after it) for reuse, in the pool of the thread that freed it: the program
    // would hold tens of megabytes that no list holds. Blocks of a quarter megabyte or more are
    // taken from the system and given back to it when freed.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    // What saves killed half way left: of the settings, and of the windows' profiles and results.
    platform::RemoveStaleTemporaries(SettingsPath());
    platform::RemoveStaleTemporariesIn(InitFolder());
    m_config = MorvelloSettings::Load(SettingsPath());
    // The windows' profiles are written behind them, on a thread of their own: what it could not
    // write is told here.
    SetProfileWriteNotice([this](const std::string& path, int error) {
        QMetaObject::invokeMethod(
            this, [this, path, error] { NoteFileWrite(path, error); }, Qt::QueuedConnection);
    });
    // A language the index does not list (a settings file from another installation) starts
    // in the default language.
    const int language = m_messages.LoadStartLanguage(m_config.language, MorvelloConfig{}.language);
    if (language < 0) {
        Boxes().MessageBox(nullptr, kLoadError, MB_ICONERROR);
        return false;
    }
    m_config.language = language;
    m_config.database.stored = [this] { KeepSettings(); };
    m_keptSettings = MorvelloSettings::Document(SettingsPath(), m_config).Bytes();
    LoadQtTranslation();
    m_titleFont = FontFromHeight("Arial", 18, true);
    // The main database is the file of the base folder unless the settings name another one, a
    // server's database say.
    m_mainDb = std::make_unique<CAuditDatabase>(
        m_config.mainDbName.empty() ? platform::JoinPath(m_baseFolder, CAuditDatabase::kMainFileName)
                                    : m_config.mainDbName);
    if (m_mainDb->IsServer()) {
        // A password given in the settings is never taken: it is taken out of the settings file
        // at once, before any box, and the main database is the address without it (libpq then
        // finds the password by its own means, or the server's refusal is told below).
        const bool password = ParseServerAddress(m_config.mainDbName).hasPassword;
        m_config.mainDbName = m_mainDb->GetPath();
        KeepSettings();
        if (password) {
            m_mainDb = std::make_unique<CAuditDatabase>(m_config.mainDbName);
            namespace M = DatabaseErrorMessage;
            const QString text = FromCp1252(platform::FormatText(
                m_messages[M::kMainPasswordTakenOut], platform::Utf8ToCp1252(m_config.mainDbName)));
            Boxes().MessageBox(nullptr, text + QStringLiteral(": ") + Msg(M::kServerPasswordGiven),
                               MB_ICONEXCLAMATION);
        }
    }
    if (!m_mainDb->CreateIfMissing()) {
        Boxes().MessageBox(nullptr, DatabaseErrorText(m_mainDb->GetLastError(), TextLookup()), MB_ICONERROR);
    } else {
        // An archive killed before its end: its rows end in the history alone, its files go.
        m_mainDb->FinishInterruptedArchives();
    }
    // The user who ordered it learns whether it was done after all.
    const std::optional<CAuditDatabase::InterruptedArchive> interrupted = m_mainDb->TakeInterruptedArchive();
    m_mainFrame = std::make_unique<CMainFrame>(*this);
    m_lockWait =
        std::make_unique<DatabaseLockWait>(m_work, m_mainFrame->StopWaitingButton(),
                                           [this](int, bool waiting) { m_mainFrame->ShowLockWait(waiting); });
    connect(m_mainFrame->StopWaitingButton(), &QPushButton::clicked, this, [this] { m_lockWait->Stop(); });
    m_mainFrame->resize(1100, 760);
    m_mainFrame->showMaximized();
    m_mainFrame->UpdateCommandUi();
    if (interrupted) {
        namespace M = DatabaseErrorMessage;
        const std::string& history =
            interrupted->history.empty() ? m_config.database.historyDbName : interrupted->history;
        QString text = FromCp1252(
            platform::FormatText(m_messages[M::kArchiveCutShort], platform::Utf8ToCp1252(history)));
        text += QLatin1Char('\n') + (interrupted->finished ? Msg(M::kArchiveFinished)
                                                           : Msg(M::kArchiveUndone) + QLatin1Char(' ') +
                                                                 Msg(M::kArchiveUndoneHistory));
        Boxes().MessageBox(m_mainFrame.get(), text, MB_ICONINFORMATION);
    }
    return true;
}

void CMorvelloApp::ProcessCommandLine() {
    OnFileNew();
    KeepSettings();
}

void CMorvelloApp::KeepSettings() {
    const platform::IniFile file = MorvelloSettings::Document(SettingsPath(), m_config);
    std::string bytes = file.Bytes();
    if (bytes == m_keptSettings) {
        return;
    }
    if (file.Save()) {
        m_keptSettings = std::move(bytes);
        NoteFileWrite(SettingsPath(), 0);
    } else {
        NoteFileWrite(SettingsPath(), errno);
    }
}

void CMorvelloApp::NoteFileWrite(const std::string& path, int error) {
    if (error == 0) {
        m_unwritten.erase(path);
        return;
    }
    if (m_unwritten.insert(path).second) {
        Boxes().MessageBox(m_mainFrame.get(), FileWriteFailureText(path, error, TextLookup()),
                           MB_ICONEXCLAMATION);
    }
}

void CMorvelloApp::ExitInstance() {
    m_mainDb.reset();
    // Written whole at the end; a failure not told yet is told.
    if (!MorvelloSettings::Save(SettingsPath(), m_config)) {
        NoteFileWrite(SettingsPath(), errno);
    }
    m_messages.FreeMessages();
}

std::vector<CMorvelloDoc*> CMorvelloApp::Documents() const {
    std::vector<CMorvelloDoc*> docs;
    for (const auto& d : m_documents) {
        docs.push_back(d.get());
    }
    return docs;
}

QString CMorvelloApp::GetOperationTypeName(int code) const {
    const int message = OperationTypeMessage(code);
    return message < 0 ? QString() : Msg(message);
}

CChildFrame* CMorvelloApp::OnFileNew() {
    const MorvelloConfig before = m_config;
    CNewWindowDlg dlg(
        m_config, m_baseFolder, TextLookup(), Boxes(), Files(),
        [this](const std::string& name) { return ActivateReportWindow(name); }, m_mainFrame.get());
    if (dlg.DoModal() != IDOK) {
        return nullptr;
    }
    m_config.openDocName = dlg.WindowName();
    if (!ActivateReportWindow(dlg.WindowName())) {
        return nullptr;
    }
    CChildFrame* frame = OpenWindow(dlg.WindowName(), dlg.MainDatabase(), dlg.HistoryPath());
    if (frame == nullptr) {
        // A database that was refused is not offered again (nor at the next start): the dialog
        // keeps the choice it had before.
        m_config.openDocMode = before.openDocMode;
        m_config.openHistDocName = before.openHistDocName;
        m_config.openDocName = before.openDocName;
    }
    return frame;
}

CChildFrame* CMorvelloApp::OpenWindow(const std::string& name, bool mainDatabase,
                                      const std::string& historyPath) {
    if (!ActivateReportWindow(name)) {
        return nullptr;
    }
    auto opened = std::make_unique<CMorvelloDoc>(*this, name, mainDatabase, historyPath);
    // A history database held by another program keeps the check waiting on a worker, not the
    // window, which shows the wait cursor and takes no input meanwhile but the stop of the wait,
    // shown as the wait begins. A wait stopped fails the check as busy, told once.
    QString reason;
    bool usable = false;
    m_lockWait->Reset();
    m_work.Run([&](const std::atomic<bool>& stop) {
        usable = opened->CheckDatabase(reason, m_lockWait->For(m_mainDb->GetLockWait(), stop));
    });
    if (!usable) {
        Boxes().MessageBox(m_mainFrame.get(), reason, MB_ICONEXCLAMATION);
        return nullptr;
    }
    m_documents.push_back(std::move(opened));
    CMorvelloDoc& doc = *m_documents.back();
    doc.WriteProfile();
    auto* frame = new CChildFrame(*this, doc);
    m_mainFrame->AddChild(frame, QSize(975, 650));
    m_mainFrame->ActivateChild(frame);
    return frame;
}

bool CMorvelloApp::ActivateReportWindow(const std::string& name) {
    const QString wanted = FromCp1252(name);
    for (const auto& doc : m_documents) {
        if (doc->m_frame && FromCp1252(doc->Title()).compare(wanted, Qt::CaseInsensitive) == 0) {
            m_mainFrame->ActivateChild(doc->m_frame);
            return false;
        }
    }
    return true;
}

void CMorvelloApp::OnWindowDestroyed(CMorvelloDoc* doc) {
    auto it =
        std::find_if(m_documents.begin(), m_documents.end(), [doc](const auto& d) { return d.get() == doc; });
    if (it != m_documents.end()) {
        std::unique_ptr<CMorvelloDoc> owned = std::move(*it);
        m_documents.erase(it);
    }
}

void CMorvelloApp::MarkReportsModified() {
    morvello::MarkReportsModified(m_baseFolder);
    // The panes shown now keep their state in memory and write it back when they close.
    for (const auto& doc : m_documents) {
        if (doc->m_dataPane) {
            doc->m_dataPane->SetDbModified(1);
        }
    }
}

void CMorvelloApp::RefreshWindows() {
    for (const auto& doc : m_documents) {
        if (doc->m_dataPane) {
            doc->m_dataPane->Refresh();
        }
    }
}

void CMorvelloApp::OnImport() {
    CImportDlg dlg(*m_mainDb, m_config.database, TextLookup(), Boxes(), Files(), m_mainFrame.get());
    dlg.DoModal();
    if (dlg.GetTotal() != 0) {
        MarkReportsModified();
        // The criteria panes offer the new machines and user codes, and the reports shown on
        // the main database run again on the new rows, as after an archive.
        for (const auto& doc : m_documents) {
            if (doc->m_criteriaPane) {
                doc->m_criteriaPane->RefreshLists();
            }
            if (doc->m_dataPane && doc->IsMainDatabase()) {
                doc->m_dataPane->Refresh();
            }
        }
    }
}

void CMorvelloApp::OnExport() {
    CExportDlg dlg(*m_mainDb, m_config.database, TextLookup(), Boxes(), Files(), m_mainFrame.get());
    dlg.DoModal();
}

void CMorvelloApp::OnArchive() {
    CFilingDlg dlg(*m_mainDb, m_config.database, TextLookup(), Boxes(), Files(), m_mainFrame.get());
    if (dlg.DoModal() == IDOK) {
        MarkReportsModified();
        RefreshWindows();
    }
}

bool CMorvelloApp::EditProductLife(QWidget* parent) {
    CProductLifeDlg dlg(m_config.expectedLife, m_config.database.toolTips != 0, TextLookup(), Boxes(),
                        parent ? parent : m_mainFrame.get());
    const bool changed = dlg.DoModal() == IDOK;
    KeepSettings();
    return changed;
}

void CMorvelloApp::OnProductLife() {
    if (!EditProductLife(m_mainFrame.get())) {
        return;
    }
    for (const auto& doc : m_documents) {
        if (doc->m_dataPane && doc->m_dataPane->Report() == kRotationIndexReport && doc->m_criteriaPane) {
            doc->m_criteriaPane->RunCommand(CCriteriaDlg::IDC_RUN);
        }
    }
}

void CMorvelloApp::OnPreferences() {
    const int language = m_config.language;
    CPreferencesDlg dlg(m_config, m_messages.GetLanguageNames(), TextLookup(), Files(), m_mainFrame.get());
    if (dlg.DoModal() != IDOK) {
        return;
    }
    const MorvelloConfig& chosen = dlg.Config();
    m_config.language = chosen.language;
    m_config.dpp = chosen.dpp;
    m_config.database.toolTips = chosen.database.toolTips;
    m_config.database.defImportDir = chosen.database.defImportDir;
    if (m_config.language != language && !m_messages.LoadMessages(m_config.language)) {
        Boxes().MessageBox(m_mainFrame.get(), kLoadError, MB_ICONERROR);
        // Keep the language whose texts are shown: a saved language that does not load would end
        // the next start.
        m_config.language = language;
        return;
    }
    LoadQtTranslation();
    RetitleWindows();
}

void CMorvelloApp::LoadQtTranslation() {
    const std::vector<std::string>& files = m_messages.GetMessageFileNames();
    const bool known = m_config.language >= 0 && static_cast<size_t>(m_config.language) < files.size();
    const std::string file = known ? files[static_cast<size_t>(m_config.language)] : std::string();
    m_qtTranslation.Load(file);
    // Qt's own widgets (the date pickers and their calendars) take the language's names and date
    // order from the default locale. Numbers of files and reports are written without it.
    const QLocale::Language language =
        QLocale::codeToLanguage(QString::fromStdString(QtTranslation::LanguageCodeOf(file)));
    // The program writes its dates day first and its weeks start on Monday: English takes the
    // British convention, not the American one (month first, weeks from Sunday).
    const QLocale::Territory territory =
        language == QLocale::English ? QLocale::UnitedKingdom : QLocale::AnyTerritory;
    QLocale::setDefault(language == QLocale::AnyLanguage ? m_previousLocale : QLocale(language, territory));
    // Pickers made before the change (those of open report windows) follow it too, calendars
    // included.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QDateEdit* picker : window->findChildren<QDateEdit*>()) {
            picker->setLocale(QLocale());
            if (QCalendarWidget* calendar = picker->calendarPopup() ? picker->calendarWidget() : nullptr) {
                calendar->setLocale(QLocale());
            }
        }
    }
}

void CMorvelloApp::RetitleWindows() {
    for (const auto& doc : m_documents) {
        if (doc->m_dataPane) {
            doc->m_dataPane->UpdateTexts();
        }
        if (doc->m_criteriaPane) {
            doc->m_criteriaPane->SetTexts();
            doc->m_criteriaPane->EnableToolTips(m_config.database.toolTips != 0);
        }
        if (doc->m_buttonPane) {
            doc->m_buttonPane->UpdateTexts();
        }
    }
    m_mainFrame->SetMenuTexts();
}

void CMorvelloApp::OnLocationCodes() {
    CSetupLocationDlg dlg(*m_mainDb, m_config.database.toolTips != 0, TextLookup(), Boxes(),
                          m_mainFrame.get());
    if (dlg.DoModal() == IDOK) {
        MarkReportsModified();
        RefreshWindows();
    }
}

void CMorvelloApp::OnAppAbout() {
    CAboutDlg dlg(TextLookup(), m_mainFrame.get());
    dlg.DoModal();
}

} // namespace morvello
