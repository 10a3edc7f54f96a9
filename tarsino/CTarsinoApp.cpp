#include "tarsino/CTarsinoApp.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <filesystem>

#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"
#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PrintService.h"
#include "platform/ui/Printable.h"
#include "tarsino/CAboutDlg.h"
#include "tarsino/CAuditPage.h"
#include "tarsino/CChildFrame.h"
#include "tarsino/CDetailsPage.h"
#include "tarsino/CDirPage.h"
#include "tarsino/CMainFrame.h"
#include "tarsino/CPreferencesDlg.h"
#include "tarsino/CReadPage.h"
#include "tarsino/CTarsinoDoc.h"

namespace tarsino {

using namespace platform::ui;

namespace {
constexpr const char* kLoadError = "ERROR: Cannot load messages file";

QRect ToQRect(const platform::WindowRect& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// One print job of a pane: the page count and orientation it chose, its pages drawn by it.
class PanePrintable : public Printable {
public:
    PanePrintable(CAuditPage& page, int pageCount, bool landscape)
        : m_page(page), m_pageCount(pageCount), m_landscape(landscape) {}
    bool OnPreparePrinting(PrintInfo& info) override {
        info.orientation = m_landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
        info.SetMaxPage(m_pageCount);
        info.allowPageRange = true;
        info.documentName = QStringLiteral("Tarsino");
        return m_pageCount > 0;
    }
    void OnBeginPrinting(QPainter& /*painter*/, PrintInfo& info) override {
        m_page.OnBeginPrinting(info.metrics.dpiX, info.metrics.dpiY,
                               QSize(info.metrics.printableWidth, info.metrics.printableHeight));
    }
    void OnPrint(QPainter& painter, PrintInfo& info) override {
        const int last = info.toPage > 0 ? info.toPage : info.maxPage;
        const QRect rect = info.drawRect.isValid()
                               ? info.drawRect
                               : QRect(0, 0, info.metrics.printableWidth, info.metrics.printableHeight);
        m_page.OnPrint(painter, rect, info.currentPage, last);
    }
    void OnEndPrinting(QPainter& /*painter*/, PrintInfo& /*info*/) override { m_page.OnEndPrinting(); }

private:
    CAuditPage& m_page;
    int m_pageCount;
    bool m_landscape;
};
// How often the settings are compared with the file.
constexpr int kKeepInterval = 250;
} // namespace

CTarsinoApp::CTarsinoApp(std::string baseFolder, Services services)
    : m_baseFolder(std::move(baseFolder)), m_services(services),
      m_messages(m_baseFolder, kTarsinoLanguageIndex, kTarsinoMessageCount) {}

CTarsinoApp::~CTarsinoApp() {
    // The windows go before the frame, so that none outlives the area that holds it.
    if (m_mainFrame)
        for (platform::ui::ChildFrame* child : m_mainFrame->ChildFrames())
            delete child->SubWindow();
    m_mainFrame.reset();
    m_documents.clear();
}

std::string CTarsinoApp::SettingsPath() const {
    return platform::JoinPath(m_baseFolder, TarsinoSettings::kFileName);
}

TextLookup CTarsinoApp::TextLookup() const {
    return [this](int n) { return FromCp1252(m_messages[n]); };
}

void CTarsinoApp::LoadSettings() {
    m_config = TarsinoSettings::LoadConfig(SettingsPath(), m_baseFolder);
}

bool CTarsinoApp::InitInstance() {
    // What saves of the settings killed half way left beside them.
    platform::RemoveStaleTemporaries(SettingsPath());
    LoadSettings();
    // A language the index does not list (a settings file from another installation) starts
    // in the default language.
    const int language = m_messages.LoadStartLanguage(m_config.language, TarsinoConfig{}.language);
    if (language < 0) {
        Boxes().MessageBox(nullptr, kLoadError, MB_ICONERROR);
        return false;
    }
    m_config.language = language;
    LoadQtTranslations();
    m_boldFont = DialogFont();
    m_boldFont.setBold(true);
    m_mainFrame = std::make_unique<CMainFrame>(*this);
    if (!m_config.mainRect.IsEmpty())
        m_mainFrame->setGeometry(ToQRect(m_config.mainRect));
    else
        m_mainFrame->resize(1100, 760);
    // The frame is shown before the windows are placed in it, so that they keep their places.
    if (m_config.maximize)
        m_mainFrame->showMaximized();
    else
        m_mainFrame->show();
    RestoreDocuments();
    m_mainFrame->UpdateCommandUi();
    // The settings are kept as they change: a window moved, a file or read picked, a column
    // sorted, the preferences (some change as a file finishes loading on its worker).
    m_keptSettings = platform::ReadFileBytes(SettingsPath()).value_or(std::string());
    m_keepTimer.setInterval(kKeepInterval);
    connect(&m_keepTimer, &QTimer::timeout, this, [this] { KeepSettings(); });
    m_keepTimer.start();
    return true;
}

void CTarsinoApp::RestoreDocuments() {
    const std::vector<DocumentState> states = TarsinoSettings::LoadDocuments(SettingsPath());
    if (states.empty()) {
        CChildFrame* frame = NewWindow();
        frame->Doc().m_dirPage->SelectPath(m_config.defaultAuditDir);
        frame->ApplyPlacement(1, QRect());
        return;
    }
    std::vector<CChildFrame*> frames;
    for (size_t i = 0; i < states.size(); ++i)
        frames.push_back(NewWindow());
    for (size_t i = 0; i < states.size(); ++i) {
        CTarsinoDoc& doc = frames[i]->Doc();
        doc.m_state = states[i];
        m_mainFrame->ActivateChild(frames[i]);
        if (!doc.m_state.fileName.empty()) {
            const std::string file = doc.m_state.fileName;
            const int selected = doc.m_state.selReadNum;
            doc.m_readPage->OpenFile(file);
            doc.m_readPage->SelectRead(selected, false);
            doc.m_dirPage->SelectPath(file);
            doc.m_readPage->SelectRead(selected, true);
            doc.m_detailsPage->SelectTab(doc.m_state.selTabIx);
        }
        // Placement events while the file was opened must not replace the stored placement.
        doc.m_state.rect = states[i].rect;
        doc.m_state.position = states[i].position;
        frames[i]->ApplyPlacement(states[i].position, ToQRect(states[i].rect));
    }
    // Placing a later window shows it normal and so restores a maximised one placed before it:
    // the window saved maximised is maximised again at the end, as the active one.
    for (size_t i = states.size(); i-- > 0;) {
        if (states[i].position != 1)
            continue;
        m_mainFrame->ActivateChild(frames[i]);
        frames[i]->ApplyPlacement(1, ToQRect(states[i].rect));
        break;
    }
}

std::vector<CTarsinoDoc*> CTarsinoApp::Documents() const {
    std::vector<CTarsinoDoc*> docs;
    for (const auto& d : m_documents)
        docs.push_back(d.get());
    return docs;
}

CChildFrame* CTarsinoApp::NewWindow() {
    m_documents.push_back(std::make_unique<CTarsinoDoc>());
    CTarsinoDoc& doc = *m_documents.back();
    auto* frame = new CChildFrame(*this, doc);
    m_mainFrame->AddChild(frame, QSize(910, 620));
    frame->StorePlacement();
    return frame;
}

void CTarsinoApp::OnWindowDestroyed(CTarsinoDoc* doc) {
    auto it =
        std::find_if(m_documents.begin(), m_documents.end(), [doc](const auto& d) { return d.get() == doc; });
    if (it == m_documents.end())
        return;
    std::unique_ptr<CTarsinoDoc> owned = std::move(*it);
    m_documents.erase(it);
}

platform::IniFile CTarsinoApp::CurrentSettings() {
    std::vector<DocumentState> states;
    for (const auto& doc : m_documents) {
        if (doc->m_frame)
            doc->m_frame->GetPaneSizes();
        states.push_back(doc->m_state);
    }
    return TarsinoSettings::Document(m_config, states);
}

void CTarsinoApp::SaveSettings() {
    const platform::IniFile file = CurrentSettings();
    if (file.SaveAs(SettingsPath()))
        m_keptSettings = file.Bytes();
}

void CTarsinoApp::KeepSettings() {
    // Not while the windows are being restored at the start (they would be saved half restored),
    // nor once the program is ending.
    if (!m_mainFrame || !m_keepTimer.isActive())
        return;
    const platform::IniFile file = CurrentSettings();
    std::string bytes = file.Bytes();
    if (bytes != m_keptSettings && file.SaveAs(SettingsPath()))
        m_keptSettings = std::move(bytes);
}

void CTarsinoApp::ExitInstance() {
    m_keepTimer.stop();
    m_messages.FreeMessages();
}

void CTarsinoApp::OnPreferences() {
    CPreferencesDlg dlg(m_config, m_messages.GetLanguageNames(), TextLookup(), Files(), m_mainFrame.get());
    if (dlg.DoModal() != IDOK)
        return;
    const TarsinoConfig old = m_config;
    m_config.language = dlg.Config().language;
    m_config.decChar = dlg.Config().decChar;
    m_config.sepChar = dlg.Config().sepChar;
    m_config.defaultAuditDir = dlg.Config().defaultAuditDir;
    m_config.printFileName = dlg.Config().printFileName;
    ApplyPreferences(old);
}

void CTarsinoApp::ApplyPreferences(const TarsinoConfig& old) {
    if (m_config.language != old.language && !m_messages.LoadMessages(m_config.language)) {
        Boxes().MessageBox(m_mainFrame.get(), kLoadError, MB_ICONERROR);
        // Keep the language whose texts are shown: a saved language that does not load would end
        // the next start.
        m_config.language = old.language;
    }
    // The choice is on the disk before the windows show it: showing a large read again in
    // another language or number format keeps the program busy for a while.
    KeepSettings();
    if (m_config.language != old.language)
        LoadQtTranslations();
    for (const auto& doc : m_documents) {
        if (doc->m_detailsPage)
            doc->m_detailsPage->RefreshTexts();
        if (doc->m_readPage) {
            doc->m_readPage->RefreshNumbers();
            doc->m_readPage->RefreshTexts();
        }
        if (doc->m_dirPage)
            doc->m_dirPage->RefreshTexts();
    }
    m_mainFrame->SetMenuTexts();
    m_textsChanged = true;
}

void CTarsinoApp::LoadQtTranslations() {
    const std::vector<std::string>& files = m_messages.GetMessageFileNames();
    if (m_config.language < 0 || static_cast<size_t>(m_config.language) >= files.size())
        m_qtTranslation.Load(std::string());
    else
        m_qtTranslation.Load(files[static_cast<size_t>(m_config.language)]);
}

void CTarsinoApp::OnAbout() {
    CAboutDlg dlg(TextLookup(), m_mainFrame.get());
    dlg.DoModal();
}

void CTarsinoApp::ShowFolderError(QWidget* parent, const std::string& folder) {
    std::string format = m_messages[kFolderErrorMessage];
    if (format.find("%s") == std::string::npos)
        format = "Cannot read the folder %s";
    const std::string text = platform::FormatText(format, platform::Utf8ToCp1252(folder));
    Boxes().MessageBox(parent, FromCp1252(text), MB_ICONERROR);
}

void CTarsinoApp::Print(CAuditPage& page, int pageCount, bool landscape, bool preview) {
    PanePrintable printable(page, pageCount, landscape);
    if (preview)
        Printer().Preview(m_mainFrame.get(), printable);
    else
        Printer().Print(m_mainFrame.get(), printable);
}

} // namespace tarsino
