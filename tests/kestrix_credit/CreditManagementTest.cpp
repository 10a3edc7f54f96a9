// The credit management dialog in the real program against the simulated unit: the credit of a
// key and of a card read from the main window, changed twice, with the operation log and the credit totals
// following; the amount entry, the modes and the remembered mode; a change that fails; a key swapped
// while the dialog is open; and pictures of the dialog in both languages.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/operations/CardLayout.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/shell/dialogs/CCreditManagementDlg.h"
#include "kestrix/shell/dialogs/CInsertPinsDlg.h"
#include "kestrix/shell/dialogs/CMessageDlg.h"
#include "kestrix/shell/windows/CFirstPage.h"
#include "platform/core/TextFile.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/UiText.h"
#include "tests/kestrix_shell/KestrixShellSupport.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/WindowTestSupport.h"
#include "tools/progsim/CardMedia.h"
#include "tools/progsim/KeyMedia.h"

using namespace kestrix;
using namespace kestrix::shell;
using namespace kshelltest;
using Dlg = CCreditManagementDlg;

namespace {

const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_kestrix_credit", true));

constexpr uint16_t kCardPin1 = 0x1357, kCardPin2 = 0x2468;

// Answers every modal dialog of a type each time one is shown, also inside the modal loops that
// the answers themselves start.
class ModalScript {
public:
    ModalScript() { Poll(m_state); }
    ~ModalScript() { m_state->active = false; }

    template <class T> void On(std::function<void(T&)> answer) {
        m_state->answers.push_back([answer](QWidget* w) -> std::function<void()> {
            auto* dlg = qobject_cast<T*>(w);
            if (!dlg)
                return {};
            return [answer, dlg] { answer(*dlg); };
        });
    }

private:
    struct State {
        bool active = true;
        // Each gives the answer to the dialog when it is of its type, else nothing.
        std::vector<std::function<std::function<void()>(QWidget*)>> answers;
        std::vector<QPointer<QWidget>> answered;
    };
    static void Poll(std::shared_ptr<State> state) {
        if (!state->active)
            return;
        QTimer::singleShot(10, [state] { Poll(state); });
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        for (const auto& seen : state->answered)
            if (seen == modal)
                return;
        for (const auto& answerFor : state->answers) {
            if (const auto answer = answerFor(modal)) {
                // Noted first: the answer may run modal loops in which this dialog is active again.
                state->answered.emplace_back(modal);
                answer();
                return;
            }
        }
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Types the keys into the amount field, as a person does after selecting its text.
void Type(Dlg& dlg, const QString& keys) {
    auto* edit = dlg.Item<QLineEdit>(Dlg::IDC_VALUE);
    edit->selectAll();
    QTest::keyClicks(edit, keys);
}

void ChooseMode(Dlg& dlg, int radio) {
    dlg.CheckRadioButton(Dlg::IDC_WRITE, Dlg::IDC_DELETE, radio);
    dlg.RunCommand(radio);
}

std::vector<std::string> ReportLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = platform::ReadFileBytes(path).value_or("");
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// The fields after the date of an operation log line.
std::string Fields(const std::string& line) {
    const size_t tab = line.find('\t');
    return tab == std::string::npos ? line : line.substr(tab + 1);
}

class CreditManagement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallationConfig::Load(m_work.Path(), m_installation).Ok());
        operations::ProgramCardSectorTable().ClearCardLayout();
    }
    void TearDown() override {
        if (m_unit)
            m_unit->Stop();
        platform::SetTimeScale(1.0);
    }

    void StartUnit(progsim::UnitOptions options, progsim::Medium medium, double timeScale) {
        platform::SetTimeScale(timeScale);
        options.securityCode = options.passCode = m_installation.linkCode;
        m_unit = std::make_unique<progsim::ProgrammerUnit>(options);
        ASSERT_TRUE(m_unit->Start());
        m_unit->PresentMedium(std::move(medium));
    }

    // The settings file of the run: the unit's port and the decimals of amounts.
    void StartProgram(int dpp, int language = 1) {
        m_work.Write("Kestrix.ini", "[Settings]\r\nDriverName=" + (m_unit ? m_unit->TerminalPath() : "") +
                                        "\r\n[Config]\r\nDPP=" + std::to_string(dpp) +
                                        "\r\nLanguage=" + std::to_string(language) + "\r\n");
        m_program = std::make_unique<Program>(m_work.Path());
        ASSERT_TRUE(m_program->Start());
    }

    // A configuration of the type from the shipped descriptions.
    std::unique_ptr<CMemVarList> Layout(int type) const {
        auto list = std::make_unique<CMemVarList>();
        CKvConfFile conf(m_work.Path(), 7);
        CVarList ids;
        EXPECT_TRUE(conf.GetTypeCfg(*list, &ids, type, kData + "/KeyDesc/IdKey.txt", false)) << type;
        return list;
    }
    std::unique_ptr<CMemVarList> Configuration(std::initializer_list<std::pair<int, int32_t>> values) const {
        auto list = Layout(1);
        for (auto [id, value] : values)
            EXPECT_EQ(SetVarValueById(*list, static_cast<uint16_t>(id), value, 0), 1) << id;
        return list;
    }

    // A programmed type-1 key of user code 123 holding the credit in its first record.
    // Its PINs and password, given, are those a card's reading was given (a key that opens to them).
    progsim::Medium Key(int32_t credit, uint16_t pin1 = 0x1111, uint16_t pin2 = 0x2222,
                        std::array<uint8_t, 3> password = {0x0A, 0x0B, 0x0C}) const {
        auto list = Configuration({{1, password[0] << 16 | password[1] << 8 | password[2]},
                                   {2, pin1},
                                   {3, pin2},
                                   {900, 0x3333},
                                   {901, 0x4444},
                                   {18, 123},
                                   {16, 77},
                                   {10, credit},
                                   {12, 1},
                                   {906, 1},
                                   {4, 256},
                                   {5, 2},
                                   {6, 2}});
        const progsim::KeyCodeStore codes = {password, pin1, pin2, 0x3333, 0x4444, false};
        progsim::Medium key = progsim::MakeKey(progsim::KindOrdinaryKey,
                                               progsim::LayoutImage(*list, m_installation.cipherKey), codes);
        progsim::SetLockBytes(key, 0x01, 0x00);
        const uint8_t hi = static_cast<uint8_t>(credit >> 8), lo = static_cast<uint8_t>(credit);
        progsim::SetCreditRecord(key, 0x30, {hi, lo, 0, 0, 1, 0, 1, 5});
        progsim::SetCreditRecord(key, 0x38, {0, 0, 0, 0, 1, 0, 1, 5});
        progsim::SetCreditRecord(key, 0x40, {0, 0, 0, 0, 1, 0, 1, 5});
        return key;
    }
    int32_t KeyCredit() const {
        const auto medium = m_unit->CurrentMedium();
        return medium->memory.at(0x30) << 8 | medium->memory.at(0x31);
    }

    // A card of user code 123 whose first application holds the credit.
    // Its PINs, given, are those a key's reading was given (a card that opens to them).
    progsim::Medium Card(int32_t credit, uint16_t pin1 = kCardPin1, uint16_t pin2 = kCardPin2) const {
        auto list = Configuration(
            {{2, pin1}, {3, pin2}, {18, 123}, {10, credit}, {12, 1}, {906, 1}, {401, 1}, {702, 7}, {903, 1}});
        const auto image = progsim::LayoutImage(*list, m_installation.cipherKey, 128);
        std::vector<uint8_t> data(image.begin() + 32, image.end());
        const uint8_t record[8] = {
            static_cast<uint8_t>(credit >> 8), static_cast<uint8_t>(credit), 0, 0, 1, 0, 1, 7};
        std::copy(std::begin(record), std::end(record), data.begin() + (0x30 - 32));
        progsim::CardApplication app;
        app.id = operations::ApplicationId1;
        app.sectors = {2, 3};
        app.keyA = *m_installation.mifareKeyA;
        app.keyB = progsim::CardKeyFromWords(pin1, pin2);
        app.data = data;
        return progsim::MakeMakerCard(progsim::KindCard, {app});
    }
    int32_t CardCredit() const {
        const auto sector = progsim::SectorData(*m_unit->CurrentMedium(), 2);
        return sector.at(0x30 - 32) << 8 | sector.at(0x30 - 32 + 1);
    }

    // The read-PINs dialog answered with the codes.
    static void TypePins(ModalScript& script, uint16_t pin1, uint16_t pin2, std::array<int, 3> password) {
        script.On<CInsertPinsDlg>([=](CInsertPinsDlg& d) {
            d.CheckRadioButton(CInsertPinsDlg::IDC_TYPED, CInsertPinsDlg::IDC_FROM_FILE,
                               CInsertPinsDlg::IDC_TYPED);
            d.SetDlgItemText(CInsertPinsDlg::IDC_PIN1, QString::number(pin1));
            d.SetDlgItemText(CInsertPinsDlg::IDC_PIN2, QString::number(pin2));
            d.SetDlgItemText(CInsertPinsDlg::IDC_PW1, QString::number(password[0]));
            d.SetDlgItemText(CInsertPinsDlg::IDC_PW2, QString::number(password[1]));
            d.SetDlgItemText(CInsertPinsDlg::IDC_PW3, QString::number(password[2]));
            d.RunCommand(platform::ui::IDOK);
        });
        script.On<CMessageDlg>([](CMessageDlg& d) { d.RunCommand(platform::ui::IDOK); });
    }

    // A dialog on the list without the program's reading (the program must have started).
    struct Direct {
        editors::EditorContext editor;
        std::unique_ptr<Dlg> dlg;
    };
    std::unique_ptr<Direct> Open(CMemVarList& list, int type, int deviceType) {
        CKestrixApp& app = m_program->app();
        auto direct = std::make_unique<Direct>(Direct{app.EditorContextFor(), nullptr});
        direct->dlg = std::make_unique<Dlg>(
            list, type, deviceType, Dlg::Services{direct->editor, app.TransferContextFor(), app.Settings()},
            &m_program->frame());
        return direct;
    }

    WorkFolder m_work;
    InstallationValues m_installation;
    std::unique_ptr<progsim::ProgrammerUnit> m_unit;
    std::unique_ptr<Program> m_program;
};

TEST_F(CreditManagement, AddThenWriteOnAKeyAndOnACard) {
    struct Case {
        const char* name;
        bool card;
        int32_t held;
    };
    for (const Case& c : {Case{"key", false, 500}, Case{"card", true, 500}}) {
        SetUp();
        if (c.card)
            StartUnit({}, Card(c.held), 1.0);
        else
            StartUnit({}, Key(c.held), 0.2);
        StartProgram(2);
        ModalScript script;
        if (c.card)
            TypePins(script, kCardPin1, kCardPin2, {0, 0, 0});
        else
            TypePins(script, 0x1111, 0x2222, {0x0A, 0x0B, 0x0C});
        QStringList seen; // current / new value after each step
        bool cardShown = false;
        script.On<Dlg>([&](Dlg& d) {
            cardShown = d.IsItemVisible(Dlg::IDC_CARD);
            const auto values = [&] {
                seen << d.GetDlgItemText(Dlg::IDC_CURRENT) + " " + d.GetDlgItemText(Dlg::IDC_VALUE) + " " +
                            d.GetDlgItemText(Dlg::IDC_NEW);
            };
            values();
            ChooseMode(d, Dlg::IDC_ADD);
            Type(d, "100");
            values();
            d.RunCommand(Dlg::IDC_CREDIT);
            values();
            if (!d.isVisible())
                return;
            ChooseMode(d, Dlg::IDC_WRITE);
            Type(d, "250");
            values();
            d.RunCommand(Dlg::IDC_CREDIT);
            values();
            d.RunCommand(platform::ui::IDCANCEL);
        });
        // The main window's Credit Management button reads the credit and opens the dialog.
        CFirstPage* page = m_program->app().MainPage();
        ASSERT_NE(page, nullptr) << c.name;
        page->RunCommand(CFirstPage::IDC_CREDIT);

        EXPECT_EQ(seen, (QStringList{"5.00 0.00 0.00", "5.00 1.00 6.00", "6.00 0.00 6.00", "6.00 2.50 2.50",
                                     "2.50 0.00 0.00"}))
            << c.name << ": " << seen.join(" | ").toStdString();
        EXPECT_EQ(cardShown, c.card) << c.name;
        EXPECT_EQ(c.card ? CardCredit() : KeyCredit(), 250) << c.name;
        const auto lines = ReportLines(m_work.File("Data/Report.txt"));
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(Fields(lines[0]), "1\t123\t1\t100") << c.name;
        EXPECT_EQ(Fields(lines[1]), "1\t123\t2\t350") << c.name;
        const auto& totals = m_program->app().Settings().totals;
        EXPECT_EQ(totals[operations::TotalNcuAdded], 100) << c.name;
        EXPECT_EQ(totals[operations::TotalNcuDeleted], 350) << c.name;
        EXPECT_EQ(m_program->app().Settings().creditMode, 0) << c.name; // Write was the last mode
        for (const auto& box : m_program->boxes().Boxes())
            ADD_FAILURE() << c.name << ": " << box.text.toStdString();

        m_program.reset();
        m_unit->Stop();
        m_unit.reset();
        for (const char* file : {"Data/Report.txt", "KestrStd.ini"})
            std::filesystem::remove(m_work.File(file));
    }
}

TEST_F(CreditManagement, AmountEntryModesAndTheRememberedMode) {
    struct Case {
        const char* name;
        int dpp;
        int current; // the credit on the key, in its smallest unit
        int radio;
        QString keys;
        QString value, newValue; // as shown after typing
        int refusal;             // the message Credit shows instead of a change (0: none)
        double limit;            // the amount or credit that message names
    };
    const std::vector<Case> cases = {
        {"digits shift in from the right", 2, 500, Dlg::IDC_ADD, "100", "1.00", "6.00", 0, 0},
        {"no decimals: no point", 0, 500, Dlg::IDC_ADD, "123", "123", "623", 0, 0},
        {"write takes the amount", 2, 500, Dlg::IDC_WRITE, "250", "2.50", "2.50", 0, 0},
        {"delete below zero", 2, 500, Dlg::IDC_DELETE, "600", "6.00", "-1.00", 868, 5.00},
        {"delete from an empty key", 2, 0, Dlg::IDC_DELETE, "500", "5.00", "-5.00", 868, 0.00},
        {"add above the range", 0, 500, Dlg::IDC_ADD, "65036", "65036", "65536", 869, 65535},
        {"write above the range", 2, 500, Dlg::IDC_WRITE, "70000", "700.00", "700.00", 869, 655.35},
    };
    for (const Case& c : cases) {
        StartProgram(c.dpp);
        auto list = Configuration({{10, c.current}, {12, 1}, {906, 1}});
        auto direct = Open(*list, 1, progsim::KindOrdinaryKey);
        Dlg& dlg = *direct->dlg;
        dlg.Create();
        ChooseMode(dlg, c.radio);
        // No box while the amount is typed: one would take the focus and the digits after it.
        Type(dlg, c.keys);
        auto* value = dlg.Item<QLineEdit>(Dlg::IDC_VALUE);
        // The label says what one typed digit is worth, where it is not a whole unit.
        const ShellContext& texts = m_program->app().Context();
        EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_VALUE_LABEL),
                  c.dpp > 0 ? texts.FormatMsg(kValueInSmallestUnitMsg, "0.01") : texts.Msg(491))
            << c.name;
        EXPECT_EQ(m_program->boxes().Count(), 0) << c.name;
        EXPECT_EQ(value->text(), c.value) << c.name;
        EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_NEW), c.newValue) << c.name;
        EXPECT_TRUE(dlg.IsItemEnabled(Dlg::IDC_CREDIT)) << c.name;
        if (c.refusal != 0) {
            // Credit tells what is wrong with the credit the amount would leave, changes nothing
            // and leaves the amount selected for the next try.
            dlg.RunCommand(Dlg::IDC_CREDIT);
            ASSERT_EQ(m_program->boxes().Count(), 1) << c.name;
            EXPECT_EQ(m_program->boxes().Last().text,
                      m_program->app().Context().FormatMsg(c.refusal, c.dpp, c.limit))
                << c.name;
            EXPECT_EQ(value->text(), c.value) << c.name;
            EXPECT_EQ(value->selectedText(), value->text()) << c.name;
            EXPECT_TRUE(dlg.isVisible()) << c.name;
            EXPECT_FALSE(platform::FileExists(m_work.File("Data/Report.txt"))) << c.name;
        }
        // Enter closes nothing.
        QTest::keyClick(value, Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible()) << c.name;
        dlg.RunCommand(platform::ui::IDCANCEL);
        EXPECT_FALSE(dlg.isVisible()) << c.name;
        direct.reset(); // before the frame that parents it
        m_program.reset();
    }

    // Switching the mode recomputes the new value from the same amount and renames Credit.
    StartProgram(2);
    auto list = Configuration({{10, 500}, {12, 1}, {906, 1}});
    struct Mode {
        int radio;
        QString newValue, caption;
        int operation;
    };
    {
        auto direct = Open(*list, 1, progsim::KindOrdinaryKey);
        Dlg& dlg = *direct->dlg;
        dlg.Create();
        EXPECT_FALSE(dlg.IsItemVisible(Dlg::IDC_CARD)); // a key
        // The amount's tooltip joins two messages within the 79 characters a tip holds.
        const ShellContext& texts = m_program->app().Context();
        EXPECT_EQ(dlg.ToolTipFor(Dlg::IDC_VALUE), (texts.Msg(237) + texts.Msg(238)).left(79));
        EXPECT_EQ(dlg.ToolTipFor(Dlg::IDC_CREDIT), texts.Msg(234));
        EXPECT_TRUE(dlg.ToolTipsEnabled());
        Type(dlg, "150");
        for (const Mode& m :
             {Mode{Dlg::IDC_ADD, "6.50", "Add", 3}, Mode{Dlg::IDC_DELETE, "3.50", "Delete", 7},
              Mode{Dlg::IDC_WRITE, "1.50", "Write", 2}, Mode{Dlg::IDC_ADD, "6.50", "Add", 3}}) {
            ChooseMode(dlg, m.radio);
            EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_NEW), m.newValue) << m.radio;
            EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_CREDIT), m.caption) << m.radio;
            EXPECT_EQ(dlg.Operation(), m.operation) << m.radio;
        }
        dlg.RunCommand(platform::ui::IDCANCEL);
    }
    // Done stored Add; the next opening, on a card, checks it again.
    EXPECT_EQ(m_program->app().Settings().creditMode, 1);
    {
        auto direct = Open(*list, 1, progsim::KindCard);
        direct->dlg->Create();
        EXPECT_EQ(direct->dlg->IsDlgButtonChecked(Dlg::IDC_ADD), 1);
        EXPECT_TRUE(direct->dlg->IsItemVisible(Dlg::IDC_CARD));
        direct->dlg->RunCommand(platform::ui::IDCANCEL);
    }
    // A mode stored outside the three checks none and works as Write; Done then stores Write.
    m_program->app().Settings().creditMode = 5;
    {
        auto direct = Open(*list, 1, progsim::KindOrdinaryKey);
        Dlg& dlg = *direct->dlg;
        dlg.Create();
        EXPECT_EQ(dlg.GetCheckedRadioButton(Dlg::IDC_WRITE, Dlg::IDC_DELETE), 0);
        Type(dlg, "150");
        EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_NEW), "1.50");
        EXPECT_EQ(dlg.Operation(), 2);
        dlg.RunCommand(platform::ui::IDCANCEL);
    }
    EXPECT_EQ(m_program->app().Settings().creditMode, 0);
}

// A configuration without its credit variable shows "n/v", counts from 0, and takes the credit
// written without touching a variable it does not have. A change that fails closes the dialog.
TEST_F(CreditManagement, NoCreditVariableAndAFailedChange) {
    StartUnit({}, Key(500), 0.2);
    StartProgram(2);
    m_program->app().Settings().readPin1 = 0x1111;
    m_program->app().Settings().readPin2 = 0x2222;
    m_program->app().Settings().readPassword = {0x0A, 0x0B, 0x0C};
    ModalScript script;
    script.On<CMessageDlg>([](CMessageDlg& d) { d.RunCommand(platform::ui::IDOK); });
    CMemVarList empty;
    auto direct = Open(empty, 1, progsim::KindOrdinaryKey);
    Dlg& dlg = *direct->dlg;
    dlg.Create();
    EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_CURRENT), "n/v");
    ChooseMode(dlg, Dlg::IDC_ADD);
    Type(dlg, "250");
    EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_NEW), "2.50");
    ChooseMode(dlg, Dlg::IDC_WRITE);
    dlg.RunCommand(Dlg::IDC_CREDIT);
    EXPECT_EQ(KeyCredit(), 250);
    EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_CURRENT), "2.50");
    EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_VALUE), "0.00");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(m_program->boxes().Count(), 0);

    // The key taken away: the transfer reports it, the dialog closes, nothing is logged.
    m_unit->RemoveMedium();
    ChooseMode(dlg, Dlg::IDC_ADD);
    Type(dlg, "100");
    dlg.RunCommand(Dlg::IDC_CREDIT);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_GE(m_program->boxes().Count(), 1);
    EXPECT_EQ(ReportLines(m_work.File("Data/Report.txt")).size(), 1u);
    EXPECT_EQ(m_program->app().Settings().creditMode, 1);
}

// The key read is swapped for another, of another credit, while the dialog is open: the addition
// finds the key on the unit holding another credit than the one shown, writes nothing and says why,
// in the program's language; the dialog closes, nothing is logged or counted.
TEST_F(CreditManagement, AKeySwappedInsideTheOpenDialogIsToldAnotherKey) {
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language == 0 ? "Italian" : "English");
        StartUnit({}, Key(500), 0.2);
        StartProgram(2, language);
        m_program->app().Settings().readPin1 = 0x1111;
        m_program->app().Settings().readPin2 = 0x2222;
        m_program->app().Settings().readPassword = {0x0A, 0x0B, 0x0C};
        ModalScript script;
        script.On<CMessageDlg>([](CMessageDlg& d) { d.RunCommand(platform::ui::IDOK); });
        auto list = Configuration({{10, 500}, {12, 1}, {906, 1}});
        auto direct = Open(*list, 1, progsim::KindOrdinaryKey);
        Dlg& dlg = *direct->dlg;
        dlg.Create();
        EXPECT_EQ(dlg.GetDlgItemText(Dlg::IDC_CURRENT), "5.00");
        m_unit->RemoveMedium();
        m_unit->PresentMedium(Key(900));
        ChooseMode(dlg, Dlg::IDC_ADD);
        Type(dlg, "100");
        dlg.RunCommand(Dlg::IDC_CREDIT);
        EXPECT_FALSE(dlg.isVisible());
        const MessageTable& messages = m_program->app().Messages();
        const QString why = platform::ui::FromCp1252(std::string(messages.Get(1000)) + "\n" +
                                                     std::string(messages.Get(1002)));
        const auto& boxes = m_program->boxes().Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().text.toStdString(), why.toStdString());
        EXPECT_EQ(KeyCredit(), 900);
        EXPECT_TRUE(ReportLines(m_work.File("Data/Report.txt")).empty());
        EXPECT_EQ(m_program->app().Settings().totals[operations::TotalNcuAdded], 0);
        direct.reset();
        m_program.reset();
        m_unit->Stop();
        m_unit.reset();
    }
}

// The medium put on the unit just before it serves its `nth` request from now on, the unit empty
// for the requests before it: a swap as an operator makes it (the medium read taken off, a moment
// with none, another put on).
void PresentBeforeRequest(progsim::ProgrammerUnit& unit, int nth, const progsim::Medium& medium) {
    if (nth <= 1) {
        unit.PresentMedium(medium);
        return;
    }
    const auto served = std::make_shared<std::atomic<int>>(0);
    for (int code = 0; code < 256; ++code) {
        auto serve = unit.GetCommandHandler(static_cast<uint8_t>(code));
        if (!serve)
            continue;
        unit.SetCommandHandler(
            static_cast<uint8_t>(code),
            [served, serve, nth, medium](progsim::ProgrammerUnit& u, const uint8_t* payload, size_t length) {
                if (++*served == nth)
                    u.PresentMedium(medium);
                return serve(u, payload, length);
            });
    }
}

// Two credits in a row in the window the main window opens; between them the key or card read is
// taken off and, after the unit was empty for some requests, another put on that holds the same
// credit (the one read as the first credit left it, but for one byte the reading reads of a key,
// or a card's serial number; or a medium of the other kind that opens to the PINs given). The second credit,
// whatever its mode, writes nothing on either and says another key or card is on the unit (the unit still
// empty when asked for its medium: no medium); the first stays logged and counted alone.
TEST_F(CreditManagement, ConsecutiveCreditsWriteOnlyTheMediumTheWindowRead) {
    struct Case {
        bool card;
        int radio; // the second credit's mode
        // Requests of the second credit served with no medium on the unit (its identification, then
        // the medium's kind, which an empty unit answers with none).
        int emptyFor;
        bool toldOther; // told another medium (else: no medium on the unit)
        // The other is of the other kind (a key after a card, a card after a key) that opens to the
        // PINs given and holds the same credit.
        bool otherKind = false;
    };
    std::vector<Case> cases;
    for (const bool card : {false, true})
        for (const int radio : {Dlg::IDC_WRITE, Dlg::IDC_ADD, Dlg::IDC_DELETE}) {
            for (const auto& [emptyFor, toldOther] :
                 {std::pair{0, true}, std::pair{1, true}, std::pair{2, false}})
                cases.push_back({card, radio, emptyFor, toldOther});
            cases.push_back({card, radio, 1, true, true});
        }
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const int language = static_cast<int>(n % 2); // Italian and English in turn
        SCOPED_TRACE(std::string(c.card ? "card" : "key") + (c.otherKind ? " then the other kind" : "") +
                     ", mode " + std::to_string(c.radio) + ", unit empty for " + std::to_string(c.emptyFor) +
                     " requests");
        const bool cardOn = c.card != c.otherKind; // the kind of the medium put on
        SetUp();
        if (c.card)
            StartUnit({}, Card(500), 1.0);
        else
            StartUnit({}, Key(500), 0.2);
        StartProgram(2, language);
        ModalScript script;
        if (c.card)
            TypePins(script, kCardPin1, kCardPin2, {0, 0, 0});
        else
            TypePins(script, 0x1111, 0x2222, {0x0A, 0x0B, 0x0C});
        std::optional<progsim::Medium> read, other;
        bool firstDone = false, closed = false;
        script.On<Dlg>([&](Dlg& d) {
            ChooseMode(d, Dlg::IDC_ADD);
            Type(d, "100");
            d.RunCommand(Dlg::IDC_CREDIT);
            firstDone = d.isVisible() && d.GetDlgItemText(Dlg::IDC_CURRENT) == "6.00";
            if (!d.isVisible())
                return;
            // The other: the one read as the first credit left it, but for its serial number or one
            // byte the reading reads (the third credit record's copy counter).
            read = m_unit->RemoveMedium();
            other = read;
            if (c.otherKind)
                other = c.card ? Key(600, kCardPin1, kCardPin2, {0, 0, 0}) : Card(600, 0x1111, 0x2222);
            else if (c.card)
                progsim::SetCardSerial(*other, progsim::CardSerial(*read) + 2);
            else
                other->memory.at(0x47) ^= 1;
            PresentBeforeRequest(*m_unit, c.emptyFor + 1, *other);
            ChooseMode(d, c.radio);
            Type(d, "250");
            d.RunCommand(Dlg::IDC_CREDIT);
            closed = !d.isVisible();
            if (!closed)
                d.RunCommand(platform::ui::IDCANCEL);
        });
        // Checked in one go, so that a case that fails lets the others run.
        [&] {
            CFirstPage* page = m_program->app().MainPage();
            ASSERT_NE(page, nullptr);
            page->RunCommand(CFirstPage::IDC_CREDIT);

            ASSERT_TRUE(firstDone);
            EXPECT_TRUE(closed);
            ASSERT_TRUE(other.has_value());
            // Neither medium took the second credit: the other is on the unit as put on (the unit still
            // empty when asked for its medium: put on as the credit ends).
            const std::optional<progsim::Medium> on = m_unit->CurrentMedium();
            ASSERT_TRUE(on.has_value());
            EXPECT_EQ(on->memory, other->memory);
            const auto& boxes = m_program->boxes().Boxes();
            ASSERT_FALSE(boxes.empty());
            const MessageTable& messages = m_program->app().Messages();
            const QString told =
                platform::ui::FromCp1252(std::string(messages.Get(cardOn ? 1001 : 1000)) + "\n" +
                                         std::string(messages.Get(c.card ? 1003 : 1002)));
            const QString none = platform::ui::FromCp1252(std::string(messages.Get(106)));
            EXPECT_EQ(boxes.front().text.toStdString(), (c.toldOther ? told : none).toStdString());
            // Only the first credit is logged and counted; no change is left in doubt.
            const auto lines = ReportLines(m_work.File("Data/Report.txt"));
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(Fields(lines[0]), "1\t123\t1\t100");
            EXPECT_EQ(m_program->app().Settings().totals[operations::TotalNcuAdded], 100);
            EXPECT_EQ(m_program->app().Settings().totals[operations::TotalNcuDeleted], 0);
            operations::InDoubtRecords notes(
                operations::InDoubtRecords::PathBeside(m_work.File("Data/Report.txt")));
            notes.Load();
            EXPECT_TRUE(notes.Records().empty());
        }();

        m_program.reset();
        m_unit->Stop();
        m_unit.reset();
        for (const char* file : {"Data/Report.txt", "KestrStd.ini", "Data/InDoubt.txt"})
            std::filesystem::remove(m_work.File(file));
    }
}

// Pictures of the dialog, for a person to look at: Italian and English, a card with 2 decimals.
TEST_F(CreditManagement, Screenshots) {
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    for (const auto& [language, tag] : {std::pair{0, "ita"}, std::pair{1, "eng"}}) {
        StartProgram(2, language);
        auto list = Configuration({{10, 1250}, {12, 1}, {906, 1}});
        auto direct = Open(*list, 1, progsim::KindCard);
        direct->dlg->Create();
        ChooseMode(*direct->dlg, Dlg::IDC_ADD);
        Type(*direct->dlg, "500");
        QApplication::processEvents();
        EXPECT_FALSE(
            platform::ui::SaveScreenshot(direct->dlg.get(), folder, QStringLiteral("kestrix_credit_") + tag)
                .isEmpty());
        EXPECT_EQ(testsupport::LayoutProblems(direct->dlg.get()), std::vector<std::string>{}) << tag;
        // The card's label shows its text whole, clear of the group and the button around it.
        QWidget* card = direct->dlg->GetDlgItem(Dlg::IDC_CARD);
        ASSERT_NE(card, nullptr);
        const QRect shown = card->geometry();
        EXPECT_GE(shown.height(), card->sizeHint().height()) << tag;
        EXPECT_GE(shown.width(), card->sizeHint().width()) << tag;
        for (QWidget* other : direct->dlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (other != card && !other->isHidden() && !other->isWindow())
                EXPECT_FALSE(shown.adjusted(-2, -2, 2, 2).intersects(other->geometry()))
                    << tag << ": " << other->objectName().toStdString();
        direct->dlg->RunCommand(platform::ui::IDCANCEL);
        direct.reset();
        m_program.reset();
    }
}

} // namespace
