#include "kestrix/shell/CKestrixApp.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <cerrno>
#include <sys/stat.h>
#include <unordered_set>

#include "kestrix/editors/CInvalidKeyInfoDlg.h"
#include "kestrix/editors/CUserCodeDlg.h"
#include "kestrix/editors/card/CMifareKeyDlg.h"
#include "kestrix/editors/types/CAuditInfoTplDlg.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CVarList.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/operations/TransferOp.h"
#include "kestrix/shell/CMainFrame.h"
#include "kestrix/shell/CProgTransferDlg.h"
#include "kestrix/shell/EditorSettingsBridge.h"
#include "kestrix/shell/InstallationNotices.h"
#include "kestrix/shell/PreferencesTarget.h"
#include "kestrix/shell/dialogs/CAboutDlg.h"
#include "kestrix/shell/dialogs/CConvertTemplateDlg.h"
#include "kestrix/shell/dialogs/CInDoubtDlg.h"
#include "kestrix/shell/dialogs/CInsertPinsDlg.h"
#include "kestrix/shell/dialogs/CLiteConfigDlg.h"
#include "kestrix/shell/dialogs/CMessageDlg.h"
#include "kestrix/shell/dialogs/CPasswordDlg.h"
#include "kestrix/shell/dialogs/CProgPreferencesDlg.h"
#include "kestrix/shell/dialogs/CSecurityDlg.h"
#include "kestrix/shell/windows/CAuditFirstPage.h"
#include "kestrix/shell/windows/CFirstPage.h"
#include "kestrix/shell/windows/CKvMemDlg.h"
#include "kestrix/shell/windows/CKvTotDlg.h"
#include "kestrix/shell/windows/CTotalItem.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/FormView.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/NewTypeDialog.h"

namespace kestrix::shell {

using namespace platform::ui;
using namespace operations;

namespace {

// A count a stopped run left: its log line (or its note) could not be written.
constexpr int kStartNotLoggedMsg = 921;

// The language of what is told before the message table is loaded: that of the message file the
// settings choose, as the start loads it (a language the index does not list: the default one).
InDoubtRecords::Language StartLanguage(const std::string& workDir, int32_t language) {
    std::vector<std::string> names, files;
    ReadLanguageIndex(
        platform::JoinPath(platform::JoinPath(workDir, MessageTable::DataFolder), MessageTable::IndexName),
        names, &files);
    if (language < 0 || language >= static_cast<int32_t>(files.size()))
        language = KestrixSettings::DefaultLanguage;
    return language >= 0 && language < static_cast<int32_t>(files.size())
               ? InDoubtRecords::LanguageOfMessageFile(files[static_cast<size_t>(language)])
               : InDoubtRecords::Language::English;
}

// What a run killed half way left behind: the temporary files of its saves, and the changes in
// doubt it was counting (finished now, the settings saved with their totals) or writing (kept
// for their medium's next reading, and given back to be told once the texts are loaded). What
// could not be done is told.
std::vector<int> SettleWhatARunLeft(const std::string& workDir, KestrixSettings& settings,
                                    InDoubtRecords& records, MessageBoxes& boxes) {
    const std::string recordsPath = records.Path();
    for (const std::string& path : {platform::JoinPath(workDir, KestrixSettings::FileName),
                                    platform::JoinPath(workDir, KestrixSettings::StdFileName), recordsPath})
        platform::RemoveStaleTemporaries(path);
    records.Load();
    // In the language of the settings, as the start loads its texts (the message files' encoding).
    const QString recordProblem = FromCp1252(records.LoadProblem(StartLanguage(workDir, settings.language)));
    MessageTable texts;
    int language = settings.language;
    if (texts.LoadStartLanguage(workDir, language, KestrixSettings::DefaultLanguage) != MessageLoadResult::Ok)
        texts.LoadBuiltIn();
    std::string problems;
    const auto tell = [&](const std::string& problem) {
        problems += (problems.empty() ? "" : "\n") + problem;
    };
    InDoubtRecords::Settling settling = records.SettleAtStart(settings.reportPath, settings.totals);
    // The totals go only with the log line: a line that could not be appended leaves both for
    // the next start, so that a save of the settings meanwhile writes no total without its line.
    if (!settling.leftCounting.empty())
        tell(texts.Format(kStartNotLoggedMsg, settling.failedPath.c_str(), settling.logFailure.c_str()));
    // A run stopped while it wrote may have given a medium a mark the counter on disk has not
    // reached: the counter moves past it, so that no later write gives the same mark.
    const std::optional<uint8_t> counter = records.CounterAfterStart(settling, settings.antyCopy);
    const bool counterMoved = counter.has_value();
    if (counter)
        settings.antyCopy = *counter;
    // Totals that cannot be saved keep their counts noted, their lines logged: the next save of the
    // settings takes the totals, or the next start adds what the disk still lacks.
    bool totalsSaved = true;
    if (!settling.counted.empty() || counterMoved)
        if (const std::string failure = KestrixSettings::Describe(settings.SaveSettings(), texts);
            !failure.empty()) {
            tell(failure);
            if (!settling.counted.empty()) {
                totalsSaved = false;
                tell(texts.Format(kTotalsNotSavedMsg) + "\n" + texts.Format(kTotalsLaterMsg));
            }
        }
    if (!records.FinishSettling(settling, totalsSaved))
        tell(texts.Format(kClearedAtStartMsg, recordsPath.c_str(), records.SaveFailureIn(&texts).c_str()));
    if (!recordProblem.isEmpty() || !problems.empty())
        boxes.MessageBox(nullptr,
                         recordProblem + (recordProblem.isEmpty() || problems.empty() ? "" : "\n") +
                             FromCp1252(problems),
                         MB_ICONWARNING);
    return std::move(settling.leftOpen);
}

} // namespace

CKestrixApp::CKestrixApp(std::string workDir, Services services)
    : m_workDir(std::move(workDir)),
      m_services(services), m_context{m_messages, *m_services.boxes, m_settings.toolTips} {
    // The worker reaches the totals window only while one is open.
    m_settingsServices.showTotals = [this] {
        if (CKvTotDlg* totals = TotalsView())
            totals->ShowTotals();
    };
    m_settingsServices.addOperation = [this](const std::string& date, int32_t type, uint16_t userCode,
                                             uint8_t kind, uint16_t amount) {
        if (CKvTotDlg* totals = TotalsView())
            totals->AddOperation(date, static_cast<uint32_t>(type), userCode, kind, amount);
    };
    m_settingsServices.saved = [this] {
        if (CKvTotDlg* totals = TotalsView())
            totals->ShowChangesInDoubt();
        ShowChangesInDoubtKept();
    };
}

CKestrixApp::~CKestrixApp() {
    // The windows go before the frame, so that none outlives the area that holds it.
    if (m_mainFrame)
        for (ChildFrame* child : m_mainFrame->ChildFrames())
            delete child->SubWindow();
    m_mainFrame.reset();
}

bool CKestrixApp::InitInstance() {
    // The installation's keys are configuration: without its file the program cannot go on,
    // and no built-in values take its place.
    const InstallationResult installation = InstallationConfig::Load(m_workDir, m_installation);
    if (installation.status == InstallationStatus::NotReadable) {
        // Told in the language of the settings, as the start loads its texts (the table is not
        // loaded yet): who may read the file, and how a user is admitted.
        MessageTable texts;
        int language = platform::IniFile(platform::JoinPath(m_workDir, KestrixSettings::FileName))
                           .GetInt("Config", "Language", KestrixSettings::DefaultLanguage);
        if (texts.LoadStartLanguage(m_workDir, language, KestrixSettings::DefaultLanguage) !=
            MessageLoadResult::Ok)
            texts.LoadBuiltIn();
        Boxes().MessageBox(nullptr, FromCp1252(NotReadableText(texts, installation, CurrentUserName())),
                           MB_ICONERROR);
        return false;
    }
    if (!installation.Ok()) {
        Boxes().MessageBox(
            nullptr, QString::fromStdString(installation.Describe(InstallationConfig::PathIn(m_workDir))),
            MB_ICONERROR);
        return false;
    }
    // Before anything of the folder is written or settled: a second Kestrix on it would write the
    // settings, the operation log and the changes in doubt over the first one's.
    if (!LockWorkingFolder())
        return false;
    m_settings = KestrixSettings(m_installation.settingsKey);
    m_settings.LoadSettings(m_workDir);
    m_templateDir = platform::JoinPath(m_workDir, "Template");
    m_settings.reportPath = platform::JoinPath(m_workDir, "Data/Report.txt");
    m_settings.masterVars = nullptr;
    // The records are read here, once: the workers and the totals window change them in place.
    m_inDoubt = std::make_unique<InDoubtRecords>(InDoubtRecords::PathBeside(m_settings.reportPath));
    const std::vector<int> leftOpen = SettleWhatARunLeft(m_workDir, m_settings, *m_inDoubt, Boxes());
    m_settingsServices.records = m_inDoubt.get();
    CKvConfFile::SetFilterIndex(m_settings.lastOpenFilter);

    if (!m_settings.auditHistDir.empty() && ::mkdir(m_settings.auditHistDir.c_str(), 0777) != 0 &&
        errno == ENOENT)
        Boxes().MessageBox(nullptr,
                           QStringLiteral("CKestrixApp::InitInstance\nERROR: Cannot create directory ") +
                               FromPath(m_settings.auditHistDir),
                           MB_OK);

    // A language the index does not list (a settings file from another installation) starts
    // in the default language.
    // A language whose file cannot be used starts in another (at worst in the program's own
    // English), saying why.
    int language = m_settings.language;
    if (m_messages.LoadStartLanguage(m_workDir, language, KestrixSettings::DefaultLanguage) !=
        MessageLoadResult::Ok) {
        ReportMessagesNotLoaded(nullptr);
        return false;
    }
    m_settings.language = language;
    m_qtTranslation.Load(m_messages.FileName());
    if (!m_messages.StartFailure().empty()) {
        const auto& names = m_messages.LanguageNames();
        const std::string name =
            !m_messages.UsesBuiltInTexts() && language >= 0 && language < static_cast<int>(names.size())
                ? names[static_cast<size_t>(language)]
                : std::string("English");
        Boxes().MessageBox(nullptr,
                           QString(kLoadError) + "\n" + FromPath(m_messages.StartFailure()) + "\n" +
                               m_context.FormatMsg(kGoesOnInMsg, name),
                           MB_ICONWARNING);
    }
    ReportLackingTexts(nullptr);
    ReportUnreadableStdSettings();
    ReportChangesInDoubtKept(leftOpen);
    ReportUserCodeLeftUnused();
    if (!m_settings.accessPassword.empty()) {
        CPasswordDlg password(m_context, m_settings.accessPassword, 0, 0);
        if (password.DoModal() != IDOK)
            return false;
    }
    m_settings.showOperatorCode = 1;
    m_settings.operatorCodeModifiable = 1;
    m_settings.permissions = 7;

    m_mainFrame = std::make_unique<CMainFrame>(*this);
    ShowChangesInDoubtKept();
    m_mainFrame->show();
    OnMainWindow();
    m_mainFrame->setWindowTitle(kTitle);
    m_mainFrame->UpdateCommandUi();
    // At every start while any of the installation's values is still the example one, which anyone
    // can know, naming each: a checkout's demo folder, made to run with them, has a copy of its own
    // and is not told.
    if (const std::vector<std::string> entries = SharedExampleEntries(m_workDir, m_installation);
        !entries.empty())
        Boxes().MessageBox(m_mainFrame.get(), FromCp1252(ExampleValuesText(m_messages, m_workDir, entries)),
                           MB_ICONWARNING);
    return true;
}

void CKestrixApp::ReportChangesInDoubtKept(const std::vector<int>& leftOpen) {
    namespace T = indoubt_texts;
    // A box lists a few of each: the rest are in the totals window's list. The notes a stopped run
    // left (in the order of their numbers, as the records are) apart from those kept before.
    constexpr size_t kListed = 12;
    const size_t keptCount =
        m_inDoubt->Records().size() - m_inDoubt->CountOf(InDoubtRecords::State::Counting) - leftOpen.size();
    std::vector<InDoubtRecords::Record> kept, left;
    for (const InDoubtRecords::Record& r : m_inDoubt->Records()) {
        if (kept.size() == kListed || kept.size() == keptCount)
            break;
        if (r.state != InDoubtRecords::State::Counting &&
            !std::binary_search(leftOpen.begin(), leftOpen.end(), r.number))
            kept.push_back(r);
    }
    for (size_t i = 0; i < leftOpen.size() && left.size() < kListed; ++i)
        if (const std::optional<InDoubtRecords::Record> r = m_inDoubt->Find(leftOpen[i]))
            left.push_back(*r);
    if (keptCount == 0 && leftOpen.empty())
        return;
    // Each change with its medium, a key's or a card's, and how it can be settled; the media a
    // stopped run was writing apart. The texts are the language file's.
    const auto line = [&](const InDoubtRecords::Record& r) {
        const InDoubtRecords::SettledBy how = InDoubtRecords::HowSettled(r);
        const int settle = how == InDoubtRecords::SettledBy::Reading     ? T::StartByReading
                           : how == InDoubtRecords::SettledBy::ProofOnly ? T::StartByProof
                                                                         : T::StartHandOnly;
        // Its number, the credit it leaves and a card's serial number: what matches it to its medium.
        InDoubtRecords::Record shown = r;
        shown.serial.reset();
        const std::string change = InDoubtRecords::DescribeToMatch(m_messages, shown, m_settings.dpp);
        const std::string text =
            r.medium != InDoubtRecords::MediumKind::Card
                ? m_messages.Format(T::KeptKeyLine, r.number, r.noted.c_str(), change.c_str())
            : r.serial
                ? m_messages.Format(T::KeptCardLine, r.number, r.noted.c_str(),
                                    InDoubtRecords::SerialText(*r.serial).c_str(), change.c_str())
                : m_messages.Format(T::KeptCardLineWithoutSerial, r.number, r.noted.c_str(), change.c_str());
        return "\n" + text + " \x97 " + m_messages.Format(settle);
    };
    size_t listed = 0;
    const auto lines = [&](const std::vector<InDoubtRecords::Record>& records) {
        std::string text;
        for (size_t i = 0; i < records.size() && i < kListed; ++i, ++listed)
            text += line(records[i]);
        return text;
    };
    std::string text = m_messages.Format(T::KeptAtStart, static_cast<int>(keptCount + leftOpen.size()));
    text += lines(kept);
    if (!leftOpen.empty())
        text += "\n" + m_messages.Format(kLeftOpenMsg) + lines(left);
    if (keptCount + leftOpen.size() > listed)
        text += "\n" + m_messages.Format(T::KeptMore, static_cast<int>(keptCount + leftOpen.size() - listed));
    Boxes().MessageBox(nullptr, FromCp1252(text + "\n" + m_messages.Format(T::SettleThem)),
                       leftOpen.empty() ? MB_ICONINFORMATION : MB_ICONWARNING);
}

void CKestrixApp::ShowChangesInDoubtKept() {
    if (m_mainFrame && m_inDoubt)
        m_mainFrame->ShowChangesInDoubtKept(CInDoubtDlg::OpenCount(*m_inDoubt));
}

bool CKestrixApp::LockWorkingFolder() {
    // The message table is not loaded yet (its language is a setting): these are in English.
    const std::string path = platform::JoinPath(m_workDir, kLockFileName);
    switch (m_folderLock.Take(path)) {
    case platform::FileLock::Status::Held:
        return true;
    case platform::FileLock::Status::InUse:
        Boxes().MessageBox(nullptr,
                           QStringLiteral("Kestrix is already running on the working folder %1.\nOnly one "
                                          "Kestrix works on a folder at a time: go on in the one that runs, "
                                          "or end it and start again.")
                               .arg(FromPath(m_workDir)),
                           MB_ICONWARNING);
        return false;
    case platform::FileLock::Status::Failed:
        break;
    }
    Boxes().MessageBox(
        nullptr,
        QStringLiteral("The working folder %1 cannot be locked for this Kestrix (%2: %3).\n"
                       "Kestrix does not start, so that it cannot write over the records of "
                       "another Kestrix on the same folder.")
            .arg(FromPath(m_workDir), FromPath(path), QString::fromStdString(m_folderLock.Failure())),
        MB_ICONERROR);
    return false;
}

void CKestrixApp::ReportUnreadableStdSettings() {
    const SecretFileStatus status = m_settings.StdSettingsStatus();
    if (status != SecretFileStatus::Unreadable && status != SecretFileStatus::NotDeciphered &&
        status != SecretFileStatus::CutShort)
        return;
    QString text =
        QStringLiteral("CKestrixApp::LoadStdSettings\nThe standard settings file %1 cannot be read or "
                       "deciphered with this installation's settings key.\n")
            .arg(FromPath(m_settings.StdSettingsPath()));
    if (status == SecretFileStatus::CutShort)
        text = QStringLiteral("CKestrixApp::LoadStdSettings\nThe standard settings file %1 is cut short: it "
                              "holds %2 whole line(s) of %3. What they hold is read; the passwords, codes "
                              "and credit totals of the lines it lacks start empty or at 0.\n")
                   .arg(FromPath(m_settings.StdSettingsPath()))
                   .arg(m_settings.StdSettingsLinesRead())
                   .arg(KestrixSettings::StdLineCount);
    if (!m_settings.StdSettingsKeptAs().empty() && status == SecretFileStatus::CutShort)
        text += QStringLiteral("It has been kept as %1, and a new file is started with what was read.")
                    .arg(FromPath(m_settings.StdSettingsKeptAs()));
    else if (!m_settings.StdSettingsKeptAs().empty())
        text += QStringLiteral("It has been kept as %1, and a new file is started: the passwords, codes and "
                               "credit totals start empty.")
                    .arg(FromPath(m_settings.StdSettingsKeptAs()));
    else
        text += QStringLiteral("It cannot be moved aside, so it is left as it is: the passwords, codes and "
                               "credit totals of this session will not be saved.");
    Boxes().MessageBox(nullptr, text, MB_ICONWARNING);
}

void CKestrixApp::ReportUserCodeLeftUnused() {
    const std::optional<KestrixSettings::TakenUserCode> taken = m_settings.LoadTakenUserCode();
    if (!taken)
        return;
    m_settings.SaveTakenUserCode(std::nullopt);
    // A code given back to the file, or set there by hand since, is not left unused.
    CKvConfFile conf = MakeConfFile(nullptr);
    CMemVarList list;
    int type = 0;
    std::string path = taken->templatePath;
    if (conf.OpenMemCfg(list, nullptr, type, m_settings.idFile, path))
        if (const CMemVar* code = FindMemVarById(list, 18); code && code->GetValue(0) == taken->code)
            return;
    // The key or card counted with the code is the log's last line: nothing is logged after it
    // but what the start settled of it.
    const CTotalArray log = ReadOperationLog(m_settings.reportPath, [](uint32_t) { return std::string(); });
    if (!log.empty() && log.back().kind == OperationKind::Programmed &&
        log.back().userCode == static_cast<uint16_t>(taken->code))
        return;
    Boxes().MessageBox(nullptr, m_context.FormatMsg(kUserCodeLeftUnusedMsg, taken->templatePath, taken->code),
                       MB_ICONWARNING);
}

void CKestrixApp::ReportLackingTexts(QWidget* parent) {
    if (m_messages.FirstLackingText() < 0)
        return;
    Boxes().MessageBox(parent,
                       m_context.FormatMsg(kLackingTextsMsg, m_messages.FileName(),
                                           m_messages.FirstLackingText(), m_messages.LastLackingText()),
                       MB_ICONINFORMATION);
}

void CKestrixApp::ReportMessagesNotLoaded(QWidget* parent) {
    Boxes().MessageBox(parent, QString(kLoadError) + "\n" + FromPath(m_messages.LoadFailure()), MB_OK);
}

void CKestrixApp::ExitInstance() {
    if (CFirstPage* page = MainPage())
        page->SaveControls();
    m_settings.lastOpenFilter = CKvConfFile::GetFilterIndex();
    const std::string failure = KestrixSettings::Describe(m_settings.SaveSettings(), m_messages);
    if (!failure.empty())
        Boxes().MessageBox(nullptr, FromCp1252(failure), MB_ICONWARNING);
    m_messages.Free();
}

QRect CKestrixApp::MainWindowRect() const {
    const platform::WindowRect& r = m_settings.mainWindowRect;
    if (r.right <= r.left || r.bottom <= r.top)
        return QRect();
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

void CKestrixApp::StoreMainWindowRect(const QRect& rect) {
    m_settings.mainWindowRect =
        platform::WindowRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

CChildFrame* CKestrixApp::OpenWindow(WindowKind kind) {
    auto* frame = new CChildFrame(kind);
    const int slot = CChildFrame::RectSlotOf(kind);
    QMdiSubWindow* sub = m_mainFrame->AddChild(frame, QSize(640, 420));
    if (!m_childRects[slot].isEmpty())
        sub->setGeometry(m_childRects[slot]);
    m_windows[static_cast<int>(kind)] = frame;
    AttachView(frame, !m_childRects[slot].isEmpty());
    // The frame class remembers the window's normal rectangle when it closes.
    connect(frame, &ChildFrame::closed, this, [this, frame, kind, slot] {
        if (auto* page = qobject_cast<CFirstPage*>(frame->View()))
            page->SaveControls();
        if (frame->SubWindow() && !frame->SubWindow()->isMaximized() && !frame->SubWindow()->isMinimized())
            m_childRects[slot] = frame->SubWindow()->geometry();
        if (m_windows[static_cast<int>(kind)] == frame)
            m_windows[static_cast<int>(kind)] = nullptr;
    });
    m_mainFrame->UpdateCommandUi();
    return frame;
}

void CKestrixApp::AttachView(CChildFrame* frame, bool remembered) {
    switch (frame->Kind()) {
    case WindowKind::Main: {
        // The main window takes the size of its form as it opens.
        auto* view = new CFirstPage(*this, frame);
        frame->SetView(view);
        view->InitialUpdate();
        break;
    }
    case WindowKind::Totals: {
        auto* view = new CKvTotDlg(m_context, m_settings, m_services.printer);
        view->inDoubtSettled = [this] { ShowChangesInDoubtKept(); };
        view->inDoubtRecords = m_inDoubt.get();
        frame->SetView(view, true);
        if (!remembered)
            frame->FitToView();
        view->InitialUpdate();
        break;
    }
    case WindowKind::Memory: {
        auto* view = new CKvMemDlg(*this);
        frame->SetView(view);
        if (!remembered)
            frame->FitToView();
        view->InitialUpdate();
        break;
    }
    case WindowKind::Audit: {
        // The audit window always takes the size of its form.
        auto* view = new CAuditFirstPage(*this);
        view->SetContentsDialog([this](const AuditKeyContents& contents, QWidget* parent) {
            RunReadAuditDialog(*contents.list, contents.sourceFile, contents.targetFile, contents.overwrite,
                               parent);
        });
        frame->SetView(view);
        frame->FitToView();
        view->InitialUpdate();
        break;
    }
    default:
        break;
    }
}

void CKestrixApp::CloseWindow(WindowKind kind) {
    CChildFrame* frame = Window(kind);
    if (frame && frame->SubWindow())
        frame->SubWindow()->close();
    m_windows[static_cast<int>(kind)] = nullptr;
    m_mainFrame->UpdateCommandUi();
}

void CKestrixApp::OnMainWindow() {
    if (!Window(WindowKind::Main) && !Window(WindowKind::Audit)) {
        OpenWindow(m_settings.permissions == KestrixSettings::PermAuditKeys ? WindowKind::Audit
                                                                            : WindowKind::Main);
        return;
    }
    CloseWindow(Window(WindowKind::Main) ? WindowKind::Main : WindowKind::Audit);
}

void CKestrixApp::OnAuditWindow() {
    if (Window(WindowKind::Totals)) {
        CloseWindow(WindowKind::Totals);
        return;
    }
    if (!m_settings.totalsWindowPassword.empty()) {
        CPasswordDlg password(m_context, m_settings.totalsWindowPassword, 0, 0, m_mainFrame.get());
        if (password.DoModal() != IDOK)
            return;
    }
    OpenWindow(WindowKind::Totals);
}

namespace {

template <class View> View* ViewIn(CChildFrame* frame) {
    return frame ? qobject_cast<View*>(frame->View()) : nullptr;
}

} // namespace

CKvTotDlg* CKestrixApp::TotalsView() const {
    return ViewIn<CKvTotDlg>(Window(WindowKind::Totals));
}

CKvMemDlg* CKestrixApp::MemoryView() const {
    return ViewIn<CKvMemDlg>(Window(WindowKind::Memory));
}

CAuditFirstPage* CKestrixApp::AuditPage() const {
    return ViewIn<CAuditFirstPage>(Window(WindowKind::Audit));
}

CFirstPage* CKestrixApp::MainPage() const {
    return ViewIn<CFirstPage>(Window(WindowKind::Main));
}

void CKestrixApp::OnMemoryWindow() {
    if (Window(WindowKind::Memory))
        CloseWindow(WindowKind::Memory);
    else
        OpenWindow(WindowKind::Memory);
}

void CKestrixApp::OnNewLiteConfig() {
    CLiteConfigDlg dlg(m_context, m_settings, Files(), {}, m_mainFrame.get());
    dlg.DoModal();
}

std::optional<std::string> CKestrixApp::AskLiteConfigPath() {
    FileDialogOptions options;
    options.defaultExt = QStringLiteral("clt");
    options.filter = QStringLiteral("Lite Configuration (*.clt)|*.clt||");
    const auto path = Files().GetOpenFileName(m_mainFrame.get(), options);
    if (!path)
        return std::nullopt;
    return ToPath(*path);
}

void CKestrixApp::OnOpenLiteConfig() {
    const auto path = AskLiteConfigPath();
    if (!path)
        return;
    CLiteConfigDlg dlg(m_context, m_settings, Files(), *path, m_mainFrame.get());
    dlg.DoModal();
}

void CKestrixApp::OnLoadLiteConfig() {
    const auto path = AskLiteConfigPath();
    if (!path)
        return;
    // A profile that was not activated changed nothing: the open windows stay as they are.
    if (!LoadLiteConfig(*path))
        return;
    OnMainWindow();
    OnMainWindow();
}

bool CKestrixApp::LoadLiteConfig(std::string path) {
    SecretFileStatus status = path.empty() ? SecretFileStatus::Missing : m_settings.ActivateLiteConfig(path);
    if (status == SecretFileStatus::Missing || status == SecretFileStatus::Unreadable) {
        if (Boxes().MessageBox(m_mainFrame.get(), m_context.Msg(179), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        const auto chosen = AskLiteConfigPath();
        if (!chosen)
            return false;
        path = *chosen;
        status = m_settings.ActivateLiteConfig(path);
    }
    if (status != SecretFileStatus::Ok) {
        m_context.Warn(m_mainFrame.get(), CLiteConfigDlg::ReadFailureText(m_context, status, path));
        return false;
    }
    return true;
}

void CKestrixApp::OnConvertTemplates() {
    CConvertTemplateDlg dlg(m_context, m_settings, Files(), m_templateDir, m_mainFrame.get());
    dlg.DoModal();
}

TransferContext CKestrixApp::TransferContextFor() {
    TransferContext context{m_messages, m_settingsServices, m_installation, Boxes()};
    context.messageDlg = [this](const QString& text) {
        CMessageDlg dlg(m_context, text, m_mainFrame.get());
        dlg.DoModal();
    };
    context.userCodeDlg = [this](CVar& userCode) {
        const editors::EditorContext editor = EditorContextFor();
        editors::CUserCodeDlg dlg(userCode, editor, m_mainFrame.get());
        return dlg.DoModal() == IDOK;
    };
    return context;
}

void CKestrixApp::OnAutoAuditRead() {
    CMemVarList list;
    CProgTransferDlg dlg(TransferContextFor(), m_settings.driverName, &list, 1, m_mainFrame.get());
    dlg.DoModal(CodeAutoAuditRead);
}

void CKestrixApp::OnReadAuditKeyInfo() {
    CMemVarList list;
    CProgTransferDlg dlg(TransferContextFor(), m_settings.driverName, &list, 1, m_mainFrame.get());
    dlg.DoModal(CodeReadAuditKey);
    if (!dlg.IsSuccess())
        return;
    const editors::EditorContext editor = EditorContextFor();
    editors::CAuditInfoTplDlg info(list, editor, m_mainFrame.get());
    info.DoModal();
}

void CKestrixApp::OnPreferences() {
    const int32_t oldLanguage = m_settings.language;
    CProgPreferencesDlg dlg(m_context, m_settings, m_messages.LanguageNames(), Files(), m_mainFrame.get());
    if (dlg.DoModal() != IDOK)
        return;
    for (CChildFrame* frame : m_windows)
        ApplyPreferences(frame, m_settings);
    if (m_settings.language != oldLanguage) {
        if (m_messages.LoadFromBase(m_workDir, m_settings.language) != MessageLoadResult::Ok) {
            ReportMessagesNotLoaded(m_mainFrame.get());
            // Keep the language whose texts are shown: a saved language that does not load
            // would stop the next start.
            m_settings.language = oldLanguage;
            return;
        }
        m_qtTranslation.Load(m_messages.FileName());
        ReportLackingTexts(m_mainFrame.get());
    }
    ApplyTexts();
    // The totals window takes its title and labels again, then the totals with their decimals.
    if (CKvTotDlg* totals = TotalsView()) {
        totals->SetLabels();
        totals->ShowTotals();
    }
}

void CKestrixApp::ApplyTexts() {
    // Every open window takes the new texts at once, and the frame's menus with them.
    for (CChildFrame* frame : m_windows)
        if (frame)
            frame->SetTitle(CChildFrame::TitleOf(frame->Kind()));
    if (CKvMemDlg* memory = MemoryView())
        memory->SetLabels();
    if (CAuditFirstPage* audit = AuditPage())
        audit->SetTexts();
    if (CFirstPage* page = MainPage()) {
        page->EnableToolTips(m_settings.toolTips == 1);
        page->SetTexts();
    }
    m_mainFrame->SetMenuTexts();
}

void CKestrixApp::OnSecurity() {
    CSecurityDlg dlg(m_context, m_settings, m_mainFrame.get());
    dlg.DoModal();
}

void CKestrixApp::OnAppAbout() {
    CAboutDlg about(false, {}, 0, m_context.Texts(), m_mainFrame.get());
    about.DoModal();
}

void CKestrixApp::OnProgrammerInfo() {
    CProgTransferDlg dlg(TransferContextFor(), m_settings.driverName, nullptr, 1, m_mainFrame.get());
    dlg.DoModal(CodeProgrammerInfo);
    if (!dlg.IsSuccess())
        return;
    CAboutDlg about(true, FromCp1252(dlg.GetIdentification()), dlg.GetProgrammerKind(), m_context.Texts(),
                    m_mainFrame.get());
    about.DoModal();
}

void CKestrixApp::OnMifareKey() {
    CProgTransferDlg dlg(TransferContextFor(), m_settings.driverName, nullptr, 1, m_mainFrame.get());
    dlg.DoModal(CodeReadCardHolder);
    if (!dlg.IsSuccess())
        return;
    const editors::EditorContext editorContext = EditorContextFor();
    const editors::MifareCardContext card{
        editorContext,
        ProgramCardSectorTable(),
        {m_settings.tmplTolvAid1, m_settings.tmplTolvAid2, m_settings.tmplTolvAid3, m_settings.accessMode,
         m_settings.numOfMifareKey, m_settings.userCode},
        [this](int32_t count, QWidget* parent) {
            CProgTransferDlg write(TransferContextFor(), m_settings.driverName, nullptr, count, parent);
            write.DoModal(CodeWriteCard);
            return write.GetCount();
        }};
    editors::CMifareKeyDlg mifare(card, dlg.GetDeviceType(), m_mainFrame.get());
    mifare.DoModal();
}

void CKestrixApp::SetMasterKey(std::unique_ptr<CVarList> key) {
    m_masterKey = std::move(key);
    m_settings.masterVars = m_masterKey.get();
}

void CKestrixApp::OnFileNew() {
    // The document types by the names of their templates: main window, audit window, totals.
    NewTypeDialog choice({QStringLiteral("Kestr"), QStringLiteral("Kestr"), QStringLiteral("Audit")},
                         m_mainFrame.get());
    if (choice.DoModal() != IDOK)
        return;
    const WindowKind kinds[] = {WindowKind::Main, WindowKind::Audit, WindowKind::Totals};
    const WindowKind kind = kinds[choice.GetChoice()];
    if (CChildFrame* open = Window(kind)) {
        m_mainFrame->ActivateChild(open);
        return;
    }
    if (kind == WindowKind::Totals) {
        OnAuditWindow();
        return;
    }
    OpenWindow(kind);
}

CKvConfFile CKestrixApp::MakeConfFile(ConfigFileDialogs* dialogs) const {
    CKvConfFile conf(m_settings.workDir, m_settings.permissions);
    conf.SetCipherKey(m_installation.cipherKey);
    conf.SetMakerKeyCode(m_installation.makerCode);
    conf.SetDialogs(dialogs);
    const MessageTable* messages = &m_messages;
    conf.SetMessageText([messages](int n) { return std::string(messages->Get(n)); });
    if (m_configFileWriter)
        conf.SetFileWriter(m_configFileWriter);
    return conf;
}

bool CKestrixApp::GetReadPins(uint16_t& pin1, uint16_t& pin2, uint8_t& pw1, uint8_t& pw2, uint8_t& pw3) {
    if (const CVarList* master = m_settings.masterVars) {
        if (const CVar* var = FindVarById(*master, 808))
            pin1 = static_cast<uint16_t>(var->GetValue(0));
        if (const CVar* var = FindVarById(*master, 809))
            pin2 = static_cast<uint16_t>(var->GetValue(0));
        pw1 = pw2 = pw3 = 0;
        return true;
    }
    CInsertPinsDlg dlg(
        m_context, m_settings, Files(), [this](ConfigFileDialogs* dialogs) { return MakeConfFile(dialogs); },
        m_mainFrame.get());
    if (dlg.DoModal() != IDOK)
        return false;
    pin1 = static_cast<uint16_t>(m_settings.readPin1);
    pin2 = static_cast<uint16_t>(m_settings.readPin2);
    pw1 = m_settings.readPassword[0];
    pw2 = m_settings.readPassword[1];
    pw3 = m_settings.readPassword[2];
    return true;
}

editors::EditorContext CKestrixApp::EditorContextFor() {
    editors::EditorContext context{
        .messages = m_messages,
        .boxes = Boxes(),
        .files = Files(),
        .baseFolder = m_settings.workDir,
        .permissions = m_settings.permissions,
        .installation = m_installation,
        .dpp = m_settings.dpp,
        .toolTips = m_settings.toolTips == 1,
        .idFile = m_settings.idFile,
        .masterKeyLoaded = [this] { return m_settings.masterVars != nullptr; },
        .runTransfer =
            [this](int operation, CMemVarList* configuration, int32_t count, QWidget* parent) {
                CProgTransferDlg dlg(TransferContextFor(), m_settings.driverName, configuration, count,
                                     parent);
                return dlg.DoModal(operation);
            },
        .runModal = {},
        .showCreditInfo =
            [this](int amountDecimals, const CMemVarList& list) {
                const editors::EditorContext editor = EditorContextFor();
                // The dialog only shows the values; it writes nothing into the list.
                editors::CInvalidKeyInfoDlg info(static_cast<uint8_t>(amountDecimals),
                                                 const_cast<CMemVarList&>(list), editor, nullptr);
                info.DoModal();
            },
        .settings = {},
        .storeSettings = {},
    };
    FillEditorSettings(m_settings, context);
    return context;
}

void CKestrixApp::RunReadAuditDialog(CMemVarList& list, const std::string& sourceFile,
                                     const std::optional<std::string>& targetFile, bool overwrite,
                                     QWidget* parent) {
    const editors::EditorContext editor = EditorContextFor();
    editors::CReadAuditDlg dlg(list, editor, AuditSaveServicesFor(), parent);
    dlg.SetSourceFile(sourceFile);
    if (targetFile)
        dlg.SetTargetFile(*targetFile, overwrite);
    dlg.DoModal();
}

editors::AuditSaveServices CKestrixApp::AuditSaveServicesFor() {
    editors::AuditSaveServices services;
    services.autoAuditDir = m_settings.autoAuditDir;
    services.autoAuditExt = m_settings.autoAuditExt;
    services.askUserCode = m_settings.askUserCode != 0;
    services.autoAuditFileName = [this](const std::string& userCode) {
        return MakeAutoAuditFileName(userCode, std::time(nullptr));
    };
    services.userCodeDlg = [this](CVar& userCode, QWidget* parent) {
        const editors::EditorContext editor = EditorContextFor();
        editors::CUserCodeDlg dlg(userCode, editor, parent);
        dlg.DoModal();
    };
    services.messageDlg = [this](const QString& text, QWidget* parent) {
        CMessageDlg dlg(m_context, text, parent);
        dlg.DoModal();
    };
    return services;
}

std::string CKestrixApp::MakeAutoAuditFileName(const std::string& userCode, std::time_t now) const {
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    // The code and the extension come from the key and the settings: they name no other folder.
    const std::string code = userCode.empty() ? std::string() : platform::SafeFileNameComponent(userCode);
    return m_settings.autoAuditDir + "/PREL_" + date + "_" + time + "_" + code + "." +
           platform::SafeFileNameComponent(m_settings.autoAuditExt);
}

} // namespace kestrix::shell
