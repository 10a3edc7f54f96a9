// Kestrix as an operator meets it: a working folder prepared from the installation data by the
// script scripts/run uses, the progsim program started by the script scripts/run starts it with,
// media swapped through its control FIFO, and the real program offscreen reading, programming and
// crediting keys and a card, collecting an audit key for the audit tools, and moving keys to a
// master key's new PINs.
#include <QDate>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/types/CAuditInfoTplDlg.h"
#include "kestrix/editors/types/CReadAuditDlg.h"
#include "kestrix/editors/types/CUserKeySecTplDlg.h"
#include "kestrix/editors/types/KeySecurityLayout.h"
#include "kestrix/operations/WorkerSettings.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/dialogs/CConvertTemplateDlg.h"
#include "kestrix/shell/dialogs/CCreditManagementDlg.h"
#include "kestrix/shell/dialogs/CInsertPinsDlg.h"
#include "kestrix/shell/dialogs/CUpdateMasterPinDlg.h"
#include "tests/kestrix_mainwin/MainWindowSupport.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/SpawnedProcess.h"
#include "tools/progsim/CardMedia.h"
#include "tools/progsim/KeyMedia.h"

using namespace mainwintest;
using editors::CVarPageDlg;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;
using Credit = CCreditManagementDlg;

namespace {

const auto* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_kestrix_e2e", true));

const std::string kScripts = SUITE_SCRIPTS_DIR;
// Waits for the unit's answers end only a hang.
constexpr int kHangMs = 30000;
const std::string kBin = SUITE_BIN_DIR;

// The simulated unit as scripts/run starts it: scripts/progsim-session on the working folder.
class Session {
public:
    explicit Session(const std::string& work) : m_work(work) {
        m_process.Start(kScripts + "/progsim-session", {work}, {"PROGSIM=" + kBin + "/progsim"});
        if (m_process.ReadOutputLine(m_terminal, kHangMs))
            m_terminal = QString::fromStdString(m_terminal).trimmed().toStdString();
        // The demo key: its answer follows those to the working folder's "base".
        Answer();
        m_demoKey = Answer();
    }
    ~Session() = default; // the process is ended (SIGTERM, then SIGKILL) with it
    const std::string& Terminal() const { return m_terminal; }
    const std::string& DemoKeyAnswer() const { return m_demoKey; }

    // Writes the command into the control FIFO, as an operator's echo does; returns the answer.
    std::string Command(const std::string& line) {
        const int fd = ::open((m_work + "/progsim.ctl").c_str(), O_WRONLY);
        if (fd < 0)
            return "<no FIFO>";
        const std::string text = line + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return written ? Answer() : "<not written>";
    }

private:
    // The next answer line of the unit's console ("progsim: ..." on standard error).
    std::string Answer() {
        std::string line;
        if (!m_process.ReadErrorLine(line, kHangMs))
            return "<no answer>";
        return line.rfind("progsim: ", 0) == 0 ? line.substr(9) : line;
    }

    std::string m_work;
    testsupport::SpawnedProcess m_process;
    std::string m_terminal;
    std::string m_demoKey;
};

// The values of a list by variable id, every element as text.
std::map<uint16_t, std::string> Values(const CMemVarList& list) {
    std::map<uint16_t, std::string> values;
    for (const auto& var : list) {
        std::string text;
        for (int i = 0; i < var->GetCount(); ++i)
            text += var->GetString(i, false) + "|";
        values[var->GetId()] = text;
    }
    return values;
}

// Variables that programming sets by rule, whatever the template holds: the key's state (4-6),
// the user code, the dates, the credit records' modes, validity and anti-copy counters, and the
// checksums that cover them.
const std::set<uint16_t> kSetByProgramming = {4,  5,  6,  12, 13, 15,  18,  20,  41,  42,  43,  55, 56,
                                              57, 60, 61, 63, 70, 403, 404, 406, 906, 907, 910, 250};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SpawnedProcess prepare;
        ASSERT_TRUE(prepare.Start(kScripts + "/prepare-workdir", {"kestrix", m_work.Path()}));
        ASSERT_TRUE(prepare.WaitForFinished(-1));
        ASSERT_EQ(prepare.ExitCode(), 0) << prepare.Errors();
        ASSERT_TRUE(InstallationConfig::Load(m_work.Path(), m_installation).Ok());
        m_session = std::make_unique<Session>(m_work.Path());
        ASSERT_FALSE(m_session->Terminal().empty());
        ASSERT_EQ(m_session->DemoKeyAnswer(), "presented: key of kind 1 from " + Template("User1.US1"));
        m_program = std::make_unique<Program>(m_work.Path());
        ASSERT_TRUE(m_program->Start());
        ASSERT_NE(Page(), nullptr);
    }
    void TearDown() override {
        m_program.reset();
        m_session.reset();
    }

    std::string Template(const std::string& name) const { return m_work.File("Template/" + name); }
    CFirstPage* Page() { return m_program->app().MainPage(); }
    QString Msg(int n) { return m_program->app().Context().Msg(n); }
    std::string Present(const std::string& command) { return m_session->Command(command); }

    // The configuration of a file as the model reads it.
    std::unique_ptr<CMemVarList> Open(const std::string& path) {
        auto list = std::make_unique<CMemVarList>();
        CKvConfFile conf(m_work.Path(), 7);
        conf.SetCipherKey(m_installation.cipherKey);
        int type = 0;
        std::string file = path;
        EXPECT_TRUE(conf.OpenMemCfg(*list, nullptr, type, m_work.File("KeyDesc/IdKey.txt"), file)) << path;
        return list;
    }
    // A copy of a shipped template with some of its lines changed ("NAME*value").
    std::string TemplateWith(const std::string& from, const std::string& to,
                             std::initializer_list<std::pair<const char*, std::string>> lines) {
        std::string text = m_work.Read("Template/" + from);
        for (const auto& [name, value] : lines)
            SetLine(text, name, value);
        return m_work.Write("Template/" + to, text);
    }
    // What the presented medium holds now.
    std::vector<uint8_t> Medium() {
        const std::string file = m_work.File("medium.bin");
        EXPECT_EQ(Present("save " + file).rfind("saved: ", 0), 0u);
        const std::string bytes = m_work.Read("medium.bin");
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Read key/card with the PINs typed; the values of the contents editor, empty when none opened.
    std::map<uint16_t, std::string> Read(uint16_t pin1 = 0, uint16_t pin2 = 0) {
        Answerer answerer;
        if (!m_program->app().MasterKey())
            answerer.Then<CInsertPinsDlg>([=](CInsertPinsDlg& dlg) {
                dlg.CheckRadioButton(CInsertPinsDlg::IDC_TYPED, CInsertPinsDlg::IDC_FROM_FILE,
                                     CInsertPinsDlg::IDC_TYPED);
                dlg.SetDlgItemText(CInsertPinsDlg::IDC_PIN1, QString::number(pin1));
                dlg.SetDlgItemText(CInsertPinsDlg::IDC_PIN2, QString::number(pin2));
                dlg.RunCommand(IDOK);
            });
        std::map<uint16_t, std::string> values;
        answerer.Then<CVarPageDlg>([&](CVarPageDlg& editor) {
            values = Values(editor.GetSource());
            editor.RunCommand(IDCANCEL);
        });
        Page()->RunCommand(CFirstPage::IDC_READ);
        EXPECT_EQ(answerer.Waiting(), 0u);
        ExpectNoWord(answerer);
        return values;
    }
    // Nothing told the operator anything: no message box, no one-line message (but the first
    // `expected` ones), no other dialog.
    void ExpectNoWord(const Answerer& answerer, size_t expected = 0) {
        for (const auto& box : m_program->boxes().Boxes())
            ADD_FAILURE() << "box: " << box.text.toStdString();
        for (size_t i = expected; i < answerer.Messages().size(); ++i)
            ADD_FAILURE() << "message: " << answerer.Messages()[i].toStdString();
        for (const auto& dialog : answerer.Unexpected())
            ADD_FAILURE() << "dialog: " << dialog;
        m_program->boxes().Clear();
    }

    // A run of the main window from the template file: the editor accepted as it shows it, and
    // at each question for the next key the demo key presented anew. The one-line messages.
    std::vector<QString> Format(const std::string& file, int count) {
        CFirstPage& page = *Page();
        page.CheckDlgButton(CFirstPage::IDC_USE_TEMPLATE, 1);
        page.RunCommand(CFirstPage::IDC_USE_TEMPLATE);
        page.SetDlgItemText(CFirstPage::IDC_TEMPLATE_PATH, QString::fromStdString(file));
        page.SetDlgItemText(CFirstPage::IDC_COUNT, QString::number(count));
        ObservedBoxes& boxes = m_program->boxes();
        for (int i = 1; i < count; ++i)
            boxes.QueueAnswer(IDOK);
        boxes.onShown = [this](const QString&, unsigned type) {
            if ((type & 0x0F) == platform::ui::MB_OKCANCEL) {
                EXPECT_EQ(Present("key " + Template("User1.US1")).rfind("presented: ", 0), 0u);
            }
        };
        Answerer answerer;
        answerer.Then<CVarPageDlg>([](CVarPageDlg& editor) { editor.RunCommand(IDOK); });
        page.RunCommand(CFirstPage::IDC_FORMAT);
        boxes.onShown = nullptr;
        EXPECT_EQ(answerer.Waiting(), 0u);
        EXPECT_TRUE(answerer.Unexpected().empty());
        // The questions for the next keys were all the boxes.
        EXPECT_EQ(boxes.Count(), count - 1);
        for (const auto& box : boxes.Boxes())
            EXPECT_EQ(box.type & 0x0F, platform::ui::MB_OKCANCEL) << box.text.toStdString();
        boxes.Clear();
        return answerer.Messages();
    }

    // Credit Management: add 1.00, then write 2.50, then the dialog once more. What the dialog
    // showed (current, amount, new) at each step.
    QStringList ManageCredit(bool card = false) {
        QStringList seen;
        const auto values = [&seen](Credit& d) {
            seen << d.GetDlgItemText(Credit::IDC_CURRENT) + " " + d.GetDlgItemText(Credit::IDC_VALUE) + " " +
                        d.GetDlgItemText(Credit::IDC_NEW);
        };
        const auto type = [](Credit& d, const char* keys) {
            auto* edit = d.Item<QLineEdit>(Credit::IDC_VALUE);
            edit->selectAll();
            QTest::keyClicks(edit, keys);
        };
        const auto pins = [this](Answerer& answerer) {
            if (!m_program->app().MasterKey())
                answerer.Then<CInsertPinsDlg>([](CInsertPinsDlg& dlg) { dlg.RunCommand(IDOK); });
        };
        Answerer answerer;
        pins(answerer);
        answerer.Then<Credit>([&](Credit& d) {
            EXPECT_EQ(d.IsItemVisible(Credit::IDC_CARD), card);
            values(d);
            d.CheckRadioButton(Credit::IDC_WRITE, Credit::IDC_DELETE, Credit::IDC_ADD);
            d.RunCommand(Credit::IDC_ADD);
            type(d, "100");
            d.RunCommand(Credit::IDC_CREDIT);
            values(d);
            d.CheckRadioButton(Credit::IDC_WRITE, Credit::IDC_DELETE, Credit::IDC_WRITE);
            d.RunCommand(Credit::IDC_WRITE);
            type(d, "250");
            d.RunCommand(Credit::IDC_CREDIT);
            values(d);
            if (d.isVisible())
                d.RunCommand(IDCANCEL);
        });
        pins(answerer);
        answerer.Then<Credit>([&](Credit& d) {
            values(d);
            d.RunCommand(IDCANCEL);
        });
        Page()->RunCommand(CFirstPage::IDC_CREDIT);
        Page()->RunCommand(CFirstPage::IDC_CREDIT);
        EXPECT_EQ(answerer.Waiting(), 0u);
        EXPECT_EQ(answerer.Messages(), std::vector<QString>(2, Msg(116))); // "Credit changed", twice
        ExpectNoWord(answerer, answerer.Messages().size());
        return seen;
    }
    // Change Master Pin on the master key presented, typing the new PINs 301 and 302: the master
    // key is written back (one key programmed, no other word) and unloaded.
    void ChangeMasterPin() {
        Answerer answerer;
        answerer.Then<CUpdateMasterPinDlg>([](CUpdateMasterPinDlg& dlg) {
            dlg.CheckRadioButton(CUpdateMasterPinDlg::IDC_RANDOM, CUpdateMasterPinDlg::IDC_MANUAL,
                                 CUpdateMasterPinDlg::IDC_MANUAL);
            dlg.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN1, "301");
            dlg.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN2, "302");
            dlg.RunCommand(IDOK);
        });
        Page()->RunCommand(CFirstPage::IDC_CHANGE_MASTER_PIN);
        EXPECT_EQ(answerer.Waiting(), 0u);
        EXPECT_EQ(answerer.Messages(), std::vector<QString>{Page()->FormatMsg(111, 1)});
        ExpectNoWord(answerer, 1);
        EXPECT_EQ(m_program->app().MasterKey(), nullptr);
    }
    // The operation log's lines, each without its date.
    std::vector<std::string> LogLines() {
        std::vector<std::string> fields;
        for (const std::string& line : Lines(m_work.Read("Data/Report.txt")))
            fields.push_back(line.substr(line.find('\t') + 1));
        return fields;
    }
    // The 16-bit value at an offset of a key's memory.
    static int Word(const std::vector<uint8_t>& memory, size_t at) {
        return at + 1 < memory.size() ? memory[at] << 8 | memory[at + 1] : -1;
    }

    testsupport::ScratchFolder m_work{"kestrix-e2e"};
    InstallationValues m_installation;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<Program> m_program;
};

TEST_F(EndToEnd, TheDemoKeyReadsAsItsTemplate) {
    const auto read = Read();
    ASSERT_FALSE(read.empty());
    const auto shipped = Values(*Open(Template("User1.US1")));
    for (const auto& [id, value] : read) {
        if (shipped.count(id) && !kSetByProgramming.count(id)) {
            EXPECT_EQ(value, shipped.at(id)) << "variable " << id;
        }
    }
    EXPECT_EQ(read.at(12), "1|"); // its credit record as programming leaves one
    EXPECT_EQ(read.at(906), "1|");
}

TEST_F(EndToEnd, AKeyProgrammedFromATemplateSavedWithCreditAndUserCodeReadsBackAsTyped) {
    // Open the demo template, type credit 2.50 and user code 123, Save As.
    const std::string saved = m_work.File("Template/Mine.US1");
    {
        Answerer answerer;
        answerer.Then<CVarPageDlg>([&](CVarPageDlg& editor) {
            using E = editors::CUserKeySecTplDlg;
            namespace codes = editors::keysecurity;
            editor.CheckDlgButton(codes::IDC_USER_CODE_CHECK, 1);
            editor.RunCommand(codes::IDC_USER_CODE_CHECK);
            editor.SetDlgItemText(codes::IDC_USER_CODE, "123");
            editor.CheckDlgButton(E::IDC_WRITE_CREDIT, 1);
            editor.RunCommand(E::IDC_WRITE_CREDIT);
            editor.SetDlgItemText(E::IDC_CREDIT, "2.50");
            m_program->files().QueueAnswer(QString::fromStdString(saved));
            editor.RunCommand(CVarPageDlg::IDC_SAVEAS);
            editor.RunCommand(IDCANCEL);
        });
        m_program->files().QueueAnswer(QString::fromStdString(Template("User1.US1")));
        Page()->RunCommand(CFirstPage::IDC_OPEN);
        ExpectNoWord(answerer);
    }
    const auto savedValues = Values(*Open(saved));
    ASSERT_EQ(savedValues.at(10), "250|");
    ASSERT_EQ(savedValues.at(18), "123|");

    // Two keys from it; the one on the unit at the end is the second.
    EXPECT_EQ(Format(saved, 2), std::vector<QString>{Page()->FormatMsg(111, 2)});
    const auto read = Read();
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.at(10), "250|");
    EXPECT_EQ(read.at(18), "124|");

    // The key holds the model's image of the saved template, except what programming sets.
    const auto template_ = Open(saved);
    const auto image = progsim::LayoutImage(*template_, m_installation.cipherKey);
    const auto memory = Medium();
    ASSERT_EQ(memory.size(), image.size());
    std::vector<int> compared(image.size(), 0); // 1: a byte of a variable kept as it is; -1: set by rule
    for (const auto& var : *template_) {
        for (int i = 0; i < var->GetByteSize() * std::max<int>(1, var->GetCount()); ++i) {
            int& mark = compared.at(var->GetOffset() + i);
            mark = kSetByProgramming.count(var->GetId()) || mark < 0 ? -1 : 1;
        }
    }
    for (size_t at = 0; at < image.size(); ++at)
        if (compared[at] > 0) {
            EXPECT_EQ(memory[at], image[at]) << "byte " << at;
        }

    // Its credit managed: the record's amount on the key follows.
    EXPECT_EQ(ManageCredit(),
              (QStringList{"2.50 0.00 0.00", "3.50 0.00 3.50", "2.50 0.00 0.00", "2.50 0.00 0.00"}));
    EXPECT_EQ(Word(Medium(), 0x30), 250);
}

TEST_F(EndToEnd, ATemplateShowingTwoFiftyConvertsAtRateTwoToOneTwentyFive) {
    // The new working folder shows its amounts with two decimals: a credit stored as 250 is 2.50.
    const std::string source = TemplateWith("User1.US1", "Price.US1", {{"CREDIT", "250"}});
    {
        Answerer answerer;
        answerer.Then<CVarPageDlg>([](CVarPageDlg& editor) {
            EXPECT_EQ(editor.GetDlgItemText(editors::CUserKeySecTplDlg::IDC_CREDIT), "2.50");
            editor.RunCommand(IDCANCEL);
        });
        m_program->files().QueueAnswer(QString::fromStdString(source));
        Page()->RunCommand(CFirstPage::IDC_OPEN);
        ExpectNoWord(answerer);
    }
    Answerer answerer;
    answerer.Then<CConvertTemplateDlg>([&](CConvertTemplateDlg& dlg) {
        m_program->files().QueueAnswer(QString::fromStdString(source));
        dlg.RunCommand(CConvertTemplateDlg::IDC_SELECT_FILES);
        dlg.SetDlgItemText(CConvertTemplateDlg::IDC_RATE, "2");
        dlg.RunCommand(IDOK);
        dlg.RunCommand(IDCANCEL);
    });
    m_program->app().MainFrame()->ExecuteCommand(kestrix::shell::cmd::kConvertTemplates);
    EXPECT_EQ(answerer.Waiting(), 0u);
    ASSERT_EQ(m_program->boxes().Count(), 1);
    EXPECT_EQ(m_program->boxes().Last().text, Msg(220)); // "Conversion ended"
    m_program->boxes().Clear();
    ExpectNoWord(answerer);
    // 1.25 euro, in hundredths.
    EXPECT_EQ(Values(*Open(Template("Price.EU1"))).at(10), "125|") << m_work.Read("Template/Price.EU1");
}

TEST_F(EndToEnd, CreditManagementOnTheDemoKeyAndOnAEuroKey) {
    struct Case {
        const char* name;
        std::string present;
        operations::CreditTotal added, deleted;
    };
    for (const Case& c : {Case{"demo key", "", operations::TotalNcuAdded, operations::TotalNcuDeleted},
                          Case{"Euro key", "key " + Template("Euro1.EU1"), operations::TotalEuroAdded,
                               operations::TotalEuroDeleted}}) {
        SCOPED_TRACE(c.name);
        if (!c.present.empty()) {
            ASSERT_EQ(Present(c.present).rfind("presented: ", 0), 0u);
        }
        std::filesystem::remove(m_work.File("Data/Report.txt"));
        const auto before = m_program->app().Settings().totals;
        const QStringList seen = ManageCredit();
        EXPECT_EQ(seen, (QStringList{"0.00 0.00 0.00", "1.00 0.00 1.00", "2.50 0.00 0.00", "2.50 0.00 0.00"}))
            << seen.join(" | ").toStdString();
        EXPECT_EQ(Word(Medium(), 0x30), 250);
        const auto log = LogLines();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].substr(log[0].rfind('\t', log[0].rfind('\t') - 1)), "\t1\t100");
        EXPECT_EQ(log[1].substr(log[1].rfind('\t', log[1].rfind('\t') - 1)), "\t1\t150");
        const auto& totals = m_program->app().Settings().totals;
        EXPECT_EQ(totals[c.added] - before[c.added], 250);
        EXPECT_EQ(totals[c.deleted] - before[c.deleted], 0);
    }
}

TEST_F(EndToEnd, ACardOfTheMakerIsReadProgrammedCreditedAndReadBack) {
    ASSERT_EQ(Present("newcard app " + Template("User1.US1")),
              "presented: card of kind 64 from " + Template("User1.US1"));
    auto read = Read();
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.at(10), "0|");

    const std::string credited =
        TemplateWith("User1.US1", "Card.US1", {{"CREDIT", "300"}, {"USER_CODE", "55"}});
    EXPECT_EQ(Format(credited, 1), std::vector<QString>{Page()->FormatMsg(111, 1)});
    read = Read();
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.at(10), "300|");
    EXPECT_EQ(read.at(18), "55|");

    EXPECT_EQ(ManageCredit(true),
              (QStringList{"3.00 0.00 0.00", "4.00 0.00 4.00", "2.50 0.00 0.00", "2.50 0.00 0.00"}));
    read = Read();
    EXPECT_EQ(read.at(10), "250|");
    const auto card = Medium();
    ASSERT_EQ(card.size(), progsim::CardMemorySize + 1);
    EXPECT_EQ(Word(card, 2 * 64 + (0x30 - 32)), 250); // the record in the application's first sector
}

TEST_F(EndToEnd, AnAuditKeyIsCollectedForTheAuditToolsAndTellsItsClock) {
    const std::string text =
        platform::ReadFileBytes(std::string(SUITE_FIXTURES_DIR) + "/morvello/import/day1.txt").value_or("");
    ASSERT_FALSE(text.empty());
    const std::string audit = m_work.Write("audit.txt", text);
    ASSERT_EQ(Present("audit " + audit), "presented: audit key from " + audit);

    // Read Audit Key Info: the key's clock with its day of the week.
    QString time;
    Answerer answerer;
    answerer.Then<editors::CAuditInfoTplDlg>([&](editors::CAuditInfoTplDlg& dlg) {
        time = dlg.GetDlgItemText(editors::CAuditInfoTplDlg::IDC_TIME);
        dlg.RunCommand(IDCANCEL);
    });
    const QDate before = QDate::currentDate();
    m_program->app().MainFrame()->ExecuteCommand(cmd::kReadAuditKeyInfo);
    EXPECT_EQ(answerer.Waiting(), 0u);
    // Read across midnight, the key may tell either day.
    const auto toldOn = [&](const QDate& day) {
        return time.startsWith(Msg(779 + day.dayOfWeek() % 7 + 1) + " " + day.toString("dd/MM/yy"));
    };
    EXPECT_TRUE(toldOn(before) || toldOn(QDate::currentDate())) << time.toStdString();

    // Read key/card: the audit goes into a historical audit file.
    answerer.Then<CInsertPinsDlg>([](CInsertPinsDlg& dlg) { dlg.RunCommand(IDOK); });
    answerer.Then<editors::CReadAuditDlg>([](editors::CReadAuditDlg& dlg) {
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.RunCommand(IDCANCEL); });
    });
    m_program->files().QueueAnswer(QString::fromStdString(m_work.File("copy.txt")));
    Page()->RunCommand(CFirstPage::IDC_READ);
    EXPECT_EQ(answerer.Waiting(), 0u);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_work.File("AuditHist")))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    const std::string historical = m_work.Read(files[0].substr(m_work.Path().size() + 1));
    EXPECT_EQ(historical.rfind("DXS*TVX0000001*VA*V0/6*1\r\nMR5*", 0), 0u) << historical;

    // The audit tools read it.
    testsupport::SpawnedProcess dump;
    ASSERT_TRUE(dump.Start(kBin + "/auditdump", {files[0]}));
    ASSERT_TRUE(dump.WaitForFinished(30000));
    EXPECT_EQ(dump.ExitCode(), 0) << dump.Errors() << historical;
    const std::string& facts = dump.Output();
    EXPECT_NE(facts.find("reads: 2\n"), std::string::npos) << facts << historical;
    testsupport::SpawnedProcess import;
    ASSERT_TRUE(import.Start(kBin + "/auditimport", {m_work.File("Audit.mdb"), files[0]}));
    ASSERT_TRUE(import.WaitForFinished(30000));
    const std::string out = import.Output();
    EXPECT_EQ(import.ExitCode(), 0) << out << import.Errors();
    EXPECT_EQ(out.rfind("0: imported\t", 0), 0u) << out;
}

TEST_F(EndToEnd, UpdatePinMovesUserKeysToTheMastersNewPinsBeforeAndAfterChangeMasterPin) {
    constexpr int kOld1 = 101, kOld2 = 102, kNew1 = 201, kNew2 = 202;
    // The master key: an access key of type 26 with its master flag, saved as a template.
    CMemVarList master;
    CKvConfFile conf(m_work.Path(), 7);
    conf.SetCipherKey(m_installation.cipherKey);
    CVarList ids;
    ASSERT_TRUE(conf.GetTypeCfg(master, &ids, 26, m_work.File("KeyDesc/IdKey.txt"), false));
    for (auto [id, value] : {std::pair{815, 1},
                             {806, kOld1},
                             {807, kOld2},
                             {808, kNew1},
                             {809, kNew2},
                             {2, 7},
                             {3, 8},
                             {831, 7},
                             {832, 8}})
        ASSERT_EQ(SetVarValueById(master, static_cast<uint16_t>(id), value, 0), 1) << id;
    std::string masterFile = m_work.File("Template/Master.ACK");
    ASSERT_TRUE(conf.SaveMemCfg(master, masterFile, ""));
    DeleteAllVars(master);
    const auto loadMaster = [&] {
        ASSERT_EQ(Present("key " + masterFile).rfind("presented: ", 0), 0u);
        Page()->RunCommand(CFirstPage::IDC_LOAD_MASTER);
        ASSERT_NE(m_program->app().MasterKey(), nullptr);
    };
    // Update Pin on a user key carrying the master's old PINs, then the key read with the
    // master's current PINs (no word: they are accepted) and its credit kept.
    const auto updatePin = [&](int old1, int old2, const std::string& name) {
        const std::string user =
            TemplateWith("User1.US1", name,
                         {{"PIN1", std::to_string(old1)}, {"PIN2", std::to_string(old2)}, {"CREDIT", "75"}});
        ASSERT_EQ(Present("key " + user).rfind("presented: ", 0), 0u);
        m_program->boxes().QueueAnswer(platform::ui::IDYES);
        {
            Answerer answerer;
            Page()->RunCommand(CFirstPage::IDC_UPDATE_PIN);
            ASSERT_EQ(m_program->boxes().Count(), 1);
            EXPECT_EQ(m_program->boxes().Boxes()[0].text, Msg(714));
            m_program->boxes().Clear();
            EXPECT_EQ(answerer.Messages(), std::vector<QString>{Page()->FormatMsg(111, 1)});
            EXPECT_TRUE(answerer.Unexpected().empty());
        }
        const auto read = Read();
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read.at(10), "75|");
    };

    // The PIN changes move no credit: no programmed credit, no key counted, each line in the log
    // a programming of no credit.
    const auto totals = m_program->app().Settings().totals;
    loadMaster();
    updatePin(kOld1, kOld2, "Old.US1");

    // Change Master Pin: the master's current PINs become its old ones; loaded again.
    ASSERT_EQ(Present("key " + masterFile).rfind("presented: ", 0), 0u);
    ChangeMasterPin();
    Page()->RunCommand(CFirstPage::IDC_LOAD_MASTER);
    ASSERT_NE(m_program->app().MasterKey(), nullptr);
    EXPECT_EQ(FindVarById(*m_program->app().MasterKey(), 806)->GetValue(0), kNew1);
    EXPECT_EQ(FindVarById(*m_program->app().MasterKey(), 808)->GetValue(0), 301);

    updatePin(kNew1, kNew2, "Older.US1");
    EXPECT_EQ(m_program->app().Settings().totals, totals);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.substr(line.size() - 4), "\t0\t0") << line;
}

// A new user's road to the master-key commands with the simulated unit alone: it presents a master
// key (console command master), Load Master reads it, Update Pin moves the demo key (PINs 0, the
// master's old ones) to the master's PINs, Change Master Pin gives the master new ones. An audit
// key presented to Update Pin by mistake is refused and left as it is: nothing collected,
// written, counted or logged.
TEST_F(EndToEnd, TheSimulatedUnitsMasterKeyServesLoadMasterUpdatePinAndChangeMasterPin) {
    ASSERT_EQ(Present("master 201 202"), "presented: master key, PINs 201 202, old PINs 0 0");
    Page()->RunCommand(CFirstPage::IDC_LOAD_MASTER);
    ExpectNoWord(Answerer());
    ASSERT_NE(m_program->app().MasterKey(), nullptr);
    EXPECT_EQ(FindVarById(*m_program->app().MasterKey(), 808)->GetValue(0), 201);
    EXPECT_EQ(FindVarById(*m_program->app().MasterKey(), 809)->GetValue(0), 202);
    EXPECT_TRUE(Page()->IsItemEnabled(CFirstPage::IDC_UPDATE_PIN));

    const auto updatePin = [&](std::vector<QString> told) {
        m_program->boxes().QueueAnswer(platform::ui::IDYES);
        Answerer answerer;
        Page()->RunCommand(CFirstPage::IDC_UPDATE_PIN);
        std::vector<QString> boxes;
        for (const auto& box : m_program->boxes().Boxes())
            boxes.push_back(box.text);
        m_program->boxes().Clear();
        for (const QString& message : answerer.Messages())
            boxes.push_back(message);
        EXPECT_TRUE(answerer.Unexpected().empty());
        told.insert(told.begin(), Msg(714));
        EXPECT_EQ(boxes, told);
    };

    // An audit key by mistake.
    const std::string audit = m_work.Write("audit.txt", "DXS*TVX0000001*VA*V0/6*1\r\nID1*5\r\n");
    ASSERT_EQ(Present("audit " + audit), "presented: audit key from " + audit);
    m_program->app().Settings().eraseAuditKey = 1; // a reading would empty the key
    const auto auditKey = Medium();
    const auto totals = m_program->app().Settings().totals;
    const auto log = LogLines();
    updatePin({Msg(104), Msg(114)});
    EXPECT_EQ(Medium(), auditKey);
    EXPECT_FALSE(std::filesystem::exists(m_work.File("AuditHist")) &&
                 !std::filesystem::is_empty(m_work.File("AuditHist")));
    EXPECT_EQ(m_program->app().Settings().totals, totals);
    EXPECT_EQ(LogLines(), log);

    // The demo key: moved to the master's PINs, read with them (no PINs asked), its credit kept.
    ASSERT_EQ(Present("key " + Template("User1.US1")).rfind("presented: ", 0), 0u);
    updatePin({Page()->FormatMsg(111, 1)});
    EXPECT_FALSE(Read().empty()); // no word: the key's PIN code is the master's

    // Change Master Pin on the master key: its PINs 201 202 become the old ones.
    ASSERT_EQ(Present("master 201 202").rfind("presented: ", 0), 0u);
    ChangeMasterPin();
    Page()->RunCommand(CFirstPage::IDC_LOAD_MASTER);
    ASSERT_NE(m_program->app().MasterKey(), nullptr);
    EXPECT_EQ(FindVarById(*m_program->app().MasterKey(), 806)->GetValue(0), 201);
    EXPECT_EQ(FindVarById(*m_program->app().MasterKey(), 808)->GetValue(0), 301);
    EXPECT_EQ(FindVarById(*m_program->app().MasterKey(), 815)->GetValue(0), 1);
}

// A second session on a working folder whose unit runs is refused, and the first keeps its FIFO.
TEST_F(EndToEnd, ASecondUnitForTheWorkingFolderLeavesTheFirstAlone) {
    testsupport::SpawnedProcess second;
    ASSERT_TRUE(second.Start(kScripts + "/progsim-session", {m_work.Path()}));
    ASSERT_TRUE(second.WaitForFinished(kHangMs));
    EXPECT_EQ(second.ExitCode(), 1);
    EXPECT_NE(second.Errors().find("already runs"), std::string::npos);
    EXPECT_EQ(Present("list"), "presented: key of kind 1 from " + Template("User1.US1"));
}

} // namespace
