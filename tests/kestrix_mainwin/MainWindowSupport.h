#pragma once
// The program with its main window against the simulated programmer unit: message boxes that let
// a test act when the worker asks a question (to swap the presented medium, as an operator
// would), and an answerer that deals with the modal dialogs as they come, one kind after another.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/InstallationConfig.h"
#include "kestrix/shell/CDataTransferDlg.h"
#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/CMainFrame.h"
#include "kestrix/shell/dialogs/CMessageDlg.h"
#include "kestrix/shell/windows/CFirstPage.h"
#include "platform/core/SteadyClock.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tests/support/ScratchFolder.h"
#include "tools/progsim/KeyMedia.h"
#include "tools/progsim/ProgrammerUnit.h"

namespace mainwintest {

// Scripted boxes that tell the test about each box before it is answered.
class ObservedBoxes : public platform::ui::ScriptedMessageBoxes {
public:
    using ScriptedMessageBoxes::MessageBox;
    int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) override {
        if (onShown)
            onShown(text, type);
        return ScriptedMessageBoxes::MessageBox(parent, text, caption, type);
    }
    std::function<void(const QString& text, unsigned type)> onShown;
};

// One run of the program.
class Program {
public:
    explicit Program(const std::string& workDir)
        : m_app(std::make_unique<kestrix::shell::CKestrixApp>(
              workDir, kestrix::shell::CKestrixApp::Services{&m_boxes, &m_files})) {}
    ~Program() { Quit(); }
    bool Start() { return m_started = m_app->InitInstance(); }
    void Quit() {
        if (!m_app)
            return;
        if (m_app->MainFrame() && m_app->MainFrame()->isVisible())
            m_app->MainFrame()->close();
        if (m_started)
            m_app->ExitInstance();
        m_app.reset();
    }
    kestrix::shell::CKestrixApp& app() { return *m_app; }
    ObservedBoxes& boxes() { return m_boxes; }
    platform::ui::ScriptedFileDialogs& files() { return m_files; }

private:
    ObservedBoxes m_boxes;
    platform::ui::ScriptedFileDialogs m_files;
    std::unique_ptr<kestrix::shell::CKestrixApp> m_app;
    bool m_started = false;
};

// Answers modal dialogs while it exists: the one-line message dialogs are noted and closed;
// every other dialog goes to the first answer still waiting, when it is of that answer's kind.
// A dialog that no answer expects is noted and cancelled (the transfer dialog is left to its
// worker).
class Answerer {
public:
    Answerer() { Schedule(); }
    ~Answerer() { *m_alive = false; }
    Answerer(const Answerer&) = delete;
    Answerer& operator=(const Answerer&) = delete;
    template <class T> void Then(std::function<void(T&)> answer) {
        m_answers.push_back([answer](QWidget* w) {
            auto* dlg = dynamic_cast<T*>(w);
            if (!dlg)
                return false;
            answer(*dlg);
            return true;
        });
    }
    size_t Waiting() const { return m_answers.size(); }
    const std::vector<QString>& Messages() const { return m_messages; }
    const std::vector<std::string>& Unexpected() const { return m_unexpected; }

private:
    // A poll every 10 ms, each on a timer of its own: a timer whose slot runs a modal loop (an
    // answer does) does not fire again inside that loop.
    void Schedule() {
        QTimer::singleShot(10, [this, alive = m_alive] {
            if (!*alive)
                return;
            Schedule();
            Poll();
        });
    }
    void Poll() {
        auto* dlg = dynamic_cast<platform::ui::Dialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        if (auto* message = dynamic_cast<kestrix::shell::CMessageDlg*>(dlg)) {
            m_messages.push_back(message->GetDlgItemText(kestrix::shell::CMessageDlg::IDC_TEXT));
            message->RunCommand(platform::ui::IDOK);
            return;
        }
        if (dynamic_cast<kestrix::shell::CDataTransferDlg*>(dlg))
            return;
        // A dialog being answered may run modal loops of its own in which it is active again.
        for (const auto& answered : m_answered)
            if (answered == dlg)
                return;
        if (!m_answers.empty()) {
            const auto answer = m_answers.front();
            m_answers.pop_front();
            m_answered.emplace_back(dlg);
            if (answer(dlg))
                return;
            m_answered.pop_back();
            m_answers.push_front(answer);
        }
        m_unexpected.push_back(dlg->metaObject()->className());
        dlg->RunCommand(platform::ui::IDCANCEL);
    }

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::deque<std::function<bool(QWidget*)>> m_answers;
    std::vector<QPointer<QWidget>> m_answered;
    std::vector<QString> m_messages;
    std::vector<std::string> m_unexpected;
};

namespace fs = std::filesystem;
using namespace kestrix;
using namespace kestrix::shell;

constexpr uint16_t kPin1 = 0x1234, kPin2 = 0x5678;
constexpr int32_t kFirstUserCode = 100;

// Sets the value of a variable in the text of a configuration file ("NAME*value" lines).
inline void SetLine(std::string& text, const std::string& name, const std::string& value) {
    const std::string key = "\n" + name + "*";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << name;
    const size_t end = text.find_first_of("\r\n", at + key.size());
    text.replace(at + key.size(), end - at - key.size(), value);
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    return lines;
}

// A working folder made from the shipped data, the simulated unit on its port, and a type-1
// template file "run.US1".
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallationConfig::Load(m_work.Path(), m_installation).Ok());
        // Time-outs at a fifth of their length: short for a silent unit, long enough on a busy machine.
        platform::SetTimeScale(0.2);
        progsim::UnitOptions options;
        options.securityCode = options.passCode = m_installation.linkCode;
        m_unit = std::make_unique<progsim::ProgrammerUnit>(options);
        ASSERT_TRUE(m_unit->Start());
        Setting("Settings", "DriverName", m_unit->TerminalPath());
        // A user-key template with its PINs and the user code the next key takes.
        std::string tmpl = m_work.Read("Template/User1.US1");
        SetLine(tmpl, "PIN1", std::to_string(kPin1));
        SetLine(tmpl, "PIN2", std::to_string(kPin2));
        SetLine(tmpl, "USER_CODE", std::to_string(kFirstUserCode));
        // Its credit and counter records use their first values, as a template an operator has
        // saved from the editor does (and the shipped ones do; set here all the same).
        for (const char* mode : {"CREDIT_SEL1", "CREDIT_VALID", "COUNTER_SEL1", "COUNTER_VALID"})
            SetLine(tmpl, mode, "1");
        m_template = m_work.Write("run.US1", tmpl);
    }
    void TearDown() override {
        m_program.reset();
        m_unit->Stop();
        platform::SetTimeScale(1.0);
    }

    // Sets a key of the settings file before the program starts (one section block each).
    void Setting(const std::string& section, const std::string& key, const std::string& value) {
        m_settings[section][key] = value;
        std::string ini;
        for (const auto& [name, keys] : m_settings) {
            ini += "[" + name + "]\r\n";
            for (const auto& [k, v] : keys)
                ini += k + "=" + v + "\r\n";
        }
        m_work.Write("Kestrix.ini", ini);
    }
    // Settings of a run of `count` keys from the template.
    void RunSettings(int count) {
        Setting("Config", "UseTmpl", "1");
        Setting("Config", "TmplName", m_template);
        Setting("Config", "NumOfKey", std::to_string(count));
        Setting("Config", "UserCode", "1");
    }
    void Start() {
        m_program = std::make_unique<Program>(m_work.Path());
        ASSERT_TRUE(m_program->Start());
        ASSERT_NE(Page(), nullptr);
    }
    CFirstPage* Page() { return m_program->app().MainPage(); }
    ObservedBoxes& Boxes() { return m_program->boxes(); }
    QString Msg(int n) { return m_program->app().Context().Msg(n); }

    // A key programmed from the template file, with its PIN code.
    progsim::Medium TemplateKey(const std::string& file) {
        auto key = progsim::KeyFromConfigurationFile(file, m_work.Path(), m_work.File("KeyDesc/IdKey.txt"),
                                                     m_installation.cipherKey);
        EXPECT_TRUE(key.has_value());
        return key.value_or(progsim::Medium{});
    }
    // The variables of a type's description read from a key's memory.
    std::unique_ptr<CMemVarList> Decode(int type, std::vector<uint8_t> memory) {
        auto list = std::make_unique<CMemVarList>();
        CKvConfFile conf(m_work.Path(), 7);
        CVarList ids;
        EXPECT_TRUE(conf.GetTypeCfg(*list, &ids, type, m_work.File("KeyDesc/IdKey.txt"), false));
        CMemVarCvrt(m_installation.cipherKey).MemToVars(*list, memory, 0);
        return list;
    }
    int32_t UserCodeOf(const progsim::Medium& key) {
        const auto vars = Decode(1, key.memory);
        return FindMemVarById(*vars, 18)->GetValue(0);
    }
    int32_t TemplateUserCode() {
        const std::string text = m_work.Read("run.US1");
        const size_t at = text.find("\nUSER_CODE*");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 11);
    }

    testsupport::ScratchFolder m_work{"kestrix-mainwin"};
    struct Copy {
        explicit Copy(testsupport::ScratchFolder& work) {
            fs::copy(std::string(SUITE_DATA_DIR) + "/kestrix", work.Path(), fs::copy_options::recursive);
        }
    } m_copy{m_work};
    InstallationValues m_installation;
    std::unique_ptr<progsim::ProgrammerUnit> m_unit;
    std::map<std::string, std::map<std::string, std::string>> m_settings;
    std::string m_template;
    std::unique_ptr<Program> m_program;
};

} // namespace mainwintest
