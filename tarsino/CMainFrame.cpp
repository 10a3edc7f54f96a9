#include "tarsino/CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "platform/ui/UiText.h"
#include "tarsino/CChildFrame.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/TarsinoCommands.h"

namespace tarsino {

using namespace cmd;

namespace {

// Menu entry texts by command id.
const std::map<int, int> kEntryTexts = {
    {kFileNew, 133},      {kFileClose, 135},          {kFilePrint, 252},           {kPrintAllReads, 258},
    {kPrintIdTable, 257}, {kPrintSummaryTable, 253},  {kFilePrintPreview, 137},    {kFilePrintSetup, 138},
    {kExportRead, 252},   {kExportSummaryTable, 253}, {kExportExtendedAudit, 265}, {kPreferences, 44},
    {kAppExit, 139},      {kViewToolbar, 141},        {kViewStatusBar, 142},       {kSummaryData, 234},
    {kUpdate, 259},       {kWindowNew, 143},          {kWindowCascade, 144},       {kWindowTile, 145},
    {kAppAbout, 147},
};

// Status-bar prompts by command id.
const std::map<int, int> kPrompts = {
    {kPreferences, 154},
    {kPrintAllReads, 180},
    {kPrintIdTable, 186},
    {kExportRead, 192},
    {kSummaryData, 235},
    {kPrintSummaryTable, 236},
    {kExportSummaryTable, 255},
    {kUpdate, 259},
    {kExportExtendedAudit, 264},
    {kIdlePrompt, 161},
    {kFileNew, 149},
    {kFileClose, 150},
    {kFilePrintSetup, 153},
    {kFilePrint, 151},
    {kFilePrintPreview, 152},
    {kWindowCascade, 158},
    {kWindowTile, 159},
    {kAppAbout, 160},
    {kAppExit, 155},
    {kViewToolbar, 156},
    {kViewStatusBar, 157},
    {kWindowListPrompt, 162},
};

// Tool tips of the toolbar buttons.
const std::map<int, int> kToolTips = {
    {kFileNew, 133}, {kPreferences, 44}, {kSummaryData, 235}, {kFilePrint, 151}, {kAppAbout, 148},
};

// Commands that only make sense with a window open.
bool IsWindowCommand(int id) {
    switch (id) {
    case kFileClose:
    case kFilePrint:
    case kFilePrintPreview:
    case kPrintAllReads:
    case kPrintIdTable:
    case kPrintSummaryTable:
    case kExportRead:
    case kExportSummaryTable:
    case kExportExtendedAudit:
    case kSummaryData:
    case kUpdate:
    case kWindowNew:
    case kWindowCascade:
    case kWindowTile:
        return true;
    default:
        return false;
    }
}

} // namespace

CMainFrame::CMainFrame(CTarsinoApp& app) : m_app(app) {
    setObjectName("MainFrame");
    setWindowTitle(QStringLiteral("Tarsino"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName("MdiArea");
    m_mdi->setBackground(QColor(128, 128, 128));
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] { OnSubWindowActivated(); });

    m_fileMenu = menuBar()->addMenu("&File");
    AddAction(m_fileMenu, kFileNew, "&New")->setShortcut(QKeySequence("Ctrl+N"));
    AddAction(m_fileMenu, kFileClose, "&Close");
    m_fileMenu->addSeparator();
    m_printMenu = m_fileMenu->addMenu("&Print");
    AddAction(m_printMenu, kFilePrint, "Stam&pa...")->setShortcut(QKeySequence("Ctrl+P"));
    AddAction(m_printMenu, kPrintAllReads, "Stampa letture...");
    AddAction(m_printMenu, kPrintIdTable, "Print Id Table");
    AddAction(m_printMenu, kPrintSummaryTable, "Print summary Table");
    m_exportMenu = m_fileMenu->addMenu("&Export");
    AddAction(m_exportMenu, kExportRead, "Export to File");
    AddAction(m_exportMenu, kExportExtendedAudit, "Extended audit");
    AddAction(m_exportMenu, kExportSummaryTable, "Export summary table");
    AddAction(m_fileMenu, kFilePrintPreview, "Antepri&ma di stampa");
    m_fileMenu->addSeparator();
    AddAction(m_fileMenu, kPreferences, "Preferences");
    m_fileMenu->addSeparator();
    AddAction(m_fileMenu, kAppExit, "E&xit");

    m_viewMenu = menuBar()->addMenu("&View");
    AddAction(m_viewMenu, kViewToolbar, "&Toolbar")->setCheckable(true);
    AddAction(m_viewMenu, kViewStatusBar, "&Status Bar")->setCheckable(true);
    m_viewMenu->addSeparator();
    AddAction(m_viewMenu, kSummaryData, "Summary data")->setCheckable(true);
    AddAction(m_viewMenu, kUpdate, "Update")->setShortcut(QKeySequence(Qt::Key_F5));

    m_windowMenu = menuBar()->addMenu("&Window");
    AddAction(m_windowMenu, kWindowNew, "&New Window");
    AddAction(m_windowMenu, kWindowCascade, "&Cascade");
    AddAction(m_windowMenu, kWindowTile, "&Tile");

    m_helpMenu = menuBar()->addMenu("&Help");
    AddAction(m_helpMenu, kAppAbout, "&About Tarsino...");

    m_toolBar = addToolBar("Standard");
    m_toolBar->setObjectName("ToolBar");
    m_toolBar->setMovable(true);
    m_toolBar->setIconSize(QSize(16, 16));
    QStyle* s = style();
    m_actions[kFileNew]->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    m_actions[kFilePrint]->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    m_actions[kPreferences]->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_actions[kSummaryData]->setIcon(s->standardIcon(QStyle::SP_FileDialogListView));
    m_actions[kAppAbout]->setIcon(s->standardIcon(QStyle::SP_MessageBoxQuestion));
    m_toolBar->addAction(m_actions[kFileNew]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[kFilePrint]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[kPreferences]);
    m_toolBar->addAction(m_actions[kSummaryData]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[kAppAbout]);

    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* label = new QLabel(indicator, this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setEnabled(false);
        statusBar()->addPermanentWidget(label);
    }
    m_actions[kViewToolbar]->setChecked(true);
    m_actions[kViewStatusBar]->setChecked(true);
    SetMenuTexts();
    UpdateCommands();
}

QAction* CMainFrame::AddAction(QMenu* menu, int id, const char* text) {
    auto* action = menu->addAction(QString::fromUtf8(text));
    action->setData(id);
    m_actions[id] = action;
    connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
    return action;
}

QAction* CMainFrame::Action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

CChildFrame* CMainFrame::ActiveChild() const {
    auto* active = m_mdi->activeSubWindow();
    if (!active && !m_mdi->subWindowList().isEmpty())
        active = m_mdi->subWindowList().front();
    return qobject_cast<CChildFrame*>(active);
}

QString CMainFrame::Prompt(int id) const {
    const auto it = kPrompts.find(id);
    return it == kPrompts.end() ? QString() : platform::ui::FromCp1252(m_app.Message(it->second));
}

void CMainFrame::SendCommand(int id) {
    CChildFrame* child = ActiveChild();
    switch (id) {
    case kFileNew:
    case kWindowNew:
        m_app.NewWindow();
        break;
    case kPreferences:
        m_app.OnPreferences();
        SetMenuTexts();
        break;
    case kAppAbout:
        m_app.OnAbout();
        break;
    case kAppExit:
        close();
        break;
    case kFileClose:
        if (child)
            child->close();
        break;
    case kViewToolbar:
        m_toolBar->setVisible(!m_toolBar->isVisible());
        break;
    case kViewStatusBar:
        statusBar()->setVisible(!statusBar()->isVisible());
        break;
    case kWindowCascade:
        m_mdi->cascadeSubWindows();
        break;
    case kWindowTile:
        m_mdi->tileSubWindows();
        break;
    default:
        if (child && child->IsCommandEnabled(id))
            child->OnCommand(id);
        break;
    }
    UpdateCommands();
}

void CMainFrame::UpdateCommands() {
    CChildFrame* child = ActiveChild();
    for (auto& [id, action] : m_actions) {
        if (IsWindowCommand(id)) {
            action->setVisible(child != nullptr);
            action->setEnabled(child && child->IsCommandEnabled(id));
            if (action->isCheckable())
                action->setChecked(child && child->IsCommandChecked(id));
        }
    }
    m_printMenu->menuAction()->setVisible(child != nullptr);
    m_exportMenu->menuAction()->setVisible(child != nullptr);
    m_windowMenu->menuAction()->setVisible(child != nullptr);
    m_actions[kViewToolbar]->setChecked(m_toolBar->isVisible());
    m_actions[kViewStatusBar]->setChecked(statusBar()->isVisible());
}

void CMainFrame::SetMenuTexts() {
    auto msg = [this](int n) { return platform::ui::FromCp1252(m_app.Message(n)); };
    m_fileMenu->setTitle(msg(132));
    m_printMenu->setTitle(msg(256));
    m_exportMenu->setTitle(msg(254));
    m_viewMenu->setTitle(msg(140));
    m_windowMenu->setTitle(msg(143));
    m_helpMenu->setTitle(msg(146));
    for (auto& [id, action] : m_actions) {
        const auto text = kEntryTexts.find(id);
        if (text != kEntryTexts.end())
            action->setText(msg(text->second));
        action->setStatusTip(Prompt(id));
        const auto tip = kToolTips.find(id);
        action->setToolTip(tip != kToolTips.end() ? msg(tip->second) : action->text());
    }
    statusBar()->showMessage(Prompt(kIdlePrompt));
}

void CMainFrame::OnSubWindowActivated() {
    UpdateCommands();
}

void CMainFrame::StorePlacement() {
    TarsinoConfig& config = m_app.MutableConfig();
    config.maximize = isMaximized() ? 1 : 0;
    if (!isMaximized() && !isMinimized()) {
        const QRect g = geometry();
        config.mainRect = WindowRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    StorePlacement();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    StorePlacement();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        StorePlacement();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    m_closing = true;
    m_app.SaveSettings();
    m_mdi->closeAllSubWindows();
    event->accept();
}

} // namespace tarsino
