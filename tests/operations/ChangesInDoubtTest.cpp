// Changes in doubt through the worker: a change kept for a medium is settled when the medium is
// read again, and a key credit run killed at any moment leaves a log and totals that agree, with a
// change that reached the key in them or in the record.
#include "OperationsFixture.h"
#include "kestrix/operations/CardLayout.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/operations/TransferOp.h"
#include "platform/core/FileSizeSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestrix;
using namespace kestrix::operations;

namespace {

using opstest::FailingWrites;

class ChangesInDoubt : public opstest::OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        m_app.settings.workDir = opstest::kData;
        Restart();
    }
    // A unit of its own (its counters from 0).
    void Restart(double timeScale = 0.2) {
        if (m_unit)
            m_unit->Stop();
        progsim::UnitOptions options;
        // Told before the answer of each request goes out: a run killed there waits for it.
        options.log = [this](const std::string& line) {
            if (line.rfind("command ", 0) != 0)
                return;
            const int n = ++m_requests;
            if (n != m_killAtRequest.load())
                return;
            // The answer waits here: the run cannot go past this request before it is killed.
            while (m_child.load() == 0)
                std::this_thread::yield();
            ::kill(m_child.load(), SIGKILL);
        };
        StartUnit(options, timeScale);
        m_path = m_unit->TerminalPath();
    }

    uint8_t KeyByte(size_t at) const { return m_unit->CurrentMedium()->memory.at(at); }
    std::string Report() const { return m_folder.File("Data/Report.txt"); }
    std::string RecordsPath() const { return InDoubtRecords::PathBeside(Report()); }

    // A key of the template with another user code, its records as MarkedKey gives them.
    progsim::Medium KeyOfUserCode(uint16_t userCode, int32_t credit, uint8_t mark) const {
        auto list = Template();
        SetVarValueById(*list, 1, 0x0A0B0C, 0);
        SetVarValueById(*list, 4, 256, 0);
        SetVarValueById(*list, 5, 2, 0);
        SetVarValueById(*list, 6, 2, 0);
        SetVarValueById(*list, 18, userCode, 0);
        progsim::Medium key =
            progsim::MakeKey(progsim::KindOrdinaryKey, progsim::LayoutImage(*list, m_installation.cipherKey),
                             opstest::OperationsTest::kCodes);
        progsim::SetLockBytes(key, 0x01, 0x00);
        const uint8_t hi = static_cast<uint8_t>(credit >> 8), lo = static_cast<uint8_t>(credit);
        progsim::SetCreditRecord(key, 0x30, {hi, lo, 0, 0, 1, 0, 1, mark});
        progsim::SetCreditRecord(key, 0x38, {0, 0, 0, 0, 1, 0, 1, mark});
        progsim::SetCreditRecord(key, 0x40, {0, 0, 0, 0, 1, 0, 1, mark});
        return key;
    }
    // The unit's answer to the `nth` credit fill (D5) from now: the key on the unit is taken off
    // before it is served and `next` presented in its place, as an operator swaps keys mid-write;
    // the write finds no key and is refused. The key taken off, as it was then, into `taken`.
    void SwapAtFill(int nth, progsim::Medium next, std::shared_ptr<std::optional<progsim::Medium>> taken) {
        auto fill = m_unit->GetCommandHandler(0xD5);
        auto fills = std::make_shared<int>(0);
        m_unit->SetCommandHandler(0xD5,
                                  [fill, fills, nth, next, taken](progsim::ProgrammerUnit& unit,
                                                                  const uint8_t* payload, size_t length) {
                                      if (++*fills != nth)
                                          return fill(unit, payload, length);
                                      *taken = unit.RemoveMedium();
                                      unit.PresentMedium(next);
                                      return std::vector<progsim::CommandReply>{{0, {}}};
                                  });
    }
    void CreditAdd(int32_t amount, int32_t target) {
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(amount, target, 0);
        RunOperation(data, CodeCreditAdd, m_path);
    }
    int32_t KeyCredit() const { return KeyByte(0x30) << 8 | KeyByte(0x31); }
    // MarkedKey without a password, as a programming leaves its variables 4 to 6 (0x1C): a key
    // that ProgramTemplate programs.
    progsim::Medium ProgrammableKey(int32_t credit, uint8_t mark) const {
        progsim::KeyCodeStore codes = kCodes;
        codes.password = {0, 0, 0};
        progsim::Medium key = ProgrammedKey(credit, codes, 0);
        for (const size_t counter : {0x37, 0x3F, 0x47})
            key.memory.at(counter) = mark;
        const uint8_t marks[] = {0x01, 0x00, 0x02, 0x02};
        std::copy(std::begin(marks), std::end(marks), key.memory.begin() + 0x1C);
        return key;
    }
    std::unique_ptr<CMemVarList> ProgramTemplate() const {
        auto list = Template();
        SetVarValueById(*list, 1, 0, 0);
        return list;
    }

    // A card credit of 5.00 on 12.00 (mark 6) left in doubt, its write's mark 7; the card on the
    // unit holds the change or what it held before.
    struct CardNoteCase {
        const char* name;
        int32_t held;
        uint8_t mark;
        bool counted;
    };
    static constexpr CardNoteCase kCardNoteCases[] = {{"the card holds the change", 1700, 7, true},
                                                      {"the card as it was", 1200, 6, false}};
    void KeepCardCreditNote(const progsim::Medium& card) {
        Restart(1.0);
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        m_app.settings.totals = {};
        m_host.boxes.clear();
        m_unit->PresentMedium(card);
        InDoubtRecords::Record note = CreditAdded();
        note.medium = InDoubtRecords::MediumKind::Card;
        note.mark = 7;
        note.before = InDoubtRecords::MediumState{1, 123, 1200, 6};
        Keep({note});
    }
    // What the card's note settled tells first: counted, the card proving it holds the change; or
    // the question whether the card, holding what the noted one held before, is the card.
    // What the operation that settles the card's note tells: counted on proof; or asked, after the
    // operation wrote the card, whether it is the card of the change, with what the card held before
    // this operation and holds now (`now`: type, user code and credit).
    // The card on the unit is named by its serial number, before this operation and after it.
    std::string SettledText(bool counted, const std::string& now) const {
        const std::string change = m_messages.Format(881, 1, 123u, 0, 500.0);
        if (counted)
            return m_messages.Format(877, "16/12/26 04:31:07") + "\n" + change + "\n" + Text(883);
        const std::string serial =
            ", " +
            m_messages.Format(
                1046, InDoubtRecords::SerialText(progsim::CardSerial(*m_unit->CurrentMedium())).c_str());
        const std::string unmarked = serial + ", " + Text(945);
        return m_messages.Format(927, 1, "16/12/26 04:31:07") + "\n" +
               m_messages.Format(932, change.c_str()) + " " + m_messages.Format(933, 0, 1700.0) + "\n" +
               m_messages.Format(937, (m_messages.Format(940, 1, 123u, 0, 1200.0) + unmarked).c_str()) +
               "\n" + m_messages.Format(938, (now + unmarked).c_str()) + "\n" + Text(946) + "\n" + Text(948) +
               "\n" + Text(950);
    }
    void Keep(const std::vector<InDoubtRecords::Record>& records) {
        InDoubtRecords file(RecordsPath());
        int number = 0;
        for (const auto& r : records)
            ASSERT_TRUE(file.Add(r, number));
    }
    std::vector<InDoubtRecords::Record> Kept() const {
        InDoubtRecords file(RecordsPath());
        EXPECT_EQ(file.Load(), InDoubtRecords::LoadStatus::Ok);
        return file.Records();
    }

    void ReadKey() {
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        RunOperation(data, CodeReadKey, m_path);
        ASSERT_EQ(m_lastResult, kResultOk) << m_host.boxes.size();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : m_host.boxes)
            texts.push_back(box.text);
        return texts;
    }

    std::string m_path;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_killAtRequest{0};
    std::atomic<pid_t> m_child{0};
};

} // namespace

// A key read settles by itself only the changes it proves it holds: the write's mark and credit on
// every record are logged and counted once. Whatever else a key of the note's type and user code
// shows (exactly what the noted key held before, part of the change, a later change) a look-alike
// of one template can show as well: the operator is asked, at the end of the reading, whether it is
// the key of the change, told the change, what the key holds as read and what each answer does.
// No keeps the note; yes drops a change the key shows not made, once the drop is confirmed, and
// counts or drops (confirmed) or keeps any other as the operator chooses, noted in the settle log.
// A key of another user code, or a card's note: left alone.
TEST_F(ChangesInDoubt, AKeyReadSettlesOnlyWhatItProvesAndAsksTheOperatorTheRest) {
    enum Found { Proof, Before, Other, Unrelated };
    const struct {
        const char* name;
        int32_t credit;
        uint8_t mark;
        Found found;
        int thirdCounter = -1; // the third record's counter, when it differs from the others
    } media[] = {{"the key holds it", 1700, 6, Proof},
                 {"the key as it was before", 1200, 5, Before},
                 {"a look-alike of the same credit", 1700, 9, Other},
                 {"a look-alike of the credit before", 1200, 9, Other},
                 {"the key with a change on top", 2200, 7, Other},
                 {"the key spent at a machine after the change", 1550, 7, Other},
                 {"the key spent by a machine that left the mark", 1550, 6, Other},
                 {"the key spent before the change could reach it", 1150, 6, Other},
                 {"the credit written, the mark not", 1700, 5, Other},
                 {"the third record not reached", 1700, 6, Other, 5}};
    enum Outcome { Counted, Dropped, KeptOpen };
    // The answers in turn: whether it is the key; then, for a key as it was before, whether to
    // drop the change, and for one that shows more, whether to count it and, not counted, whether
    // to drop it.
    const struct {
        const char* name;
        std::vector<int> answers;
        Outcome before, other;          // for a key as it was before, and for one that shows more
        size_t beforeBoxes, otherBoxes; // the questions asked
    } answers[] = {{"not this key", {IDNO}, KeptOpen, KeptOpen, 1, 1},
                   {"this key, counted, its drop confirmed", {IDYES, IDYES}, Dropped, Counted, 2, 2},
                   {"this key, dropped and confirmed", {IDYES, IDNO, IDYES}, KeptOpen, Dropped, 2, 3},
                   {"this key, its drop not confirmed", {IDYES, IDNO, IDNO}, KeptOpen, KeptOpen, 2, 3},
                   {"this key, left for later", {IDYES, IDCANCEL}, KeptOpen, KeptOpen, 2, 2}};
    for (const auto& a : answers)
        for (const auto& c : media) {
            if (c.found == Proof && a.answers.size() > 1)
                continue; // asked nothing: one answer list is enough
            SCOPED_TRACE(std::string(c.name) + ", " + a.name);
            std::filesystem::remove(Report());
            std::filesystem::remove(RecordsPath());
            std::filesystem::remove(InDoubtRecords(RecordsPath()).SettledPath());
            m_app.settings.totals = {};
            m_app.operations.clear();
            m_host.boxes.clear();
            m_host.answers.assign(a.answers.begin(), a.answers.end());
            InDoubtRecords::Record card = CreditAdded();
            card.medium = InDoubtRecords::MediumKind::Card;
            Keep({CreditAdded(1700, 124), card, CreditAdded()});
            progsim::Medium key = MarkedKey(c.credit, c.mark);
            if (c.thirdCounter >= 0)
                key.memory.at(0x47) = static_cast<uint8_t>(c.thirdCounter);
            m_unit->PresentMedium(key);

            ReadKey();
            const Outcome outcome = c.found == Proof ? Counted : c.found == Before ? a.before : a.other;
            const std::string change = m_messages.Format(881, 1, 123u, 0, 500.0);
            if (c.found == Proof) {
                ASSERT_EQ(m_host.boxes.size(), 1u);
                EXPECT_EQ(m_host.boxes[0].text,
                          m_messages.Format(876, "16/12/26 04:31:07") + "\n" + change + "\n" + Text(883));
            } else {
                ASSERT_EQ(m_host.boxes.size(), c.found == Before ? a.beforeBoxes : a.otherBoxes);
                // The change (the third noted), the key as read, what the reading makes of it, and
                // what each answer does.
                const std::string noted =
                    m_messages.Format(932, change.c_str()) + " " + m_messages.Format(933, 0, 1700.0) + "\n" +
                    m_messages.Format(934, (m_messages.Format(940, 1, 123u, 0, double(c.credit)) + ", " +
                                            Text(c.mark == 6 && c.thirdCounter < 0 ? 944 : 945))
                                               .c_str());
                EXPECT_EQ(m_host.boxes[0].text, m_messages.Format(926, 3, "16/12/26 04:31:07") + "\n" +
                                                    noted + "\n" + Text(c.found == Before ? 928 : 929) +
                                                    "\n" + Text(c.found == Before ? 948 : 949) + "\n" +
                                                    Text(930));
                // The answer that keeps the note is every box's default: Enter never counts or drops.
                EXPECT_EQ(m_host.boxes[0].type & 0xF, MB_YESNO);
                EXPECT_EQ(m_host.boxes[0].type & 0xF00, MB_DEFBUTTON2) << "No";
                if (m_host.boxes.size() > 1 && c.found == Other) {
                    EXPECT_EQ(m_host.boxes[1].text, m_messages.Format(951, 3, "16/12/26 04:31:07") + "\n" +
                                                        noted + "\n" + Text(931) + "\n" + Text(953) + "\n" +
                                                        Text(954));
                    EXPECT_EQ(m_host.boxes[1].type & 0xF, MB_YESNOCANCEL);
                    EXPECT_EQ(m_host.boxes[1].type & 0xF00, MB_DEFBUTTON3) << "Cancel";
                }
                // A drop on the operator's word is confirmed, saying what it does.
                const size_t drop = c.found == Before ? 1 : 2;
                if (m_host.boxes.size() > drop) {
                    EXPECT_EQ(m_host.boxes[drop].text.rfind(m_messages.Format(955, 3, "16/12/26 04:31:07") +
                                                                "\n" + noted + "\n" + Text(913),
                                                            0),
                              0u)
                        << m_host.boxes[drop].text;
                    EXPECT_EQ(m_host.boxes[drop].type & 0xF, MB_YESNO);
                    EXPECT_EQ(m_host.boxes[drop].type & 0xF00, MB_DEFBUTTON2) << "No";
                }
            }
            const auto lines = opstest::ReportLines(Report());
            ASSERT_EQ(lines.size(), outcome == Counted ? 1u : 0u);
            if (outcome == Counted) {
                EXPECT_EQ(opstest::Fields(lines[0]), "1\t123\t1\t500");
                ASSERT_EQ(m_app.operations.size(), 1u);
                EXPECT_EQ(m_app.operations[0].amount, 500);
            }
            EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], outcome == Counted ? 500 : 0);
            const auto kept = Kept();
            ASSERT_EQ(kept.size(), outcome == KeptOpen ? 3u : 2u);
            EXPECT_EQ(kept[0].userCode, 124);
            EXPECT_EQ(kept[1].medium, InDoubtRecords::MediumKind::Card);
            // A choice of the operator's is noted in the settle log.
            const std::string settled =
                platform::ReadFileBytes(InDoubtRecords(RecordsPath()).SettledPath()).value_or("");
            const bool chosen = c.found != Proof && outcome != KeptOpen;
            EXPECT_EQ(settled.find(outcome == Counted ? "\tcounted\t" : "\tdropped\t") != std::string::npos,
                      chosen)
                << settled;

            // Read again, answering no: a settled note is gone; one kept is asked about again,
            // never counted.
            m_host.boxes.clear();
            m_host.answers.assign({IDNO});
            ReadKey();
            EXPECT_EQ(m_host.boxes.size(), outcome == KeptOpen ? 1u : 0u);
            EXPECT_EQ(opstest::ReportLines(Report()).size(), outcome == Counted ? 1u : 0u);
            EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], outcome == Counted ? 500 : 0);
        }
}

// The credit window reads the key, then credits it: a look-alike of the noted key is asked about
// once, at the reading, and its No is not asked again by the credit that follows on the same key
// (the window hands the changes asked about from its reading to its credits). A credit run alone
// asks once, after its write, telling what the key held before it and what it holds now.
TEST_F(ChangesInDoubt, TheCreditWindowAsksOnceAndTellsWhatTheKeyHoldsNow) {
    Keep({CreditAdded()});
    m_unit->PresentMedium(MarkedKey(1200, 9)); // a look-alike of the credit before, another mark

    CMemVarList read;
    TransferData reading(m_path, &read, 1);
    reading.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
    m_host.answers.assign({IDNO});
    RunOperation(reading, CodeReadCredit, m_path);
    ASSERT_EQ(m_lastResult, kResultOk);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text.rfind(m_messages.Format(926, 1, "16/12/26 04:31:07") + "\n", 0), 0u);
    ASSERT_EQ(reading.GetAskedChanges().size(), 1u);
    EXPECT_EQ(reading.GetAskedChanges()[0].number, 1);

    for (const bool sameWindow : {true, false}) {
        SCOPED_TRACE(sameWindow ? "the credit of the window that read it" : "a credit on its own");
        m_host.boxes.clear();
        m_host.answers.assign({IDNO});
        CMemVarList list;
        TransferData credit(m_path, &list, 1);
        credit.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        credit.SetCreditData(100, KeyCredit() + 100, 0);
        if (sameWindow)
            credit.SetAskedChanges(reading.GetAskedChanges());
        const int32_t held = KeyCredit();
        RunOperation(credit, CodeCreditAdd, m_path);
        ASSERT_EQ(m_lastResult, kResultOk);
        EXPECT_EQ(KeyCredit(), held + 100);
        if (sameWindow) {
            EXPECT_TRUE(m_host.boxes.empty()) << m_host.boxes[0].text;
            continue;
        }
        ASSERT_EQ(m_host.boxes.size(), 1u);
        const std::string& asked = m_host.boxes[0].text;
        // As read before this credit, and as it left the key: both true when the box shows.
        const auto state = [&](int32_t credit) {
            return m_messages.Format(940, 1, 123u, 0, double(credit)) + ", " + Text(945);
        };
        EXPECT_NE(asked.find("\n" + m_messages.Format(936, state(held).c_str()) + "\n" +
                             m_messages.Format(938, state(held + 100).c_str()) + "\n" + Text(947) + "\n"),
                  std::string::npos)
            << asked;
        ASSERT_FALSE(credit.GetAskedChanges().empty());
        EXPECT_EQ(credit.GetAskedChanges()[0].number, 1);
    }
    // Each No kept the note; the credits are counted as any.
    ASSERT_EQ(Kept().size(), 1u);
    EXPECT_EQ(opstest::ReportLines(Report()).size(), 2u);
}

// In one credit window the operator reads a look-alike of the noted key (answered No), credits it
// twice, then puts another look-alike on and credits it twice: the window asks about the note once
// for each key (the first at its reading, the second at its first credit), never again for a key
// as an earlier operation of the window left it.
TEST_F(ChangesInDoubt, TheCreditWindowAsksAboutANoteAgainOnlyForAnotherKey) {
    Keep({CreditAdded()});
    m_unit->PresentMedium(MarkedKey(1200, 9));
    CMemVarList read;
    TransferData reading(m_path, &read, 1);
    reading.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
    m_host.answers.assign({IDNO});
    RunOperation(reading, CodeReadCredit, m_path);
    ASSERT_EQ(m_lastResult, kResultOk);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    std::vector<AskedChange> asked = reading.GetAskedChanges();

    const auto credit = [&](const char* what, size_t questions) {
        SCOPED_TRACE(what);
        m_host.boxes.clear();
        m_host.answers.assign({IDNO});
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(100, KeyCredit() + 100, 0);
        data.SetAskedChanges(asked);
        RunOperation(data, CodeCreditAdd, m_path);
        ASSERT_EQ(m_lastResult, kResultOk);
        ASSERT_EQ(m_host.boxes.size(), questions) << (m_host.boxes.empty() ? "" : m_host.boxes[0].text);
        if (questions) {
            EXPECT_EQ(m_host.boxes[0].text.rfind(m_messages.Format(926, 1, "16/12/26 04:31:07") + "\n", 0),
                      0u)
                << m_host.boxes[0].text;
        }
        asked = data.GetAskedChanges();
    };
    credit("the key read", 0);
    credit("the key read, credited once", 0);
    m_unit->PresentMedium(MarkedKey(1250, 7));
    credit("another key put on", 1);
    credit("the other key, credited once", 0);
    ASSERT_EQ(Kept().size(), 1u);
    EXPECT_EQ(opstest::ReportLines(Report()).size(), 4u);
}

// A note that knows nothing of what its key held (a programming cut short before it read the key)
// is settled by a reading only on proof: a key of its type and user code that does not hold the
// whole change is not asked about, as the "not known" box and the totals window say; the key that
// holds it, with the write's mark, is counted.
TEST_F(ChangesInDoubt, ANoteNoReadingCanTellIsAskedAboutByNoReading) {
    InDoubtRecords::Record programmed = CreditAdded();
    programmed.before.reset();
    Keep({programmed});
    ASSERT_EQ(InDoubtRecords::HowSettled(programmed), InDoubtRecords::SettledBy::ProofOnly);
    for (const int32_t credit : {1200, 1650}) {
        SCOPED_TRACE(credit);
        m_unit->PresentMedium(MarkedKey(credit, 9));
        m_host.boxes.clear();
        ReadKey();
        EXPECT_TRUE(m_host.boxes.empty()) << m_host.boxes[0].text;
        EXPECT_EQ(Kept().size(), 1u);
    }
    m_unit->PresentMedium(MarkedKey(1700, 6));
    m_host.boxes.clear();
    ReadKey();
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text.rfind(m_messages.Format(876, "16/12/26 04:31:07"), 0), 0u);
    EXPECT_TRUE(Kept().empty());
    EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u);
}

// Two keys of one template (same type, user code, credit and mark). A credit of 5.00 on the first
// is cut short by the operator, who takes it off after its first record was written and puts
// another key on the unit: the key on the unit does not hold the record the unit accepted, so it is
// another key (said in a second box) and no word on the key written: the outcome is not known (the
// key taken off), never "failed", and the note stays. The other key read: the operator is asked and
// says no, the note stays. The first put back and read: it holds part of the change; asked, the
// operator says it is the key and counts it: recorded once.
TEST_F(ChangesInDoubt, AKeySwappedMidWriteIsNotKnownAndItsTwinLeavesTheNoteToTheOperator) {
    const struct {
        const char* name;
        progsim::Medium other;
        bool asked; // the other key, read, may be the noted one
        // Told taken off the unit: the key read back cannot be the one written. One of the note's
        // type and user code holding another credit could be it, part written: not known either.
        bool taken;
    } cases[] = {
        {"a twin as the first was", ProgrammedKey(1200), true, true},
        {"a key of another user code, its records the same", KeyOfUserCode(124, 1200, 5), false, true},
        {"the twin of another credit", MarkedKey(900, 5), true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        m_app.settings.totals = {};
        m_host.boxes.clear();
        m_unit->PresentMedium(ProgrammedKey(1200));
        auto taken = std::make_shared<std::optional<progsim::Medium>>();
        SwapAtFill(2, c.other, taken);
        CreditAdd(500, 1700);
        ASSERT_TRUE(taken->has_value()) << "the key was taken off at its second record";
        ASSERT_EQ(m_host.boxes.size(), 2u);
        EXPECT_EQ(m_host.boxes[1].text, Text(1004) + "\n" + Text(1006));
        if (c.taken)
            EXPECT_EQ(m_host.boxes[0].text, UnknownText(false, UnknownCause::Taken));
        else
            EXPECT_TRUE(IsUnknownText(m_host.boxes[0].text, false)) << m_host.boxes[0].text;
        EXPECT_TRUE(opstest::ReportLines(Report()).empty());
        ASSERT_EQ(Kept().size(), 1u);
        EXPECT_EQ(m_unit->CurrentMedium()->memory, c.other.memory) << "the other key was not written";
        const progsim::Medium first = **taken;
        ASSERT_EQ(first.memory.at(0x30) << 8 | first.memory.at(0x31), 1700) << "the first record written";
        ASSERT_EQ(first.memory.at(0x3F), 5) << "the second record not";
        Restart();

        // The other key read: not the key, says the operator.
        m_unit->PresentMedium(c.other);
        m_host.boxes.clear();
        m_host.answers.assign({IDNO});
        ReadKey();
        EXPECT_EQ(m_host.boxes.size(), c.asked ? 1u : 0u);
        EXPECT_TRUE(opstest::ReportLines(Report()).empty());
        ASSERT_EQ(Kept().size(), 1u);

        // The first key put back and read: this key, counted.
        m_unit->PresentMedium(first);
        m_host.boxes.clear();
        m_host.answers.assign({IDYES, IDYES});
        ReadKey();
        ASSERT_EQ(m_host.boxes.size(), 2u);
        EXPECT_EQ(m_host.boxes[0].text.rfind(Text(926).substr(0, 20), 0), 0u) << m_host.boxes[0].text;
        EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u);
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
        EXPECT_TRUE(Kept().empty());
    }
}

// The mark a credit write leaves is never given twice while a note carries it. A run killed just
// after its first record went out leaves its note with the write's mark: the counter reached the
// disk before the write, so the next credit (on a look-alike at the credit the first key held)
// takes another mark, and reading that key does not count the first key's change again.
TEST_F(ChangesInDoubt, TheWritesMarkIsNeverGivenTwiceWhileANoteCarriesIt) {
    const std::string counterFile = m_folder.File("counter");
    // A clean credit: where its first fill is among the unit's requests.
    m_unit->PresentMedium(ProgrammedKey(1200));
    CreditAdd(500, 1700);
    ASSERT_EQ(m_lastResult, kResultOk);
    const auto commands = m_unit->Counters().commands;
    const auto firstFill = std::find(commands.begin(), commands.end(), uint8_t{0xD5});
    ASSERT_NE(firstFill, commands.end());
    std::filesystem::remove(Report());
    m_app.settings.totals = {};
    m_app.settings.antyCopy = 1;

    {
        SCOPED_TRACE("killed after the first record");
        Restart();
        m_unit->PresentMedium(ProgrammedKey(1200));
        m_requests = 0;
        m_killAtRequest = static_cast<int>(firstFill - commands.begin()) + 1;
        const pid_t child = ::fork();
        if (child == 0) {
            InForkedRun();
            // The settings as the program saves them: the counter alone matters here.
            m_app.onSave = [&] {
                platform::WriteFileAtomic(counterFile, std::to_string(m_app.settings.antyCopy));
            };
            CreditAdd(500, 1700);
            ::_exit(0);
        }
        m_child = child;
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        m_child = 0;
        m_killAtRequest = 0;
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        // The next start: the counter as saved, the note made unknown.
        m_app.settings.antyCopy =
            static_cast<uint8_t>(std::stoi(platform::ReadFileBytes(counterFile).value_or("1")));
        InDoubtRecords::Totals totals{};
        InDoubtRecords records(RecordsPath());
        ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        ASSERT_TRUE(records.FinishSettling(records.SettleAtStart(Report(), totals)));
        ASSERT_EQ(Kept().size(), 1u);
        ASSERT_EQ(Kept()[0].mark, 2);

        // A look-alike at 12.00 given 5.00: it holds 17.00 with the next mark.
        Restart();
        m_unit->PresentMedium(ProgrammedKey(1200));
        m_host.boxes.clear();
        CreditAdd(500, 1700);
        ASSERT_EQ(m_lastResult, kResultOk);
        EXPECT_NE(KeyByte(0x37), 2) << "the mark was given twice";
        m_host.boxes.clear();
        ReadKey();
        EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u) << "the 5.00 that moved, once";
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
        EXPECT_EQ(Kept().size(), 1u);
    }
}

// A programming cut short once its key's change is noted leaves the note with the mark its credit
// write was to give: the counter stays past it (in the settings the operation hands back too),
// so that the next programming gives the next value, and the note keeps its mark and the way it
// was told it is settled. The cut: the key taken off as its groups go out, the unit doing half a
// group's write and refusing it, the unit falling silent there.
TEST_F(ChangesInDoubt, AProgrammingCutShortNeverLeavesItsMarkToTheNext) {
    const struct {
        const char* name;
        progsim::Fault fault;
        int count;
    } cuts[] = {{"the key taken off", progsim::Fault::TakeMedium, 1},
                {"half a group written, refused", progsim::Fault::RefuseAfterPart, 1},
                {"the unit silent", progsim::Fault::Silence, 100000}};
    const auto program = [&](const std::function<void(const std::string&)>& onStatus) {
        auto config = Template();
        TransferData data(m_path, config.get(), 1);
        m_host.onStatus = onStatus;
        RunOperation(data, CodeProgram, m_path);
        m_host.onStatus = nullptr;
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        Restart(cut.fault == progsim::Fault::Silence ? 0.05 : 0.2);
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        m_app.settings.totals = {};
        m_app.settings.antyCopy = 1;
        m_unit->PresentMedium(progsim::MakeBlankKey());
        bool cutShort = false;
        program([&](const std::string& text) {
            if (!cutShort && text == Text(110) + "\n") {
                cutShort = true;
                m_unit->InjectFault(cut.fault, cut.count);
            }
        });
        m_unit->ClearFaults();
        ASSERT_TRUE(cutShort);
        ASSERT_NE(m_lastResult, kResultOk);
        std::vector<InDoubtRecords::Record> kept = Kept();
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_EQ(kept[0].mark, 2);
        const InDoubtRecords::SettledBy told = InDoubtRecords::HowSettled(kept[0]);
        EXPECT_EQ(m_app.settings.antyCopy, 2) << "the counter handed back behind the mark given";

        // The next programming, on another blank key, whole.
        m_unit->PresentMedium(progsim::MakeBlankKey());
        m_host.boxes.clear();
        program(nullptr);
        ASSERT_EQ(m_lastResult, kResultOk);
        EXPECT_EQ(KeyByte(0x37), 3) << "the mark was given twice";
        EXPECT_EQ(m_app.settings.antyCopy, KeyByte(0x37));
        kept = Kept();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].mark, 2) << "the note lost its mark";
        EXPECT_EQ(InDoubtRecords::HowSettled(kept[0]), told);
    }
}

// A mark a kept note carries is given to no write: the counter coming round to it goes past it,
// and the note keeps what it was told it is settled by. With every value carried, nothing is
// written, told why.
TEST_F(ChangesInDoubt, AMarkAKeptNoteCarriesIsSkipped) {
    {
        SCOPED_TRACE("the counter come round to a note's mark");
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        m_app.settings.totals = {};
        Keep({CreditAdded()}); // 17.00 with the mark 6, 12.00 with 5 before
        const InDoubtRecords::SettledBy told = InDoubtRecords::HowSettled(Kept()[0]);
        m_app.settings.antyCopy = 5;
        m_unit->PresentMedium(ProgrammedKey(1200));
        CreditAdd(500, 1700);
        ASSERT_EQ(m_lastResult, kResultOk);
        EXPECT_EQ(KeyByte(0x37), 7) << "the write took the noted mark";
        EXPECT_EQ(m_app.settings.antyCopy, 7);
        ASSERT_EQ(Kept().size(), 1u);
        EXPECT_EQ(Kept()[0].mark, 6);
        EXPECT_EQ(InDoubtRecords::HowSettled(Kept()[0]), told);
        // The key read: it holds another change than the note's, which it does not prove.
        m_host.boxes.clear();
        m_host.answers.assign({IDNO});
        ReadKey();
        EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u) << "the key's own change alone";
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
        ASSERT_EQ(m_host.boxes.size(), 1u);
        EXPECT_EQ(m_host.boxes[0].text.rfind(Text(926).substr(0, 20), 0), 0u) << m_host.boxes[0].text;
        EXPECT_EQ(Kept().size(), 1u);
    }
    {
        SCOPED_TRACE("every value carried");
        Restart();
        std::filesystem::remove(Report());
        m_app.settings.totals = {};
        std::vector<InDoubtRecords::Record> notes;
        for (int mark = 1; mark <= 255; ++mark) {
            InDoubtRecords::Record note = CreditAdded(1700, 200);
            note.number = mark;
            note.mark = static_cast<uint8_t>(mark);
            notes.push_back(note);
        }
        ASSERT_TRUE(platform::WriteFileAtomic(RecordsPath(), InDoubtRecords::Serialize(notes)));
        m_app.settings.antyCopy = 5;
        const progsim::Medium key = ProgrammedKey(1200);
        m_unit->PresentMedium(key);
        m_host.boxes.clear();
        CreditAdd(500, 1700);
        EXPECT_EQ(m_lastResult, kResultError);
        EXPECT_EQ(m_unit->CurrentMedium()->memory, key.memory) << "nothing written";
        ASSERT_FALSE(m_host.boxes.empty());
        EXPECT_EQ(m_host.boxes[0].text, Text(kEveryMarkCarriedMsg) + "\n" + Text(978));
        EXPECT_TRUE(opstest::ReportLines(Report()).empty());
        EXPECT_EQ(Kept().size(), 255u);
        EXPECT_EQ(m_app.settings.antyCopy, 5);
    }
}

// A key credit (5.00 on 12.00) left unknown, then done again in the credit window, then the key
// read: the credit operation settles the note on its first contact with the key, before it writes,
// so that each 5.00 that moved is logged and counted exactly once. The first change left the key
// untouched (taken off the unit as its write went out) or reached it (its answers spoiled); another
// key of the same user code read in between neither counts nor drops it.
TEST_F(ChangesInDoubt, AChangeRedoneAfterAnUnknownIsCountedOnceForEachChangeThatMoved) {
    Restart();
    m_unit->PresentMedium(ProgrammedKey(1200));
    CreditAdd(500, 1700);
    ASSERT_EQ(m_lastResult, kResultOk);
    const int requests = m_unit->Counters().requests;
    const struct {
        const char* name;
        progsim::Fault fault;
        int count;
        int32_t held; // after the first change
    } cases[] = {{"the key untouched", progsim::Fault::TakeMedium, 1, 1200},
                 {"the change on the key", progsim::Fault::BadCrc, 1000, 1700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        m_app.settings.totals = {};
        const progsim::Medium key = ProgrammedKey(1200);
        m_unit->PresentMedium(key);
        m_unit->SetFaultsAfter(requests - 2); // the credit write
        m_unit->InjectFault(c.fault, c.count);
        m_host.boxes.clear();
        CreditAdd(500, 1700);
        ASSERT_EQ(m_host.boxes.size(), 1u);
        ASSERT_TRUE(IsUnknownText(m_host.boxes[0].text, false)) << m_host.boxes[0].text;
        ASSERT_EQ(Kept().size(), 1u);
        progsim::Medium left = key;
        if (m_unit->CurrentMedium())
            left = *m_unit->CurrentMedium();
        ASSERT_EQ(left.memory.at(0x30) << 8 | left.memory.at(0x31), c.held);
        Restart(); // a unit that answers again

        // A look-alike read first: told that it may be the note's key, nothing counted or dropped.
        m_unit->PresentMedium(MarkedKey(1700, 9));
        m_host.boxes.clear();
        ReadKey();
        EXPECT_EQ(m_host.boxes.size(), 1u);
        EXPECT_TRUE(opstest::ReportLines(Report()).empty());
        ASSERT_EQ(Kept().size(), 1u);

        // Done again on the key itself: holding the change it proves it; holding what it held
        // before, the operator who holds it says it is the key, and confirms the drop.
        m_unit->PresentMedium(left);
        m_host.boxes.clear();
        m_host.answers.assign({IDYES, IDYES});
        CreditAdd(500, c.held + 500);
        ASSERT_EQ(m_lastResult, kResultOk);
        EXPECT_EQ(KeyCredit(), c.held + 500);
        ASSERT_GE(m_host.boxes.size(), 1u);
        EXPECT_EQ(m_host.boxes[0].text.rfind(Text(c.held == 1700 ? 876 : 926).substr(0, 20), 0), 0u)
            << m_host.boxes[0].text;
        const size_t moved = c.held == 1700 ? 2 : 1;
        EXPECT_EQ(opstest::ReportLines(Report()).size(), moved);
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500 * static_cast<int32_t>(moved));
        EXPECT_TRUE(Kept().empty());

        m_host.boxes.clear();
        ReadKey();
        EXPECT_TRUE(m_host.boxes.empty());
        EXPECT_EQ(opstest::ReportLines(Report()).size(), moved);
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500 * static_cast<int32_t>(moved));
    }
}

// A key credit run (5.00 added to a key holding 12.00) killed at each request the unit serves and
// at each step of its count, then the program started again and the key read: after the start the
// log and the totals agree, and the change is in them or kept when the key holds it; after the
// reading the change is counted exactly when the key holds it.
TEST_F(ChangesInDoubt, AKeyCreditRunKilledAtAnyMomentLeavesNoChangeUnrecorded) {
    const std::string totalsFile = m_folder.File("totals");
    const auto saveTotals = [&](const InDoubtRecords::Totals& totals) {
        std::string text;
        for (int32_t t : totals)
            text += std::to_string(t) + "\n";
        ASSERT_TRUE(platform::WriteFileAtomic(totalsFile, text));
    };
    const auto loadTotals = [&] {
        InDoubtRecords::Totals totals{};
        const auto lines = platform::SplitLines(platform::ReadFileBytes(totalsFile).value_or(""));
        for (size_t i = 0; i < totals.size() && i < lines.size(); ++i)
            totals[i] = std::stoi(lines[i]);
        return totals;
    };

    // The run in a child process, its settings saved to the totals file as the program saves them.
    const auto runChild = [&](int killAtStep) {
        const pid_t child = ::fork();
        if (child != 0)
            return child;
        InForkedRun();
        m_app.onSave = [&] {
            std::string text;
            for (int32_t t : m_app.settings.totals)
                text += std::to_string(t) + "\n";
            platform::WriteFileAtomic(totalsFile, text);
        };
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(500, 1700, 0);
        data.SetOperation(CodeCreditAdd);
        CKestrThread thread(m_messages, m_app);
        thread.SetOwner(&data);
        thread.SetControls(&m_host, &data.StopFlag());
        thread.SetPortName(m_path);
        thread.SetInstallation(m_installation);
        thread.SetCountStepHook([killAtStep](int step) {
            if (step == killAtStep)
                ::raise(SIGKILL);
        });
        thread.InitInstance();
        thread.Run();
        ::_exit(thread.GetLastResult() == kResultOk ? 0 : 1);
    };

    // A clean run first: how many requests it makes.
    m_unit->PresentMedium(ProgrammedKey(1200));
    saveTotals({});
    m_requests = 0;
    pid_t child = runChild(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const int requests = m_requests.load();
    ASSERT_GT(requests, 5);
    ASSERT_EQ(KeyByte(0x30) << 8 | KeyByte(0x31), 1700);

    struct Kill {
        int request = 0; // killed while it waits for the answer of this request
        int step = 0;    // or at this step of the count
    };
    int heldAfterKill = 0, keptAfterKill = 0;
    // One run killed as told, the next start and the key's reading checked. `killed` is false when
    // the run ended before it came to the request: a run under load can make more requests than
    // another (a request the unit answered late is sent again), so the clean run's count is no
    // bound.
    const auto killAndCheck = [&](const Kill& kill, bool& killed) {
        SCOPED_TRACE(kill.request ? "killed at request " + std::to_string(kill.request)
                                  : "killed at step " + std::to_string(kill.step) + " of the count");
        killed = false;
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        saveTotals({});
        m_app.settings.totals = {};
        m_unit->PresentMedium(ProgrammedKey(1200));
        m_requests = 0;
        m_killAtRequest = kill.request;
        const pid_t child = runChild(kill.step);
        m_child = child;
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        m_child = 0;
        m_killAtRequest = 0;
        if (kill.request && WIFEXITED(status) && m_requests.load() < kill.request) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "a run that is not killed ends done";
            return;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        killed = true;

        // The next start.
        InDoubtRecords::Totals totals = loadTotals();
        {
            InDoubtRecords records(RecordsPath());
            ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
            const InDoubtRecords::Settling settling = records.SettleAtStart(Report(), totals);
            saveTotals(totals);
            ASSERT_TRUE(records.FinishSettling(settling));
        }
        const bool holds = (KeyByte(0x30) << 8 | KeyByte(0x31)) == 1700;
        const size_t logged = opstest::ReportLines(Report()).size();
        const auto kept = Kept();
        ASSERT_LE(logged, 1u);
        EXPECT_EQ(totals[TotalNcuAdded], 500 * static_cast<int32_t>(logged))
            << "the log and the totals agree";
        if (holds) {
            EXPECT_TRUE(logged == 1 || (kept.size() == 1 && kept[0].state == InDoubtRecords::State::Unknown &&
                                        kept[0].credit == 1700))
                << "the change the key holds is in the log or in the record";
            heldAfterKill += logged == 0;
        } else {
            EXPECT_EQ(logged, 0u) << "a change the key does not hold is not counted";
        }
        keptAfterKill += !kept.empty();

        // The key read: its change is counted once when it holds it whole (all three records filled
        // with the write's counter), dropped when it holds none of it, kept when it holds part.
        const bool whole =
            holds && KeyByte(0x37) != 5 && KeyByte(0x37) == KeyByte(0x3F) && KeyByte(0x37) == KeyByte(0x47);
        const bool untouched = m_unit->CurrentMedium()->memory == ProgrammedKey(1200).memory;
        m_app.settings.totals = totals;
        m_host.boxes.clear();
        // The operator says it is the key: one as it was is dropped, one part written kept.
        m_host.answers.assign({IDYES, IDCANCEL});
        ReadKey();
        EXPECT_EQ(opstest::ReportLines(Report()).size(), whole || logged ? 1u : 0u);
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], whole || logged ? 500 : 0);
        EXPECT_EQ(Kept().size(), whole || untouched || logged ? 0u : 1u);
    };
    int lastKilled = 0;
    for (int n = 1;; ++n) {
        bool killed = false;
        killAndCheck({n, 0}, killed);
        if (HasFatalFailure() || !killed)
            break;
        lastKilled = n;
    }
    ASSERT_FALSE(HasFatalFailure());
    // The run that was not killed came to fewer requests than the last kill: every request of a
    // whole run has had its kill.
    EXPECT_GT(lastKilled, 5);
    for (int step = 1; step <= 3 && !HasFatalFailure(); ++step) {
        bool killed = false;
        killAndCheck({0, step}, killed);
        EXPECT_TRUE(killed || HasFatalFailure());
    }
    // The table reaches the points it is for: a key holding the change with only the record
    // holding it, and records kept.
    EXPECT_GT(heldAfterKill, 0);
    EXPECT_GT(keptAfterKill, 0);
}

// A key credit whose last write is done but whose answers come spoiled: found done by the read-back,
// the change is counted once through its note and nothing is kept; told unknown, it is kept, and the
// key's next reading counts it. Either way one line and one count in the end.
TEST_F(ChangesInDoubt, ACreditFoundDoneByTheReadBackIsCountedOnceThroughItsNote) {
    const auto run = [&](int after, int count) {
        Restart();
        m_unit->PresentMedium(ProgrammedKey(1200));
        if (after >= 0) {
            m_unit->SetFaultsAfter(after);
            m_unit->InjectFault(progsim::Fault::BadCrc, count);
        }
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        m_app.settings.totals = {};
        m_host.boxes.clear();
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(500, 1700, 0);
        RunOperation(data, CodeCreditAdd, m_path);
        return data.IsSuccess() == 1;
    };
    ASSERT_TRUE(run(-1, 0));
    const int requests = m_unit->Counters().requests;
    int done = 0;
    for (int count = 1; count <= 8; ++count) {
        SCOPED_TRACE("the last write's answer spoiled " + std::to_string(count) + " time(s)");
        // The credit write's last request is the one before Finis.
        const bool success = run(requests - 2, count);
        ASSERT_EQ(KeyByte(0x30) << 8 | KeyByte(0x31), 1700) << "the unit did the write";
        EXPECT_EQ(opstest::ReportLines(Report()).size(), success ? 1u : 0u);
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], success ? 500 : 0);
        EXPECT_EQ(Kept().size(), success ? 0u : 1u);
        done += success;
        ReadKey();
        EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u);
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
        EXPECT_TRUE(Kept().empty());
    }
    EXPECT_GT(done, 0);
}

// No medium is written before its note and the counter its write takes are on the disk: a key
// credit, a key programming and a card credit whose note (a full disk, or a file-size limit) or counter (the
// settings) cannot be saved leave the medium as it was, nothing logged or counted, nothing noted,
// the operator told why.
TEST_F(ChangesInDoubt, NoWriteStartsWithoutItsNoteAndItsCounterOnTheDisk) {
    enum class Fails { Note, Counter, FileSizeLimit };
    enum class Op { Credit, Programming, CardCredit };
    for (const Op op : {Op::Credit, Op::Programming, Op::CardCredit})
        for (const Fails fails : {Fails::Note, Fails::Counter, Fails::FileSizeLimit}) {
            const bool programming = op == Op::Programming, card = op == Op::CardCredit;
            SCOPED_TRACE(std::string(programming ? "programming"
                                     : card      ? "card credit"
                                                 : "credit") +
                         (fails == Fails::Note      ? ", the note not written"
                          : fails == Fails::Counter ? ", the counter not saved"
                                                    : ", the note past the file-size limit"));
            // Real time-outs for a card: its reading runs many transactions.
            Restart(card ? 1.0 : 0.2);
            const progsim::Medium before = programming ? progsim::MakeBlankKey()
                                           : card      ? CardHolding(1200, 6)
                                                       : ProgrammedKey(1200);
            m_unit->PresentMedium(before);
            std::filesystem::remove(Report());
            std::filesystem::remove(RecordsPath());
            // The run in a child process: the file-size limit and the failing writes stay there.
            const pid_t child = ::fork();
            if (child == 0) {
                InForkedRun();
                FailingWrites files;
                m_files = &files;
                if (fails == Fails::Note)
                    files.failAt = 1;
                if (fails == Fails::Counter)
                    m_app.saveFailure = "Settings.ini: No space left on device";
                if (fails == Fails::FileSizeLimit) {
                    platform::IgnoreFileSizeSignal();
                    const rlimit limit{60, RLIM_INFINITY};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                }
                m_app.settings.totals = {};
                m_host.boxes.clear();
                auto config = programming ? Template() : Layout(1);
                CMemVarList list;
                TransferData data(m_path, programming || card ? config.get() : &list, 1);
                if (card)
                    data.SetKeyData(0, 0, 0, kCardPin1, kCardPin2);
                else if (!programming)
                    data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
                if (!programming)
                    data.SetCreditData(500, 1700, 0);
                RunOperation(data, programming ? CodeProgram : CodeCreditAdd, m_path);
                const std::string why =
                    fails == Fails::Counter
                        ? "Settings.ini: No space left on device\n" + Text(980)
                        : m_messages.Format(973, RecordsPath().c_str(),
                                            fails == Fails::Note ? Text(kDiskFullReason).c_str()
                                                                 : std::strerror(EFBIG));
                const bool told =
                    !m_host.boxes.empty() && m_host.boxes[0].text == why + "\n" + Text(card ? 979 : 978);
                const bool counted = m_app.settings.totals != InDoubtRecords::Totals{};
                ::_exit((data.IsSuccess() == 1 ? 1 : 0) | (counted ? 2 : 0) | (told ? 4 : 0) |
                        (m_lastResult == kResultError ? 8 : 0));
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 4 | 8) << "failed, nothing counted, told why";
            EXPECT_EQ(m_unit->CurrentMedium()->memory, before.memory) << "nothing written";
            EXPECT_TRUE(opstest::ReportLines(Report()).empty());
            EXPECT_TRUE(Kept().empty());
        }
}

// A change is counted only once its note says "being counted" on the disk; a count (or a drop)
// whose record cannot be written counts (drops) nothing, keeps the note as it was and tells the
// operator at once: the file and why, and that the key keeps the change for a later reading. A
// key credit whose count cannot be marked: not counted, told, the note kept; the key read once the
// disk has room: counted once. A kept note proven by a key whose count cannot be marked, with a
// credit change asked for on that key: nothing counted, the key not written over.
TEST_F(ChangesInDoubt, NothingIsCountedThatItsNoteCannotFollow) {
    FailingWrites files;
    m_files = &files;
    const std::string change = m_messages.Format(881, 1, 123u, 0, 500.0);
    // A full disk in plain words, in the program's language.
    const std::string full = m_messages.Format(973, RecordsPath().c_str(), Text(kDiskFullReason).c_str());

    // The credit's writes: the note (1), then, the key written, its count's mark (2).
    m_unit->PresentMedium(ProgrammedKey(1200));
    files.failAt = 2;
    CreditAdd(500, 1700);
    EXPECT_EQ(KeyCredit(), 1700) << "the key holds the change";
    EXPECT_EQ(files.failed, std::vector<std::string>{RecordsPath()});
    ASSERT_FALSE(m_host.boxes.empty());
    EXPECT_EQ(m_host.boxes[0].text, full + "\n" + change + "\n" + Text(974) + "\n" + Text(984));
    EXPECT_TRUE(opstest::ReportLines(Report()).empty()) << "nothing counted";
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 0);
    auto kept = Kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].state, InDoubtRecords::State::Counting);
    EXPECT_EQ(kept[0].credit, 1700);

    // Read once the disk has room: the key proves the change, counted once.
    files.failAt = 0;
    m_host.boxes.clear();
    ReadKey();
    EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u);
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
    EXPECT_TRUE(Kept().empty());

    // A note the key proves, its count not marked: a credit change on that key writes nothing.
    std::filesystem::remove(Report());
    m_app.settings.totals = {};
    Keep({CreditAdded()});
    m_unit->PresentMedium(MarkedKey(1700, 6));
    m_host.boxes.clear();
    files.writes = 0;
    files.failAt = 1;
    CreditAdd(500, 2200);
    EXPECT_EQ(KeyCredit(), 1700) << "not written over";
    ASSERT_GE(m_host.boxes.size(), 2u);
    EXPECT_EQ(m_host.boxes[0].text, full + "\n" + change + "\n" + Text(974) + "\n" + Text(984));
    EXPECT_EQ(m_host.boxes[1].text, full + "\n" + Text(978));
    EXPECT_TRUE(opstest::ReportLines(Report()).empty());
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 0);
    kept = Kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].mark, 6);
    EXPECT_NE(kept[0].state, InDoubtRecords::State::Counting);

    // A credit the unit refuses, the key found as it was: its note cannot be dropped. It stays,
    // told at once, for the key's next reading.
    std::filesystem::remove(RecordsPath());
    m_unit->PresentMedium(ProgrammedKey(1200));
    m_unit->SetCommandHandler(0xD5, [](progsim::ProgrammerUnit&, const uint8_t*, size_t) {
        return std::vector<progsim::CommandReply>{{0, {}}};
    });
    m_host.boxes.clear();
    files.writes = 0;
    files.failAt = 2; // the note (1), then its drop
    CreditAdd(500, 1700);
    EXPECT_EQ(KeyCredit(), 1200);
    const std::vector<std::string> texts = BoxTexts();
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), full + "\n" + change + "\n" + Text(976) + "\n" + Text(984)),
        texts.end())
        << testing::PrintToString(texts);
    EXPECT_TRUE(opstest::ReportLines(Report()).empty());
    ASSERT_EQ(Kept().size(), 1u) << "the note kept";
    EXPECT_EQ(Kept()[0].credit, 1700);
}

// A count whose log line is written but whose totals cannot be saved is logged, told at once, and
// its note left "being counted": the next save of the settings (the run's last) takes its totals,
// or, that failing too, the next start adds them. One line and 5.00 either way.
TEST_F(ChangesInDoubt, TotalsThatCannotBeSavedWithTheirLineAreAddedOnce) {
    const std::string change = m_messages.Format(881, 1, 123u, 0, 500.0);
    for (const int lastFailing : {3, 4}) {
        SCOPED_TRACE(lastFailing == 3 ? "the run's last save done" : "the run's last save failing too");
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        m_app.settings.totals = {};
        WorkerSettings saved = m_app.settings;
        // The saves of a credit: its counter ahead of the note, as it moves on, with the count, at
        // the end of the run.
        int saves = 0;
        m_app.onSave = [&] {
            const int n = ++saves;
            m_app.saveFailure = n >= 3 && n <= lastFailing ? "Settings.ini: No space left on device" : "";
            if (m_app.saveFailure.empty())
                saved = m_app.settings;
        };
        m_unit->PresentMedium(ProgrammedKey(1200));
        m_host.boxes.clear();
        CreditAdd(500, 1700);
        m_app.onSave = nullptr;
        m_app.saveFailure.clear();
        ASSERT_GE(saves, 4);
        const std::vector<std::string> told = BoxTexts();
        EXPECT_EQ(told.empty() ? std::string() : told[0],
                  "Settings.ini: No space left on device\n" + change + "\n" + Text(982) + "\n" + Text(983));
        // The run's last save, failing alike, is not told a second time.
        EXPECT_EQ(std::count(told.begin(), told.end(), "Settings.ini: No space left on device"), 0);
        EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u);
        EXPECT_EQ(saved.totals[TotalNcuAdded], lastFailing == 3 ? 500 : 0);
        // The next start.
        InDoubtRecords records(RecordsPath());
        ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        const InDoubtRecords::Settling settling = records.SettleAtStart(Report(), saved.totals);
        ASSERT_TRUE(records.FinishSettling(settling));
        EXPECT_EQ(settling.counted.size(), 1u);
        EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u);
        EXPECT_EQ(saved.totals[TotalNcuAdded], 500);
        EXPECT_TRUE(records.Records().empty());
    }
}

// The worker settles and changes the records the program read at its start and hands it, reading
// none of its own: a note kept there (its file gone since) is counted when its key is read, then a
// credit of the key is noted and counted, and the file follows each change.
TEST_F(ChangesInDoubt, TheWorkerKeepsTheRecordsTheProgramReadAtItsStart) {
    std::filesystem::remove(Report());
    std::filesystem::remove(RecordsPath());
    m_app.settings.totals = {};
    Keep({CreditAdded()});
    InDoubtRecords program(RecordsPath());
    ASSERT_EQ(program.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(program.Records().size(), 1u);
    std::filesystem::remove(RecordsPath());
    m_app.records = &program;
    m_unit->PresentMedium(MarkedKey(1700, 6));
    ReadKey();
    EXPECT_EQ(opstest::ReportLines(Report()).size(), 1u) << "counted from the records handed over";
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
    EXPECT_TRUE(program.Records().empty());
    CreditAdd(500, 2200);
    m_app.records = nullptr;
    EXPECT_EQ(KeyCredit(), 2200);
    EXPECT_EQ(opstest::ReportLines(Report()).size(), 2u);
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 1000);
    EXPECT_TRUE(program.Records().empty());
    EXPECT_TRUE(Kept().empty()) << "the file as the records are";
}

// A key credit whose log line cannot be written (the disk full from that write on) keeps its note
// being counted, and the operator is told that the next start counts it. Whatever comes between,
// it is logged and counted exactly once, and the other change once: room made and another key
// credited (its line where the first one's was to go, the totals moved), or another change counted
// by hand in the totals window; before that, a start on the disk still full; after it, a start
// killed once it appended the line, or a start that could not save the totals (the note kept, then
// the program killed).
TEST_F(ChangesInDoubt, ACountPromisedToTheNextStartIsCountedOnceWhateverComesBetween) {
    enum class Between { Nothing, HandCount, StartStillFull, StartKilled, StartTotalsUnsaved };
    const std::pair<Between, const char*> cases[] = {
        {Between::Nothing, "another key credited, then a start"},
        {Between::HandCount, "another change counted by hand, then a start"},
        {Between::StartStillFull, "a start on the disk still full, another key credited, a start"},
        {Between::StartKilled, "another key credited, a start killed after the line, a start"},
        {Between::StartTotalsUnsaved, "another key credited, a start unable to save the totals, a start"},
    };
    FailingWrites files;
    m_files = &files;
    for (const auto& [between, name] : cases) {
        SCOPED_TRACE(name);
        Restart();
        std::filesystem::remove(Report());
        std::filesystem::remove(RecordsPath());
        m_app.settings.totals = {};
        WorkerSettings saved = m_app.settings; // as on the disk
        bool settingsFail = false;
        m_app.onSave = [&] {
            m_app.saveFailure = settingsFail ? "Settings.ini: No space left on device" : "";
            if (!settingsFail)
                saved = m_app.settings;
        };
        // A start as the program's: the records read, settled, the totals saved, the notes
        // finished; `killed` stops it once the lines are appended.
        const auto start = [&](bool killed) {
            InDoubtRecords records(RecordsPath(), &files);
            ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
            InDoubtRecords::Totals totals = saved.totals;
            const InDoubtRecords::Settling settling = records.SettleAtStart(Report(), totals);
            if (killed)
                return;
            const bool totalsSaved = !settingsFail;
            if (totalsSaved)
                saved.totals = totals;
            records.FinishSettling(settling, totalsSaved);
        };

        // The credit's writes: its note (1), its count's mark (2), the log line (3) and from then on.
        m_unit->PresentMedium(ProgrammedKey(1200));
        files.writes = 0;
        files.failAt = 3;
        files.fromThenOn = true;
        m_host.boxes.clear();
        CreditAdd(500, 1700);
        EXPECT_EQ(KeyCredit(), 1700);
        const std::string reason = Text(kDiskFullReason);
        const std::vector<std::string> told = BoxTexts();
        EXPECT_NE(std::find(told.begin(), told.end(),
                            m_messages.Format(921, Report().c_str(), reason.c_str()) + "\n" +
                                m_messages.Format(881, 1, 123u, 0, 500.0)),
                  told.end())
            << testing::PrintToString(told);
        ASSERT_EQ(Kept().size(), 1u);
        EXPECT_EQ(Kept()[0].state, InDoubtRecords::State::Counting);
        EXPECT_TRUE(opstest::ReportLines(Report()).empty());
        if (between == Between::StartStillFull) {
            settingsFail = true;
            start(false);
            settingsFail = false;
            ASSERT_EQ(Kept().size(), 1u) << "nothing written, the note kept";
            EXPECT_TRUE(opstest::ReportLines(Report()).empty());
        }

        // Room again: another key credited, or a change no reading settles counted by hand.
        files.failAt = 0;
        m_app.settings = saved;
        if (between == Between::HandCount) {
            InDoubtRecords records(RecordsPath(), &files);
            ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
            InDoubtRecords::Record other = CreditAdded(1700, 124);
            other.mark.reset();
            other.before.reset();
            int number = 0;
            ASSERT_TRUE(records.Add(other, number));
            const InDoubtRecords::Settling settling =
                records.CountByHand(number, Report(), "17/12/26 10:00:00", m_app.settings.totals);
            ASSERT_EQ(m_app.SaveSettings(), "");
            ASSERT_TRUE(records.FinishSettling(settling));
        } else {
            m_unit->PresentMedium(KeyOfUserCode(124, 1200, 5));
            CreditAdd(500, 1700);
            EXPECT_EQ(KeyCredit(), 1700);
        }
        EXPECT_GE(saved.totals[TotalNcuAdded], 500);
        if (between == Between::StartKilled)
            start(true);
        if (between == Between::StartTotalsUnsaved) {
            settingsFail = true;
            start(false);
            settingsFail = false;
            ASSERT_EQ(Kept().size(), 1u) << "the note kept until its totals are saved";
        }
        start(false);

        const std::vector<std::string> lines = opstest::ReportLines(Report());
        for (const std::string code : {"\t123\t", "\t124\t"})
            EXPECT_EQ(
                std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(code) != std::string::npos; }),
                1)
                << "logged once: " << testing::PrintToString(lines);
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_EQ(saved.totals[TotalNcuAdded], 1000) << "counted once each";
        EXPECT_TRUE(Kept().empty());
        // A start after it finds nothing more to do.
        start(false);
        EXPECT_EQ(opstest::ReportLines(Report()).size(), 2u);
        EXPECT_EQ(saved.totals[TotalNcuAdded], 1000);
    }
    m_app.onSave = nullptr;
    m_app.saveFailure.clear();
}

// A key credit run, and a reading that settles an earlier change by the operator's word, with
// each write of the record of changes in doubt, the settings, the operation log and the settle
// log failing in turn (once, or for good as a disk stays full), then the program started again and
// the key read with room on the disk: the log, the totals and the records agree, every change that
// moved is counted once, and none is lost.
TEST_F(ChangesInDoubt, EachFileWriteFailingInTurnLeavesLogTotalsAndNotesThatAgree) {
    FailingWrites files;
    m_files = &files;
    // The settings as on the disk: the last copy saved whole.
    WorkerSettings saved;
    m_app.onSave = [&] {
        const bool fails = files.Fails("Settings.ini");
        m_app.saveFailure = fails ? "Settings.ini: No space left on device" : "";
        if (!fails)
            saved = m_app.settings;
    };
    // The operator: it is the key, and what it shows is counted.
    m_host.answerFor = [](const std::string&) { return IDYES; };
    const std::string settledPath = InDoubtRecords(RecordsPath()).SettledPath();
    // An earlier change of 5.00 to the key, noted without a mark (what the key held before known): a
    // reading asks the operator.
    InDoubtRecords::Record earlier = CreditAdded(1200);
    earlier.mark.reset();

    enum class Lasting { Once, ForGood, ForItsFile };
    for (const Lasting lasting : {Lasting::Once, Lasting::ForGood, Lasting::ForItsFile})
        for (int n = 1;; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) +
                         (lasting == Lasting::Once      ? " failing"
                          : lasting == Lasting::ForGood ? " failing from then on"
                                                        : " failing, its file from then on"));
            Restart();
            std::filesystem::remove(Report());
            std::filesystem::remove(RecordsPath());
            std::filesystem::remove(settledPath);
            m_app.settings.totals = {};
            m_app.settings.antyCopy = 1;
            saved = m_app.settings;
            Keep({earlier});
            m_unit->PresentMedium(ProgrammedKey(1200));
            files.writes = 0;
            files.failAt = n;
            files.fromThenOn = lasting == Lasting::ForGood;
            files.sameFile = lasting == Lasting::ForItsFile;
            files.failed.clear();
            m_host.boxes.clear();

            ReadKey();            // asked: counted by the operator's word
            CreditAdd(500, 1700); // 12.00 -> 17.00
            const bool failed = !files.failed.empty();

            // The program started again, with room on the disk: the settings as saved.
            files.failAt = 0;
            m_app.settings = saved;
            {
                InDoubtRecords records(RecordsPath());
                ASSERT_NE(records.Load(), InDoubtRecords::LoadStatus::Foreign);
                const InDoubtRecords::Settling settling =
                    records.SettleAtStart(Report(), m_app.settings.totals);
                ASSERT_TRUE(settling.leftCounting.empty());
                ASSERT_TRUE(records.FinishSettling(settling));
            }
            ReadKey();

            const bool holds = KeyCredit() == 1700;
            const auto lines = opstest::ReportLines(Report());
            EXPECT_EQ(lines.size(), holds ? 2u : 1u) << "each change that moved, once";
            EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500 * static_cast<int32_t>(lines.size()))
                << "the log and the totals agree";
            EXPECT_TRUE(Kept().empty()) << "every change settled";
            const auto settled = platform::ReadTextLines(settledPath).value_or(std::vector<std::string>{});
            EXPECT_LE(settled.size(), 1u) << "the operator's choice noted once";
            // Told at once: a failing write of the records, the log or the settle log names its file.
            for (const std::string& path : files.failed)
                if (path != "Settings.ini" && path != RecordsPath() + ".damaged") {
                    const std::vector<std::string> texts = BoxTexts();
                    EXPECT_TRUE(std::any_of(
                        texts.begin(), texts.end(),
                        [&](const std::string& text) { return text.find(path) != std::string::npos; }))
                        << path << "\n"
                        << testing::PrintToString(texts);
                    break;
                }
            if (!failed)
                break; // a run without a failure: every write has had its turn
        }
}

// A card read whole settles the change kept for cards that it holds (type, user code, credit and
// the write's mark as read), as a key does; the change kept for keys stays.
TEST_F(ChangesInDoubt, ACardReadAgainSettlesTheChangeKeptForCards) {
    // Real time-outs: a card reading runs many transactions.
    Restart(1.0);
    m_unit->PresentMedium(CardHolding(1700, 7));

    InDoubtRecords::Record card = CreditAdded();
    card.medium = InDoubtRecords::MediumKind::Card;
    card.mark = 7;
    Keep({CreditAdded(), card});
    auto list = Layout(1);
    TransferData data(m_path, list.get(), 1);
    data.SetKeyData(0, 0, 0, kCardPin1, kCardPin2);
    RunOperation(data, CodeReadKey, m_path);
    ASSERT_EQ(m_lastResult, kResultOk);
    ASSERT_EQ(FindMemVarById(*list, 10)->GetValue(0), 1700);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, m_messages.Format(877, "16/12/26 04:31:07") + "\n" +
                                        m_messages.Format(881, 1, 123u, 0, 500.0) + "\n" + Text(883));
    const auto lines = opstest::ReportLines(Report());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(opstest::Fields(lines[0]), "1\t123\t1\t500");
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
    const auto kept = Kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].medium, InDoubtRecords::MediumKind::Key);
}

// A card credit (5.00 on 12.00) left in doubt, then done again: the credit operation settles the
// card's note before its first write, counting it once when the card holds it (17.00 with the
// write's counter on every record) and, when the card holds what it held before (12.00 with its old
// counter), dropping it once the operator says it is the card; then the new change is done and
// counted.
TEST_F(ChangesInDoubt, ACardCreditRedoneSettlesTheCardsNoteBeforeItsFirstWrite) {
    for (const auto& c : kCardNoteCases) {
        SCOPED_TRACE(c.name);
        KeepCardCreditNote(CardHolding(c.held, c.mark));
        auto list = Layout(1);
        TransferData data(m_path, list.get(), 1);
        data.SetKeyData(0, 0, 0, kCardPin1, kCardPin2);
        data.SetCreditData(500, c.held + 500, 0);
        // It is the card; the drop confirmed.
        m_host.answers.assign({IDYES, IDYES});
        RunOperation(data, CodeCreditAdd, m_path);
        ASSERT_EQ(m_lastResult, kResultOk);
        ASSERT_GE(m_host.boxes.size(), 1u);
        EXPECT_EQ(m_host.boxes[0].text, SettledText(c.counted, m_messages.Format(940, 1, 123u, 0, 1700.0)));
        EXPECT_EQ(opstest::ReportLines(Report()).size(), c.counted ? 2u : 1u);
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], c.counted ? 1000 : 500);
        EXPECT_TRUE(Kept().empty());
    }
}

// A card is told apart by its serial number. A card credit (5.00 on 12.00) left in doubt on one
// card: a card of another serial neither counts nor drops it, whatever it holds, and nothing is
// asked; the card itself settles it by what it holds without asking whether it is the card: as it
// was before, dropped; the change whole, counted; part of it, only whether to count it is asked.
// A card swapped for another mid-write is not known, never failed.
TEST_F(ChangesInDoubt, ACardIsToldApartByItsSerialNumber) {
    constexpr uint32_t kNoted = 0x11223344, kOther = 0x55667788;
    const auto card = [&](uint32_t serial, int32_t credit, uint8_t mark) {
        progsim::Medium c = CardHolding(credit, mark);
        progsim::SetCardSerial(c, serial);
        return c;
    };
    enum Outcome { Counted, Dropped, KeptOpen };
    const struct {
        const char* name;
        progsim::Medium card;
        std::vector<int> answers;
        Outcome outcome;
        size_t boxes;
    } cases[] = {
        {"another card as the noted one was", card(kOther, 1200, 6), {IDYES, IDYES}, KeptOpen, 0},
        {"another card holding the change", card(kOther, 1700, 7), {IDYES, IDYES}, KeptOpen, 0},
        {"the card as it was", card(kNoted, 1200, 6), {}, Dropped, 1},
        {"the card holding the change", card(kNoted, 1700, 7), {}, Counted, 1},
        {"the card with the credit but not the mark, counted", card(kNoted, 1700, 6), {IDYES}, Counted, 1},
        {"the card with the credit but not the mark, kept", card(kNoted, 1700, 6), {IDCANCEL}, KeptOpen, 1},
    };
    const auto keepNoteOfSerial = [&](const progsim::Medium& onUnit) {
        KeepCardCreditNote(onUnit);
        InDoubtRecords file(RecordsPath());
        ASSERT_EQ(file.Load(), InDoubtRecords::LoadStatus::Ok);
        InDoubtRecords::Record note = file.Records().at(0);
        note.serial = kNoted;
        ASSERT_TRUE(file.Replace(note));
    };
    const auto readCard = [&] {
        auto list = Layout(1);
        TransferData data(m_path, list.get(), 1);
        data.SetKeyData(0, 0, 0, kCardPin1, kCardPin2);
        RunOperation(data, CodeReadKey, m_path);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keepNoteOfSerial(c.card);
        m_host.answers.assign(c.answers.begin(), c.answers.end());
        readCard();
        ASSERT_EQ(m_lastResult, kResultOk);
        ASSERT_EQ(m_host.boxes.size(), c.boxes);
        for (const auto& box : m_host.boxes)
            EXPECT_EQ(box.text.find(Text(927).substr(0, 20)), std::string::npos)
                << "asked whether it is the card";
        EXPECT_EQ(opstest::ReportLines(Report()).size(), c.outcome == Counted ? 1u : 0u);
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], c.outcome == Counted ? 500 : 0);
        EXPECT_EQ(Kept().size(), c.outcome == KeptOpen ? 1u : 0u);
    }

    {
        // The unit leaves the read of the serial number unanswered (a busy line): the reading
        // fails as a silent unit's does, and the card, its number not known, is neither asked
        // about nor settles the note, though it holds what the noted card held before.
        SCOPED_TRACE("another card, its serial number not answered");
        keepNoteOfSerial(card(kOther, 1200, 6));
        Restart();
        m_unit->PresentMedium(card(kOther, 1200, 6));
        const auto served = m_unit->GetCommandHandler(0xD2);
        ASSERT_TRUE(served);
        m_unit->SetCommandHandler(0xD2, [served](progsim::ProgrammerUnit& unit, const uint8_t* p, size_t n) {
            const bool makersBlock = n >= 6 && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[5] == 0;
            return makersBlock ? std::vector<progsim::CommandReply>{} : served(unit, p, n);
        });
        m_host.answers.assign({IDYES, IDYES});
        readCard();
        ASSERT_FALSE(m_host.boxes.empty());
        for (const auto& box : m_host.boxes)
            for (const int about : {877, 879, 927, 952, 955})
                EXPECT_NE(box.text.find(Text(about).substr(0, 20)), 0u) << box.text;
        EXPECT_EQ(m_host.boxes.size(), 1u);
        EXPECT_EQ(m_host.boxes.back().text, Text(114));
        EXPECT_TRUE(opstest::ReportLines(Report()).empty());
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 0);
        const auto kept = Kept();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].serial, kNoted);
        EXPECT_EQ(kept[0].state, InDoubtRecords::State::Unknown);
    }

    SCOPED_TRACE("a card swapped mid-write");
    Restart(1.0);
    std::filesystem::remove(Report());
    std::filesystem::remove(RecordsPath());
    m_host.boxes.clear();
    m_unit->PresentMedium(card(kNoted, 1200, 6));
    auto taken = std::make_shared<std::optional<progsim::Medium>>();
    SwapAtFill(2, card(kOther, 1200, 6), taken);
    auto list = Layout(1);
    TransferData data(m_path, list.get(), 1);
    data.SetKeyData(0, 0, 0, kCardPin1, kCardPin2);
    data.SetCreditData(500, 1700, 0);
    RunOperation(data, CodeCreditAdd, m_path);
    ASSERT_TRUE(taken->has_value());
    // The card taken off not known, and the card put on told as another card.
    ASSERT_EQ(m_host.boxes.size(), 2u);
    EXPECT_EQ(m_host.boxes[0].text, UnknownText(true, UnknownCause::Taken));
    EXPECT_EQ(m_host.boxes[1].text.find(Text(1005)), 0u) << m_host.boxes[1].text;
    ASSERT_EQ(Kept().size(), 1u);
    EXPECT_EQ(Kept()[0].serial, kNoted);
}

// A card credit (5.00 on 12.00) left in doubt, then the card formatted: the Format settles the
// card's note by what the card held before the Format wrote any of it, as a reading or a credit
// does: counting it once when the card held the change and dropping it, once the operator says it
// is the card, when the card held what it held before; the Format itself is logged and counted as
// any.
TEST_F(ChangesInDoubt, ACardFormattedSettlesTheCardsNoteByWhatItHeldBefore) {
    for (const auto& c : kCardNoteCases) {
        SCOPED_TRACE(c.name);
        // The PINs of the shipped template, which the Format keeps.
        KeepCardCreditNote(CardHolding(c.held, c.mark, 0, 0));
        auto config = CardTemplate();
        TransferData data(m_path, config.get(), 1);
        data.SetKeyData(0, 0, 0, 0, 0);
        m_host.answers.assign({IDYES, IDYES});
        RunOperation(data, CodeProgram, m_path);
        std::string told;
        for (const auto& box : m_host.boxes)
            told += box.text + " | ";
        ASSERT_EQ(m_lastResult, kResultOk) << told;
        ASSERT_EQ(data.IsSuccess(), 1) << (m_host.boxes.empty() ? "" : m_host.boxes.back().text);
        ASSERT_GE(m_host.boxes.size(), 1u);
        // The card as the Format left it: the template's user code and credit (3.00 in its first
        // record, at 144 of the card's memory), never the credit it held before.
        const std::vector<uint8_t>& memory = m_unit->CurrentMedium()->memory;
        ASSERT_EQ(memory.at(144) << 8 | memory.at(145), 300);
        EXPECT_EQ(m_host.boxes[0].text, SettledText(c.counted, m_messages.Format(940, 1, 55u, 0, 300.0)));
        const auto lines = opstest::ReportLines(Report());
        ASSERT_EQ(lines.size(), c.counted ? 2u : 1u);
        if (c.counted) {
            EXPECT_EQ(opstest::Fields(lines[0]), "1\t123\t1\t500");
        }
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], c.counted ? 500 : 0);
        EXPECT_EQ(m_app.settings.totals[TotalCards], 1);
        EXPECT_TRUE(Kept().empty());
    }
}

// A run of two keys from the template (user code 123, 5.00), each a look-alike of a key whose
// credit is kept in doubt: the operator is asked about the note once for each key, at the end of
// the run, and each question tells what that key holds as the run left it (the template's credit
// with the run's own mark, as the unit holds it), never what it held before or the template alone.
// The run's own changes are counted; the note stays, every answer being No.
TEST_F(ChangesInDoubt, ARunOfTwoKeysAsksOnceAboutEachKeyAndTellsWhatItHolds) {
    Keep({CreditAdded()});
    const progsim::Medium keys[] = {ProgrammableKey(1200, 9), ProgrammableKey(1250, 7)};
    m_unit->PresentMedium(keys[0]);
    std::vector<progsim::Medium> written;
    m_host.onBox = [&](const std::string& text) {
        if (text.find(Text(122)) != std::string::npos && written.empty()) {
            written.push_back(*m_unit->CurrentMedium());
            m_unit->PresentMedium(keys[1]);
        }
    };
    m_host.answerFor = [&](const std::string& text) {
        return text.find(Text(122)) != std::string::npos ? IDOK : IDNO;
    };
    auto config = ProgramTemplate();
    TransferData data(m_path, config.get(), 2);
    data.SetKeyData(0, 0, 0, 0x1111, 0x2222);
    RunOperation(data, CodeProgram, m_path);
    m_host.onBox = nullptr;
    m_host.answerFor = nullptr;
    ASSERT_EQ(written.size(), 1u);
    written.push_back(*m_unit->CurrentMedium());

    std::vector<std::string> questions;
    for (const auto& box : m_host.boxes)
        if (box.text.find(m_messages.Format(926, 1, "16/12/26 04:31:07")) != std::string::npos)
            questions.push_back(box.text);
    ASSERT_EQ(questions.size(), 2u) << (questions.empty() ? "" : questions[0]);
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("key " + std::to_string(k + 1));
        const std::vector<uint8_t>& memory = written[k].memory;
        // What the key holds: the first record's credit, its counter against the note's mark.
        const int32_t credit = memory.at(0x30) << 8 | memory.at(0x31);
        ASSERT_EQ(credit, 500);
        const bool marked = memory.at(0x37) == 6 && memory.at(0x3F) == 6 && memory.at(0x47) == 6;
        // The run's user code goes on from the first key to the second.
        const unsigned userCode = 123u + static_cast<unsigned>(k);
        const std::string holds = m_messages.Format(
            938, (m_messages.Format(940, 1, userCode, 0, 500.0) + ", " + Text(marked ? 944 : 945)).c_str());
        EXPECT_EQ(questions[k].rfind(m_messages.Format(957, int(k + 1)) + "\n", 0), 0u) << questions[k];
        EXPECT_NE(questions[k].find("\n" + holds + "\n"), std::string::npos) << questions[k];
    }
    EXPECT_EQ(Kept().size(), 1u);
    EXPECT_EQ(opstest::ReportLines(Report()).size(), 2u);
}

// A run of two keys whose second key is taken off at its first write: that key's note carries what
// the key held before, read from it before anything was written (not the first key's), so that
// reading the key again asks about the note, telling what the key held then.
TEST_F(ChangesInDoubt, ARunsSecondKeyTakenOffAtItsFirstWriteIsNotedWithWhatItHeld) {
    const progsim::Medium keys[] = {ProgrammableKey(1200, 9), ProgrammableKey(1250, 7)};
    m_unit->PresentMedium(keys[0]);
    auto taken = std::make_shared<std::optional<progsim::Medium>>();
    bool swapped = false;
    m_host.onBox = [&](const std::string& text) {
        if (text.find(Text(122)) == std::string::npos || std::exchange(swapped, true))
            return;
        m_unit->PresentMedium(keys[1]);
        // The second key's first write finds it taken off.
        auto write = m_unit->GetCommandHandler(0xD3);
        m_unit->SetCommandHandler(
            0xD3, [write, taken](progsim::ProgrammerUnit& unit, const uint8_t* payload, size_t length) {
                if (taken->has_value() || !unit.CurrentMedium())
                    return write(unit, payload, length);
                *taken = unit.RemoveMedium();
                return std::vector<progsim::CommandReply>{{0, {}}};
            });
    };
    m_host.answerFor = [&](const std::string& text) {
        return text.find(Text(122)) != std::string::npos ? IDOK : IDNO;
    };
    auto config = ProgramTemplate();
    TransferData data(m_path, config.get(), 2);
    data.SetKeyData(0, 0, 0, 0x1111, 0x2222);
    RunOperation(data, CodeProgram, m_path);
    m_host.onBox = nullptr;
    ASSERT_TRUE(taken->has_value());
    ASSERT_EQ(taken->value().memory, keys[1].memory) << "the second key written before it was taken off";
    ASSERT_EQ(Kept().size(), 1u) << (m_host.boxes.empty() ? "" : m_host.boxes.back().text);
    EXPECT_EQ(Kept()[0].before, (InDoubtRecords::MediumState{1, 123, 1250, 7}));

    // The key put back and read: asked whether it is the key of the note, as it was.
    m_unit->PresentMedium(**taken);
    m_host.boxes.clear();
    CMemVarList list;
    TransferData read(m_path, &list, 1);
    read.SetKeyData(0, 0, 0, 0x1111, 0x2222);
    RunOperation(read, CodeReadKey, m_path);
    m_host.answerFor = nullptr;
    int asked = 0;
    for (const auto& box : m_host.boxes)
        if (box.text.find(m_messages.Format(926, Kept()[0].number, Kept()[0].noted.c_str())) !=
                std::string::npos &&
            box.text.find(m_messages.Format(940, 1, 123u, 0, 1250.0)) != std::string::npos)
            ++asked;
    EXPECT_EQ(asked, 1) << BoxTexts().size();
    EXPECT_EQ(Kept().size(), 1u);
}

// A note is asked about once per medium in one operation, however often the operation reads the
// medium before it writes (a card credit reads each record it writes, a programming the key's
// groups and then its credit): each operation that settles, on a look-alike of the noted medium,
// every answer No, asks its question once, with No as the box's default, and leaves the note.
TEST_F(ChangesInDoubt, EachOperationAsksAboutANoteOncePerMedium) {
    enum class Op { ReadKey, CreditKey, ProgramKey, ReadCard, CreditCard, FormatCard };
    const struct {
        const char* name;
        Op op;
    } cases[] = {{"key read", Op::ReadKey},          {"key credit", Op::CreditKey},
                 {"key programmed", Op::ProgramKey}, {"card read", Op::ReadCard},
                 {"card credit", Op::CreditCard},    {"card formatted", Op::FormatCard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool card = c.op == Op::ReadCard || c.op == Op::CreditCard || c.op == Op::FormatCard;
        if (card) {
            // What the card's note held before: asked whether it is the card.
            KeepCardCreditNote(CardHolding(1200, 6, c.op == Op::FormatCard ? 0 : kCardPin1,
                                           c.op == Op::FormatCard ? 0 : kCardPin2));
        } else {
            Restart();
            std::filesystem::remove(Report());
            std::filesystem::remove(RecordsPath());
            m_host.boxes.clear();
            Keep({CreditAdded()});
            // A look-alike of the key as it was.
            m_unit->PresentMedium(c.op == Op::ProgramKey ? ProgrammableKey(1200, 9) : MarkedKey(1200, 9));
        }
        m_host.answerFor = [](const std::string&) { return IDNO; };
        auto list = card ? Layout(1) : std::unique_ptr<CMemVarList>(new CMemVarList);
        std::unique_ptr<CMemVarList> config = c.op == Op::ProgramKey   ? ProgramTemplate()
                                              : c.op == Op::FormatCard ? CardTemplate()
                                                                       : std::move(list);
        TransferData data(m_path, config.get(), 1);
        if (card)
            data.SetKeyData(0, 0, 0, c.op == Op::FormatCard ? 0 : kCardPin1,
                            c.op == Op::FormatCard ? 0 : kCardPin2);
        else if (c.op == Op::ProgramKey)
            data.SetKeyData(0, 0, 0, 0x1111, 0x2222);
        else
            data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        if (c.op == Op::CreditKey || c.op == Op::CreditCard)
            data.SetCreditData(500, 1700, 0);
        RunOperation(data,
                     c.op == Op::ReadKey || c.op == Op::ReadCard       ? CodeReadKey
                     : c.op == Op::CreditKey || c.op == Op::CreditCard ? CodeCreditAdd
                                                                       : CodeProgram,
                     m_path);
        m_host.answerFor = nullptr;
        std::string told;
        int asked = 0;
        for (const auto& box : m_host.boxes) {
            told += box.text + " | ";
            if (box.text.find(m_messages.Format(card ? 927 : 926, 1, "16/12/26 04:31:07")) !=
                std::string::npos) {
                ++asked;
                EXPECT_EQ(box.type & 0xF, MB_YESNO);
                EXPECT_EQ(box.type & (MB_DEFBUTTON2 | MB_DEFBUTTON3), MB_DEFBUTTON2) << "No, the default";
            }
        }
        EXPECT_EQ(m_lastResult, kResultOk) << told;
        EXPECT_EQ(asked, 1) << told;
        EXPECT_EQ(Kept().size(), 1u);
    }
}
