// Programming runs from the main window against the simulated unit, an operator swapping the keys
// when the program asks for the next one: the user codes the keys get, the count left and the
// template's user code after a whole run, a stop and a failure in the middle; and the master key.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "MainWindowSupport.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/operations/WorkerSettings.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/dialogs/CUpdateMasterPinDlg.h"
#include "tests/support/SpawnedProcess.h"

using namespace mainwintest;
using editors::CVarPageDlg;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

namespace {

bool IsNextKeyQuestion(unsigned type) {
    return (type & 0x0F) == platform::ui::MB_OKCANCEL;
}

class ProgrammingRun : public MainWindow {
protected:
    // Runs Format; the template editor is accepted, and at each question for the next key the
    // key on the unit is kept and `next` is presented (answered with the queued answers).
    void Format(std::function<void()> next) {
        Boxes().onShown = [this, next](const QString&, unsigned type) {
            if (!IsNextKeyQuestion(type))
                return;
            m_written.push_back(*m_unit->CurrentMedium());
            next();
        };
        m_answerer.Then<CVarPageDlg>([this](CVarPageDlg& editor) {
            m_editorId = editor.GetDialogId();
            editor.RunCommand(IDOK);
        });
        Page()->RunCommand(CFirstPage::IDC_FORMAT);
        EXPECT_EQ(m_answerer.Waiting(), 0u);
        EXPECT_TRUE(m_answerer.Unexpected().empty());
    }
    QString Count() { return Page()->GetDlgItemText(CFirstPage::IDC_COUNT); }
    std::vector<QString> BoxTexts() {
        std::vector<QString> texts;
        for (const auto& box : Boxes().Boxes())
            texts.push_back(box.text);
        return texts;
    }
    // The template file differs from what it was only in its user code.
    void ExpectOnlyUserCodeChanged(const std::string& before) {
        const auto old = Lines(before), now = Lines(m_work.Read("run.US1"));
        ASSERT_EQ(old.size(), now.size());
        for (size_t i = 0; i < old.size(); ++i)
            if (old[i].rfind("USER_CODE*", 0) != 0) {
                EXPECT_EQ(old[i], now[i]) << "line " << i + 1;
            }
    }

public:
    progsim::ProgrammerUnit& Unit() { return *m_unit; }
    // A key from the template file that accepts only the codes given.
    progsim::Medium TemplateKeyWith(const progsim::KeyCodeStore& codes) {
        auto key =
            progsim::KeyFromConfigurationFile(m_template, m_work.Path(), m_work.File("KeyDesc/IdKey.txt"),
                                              m_installation.cipherKey, progsim::KindOrdinaryKey, codes);
        EXPECT_TRUE(key.has_value());
        return key.value_or(progsim::Medium{});
    }
    // The unit plays the fault in the next key's session at its first request of the command: at
    // the step where the last key's session, which programmed a key like this one, made it.
    void FaultAtTheNextKeys(uint8_t command, progsim::Fault fault, int count = 1) {
        const auto commands = m_unit->Counters().commands;
        const auto who = std::find(commands.rbegin(), commands.rend(), 0xE0); // Who Are You
        ASSERT_NE(who, commands.rend());
        const auto start = std::prev(who.base());
        const auto at = std::find(start, commands.end(), command);
        ASSERT_NE(at, commands.end());
        m_unit->SetFaultsAfter(static_cast<int>(commands.size() + (at - start)));
        m_unit->InjectFault(fault, count);
    }
    // The key is taken off the unit when the program fills its credit areas, the last writes of
    // a key, long after it took its user code.
    void RemoveKeyOnItsCreditFill() { FaultAtTheNextKeys(0xD5, progsim::Fault::TakeMedium); }

    // An access key of type 26 with the values, read with its copy of the PINs.
    progsim::Medium AccessKey(std::vector<std::pair<uint16_t, int32_t>> values) {
        auto layout = std::make_unique<CMemVarList>();
        CKvConfFile conf(m_work.Path(), 7);
        CVarList ids;
        EXPECT_TRUE(conf.GetTypeCfg(*layout, &ids, 26, m_work.File("KeyDesc/IdKey.txt"), false));
        values.push_back({831, 0x0505});
        values.push_back({832, 0x0606});
        for (auto [id, value] : values)
            EXPECT_EQ(SetVarValueById(*layout, id, value, 0), 1) << id;
        progsim::KeyCodeStore codes;
        codes.pin1 = 0x0505;
        codes.pin2 = 0x0606;
        progsim::Medium key = progsim::MakeKey(
            progsim::KindOrdinaryKey, progsim::LayoutImage(*layout, m_installation.cipherKey), codes);
        progsim::SetLockBytes(key, 0x01, 0x00);
        return key;
    }

protected:
    Answerer m_answerer;
    std::vector<progsim::Medium> m_written;
    int m_editorId = 0;
};

TEST_F(ProgrammingRun, ThreeKeysTakeConsecutiveUserCodes) {
    RunSettings(3);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Start();
    const std::string before = m_work.Read("run.US1");
    Boxes().QueueAnswer(IDOK);
    Boxes().QueueAnswer(IDOK);
    Format([this] { m_unit->PresentMedium(progsim::MakeBlankKey()); });
    m_written.push_back(*m_unit->CurrentMedium());

    EXPECT_EQ(m_editorId, 134); // the user key's template editor
    ASSERT_EQ(m_written.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(UserCodeOf(m_written[i]), kFirstUserCode + i) << "key " << i + 1;
    EXPECT_EQ(Count(), "3");
    EXPECT_EQ(m_answerer.Messages(), std::vector<QString>{Page()->FormatMsg(111, 3)});
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 3);
    ExpectOnlyUserCodeChanged(before);
    EXPECT_EQ(Boxes().Unexpected(), 0);
}

// The disk is full when a key is about to take the template's user code: the template cannot go
// on past the code first, so the key is not written, and the operator is told why. The code stays
// the template's; once the disk takes the file again the next key gets it and the file holds the
// code after it. No key gets a code another was given, and none is left unused.
TEST_F(ProgrammingRun, AFullDiskKeepsTheNextRunFromGivingAUserCodeAgain) {
    RunSettings(1);
    Start();
    bool full = true;
    m_program->app().SetConfigFileWriter([&full](const std::string& path, std::string_view bytes) {
        if (!full)
            return platform::WriteFileAtomic(path, bytes);
        errno = ENOSPC;
        return false;
    });
    const std::string path = m_work.File("run.US1");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        full = run < 2;
        Boxes().Clear();
        m_unit->PresentMedium(progsim::MakeBlankKey());
        const std::vector<uint8_t> blank = m_unit->CurrentMedium()->memory;
        Format([] {});
        if (full)
            EXPECT_EQ(m_unit->CurrentMedium()->memory, blank) << "written before the template went on";
        else
            EXPECT_EQ(UserCodeOf(*m_unit->CurrentMedium()), kFirstUserCode);
        EXPECT_EQ(TemplateUserCode(), full ? kFirstUserCode : kFirstUserCode + 1);
        const std::vector<QString> expected =
            full ? std::vector<QString>{QString::fromStdString(
                                            "CKvConfFile::SaveMemCfg\nError: Cannot write file " + path +
                                            ": " + std::strerror(ENOSPC)) +
                                            "\n" + Page()->FormatMsg(897, kFirstUserCode),
                                        Msg(112)}
                 : std::vector<QString>{};
        EXPECT_EQ(BoxTexts(), expected);
    }
    EXPECT_EQ(m_program->app().Settings().totals[operations::TotalKeys], 1);
}

// The disk fills once a key's template has gone on past its user code, and the key is not written
// after all (its first write unanswered until the link gives up; the key, read back, as it was):
// the key gives its code back, and the template,
// which cannot take it back, is told with the code the next run takes. That run, the disk still
// full, gives its key the code, whose next the file already holds: no code is given twice, and
// none is left unused.
TEST_F(ProgrammingRun, ACodeGivenBackOnAFullDiskGoesToTheNextRun) {
    RunSettings(1);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Start();
    // A key programmed first: its session tells where a key's first write comes.
    Format([] {});
    ASSERT_EQ(UserCodeOf(*m_unit->CurrentMedium()), kFirstUserCode);
    int writable = 1; // the template's next save only
    m_program->app().SetConfigFileWriter([&writable](const std::string& path, std::string_view bytes) {
        if (writable-- > 0)
            return platform::WriteFileAtomic(path, bytes);
        errno = ENOSPC;
        return false;
    });
    const std::string path = m_work.File("run.US1");

    Boxes().Clear();
    m_unit->PresentMedium(progsim::MakeBlankKey());
    const std::vector<uint8_t> blank = m_unit->CurrentMedium()->memory;
    FaultAtTheNextKeys(0xD3, progsim::Fault::Nak, 6);
    Format([] {});
    EXPECT_EQ(m_unit->CurrentMedium()->memory, blank);
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 2);
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{
                              Msg(112),
                              QString::fromStdString("CKvConfFile::SaveMemCfg\nError: Cannot write file " +
                                                     path + ": " + std::strerror(ENOSPC)),
                              Page()->FormatMsg(892, kFirstUserCode + 2, kFirstUserCode + 1) + "\n" +
                                  Page()->FormatMsg(893, kFirstUserCode + 1)}));

    Boxes().Clear();
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Format([] {});
    EXPECT_EQ(UserCodeOf(*m_unit->CurrentMedium()), kFirstUserCode + 1);
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 2);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{});
    EXPECT_EQ(m_program->app().Settings().totals[operations::TotalKeys], 2);
}

// A new operator runs from a template cut in half. Before any key is touched the program names
// the file and what it lacks, and asks: No programs nothing and leaves the file as it is; Yes
// programs from it, and when the run writes the next user code back, the file's damaged form is
// kept beside it, byte for byte.
TEST_F(ProgrammingRun, ATemplateCutInHalfIsToldBeforeAnyKeyIsProgrammed) {
    const std::string whole = m_work.Read("run.US1");
    const std::string half = whole.substr(0, whole.size() / 2);
    // The first line the cut left out whole: a variable the file lacks.
    const size_t next = half.rfind('\n') + 1;
    const std::string lacking = whole.substr(next, whole.find('*', next) - next);
    m_work.Write("run.US1", half);
    RunSettings(1);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Start();
    const std::vector<uint8_t> blank = m_unit->CurrentMedium()->memory;
    Boxes().QueueAnswer(platform::ui::IDNO);
    Page()->RunCommand(CFirstPage::IDC_FORMAT);
    ASSERT_EQ(Boxes().Count(), 1);
    const std::string told = Boxes().Last().text.toStdString();
    EXPECT_EQ(told.rfind("CKvConfFile::OpenMemCfg\nThe memory configuration file " + m_template +
                             " is damaged:\n- it lacks ",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find(lacking), std::string::npos) << lacking << " in " << told;
    EXPECT_EQ(Boxes().Last().type & 0x0F, platform::ui::MB_YESNO);
    EXPECT_EQ(m_unit->Counters().starts, 0);
    EXPECT_EQ(m_unit->CurrentMedium()->memory, blank);
    EXPECT_EQ(m_work.Read("run.US1"), half);
    EXPECT_FALSE(fs::exists(m_template + ".damaged"));

    Boxes().Clear();
    Boxes().QueueAnswer(platform::ui::IDYES);
    Format([] {});
    ASSERT_GE(Boxes().Count(), 1);
    EXPECT_EQ(Boxes().Boxes()[0].text.toStdString(), told);
    EXPECT_NE(m_unit->CurrentMedium()->memory, blank);
    EXPECT_EQ(m_work.Read("run.US1.damaged"), half);
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 1);
    EXPECT_EQ(Lines(m_work.Read("run.US1")).size(), Lines(whole).size());
}

TEST_F(ProgrammingRun, StopAfterTheFirstKeyLeavesTheOthersToDo) {
    RunSettings(3);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Start();
    Boxes().QueueAnswer(IDCANCEL);
    Format([] {});
    ASSERT_EQ(m_written.size(), 1u);
    EXPECT_EQ(UserCodeOf(m_written[0]), kFirstUserCode);
    EXPECT_EQ(Count(), "2");
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 1);
    EXPECT_EQ(m_program->app().Settings().totals[operations::TotalKeys], 1);

    // The window closes with the count left, for the next start.
    m_program->app().MainFrame()->ExecuteCommand(cmd::kMainWindow);
    EXPECT_EQ(m_program->app().Settings().numOfKey, 2);
}

// What happens to the second key of a run, when the program asks for it.
struct SecondKey {
    const char* name;
    std::function<void(ProgrammingRun&)> present;
    int status; // the status message shown before "Programming failed"; 0: none
    // The key holds part of its programming (its groups without the credit) and was taken off the
    // unit: the outcome is unknown, told in place of the failure with that cause, and the user
    // code it may carry is not given back.
    bool partial = false;
};

void PrintTo(const SecondKey& key, std::ostream* os) {
    *os << key.name;
}

class FailingRun : public ProgrammingRun, public ::testing::WithParamInterface<SecondKey> {};

TEST_P(FailingRun, CountsAndTemplateShowOnlyTheFirstKey) {
    RunSettings(3);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Start();
    Boxes().QueueAnswer(IDOK);
    Format([this] { GetParam().present(*this); });
    ASSERT_EQ(m_written.size(), 1u);
    EXPECT_EQ(UserCodeOf(m_written[0]), kFirstUserCode);
    // After the question for the second key: the failure, then how many keys were done.
    std::vector<QString> expected = {Msg(112), Page()->FormatMsg(170, 1, 3)};
    if (GetParam().partial)
        expected = {Msg(874) + "\n" + Msg(865), Page()->FormatMsg(170, 1, 3)};
    else if (GetParam().status > 0)
        expected.insert(expected.begin(), Msg(GetParam().status));
    const std::vector<QString> texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(std::vector<QString>(texts.begin() + 1, texts.end()), expected);
    EXPECT_EQ(Count(), "2");
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + (GetParam().partial ? 2 : 1));
    EXPECT_EQ(m_program->app().Settings().totals[operations::TotalKeys], 1);
}

INSTANTIATE_TEST_SUITE_P(
    SecondKeys, FailingRun,
    ::testing::Values(SecondKey{"UnitUnplugged",
                                [](ProgrammingRun& t) { t.Unit().InjectFault(progsim::Fault::HangUp); }, 0},
                      SecondKey{"KeyRefusesThePinCode",
                                [](ProgrammingRun& t) {
                                    progsim::KeyCodeStore other{{9, 9, 9}, 1, 2, 3, 4, false};
                                    t.Unit().PresentMedium(t.TemplateKeyWith(other));
                                },
                                102},
                      SecondKey{"KeyRemovedWhileWritten",
                                [](ProgrammingRun& t) {
                                    t.Unit().PresentMedium(progsim::MakeBlankKey());
                                    t.RemoveKeyOnItsCreditFill();
                                },
                                210, true}),
    [](const ::testing::TestParamInfo<SecondKey>& info) { return std::string(info.param.name); });

TEST_F(ProgrammingRun, MasterKeyLoadsAndUpdatePinWritesTheNewPins) {
    constexpr uint16_t kOld1 = 0x0101, kOld2 = 0x0202, kNew1 = 0x0303, kNew2 = 0x0404;
    // The master key, an access key of type 26 with its master flag, and another access key that
    // still carries PINs of before; each is read with its own copy of its PINs (831, 832).
    m_unit->PresentMedium(
        AccessKey({{815, 1}, {806, kOld1}, {807, kOld2}, {808, kNew1}, {809, kNew2}, {16, 77}}));
    Start();
    CFirstPage& page = *Page();
    page.RunCommand(CFirstPage::IDC_LOAD_MASTER);
    ASSERT_NE(m_program->app().MasterKey(), nullptr);
    EXPECT_TRUE(page.IsItemVisible(CFirstPage::IDC_MASTER_LABEL));
    EXPECT_TRUE(page.IsItemEnabled(CFirstPage::IDC_UPDATE_PIN));
    EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_LOAD_MASTER), Msg(224));
    EXPECT_EQ(page.ToolTipFor(CFirstPage::IDC_LOAD_MASTER), Msg(241));
    EXPECT_EQ(Boxes().Count(), 0);

    // Update Pin: the other access key takes the master's old and current PINs.
    m_unit->PresentMedium(AccessKey({{815, 0}, {806, 0x0909}, {807, 0x0909}, {808, 0x0909}, {809, 0x0909}}));
    Boxes().QueueAnswer(platform::ui::IDYES);
    page.RunCommand(CFirstPage::IDC_UPDATE_PIN);
    ASSERT_GE(Boxes().Count(), 1);
    EXPECT_EQ(Boxes().Boxes()[0].text, Msg(714));
    EXPECT_EQ(Boxes().Count(), 1);
    const auto vars = Decode(26, m_unit->CurrentMedium()->memory);
    const std::pair<uint16_t, int32_t> expected[] = {{806, kOld1}, {807, kOld2}, {808, kNew1}, {809, kNew2}};
    for (auto [id, value] : expected)
        EXPECT_EQ(FindMemVarById(*vars, id)->GetValue(0), value) << id;

    // Reading takes the master's current PINs without asking for them.
    progsim::KeyCodeStore current;
    current.pin1 = kNew1;
    current.pin2 = kNew2;
    m_unit->PresentMedium(TemplateKeyWith(current));
    int editor = 0;
    m_answerer.Then<CVarPageDlg>([&](CVarPageDlg& dlg) {
        editor = dlg.GetDialogId();
        dlg.RunCommand(IDCANCEL);
    });
    page.RunCommand(CFirstPage::IDC_READ);
    EXPECT_TRUE(m_answerer.Unexpected().empty());
    EXPECT_EQ(editor, 164);

    // Load Master again unloads it without a word to the unit.
    const int requests = m_unit->Counters().requests;
    page.RunCommand(CFirstPage::IDC_LOAD_MASTER);
    EXPECT_EQ(m_unit->Counters().requests, requests);
    EXPECT_EQ(m_program->app().MasterKey(), nullptr);
    EXPECT_FALSE(page.IsItemVisible(CFirstPage::IDC_MASTER_LABEL));
    EXPECT_FALSE(page.IsItemEnabled(CFirstPage::IDC_UPDATE_PIN));
}

// Update Pin reads the key, then writes it: one command to the operator. A change in doubt kept for
// the key (an earlier PIN change no reading can prove) is asked about once, by the reading, and not
// again by the write on the same key.
TEST_F(ProgrammingRun, UpdatePinAsksAboutAChangeInDoubtOnce) {
    m_unit->PresentMedium(AccessKey({{815, 1}, {806, 0x0101}, {807, 0x0202}, {808, 0x0303}, {809, 0x0404}}));
    {
        kestrix::operations::InDoubtRecords records(m_work.File("Data/InDoubt.txt"));
        ASSERT_EQ(records.Load(), kestrix::operations::InDoubtRecords::LoadStatus::Ok);
        kestrix::operations::InDoubtRecords::Record note;
        note.state = kestrix::operations::InDoubtRecords::State::Unknown;
        note.noted = "01/03/26 09:00:00";
        note.type = 26;
        note.userCode = 55;
        int number = 0;
        ASSERT_TRUE(records.Add(note, number));
    }
    Start();
    CFirstPage& page = *Page();
    Boxes().Clear();
    page.RunCommand(CFirstPage::IDC_LOAD_MASTER);
    ASSERT_NE(m_program->app().MasterKey(), nullptr);
    m_unit->PresentMedium(
        AccessKey({{815, 0}, {18, 55}, {806, 0x0909}, {807, 0x0909}, {808, 0x0909}, {809, 0x0909}}));
    Boxes().Clear();
    // Yes to Update Pin; No (another key) to every question about the change kept.
    Boxes().QueueAnswer(platform::ui::IDYES);
    for (int i = 0; i < 3; ++i)
        Boxes().QueueAnswer(platform::ui::IDNO);
    page.RunCommand(CFirstPage::IDC_UPDATE_PIN);
    int asked = 0;
    for (const auto& box : Boxes().Boxes())
        asked += box.text.startsWith(Page()->FormatMsg(kestrix::operations::indoubt_texts::IsThisTheMaster, 1,
                                                       "01/03/26 09:00:00"))
                     ? 1
                     : 0;
    EXPECT_EQ(asked, 1) << BoxTexts().size();
    const auto vars = Decode(26, m_unit->CurrentMedium()->memory);
    EXPECT_EQ(FindMemVarById(*vars, 808)->GetValue(0), 0x0303) << "the key moved";
}

// Update Pin and Change Master Pin from the window on a key and a master that do not carry the
// programming marks yet (variables 5 and 6, 0x1E and 0x1F): the command's first write to the
// medium finds its change noted on disk, its reading having written nothing.
TEST_F(ProgrammingRun, APinChangesFirstWriteFindsTheChangeNoted) {
    const auto unmarked = [this](std::vector<std::pair<uint16_t, int32_t>> values) {
        progsim::Medium key = AccessKey(std::move(values));
        key.memory.at(0x1E) = key.memory.at(0x1F) = 0xFF;
        return key;
    };
    m_unit->PresentMedium(AccessKey({{815, 1}, {806, 1}, {807, 2}, {808, 3}, {809, 4}}));
    Start();
    CFirstPage& page = *Page();
    page.RunCommand(CFirstPage::IDC_LOAD_MASTER);
    ASSERT_NE(m_program->app().MasterKey(), nullptr);
    // The notes on disk as each memory write reaches the unit (read on the unit's thread, which
    // the program reaches through the terminal alone: the counts are shared under a lock).
    const std::string notes = m_work.File("Data/InDoubt.txt");
    struct Noted {
        std::mutex lock;
        std::vector<size_t> atWrites;
    };
    auto noted = std::make_shared<Noted>();
    const auto firstWrite = [noted]() -> std::optional<size_t> {
        const std::lock_guard<std::mutex> hold(noted->lock);
        if (noted->atWrites.empty())
            return std::nullopt;
        return noted->atWrites.front();
    };
    const auto serve = m_unit->GetCommandHandler(0xD3);
    ASSERT_TRUE(serve);
    m_unit->SetCommandHandler(
        0xD3, [serve, notes, noted](progsim::ProgrammerUnit& unit, const uint8_t* payload, size_t length) {
            kestrix::operations::InDoubtRecords records(notes);
            records.Load();
            {
                const std::lock_guard<std::mutex> hold(noted->lock);
                noted->atWrites.push_back(records.Records().size());
            }
            return serve(unit, payload, length);
        });
    for (const bool master : {false, true}) {
        SCOPED_TRACE(master ? "Change Master Pin" : "Update Pin");
        {
            const std::lock_guard<std::mutex> hold(noted->lock);
            noted->atWrites.clear();
        }
        m_unit->PresentMedium(unmarked({{815, master ? 1 : 0}, {806, 1}, {807, 2}, {808, 3}, {809, 4}}));
        if (master) {
            m_answerer.Then<CUpdateMasterPinDlg>([](CUpdateMasterPinDlg& dlg) {
                dlg.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN1, "21");
                dlg.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN2, "22");
                dlg.RunCommand(IDOK);
            });
            page.RunCommand(CFirstPage::IDC_CHANGE_MASTER_PIN);
        } else {
            Boxes().QueueAnswer(platform::ui::IDYES);
            page.RunCommand(CFirstPage::IDC_UPDATE_PIN);
        }
        const std::optional<size_t> first = firstWrite();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, 1u) << "a write before the change was noted";
        EXPECT_EQ(m_unit->CurrentMedium()->memory.at(0x1F), 2) << "the change not written whole";
    }
    EXPECT_TRUE(m_answerer.Unexpected().empty());
}

TEST_F(ProgrammingRun, ChangeMasterPinRewritesOnlyAMasterKeyAndUnloadsIt) {
    m_unit->PresentMedium(AccessKey({{815, 1}, {806, 1}, {807, 2}, {808, 3}, {809, 4}}));
    Start();
    CFirstPage& page = *Page();
    page.RunCommand(CFirstPage::IDC_LOAD_MASTER);
    ASSERT_NE(m_program->app().MasterKey(), nullptr);
    const auto newPins = [this] {
        m_answerer.Then<CUpdateMasterPinDlg>([](CUpdateMasterPinDlg& dlg) {
            dlg.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN1, "21");
            dlg.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN2, "22");
            dlg.RunCommand(IDOK);
        });
    };

    // An access key that is not a master key: refused, its PINs left as they were.
    m_unit->PresentMedium(AccessKey({{815, 0}, {806, 1}, {807, 2}, {808, 3}, {809, 4}}));
    newPins();
    page.RunCommand(CFirstPage::IDC_CHANGE_MASTER_PIN);
    ASSERT_EQ(Boxes().Count(), 1);
    EXPECT_EQ(Boxes().Last().text, Msg(222));
    const auto kept = Decode(26, m_unit->CurrentMedium()->memory);
    for (uint16_t id : {806, 807, 808, 809})
        EXPECT_EQ(FindMemVarById(*kept, id)->GetValue(0), id - 805) << id;
    EXPECT_NE(m_program->app().MasterKey(), nullptr);

    // The master key: its current PINs become the old ones, the new ones current; unloaded.
    m_unit->PresentMedium(AccessKey({{815, 1}, {806, 1}, {807, 2}, {808, 3}, {809, 4}}));
    newPins();
    page.RunCommand(CFirstPage::IDC_CHANGE_MASTER_PIN);
    EXPECT_EQ(Boxes().Count(), 1);
    const auto vars = Decode(26, m_unit->CurrentMedium()->memory);
    const std::pair<uint16_t, int32_t> expected[] = {{806, 3}, {807, 4}, {808, 21}, {809, 22}, {815, 1}};
    for (auto [id, value] : expected)
        EXPECT_EQ(FindMemVarById(*vars, id)->GetValue(0), value) << id;
    EXPECT_EQ(m_program->app().MasterKey(), nullptr);
    EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_LOAD_MASTER), Msg(223));
    EXPECT_TRUE(m_answerer.Unexpected().empty());
}

// Change Master Pin on the master as the unit's console presents it, taken off the unit at one
// request of the write: at its last group write, the master cannot be read back and its PINs are
// not known (told so, with the cause): the master loaded is unloaded, as after a change that went
// through, to be loaded again once read. At the write's question for the medium, before anything
// was written, the change failed: the master stays loaded.
TEST_F(ProgrammingRun, ChangeMasterPinWhoseOutcomeIsNotKnownUnloadsTheMaster) {
    const std::optional<progsim::Medium> master = progsim::MakeMasterKey(
        m_work.Path(), m_work.File("KeyDesc/IdKey.txt"), m_installation.cipherKey, {201, 202, 0, 0});
    ASSERT_TRUE(master.has_value());
    m_unit->PresentMedium(*master);
    Start();
    CFirstPage& page = *Page();
    const auto changePins = [&] {
        page.RunCommand(CFirstPage::IDC_LOAD_MASTER);
        ASSERT_NE(m_program->app().MasterKey(), nullptr);
        m_unit->PresentMedium(*master);
        m_answerer.Then<CUpdateMasterPinDlg>([](CUpdateMasterPinDlg& dlg) {
            dlg.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN1, "301");
            dlg.SetDlgItemText(CUpdateMasterPinDlg::IDC_PIN2, "302");
            dlg.RunCommand(IDOK);
        });
        page.RunCommand(CFirstPage::IDC_CHANGE_MASTER_PIN);
    };
    // A clean change gives the write's requests: its session is the last one.
    size_t first = m_unit->Counters().commands.size();
    changePins();
    ASSERT_EQ(m_program->app().MasterKey(), nullptr);
    const std::vector<uint8_t> commands = m_unit->Counters().commands;
    const auto write = std::prev(std::find(commands.rbegin(), commands.rend(), 0xE0).base());
    const auto kind = std::find(write, commands.end(), 0xD0);
    const auto lastWrite = std::prev(std::find(commands.rbegin(), commands.rend(), 0xD3).base());
    ASSERT_TRUE(kind != commands.end() && lastWrite > kind);
    const auto offset = [&](std::vector<uint8_t>::const_iterator at) {
        return static_cast<int>(at - commands.begin()) - static_cast<int>(first);
    };

    struct Case {
        const char* name;
        int takenAt; // the request, counted from the change's first
        bool unloaded;
        QString box;
    };
    const Case cases[] = {
        {"taken off at the last group write", offset(lastWrite), true, Msg(874) + "\n" + Msg(865)},
        {"taken off before the write", offset(kind), false, Msg(112)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes().Clear();
        m_unit->PresentMedium(*master);
        first = m_unit->Counters().commands.size();
        m_unit->SetFaultsAfter(static_cast<int>(first) + c.takenAt);
        m_unit->InjectFault(progsim::Fault::TakeMedium);
        changePins();
        ASSERT_GE(Boxes().Count(), 1);
        EXPECT_EQ(Boxes().Last().text, c.box);
        EXPECT_EQ(m_program->app().MasterKey() == nullptr, c.unloaded);
        EXPECT_EQ(page.GetDlgItemText(CFirstPage::IDC_LOAD_MASTER), Msg(c.unloaded ? 223 : 224));
        if (!c.unloaded)
            page.RunCommand(CFirstPage::IDC_LOAD_MASTER); // unloaded by hand for the next case
    }
    EXPECT_TRUE(m_answerer.Unexpected().empty());
}

TEST_F(ProgrammingRun, RunFromTheTemplateWithAMasterKeyWritesItsPinsAndKeepsThemOutOfTheFile) {
    RunSettings(1);
    m_unit->PresentMedium(AccessKey({{815, 1}, {806, 31}, {807, 32}, {808, 33}, {809, 34}, {16, 77}}));
    Start();
    Page()->RunCommand(CFirstPage::IDC_LOAD_MASTER);
    ASSERT_NE(m_program->app().MasterKey(), nullptr);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    const std::string before = m_work.Read("run.US1");
    // The editor shows the master's values; it asks to save the changed template: No.
    std::vector<int32_t> shown;
    m_answerer.Then<CVarPageDlg>([&](CVarPageDlg& editor) {
        for (uint16_t id : {2, 3, 900, 901, 16})
            shown.push_back(FindMemVarById(editor.GetSource(), id)->GetValue(0));
        editor.RunCommand(IDOK);
    });
    Boxes().QueueAnswer(platform::ui::IDNO);
    Page()->RunCommand(CFirstPage::IDC_FORMAT);
    EXPECT_EQ(shown, (std::vector<int32_t>{33, 34, 31, 32, 77}));
    const auto vars = Decode(1, m_unit->CurrentMedium()->memory);
    EXPECT_EQ(FindMemVarById(*vars, 18)->GetValue(0), kFirstUserCode);
    EXPECT_EQ(FindMemVarById(*vars, 16)->GetValue(0), 77);
    EXPECT_EQ(m_unit->CurrentMedium()->codes.front(), progsim::MakeKeyCode(0, 0, 0, 34, 33));
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 1);
    ExpectOnlyUserCodeChanged(before);
    EXPECT_TRUE(m_answerer.Unexpected().empty());
}

// Runs against a unit that acts at the first write of a key (D3, D5 or D9) once asked to, while
// the write's answer waits: it kills the process of the run (kill -9), or holds the answer until
// End has been pressed.
class WatchedRun : public ProgrammingRun {
protected:
    enum class AtWrite { Nothing, Kill, WaitForEnd };

    void SetUp() override {
        ProgrammingRun::SetUp();
        if (HasFatalFailure())
            return;
        m_unit->Stop();
        progsim::UnitOptions options;
        options.securityCode = options.passCode = m_installation.linkCode;
        options.log = [this](const std::string& line) { BeforeAnswer(line); };
        m_unit = std::make_unique<progsim::ProgrammerUnit>(options);
        ASSERT_TRUE(m_unit->Start());
        Setting("Settings", "DriverName", m_unit->TerminalPath());
    }
    void TearDown() override {
        m_endPressed = true; // a test that failed leaves no answer waiting
        ProgrammingRun::TearDown();
    }

    // Told on the unit's thread once a request is served, before its answer goes out.
    void BeforeAnswer(const std::string& line) {
        const bool write = line.rfind("command D3", 0) == 0 || line.rfind("command D5", 0) == 0 ||
                           line.rfind("command D9", 0) == 0;
        const AtWrite act = write ? m_atWrite.exchange(AtWrite::Nothing) : AtWrite::Nothing;
        if (act == AtWrite::Kill) {
            pid_t child = 0;
            while ((child = m_child.load()) <= 0)
                std::this_thread::yield();
            ::kill(child, SIGKILL);
        } else if (act == AtWrite::WaitForEnd) {
            m_writeWaits = true;
            while (!m_endPressed.load())
                std::this_thread::yield();
        }
    }

    std::atomic<AtWrite> m_atWrite{AtWrite::Nothing};
    std::atomic<pid_t> m_child{0};
    std::atomic<bool> m_writeWaits{false};
    std::atomic<bool> m_endPressed{false};
};

// End pressed while the first key of a run of three is written: the key is finished, logged and
// counted, and the run stops before the next one. The closing box says how many keys were
// programmed and that the operator stopped the run; the count stays as the operator set it.
TEST_F(WatchedRun, EndWhileTheFirstKeyIsWrittenTellsWhatWasDoneAndKeepsTheCount) {
    RunSettings(3);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Start();
    // The operator presses End in the transfer dialog while the key's first write is under way.
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [this] {
        auto* dlg = dynamic_cast<CDataTransferDlg*>(QApplication::activeModalWidget());
        if (!dlg || !m_writeWaits.load() || m_endPressed.load())
            return;
        dlg->OnEnd();
        m_endPressed = true;
    });
    end.start(10);
    m_atWrite = AtWrite::WaitForEnd;
    Format([] {});
    end.stop();

    EXPECT_TRUE(m_endPressed.load());
    EXPECT_EQ(UserCodeOf(*m_unit->CurrentMedium()), kFirstUserCode);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{Page()->FormatMsg(896, 1, 3)});
    EXPECT_TRUE(m_answerer.Messages().empty());
    EXPECT_EQ(Count(), "3");
    EXPECT_EQ(m_program->app().Settings().totals[operations::TotalKeys], 1);
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 1);
}

// Where a run of two keys is killed.
struct Kill {
    const char* name;
    bool atNextKey;  // when the program asks for the second key (else at the first key's first write)
    bool toldUnused; // the next start tells of the first key's user code, which no key was logged with
};

void PrintTo(const Kill& kill, std::ostream* os) {
    *os << kill.name;
}

class KilledRun : public WatchedRun, public ::testing::WithParamInterface<Kill> {};

// A run of two keys killed (kill -9) while the first key takes its first write, or when the program
// asks for the second: the template on disk already holds the user code after the first key's, so
// that no later run gives that code again. The next start tells of the code when no key was logged
// with it, and the next run's key takes the code after it.
TEST_P(KilledRun, LeavesTheTemplatePastTheFirstKeysUserCode) {
    RunSettings(2);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    std::vector<std::string> arguments = {m_work.Path()};
    if (GetParam().atNextKey)
        arguments.push_back("--kill-at-next-key");
    else
        m_atWrite = AtWrite::Kill;
    testsupport::SpawnedProcess run;
    ASSERT_TRUE(run.Start(KESTRIX_RUN_CHILD, arguments, {"QT_QPA_PLATFORM=offscreen"}));
    m_child = run.Pid();
    // Only a run that hangs takes this long.
    ASSERT_TRUE(run.WaitForFinished(120000));
    ASSERT_EQ(run.Signal(), SIGKILL) << "exit " << run.ExitCode() << ": " << run.Errors();
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 1);

    Start();
    const std::vector<QString> started = BoxTexts();
    const QString unused = Page()->FormatMsg(CKestrixApp::kUserCodeLeftUnusedMsg, m_template, kFirstUserCode);
    EXPECT_EQ(std::count(started.begin(), started.end(), unused), GetParam().toldUnused ? 1 : 0);
    Boxes().Clear();
    Boxes().QueueAnswer(IDCANCEL); // no second key
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Format([] {});
    EXPECT_EQ(UserCodeOf(*m_unit->CurrentMedium()), kFirstUserCode + 1);
    EXPECT_EQ(TemplateUserCode(), kFirstUserCode + 2);
    EXPECT_FALSE(m_program->app().Settings().LoadTakenUserCode());
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledRun,
                         ::testing::Values(Kill{"AtTheFirstKeysFirstWrite", false, true},
                                           Kill{"WhenAskedForTheSecondKey", true, false}),
                         [](const ::testing::TestParamInfo<Kill>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
