// The card operations end to end against Mifare cards of the simulated unit: reading the card
// holder into the sector table, adding and rewriting applications, writing the table as the card
// dialog leaves it, reading a card and changing its credit, and what a card is left with when it
// is taken away in the middle of a write.
#include "OperationsFixture.h"

#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CardLayout.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/ReadBackTexts.h"
#include "platform/core/CheckedFormat.h"
#include "tools/progsim/CardMedia.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>
#include <set>

using namespace kestrix;
using namespace kestrix::operations;
using opstest::OperationsTest;
using progsim::CardKey;
using progsim::CardTrailer;
using progsim::Medium;

namespace {

constexpr uint16_t kPin1 = 0x1357;
constexpr uint16_t kPin2 = 0x2468;
constexpr uint16_t kCredit = 1200;
const std::string kHolderText = "TOLV\nwww.tolv.example\n+39 0000 000000\n";

CardKey UnitKey(char letter) {
    return *progsim::UnitCardKey(static_cast<uint8_t>(letter));
}

} // namespace

class CardOperations : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        ProgramCardSectorTable().ClearCardLayout();
        // The work folder holds the key descriptions the card reading loads.
        std::filesystem::copy(opstest::kData + "/KeyDesc", m_folder.File("KeyDesc"),
                              std::filesystem::copy_options::recursive);
    }

    void StartCardUnit(Medium card) {
        // Real time-outs: a card operation runs many transactions, and none of these tests waits
        // on a silent unit.
        StartUnit({}, 1.0);
        m_unit->PresentMedium(std::move(card));
    }

    // A configuration of type 1 whose new card key is made of the two PINs.
    std::unique_ptr<CMemVarList> Configuration(uint16_t pin1 = kPin1, uint16_t pin2 = kPin2) {
        auto list = Layout(1);
        for (auto [id, value] : {std::pair{2, int{pin1}},
                                 {3, int{pin2}},
                                 {18, 123},
                                 {10, 500},
                                 {12, 1},
                                 {906, 1},
                                 {401, 1},
                                 {702, 7},
                                 {903, 1}})
            EXPECT_EQ(SetVarValueById(*list, static_cast<uint16_t>(id), value, 0), 1) << id;
        return list;
    }

    // The 96 bytes of key memory of an application holding the configuration, with a credit
    // record of kCredit.
    std::vector<uint8_t> ApplicationData(const CMemVarList& configuration) {
        const auto image = progsim::LayoutImage(configuration, m_installation.cipherKey, 128);
        EXPECT_EQ(image.size(), 128u);
        std::vector<uint8_t> data(image.begin() + 32, image.end());
        const uint8_t record[8] = {kCredit >> 8, kCredit & 0xFF, 0, 0, 1, 0, 1, 7};
        std::copy(std::begin(record), std::end(record), data.begin() + (0x30 - 32));
        return data;
    }

    // A maker card of kind 64 with the first application in sectors 2 and 3.
    Medium MakerCard(const CMemVarList& configuration, uint8_t kind = progsim::KindCard) {
        progsim::CardApplication app;
        app.id = ApplicationId1;
        app.sectors = {2, 3};
        app.keyA = *m_installation.mifareKeyA;
        app.keyB = progsim::CardKeyFromWords(kPin1, kPin2);
        app.data = ApplicationData(configuration);
        return progsim::MakeMakerCard(kind, {app});
    }

    Medium Card() const { return *m_unit->CurrentMedium(); }

    // Box texts shown so far, joined.
    std::string Boxes() const {
        std::string all;
        for (const auto& b : m_host.boxes)
            all += b.text + "|";
        return all;
    }

    // The status text the run ended with (the first box).
    std::string FirstBox() const { return m_host.boxes.empty() ? std::string() : m_host.boxes.front().text; }

    std::string SectorText(int message, int sector) const { return m_messages.Format(message, sector); }

    int m_requests = 0; // served in the last run of a test's own
};

TEST_F(CardOperations, ReadingTheCardHolderFillsTheSectorTable) {
    auto configuration = Configuration();
    StartCardUnit(MakerCard(*configuration));
    operations::TransferData data(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(data, CodeReadCardHolder, m_unit->TerminalPath());
    EXPECT_EQ(m_lastResult, kResultOk) << Boxes();
    EXPECT_EQ(data.IsSuccess(), 1);
    EXPECT_EQ(data.GetDeviceType(), 64);

    const CardSectorTable& table = ProgramCardSectorTable();
    EXPECT_EQ(table.HolderSector(), 1);
    EXPECT_EQ(table[1].holderText, kHolderText);
    EXPECT_TRUE(table.IsMakerCard());
    for (int s = 0; s < CardSectors; ++s) {
        SCOPED_TRACE(s);
        const bool application = s == 2 || s == 3;
        EXPECT_EQ(table[s].state, s == 1 ? SectorHolder : application ? SectorApplication : SectorFree);
        EXPECT_EQ(table[s].applicationId, s == 1 ? HolderApplicationId : application ? ApplicationId1 : 0);
    }
    // Nothing written.
    for (uint8_t code : {0xD3, 0xD5, 0xDD})
        EXPECT_EQ(CountCommands(code), 0) << int{code};

    // A blank card: the holder sector by default, its text empty, the card unchanged.
    ProgramCardSectorTable().ClearCardLayout();
    m_unit->PresentMedium(progsim::MakeBlankCard());
    operations::TransferData blank(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(blank, CodeReadCardHolder, m_unit->TerminalPath());
    EXPECT_EQ(m_lastResult, kResultOk);
    EXPECT_EQ(table.HolderSector(), 1);
    EXPECT_EQ(table[1].holderText, "");
    EXPECT_FALSE(table.IsMakerCard());
    EXPECT_EQ(Card().memory, progsim::MakeBlankCard().memory);
}

TEST_F(CardOperations, ReadingACardGivesItsVariablesCreditAndHolderText) {
    auto written = Configuration();
    StartCardUnit(MakerCard(*written));
    const auto before = Card().memory;
    auto read = Layout(1);
    operations::TransferData data(m_unit->TerminalPath(), read.get(), 1);
    data.SetKeyData(0, 0, 0, kPin1, kPin2);
    RunOperation(data, CodeReadKey, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    EXPECT_EQ(data.GetThreadResult(), 1);
    EXPECT_EQ(FindMemVarById(*read, 911)->GetString(0, false), kHolderText);
    EXPECT_EQ(FindMemVarById(*read, 10)->GetValue(0), kCredit);
    EXPECT_EQ(FindMemVarById(*read, 18)->GetValue(0), 123);
    EXPECT_EQ(FindMemVarById(*read, 702)->GetValue(0), 7);
    EXPECT_EQ(Card().memory, before);

    // Keys that open no application: message 102, nothing read.
    ProgramCardSectorTable().ClearCardLayout();
    m_host.boxes.clear();
    auto other = Layout(1);
    operations::TransferData wrongKeys(m_unit->TerminalPath(), other.get(), 1);
    wrongKeys.SetKeyData(0, 0, 0, kPin1, kPin2 + 1);
    RunOperation(wrongKeys, CodeReadKey, m_unit->TerminalPath());
    EXPECT_EQ(m_lastResult, kResultError);
    EXPECT_EQ(FirstBox(), Text(102));
    EXPECT_EQ(FindMemVarById(*other, 10)->GetValue(0), 0);
}

TEST_F(CardOperations, AddingAnApplicationWritesDirectoryKeysAndData) {
    auto first = Configuration();
    StartCardUnit(MakerCard(*first));
    const Medium before = Card();
    auto added = Configuration(0x0A0B, 0x0C0D);
    ASSERT_EQ(SetVarValueById(*added, 18, 321, 0), 1);
    operations::TransferData data(m_unit->TerminalPath(), added.get(), 1);
    RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();

    const Medium card = Card();
    // The directory names the new application in sectors 4 and 5, with a valid CRC.
    const std::array<uint8_t, 32> mad = {0x00, 0x01, 0x04, 0x00, 0x4C, 0x88,
                                         0x4C, 0x88, 0x4D, 0x88, 0x4D, 0x88};
    auto expected = mad;
    expected[0] = MadCrc(expected.data() + 1, 31);
    EXPECT_EQ(progsim::CardDirectory(card), expected);
    // Its sectors: key A the installation's, key B from the configuration's PINs.
    for (int s : {4, 5}) {
        SCOPED_TRACE(s);
        const CardTrailer t = progsim::GetTrailer(card, s);
        EXPECT_EQ(t.keyA, *m_installation.mifareKeyA);
        EXPECT_EQ(t.keyB, progsim::CardKeyFromWords(0x0A0B, 0x0C0D));
        EXPECT_EQ(t.access, progsim::ApplicationAccess);
    }
    EXPECT_EQ(progsim::GetTrailer(card, 0),
              (CardTrailer{UnitKey('Q'), progsim::DirectoryAccess, UnitKey('R')}));
    // Sectors of other applications and free sectors untouched.
    for (int s : {1, 2, 3, 6, 15})
        EXPECT_EQ(progsim::SectorData(card, s), progsim::SectorData(before, s)) << s;
    EXPECT_EQ(progsim::GetTrailer(card, 2), progsim::GetTrailer(before, 2));
    EXPECT_EQ(progsim::GetTrailer(card, 6), progsim::GetTrailer(before, 6));
    // One log line, one card counted.
    ASSERT_EQ(m_app.operations.size(), 1u);
    EXPECT_EQ(m_app.operations[0].type, 1);
    EXPECT_EQ(m_app.settings.totals[TotalCards], 1);
    EXPECT_EQ(ProgramCardSectorTable()[4].applicationId, ApplicationId2);

    // Read back with the new keys: the data of the configuration.
    ProgramCardSectorTable().ClearCardLayout();
    auto read = Layout(1);
    operations::TransferData reading(m_unit->TerminalPath(), read.get(), 1);
    reading.SetKeyData(0, 0, 0, 0x0A0B, 0x0C0D);
    RunOperation(reading, CodeReadKey, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    EXPECT_EQ(FindMemVarById(*read, 702)->GetValue(0), 7);
    EXPECT_EQ(FindMemVarById(*read, 10)->GetValue(0), 500);
    EXPECT_EQ(FindMemVarById(*read, 15)->GetValue(0), m_app.settings.antyCopy);
}

TEST_F(CardOperations, WithoutAnInstalledKeyANewApplicationKeepsTheKeyAOfItsFreeSectors) {
    auto first = Configuration();
    StartCardUnit(MakerCard(*first));
    m_installation.mifareKeyA.reset();
    auto added = Configuration(0x0A0B, 0x0C0D);
    operations::TransferData data(m_unit->TerminalPath(), added.get(), 1);
    RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    for (int s : {4, 5}) {
        SCOPED_TRACE(s);
        const CardTrailer t = progsim::GetTrailer(Card(), s);
        EXPECT_EQ(t.keyA, UnitKey('P'));
        EXPECT_EQ(t.keyB, progsim::CardKeyFromWords(0x0A0B, 0x0C0D));
    }
}
TEST_F(CardOperations, RewritingTheApplicationTheCardsKeysOpen) {
    auto configuration = Configuration(0x1111, 0x2222);
    // The card's present key is the configuration's previous key (variables 900 and 901).
    ASSERT_EQ(SetVarValueById(*configuration, 900, kPin1, 0), 1);
    ASSERT_EQ(SetVarValueById(*configuration, 901, kPin2, 0), 1);
    ASSERT_EQ(SetVarValueById(*configuration, 702, 99, 0), 1);
    StartCardUnit(MakerCard(*Configuration()));
    operations::TransferData data(m_unit->TerminalPath(), configuration.get(), 1);
    RunOperation(data, CodeProgram, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    const Medium card = Card();
    for (int s : {2, 3})
        EXPECT_EQ(progsim::GetTrailer(card, s).keyB, progsim::CardKeyFromWords(0x1111, 0x2222)) << s;
    EXPECT_EQ(progsim::SectorData(card, 3)[0x58 - 80], 0);
    EXPECT_EQ(progsim::SectorData(card, 3)[0x59 - 80], 99);
    EXPECT_EQ(m_app.operations.size(), 1u);
}

// A run of three cards: the operator swaps the card at each question, every card gets the
// application with the next user code, and a card that cannot be written ends the run with the
// count of the cards done.
TEST_F(CardOperations, ARunProgramsEachCardPresentedInTurn) {
    std::vector<Medium> cards;
    for (int k = 0; k < 3; ++k) {
        auto previous = Configuration();
        EXPECT_EQ(SetVarValueById(*previous, 702, 40 + k, 0), 1);
        cards.push_back(MakerCard(*previous));
    }
    auto configuration = Configuration(0x1111, 0x2222);
    ASSERT_EQ(SetVarValueById(*configuration, 900, kPin1, 0), 1);
    ASSERT_EQ(SetVarValueById(*configuration, 901, kPin2, 0), 1);
    StartCardUnit(cards[0]);
    size_t next = 1;
    // At each question the written card is taken away and the next one presented.
    m_host.onBox = [&](const std::string&) {
        cards[next - 1] = Card();
        if (next < cards.size())
            m_unit->PresentMedium(cards[next]);
        ++next;
    };
    operations::TransferData data(m_unit->TerminalPath(), configuration.get(), 3);
    RunOperation(data, CodeProgram, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    cards[2] = Card();

    ASSERT_EQ(m_host.boxes.size(), 2u) << Boxes();
    for (int k : {0, 1}) {
        EXPECT_EQ(m_host.boxes[k].text, m_messages.Format(121, k + 1) + ". " + Text(122) + ", " + Text(123));
        EXPECT_EQ(m_host.boxes[k].type, MB_OKCANCEL | MB_ICONQUESTION);
    }
    EXPECT_EQ(m_host.messageDlgs, std::vector<std::string>{m_messages.Format(111, 3)});
    EXPECT_EQ(data.GetCount(), 3);
    EXPECT_EQ(m_unit->Counters().finis, 3) << "each card on a link of its own";
    EXPECT_EQ(m_app.operations.size(), 3u);
    EXPECT_EQ(m_app.settings.totals[TotalCards], 3);
    EXPECT_EQ(FindMemVarById(*configuration, 18)->GetValue(0), 126);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        for (int s : {2, 3})
            EXPECT_EQ(progsim::GetTrailer(cards[k], s).keyB, progsim::CardKeyFromWords(0x1111, 0x2222)) << s;
        ProgramCardSectorTable().ClearCardLayout();
        m_unit->PresentMedium(cards[k]);
        auto read = Layout(1);
        operations::TransferData reading(m_unit->TerminalPath(), read.get(), 1);
        reading.SetKeyData(0, 0, 0, 0x1111, 0x2222);
        RunOperation(reading, CodeReadKey, m_unit->TerminalPath());
        ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
        EXPECT_EQ(FindMemVarById(*read, 18)->GetValue(0), 123 + k);
        EXPECT_EQ(FindMemVarById(*read, 702)->GetValue(0), 7);
    }

    // The second card presented is a blank one: the first stays written, the run ends with the
    // refusal and the count of the cards done.
    ProgramCardSectorTable().ClearCardLayout();
    m_host.boxes.clear();
    m_host.messageDlgs.clear();
    m_app.operations.clear();
    m_host.onBox = [&](const std::string& text) {
        if (text.rfind(m_messages.Format(121, 1), 0) == 0)
            m_unit->PresentMedium(progsim::MakeBlankCard());
    };
    m_unit->PresentMedium(MakerCard(*Configuration()));
    operations::TransferData stopped(m_unit->TerminalPath(), configuration.get(), 3);
    RunOperation(stopped, CodeProgram, m_unit->TerminalPath());
    EXPECT_EQ(m_lastResult, kResultError);
    ASSERT_EQ(m_host.boxes.size(), 4u) << Boxes();
    EXPECT_EQ(m_host.boxes[1].text, Text(211) + Text(212));
    EXPECT_EQ(m_host.boxes[2].text, Text(112));
    EXPECT_EQ(m_host.boxes[3].text, m_messages.Format(170, 1, 3));
    EXPECT_EQ(stopped.GetCount(), 2);
    EXPECT_EQ(m_app.operations.size(), 1u);
    EXPECT_EQ(FindMemVarById(*configuration, 18)->GetValue(0), 127) << "the blank card gives its code back";
}

// Before a card that takes the configuration's user code is first written, the template goes on
// past the code: a programming and an added application ask for it once, the card untouched yet.
// A template that cannot go on leaves the card as it was, the operator told why, and the code the
// configuration's: nothing logged or counted.
TEST_F(CardOperations, TheTemplateGoesOnPastACardsUserCodeBeforeTheCardIsWritten) {
    StartCardUnit(MakerCard(*Configuration()));
    const Medium before = Card();
    for (const int32_t op : {CodeProgram, CodeAddApplication}) {
        for (const std::string failure : {"", "run.US1: no space left"}) {
            SCOPED_TRACE(std::to_string(op) + (failure.empty() ? ", saved" : ", not saved"));
            ProgramCardSectorTable().ClearCardLayout();
            m_unit->PresentMedium(before);
            m_host.boxes.clear();
            m_host.userCodeSaves.clear();
            m_host.userCodeSaveFailure = failure;
            m_app.operations.clear();
            m_app.settings.totals = {};
            bool untouched = false;
            m_host.onUserCodeSave = [&] { untouched = Card().memory == before.memory; };
            // A programming moves the card to new PINs; an addition writes an application beside.
            auto configuration =
                op == CodeProgram ? Configuration(0x1111, 0x2222) : Configuration(0x0A0B, 0x0C0D);
            ASSERT_EQ(SetVarValueById(*configuration, 900, kPin1, 0), 1);
            ASSERT_EQ(SetVarValueById(*configuration, 901, kPin2, 0), 1);
            operations::TransferData data(m_unit->TerminalPath(), configuration.get(), 1);
            RunOperation(data, op, m_unit->TerminalPath());

            EXPECT_EQ(m_host.userCodeSaves, (std::vector<std::pair<int32_t, int32_t>>{{123, 124}}));
            EXPECT_TRUE(untouched);
            if (failure.empty()) {
                EXPECT_EQ(m_lastResult, kResultOk) << Boxes();
                EXPECT_NE(Card().memory, before.memory);
                EXPECT_EQ(m_app.operations.size(), 1u);
                EXPECT_EQ(FindMemVarById(*configuration, 18)->GetValue(0), 124);
            } else {
                EXPECT_EQ(m_lastResult, kResultError);
                EXPECT_EQ(Card().memory, before.memory);
                EXPECT_EQ(Boxes(), failure + "\n" + m_messages.Format(897, 123) + "|" + Text(112) + "|");
                EXPECT_TRUE(m_app.operations.empty());
                EXPECT_EQ(m_app.settings.totals[TotalCards], 0);
                EXPECT_EQ(FindMemVarById(*configuration, 18)->GetValue(0), 123);
            }
        }
    }
}

TEST_F(CardOperations, WritingTheTableTouchesOnlyModifiedSectors) {
    // A card that is not the maker's: its directory is never rewritten.
    progsim::CardApplication app{ApplicationId1, {2, 3}, {}, progsim::CardKeyFromWords(kPin1, kPin2), {}};
    Medium card = progsim::MakeMakerCard(progsim::KindCard, {app}, false);
    card.memory[6 * 64 + 5] = 0xAB; // something in sector 6 to clear
    StartCardUnit(card);
    const Medium before = Card();

    operations::TransferData holder(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(holder, CodeReadCardHolder, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    // As the card dialog leaves a sector whose application it cleared.
    CardSector& s6 = ProgramCardSectorTable()[6];
    s6 = CardSector{};
    s6.sector = 6;
    s6.modified = 1;
    s6.keySet = 1;
    s6.targetKeyA = s6.targetKeyB = KeyDescriptor::Unit('P');
    s6.previousKeyB = KeyDescriptor::Unit('P');
    s6.access = {0x0F, 0x00, 0xFF, 0x00};
    s6.loginMask = 0x0B;

    operations::TransferData data(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(data, CodeWriteCard, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    const Medium after = Card();
    EXPECT_EQ(progsim::SectorData(after, 6), std::vector<uint8_t>(48, 0));
    EXPECT_EQ(progsim::GetTrailer(after, 6),
              (CardTrailer{UnitKey('P'), progsim::ApplicationAccess, UnitKey('P')}));
    for (size_t i = 0; i < after.memory.size(); ++i) {
        if (i / 64 == 6)
            continue;
        ASSERT_EQ(after.memory[i], before.memory[i]) << i;
    }
    EXPECT_EQ(data.GetCount(), 1); // nothing left to do
}

// The unit refuses the table's first write, the first block of the sector cleared, after doing
// it, after doing half of it, or without touching the card: what the card holds settles the
// outcome. The rest of the table is on the card already, so the block done makes it whole: done;
// half of it: unknown, naming the refusal; none: the refusal as ever.
TEST_F(CardOperations, ARefusedFirstWriteOfTheTableIsSettledByTheCard) {
    enum class Told { Done, Unknown, Refused };
    struct Case {
        const char* name;
        std::optional<progsim::Fault> fault; // none: the unit refuses the write, the card untouched
        Told told;
    } cases[] = {
        {"write done, then refused", progsim::Fault::RefuseAfterWrite, Told::Done},
        {"half the write done, then refused", progsim::Fault::RefuseAfterPart, Told::Unknown},
        {"write refused", std::nullopt, Told::Refused},
    };
    progsim::CardApplication app{ApplicationId1, {2, 3}, {}, progsim::CardKeyFromWords(kPin1, kPin2), {}};
    Medium card = progsim::MakeMakerCard(progsim::KindCard, {app}, false);
    card.memory[6 * 64 + 5] = 0xAB; // something in the first block of sector 6 to clear
    card.memory[6 * 64 + 9] = 0xCD;
    StartCardUnit(card);
    const auto write = m_unit->GetCommandHandler(0xD3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCardSectorTable().ClearCardLayout();
        m_unit->PresentMedium(card);
        m_host.boxes.clear();
        operations::TransferData holder(m_unit->TerminalPath(), nullptr, 1);
        RunOperation(holder, CodeReadCardHolder, m_unit->TerminalPath());
        ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
        // As the card dialog leaves a sector whose application it cleared.
        CardSector& s6 = ProgramCardSectorTable()[6];
        s6 = CardSector{};
        s6.sector = 6;
        s6.modified = 1;
        s6.keySet = 1;
        s6.targetKeyA = s6.targetKeyB = KeyDescriptor::Unit('P');
        s6.previousKeyB = KeyDescriptor::Unit('P');
        s6.access = progsim::ApplicationAccess;
        s6.loginMask = 0x0B;
        m_unit->SetCommandHandler(
            0xD3, c.fault ? write : [](progsim::ProgrammerUnit&, const uint8_t*, size_t) {
                return std::vector<progsim::CommandReply>{{0, {}}};
            });
        if (c.fault)
            m_unit->InjectFault(*c.fault);
        m_host.boxes.clear();
        operations::TransferData data(m_unit->TerminalPath(), nullptr, 1);
        RunOperation(data, CodeWriteCard, m_unit->TerminalPath());

        EXPECT_EQ(m_unit->FaultsLeft(), 0);
        const std::vector<uint8_t> sector6 = progsim::SectorData(Card(), 6);
        switch (c.told) {
        case Told::Done:
            EXPECT_EQ(m_lastResult, kResultOk) << Boxes();
            EXPECT_EQ(data.IsSuccess(), 1);
            EXPECT_EQ(sector6, std::vector<uint8_t>(48, 0));
            break;
        case Told::Unknown:
            EXPECT_EQ(data.IsSuccess(), 0);
            EXPECT_EQ(sector6[5], 0);
            EXPECT_EQ(sector6[9], 0xCD);
            EXPECT_EQ(Boxes(), UnknownText(true, UnknownCause::Refused) + "|");
            break;
        case Told::Refused:
            EXPECT_EQ(data.IsSuccess(), 0);
            EXPECT_EQ(sector6, progsim::SectorData(card, 6));
            EXPECT_EQ(FirstBox(), Text(209));
            EXPECT_EQ(m_host.boxes.size(), 2u) << Boxes();
            break;
        }
    }
}

// The table as the card dialog leaves it: the application of sectors 2 and 3 rewritten with
// its credit, then sector 6 cleared, whose trailer keys no login opens. The application is on the
// card whole before the unit refuses sector 6: it is logged and counted, and the operator is told
// the unit's own reason for the rest.
TEST_F(CardOperations, ATableApplicationWrittenWholeIsCountedWhenALaterSectorIsRefused) {
    auto configuration = Configuration();
    ASSERT_EQ(SetVarValueById(*configuration, 900, kPin1, 0), 1);
    ASSERT_EQ(SetVarValueById(*configuration, 901, kPin2, 0), 1);
    // Not the maker's card: its directory is not rewritten.
    progsim::CardApplication app{ApplicationId1,
                                 {2, 3},
                                 *m_installation.mifareKeyA,
                                 progsim::CardKeyFromWords(kPin1, kPin2),
                                 ApplicationData(*Configuration())};
    Medium card = progsim::MakeMakerCard(progsim::KindCard, {app}, false);
    const CardKey foreign = {1, 2, 3, 4, 5, 6};
    progsim::SetTrailer(card, 6, {foreign, progsim::ApplicationAccess, foreign});
    StartCardUnit(card);
    const Medium before = Card();
    operations::TransferData holder(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(holder, CodeReadCardHolder, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();

    CardSectorTable& table = ProgramCardSectorTable();
    const uint8_t loginMask = LoginTry::PreviousKey | LoginTry::UnitKeyS | LoginTry::UnitKeyP;
    for (int sector : {2, 3}) {
        CardSector& s = table[sector];
        s.modified = 1;
        s.variables = sector == 2 ? configuration.get() : nullptr;
        s.keySet = 1;
        s.previousKeyB = s.targetKeyB = KeyDescriptor::Literal(KeyFromWords(kPin1, kPin2));
        s.targetKeyA = KeyDescriptor::Literal(*m_installation.mifareKeyA);
        s.access = progsim::ApplicationAccess;
        s.loginMask = loginMask;
    }
    CardSector& s6 = table[6];
    s6 = CardSector{};
    s6.sector = 6;
    s6.modified = 1;
    s6.state = SectorFree;
    s6.keySet = 1;
    s6.previousKeyB = KeyDescriptor::Unit('P');
    s6.targetKeyA = s6.targetKeyB = KeyDescriptor::Unit('P');
    s6.access = progsim::ApplicationAccess;
    s6.loginMask = loginMask;
    m_host.boxes.clear();
    operations::TransferData data(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(data, CodeWriteCard, m_unit->TerminalPath());

    EXPECT_EQ(m_lastResult, kResultError);
    EXPECT_EQ(FirstBox(), SectorText(817, 6));
    EXPECT_EQ(progsim::SectorData(Card(), 6), progsim::SectorData(before, 6));
    const auto sector2 = progsim::SectorData(Card(), 2);
    EXPECT_EQ(sector2[0x30 - 32] << 8 | sector2[0x30 - 32 + 1], 500);
    ASSERT_EQ(m_app.operations.size(), 1u);
    EXPECT_EQ(m_app.operations[0].amount, 500);
    EXPECT_EQ(m_app.settings.totals[TotalNcuProgrammed], 500);
    EXPECT_EQ(m_app.settings.totals[TotalCards], 1);
}

// The unit refuses the login of the application's second sector once the first was written. A
// card's programming leaves the card partly changed: the operator is told that the unit refused
// part of it (not that it did not answer), nothing counted. A credit change has written every
// credit record by then (they all lie in the first sector): read back, the card holds the whole
// change, which is done, logged and counted once.
TEST_F(CardOperations, ARefusalPartWayThroughACardWriteIsSettledByTheCard) {
    for (const int32_t op : {CodeProgram, CodeCreditAdd}) {
        SCOPED_TRACE(op);
        ProgramCardSectorTable().ClearCardLayout();
        auto configuration = Configuration();
        ASSERT_EQ(SetVarValueById(*configuration, 900, kPin1, 0), 1);
        ASSERT_EQ(SetVarValueById(*configuration, 901, kPin2, 0), 1);
        Medium card = MakerCard(*Configuration());
        const CardKey foreign = {1, 2, 3, 4, 5, 6};
        progsim::SetTrailer(card, 3, {foreign, progsim::ApplicationAccess, foreign});
        StartCardUnit(card);
        const Medium before = Card();
        m_host.boxes.clear();
        m_app.operations.clear();
        m_app.settings.totals = {};
        auto list = Layout(1);
        operations::TransferData data(m_unit->TerminalPath(),
                                      op == CodeProgram ? configuration.get() : list.get(), 1);
        if (op == CodeCreditAdd) {
            data.SetKeyData(0, 0, 0, kPin1, kPin2);
            data.SetCreditData(500, kCredit + 500, 0);
        }
        RunOperation(data, op, m_unit->TerminalPath());
        EXPECT_NE(progsim::SectorData(Card(), 2), progsim::SectorData(before, 2));
        EXPECT_EQ(progsim::SectorData(Card(), 3), progsim::SectorData(before, 3));
        if (op == CodeProgram) {
            EXPECT_EQ(m_lastResult, kResultError);
            EXPECT_EQ(Boxes(), UnknownText(true, UnknownCause::Refused) + "|");
            EXPECT_TRUE(m_app.operations.empty());
            EXPECT_EQ(m_app.settings.totals, decltype(m_app.settings.totals){});
        } else {
            const auto sector2 = progsim::SectorData(Card(), 2);
            EXPECT_EQ(sector2[0x30 - 32] << 8 | sector2[0x30 - 32 + 1], kCredit + 500);
            EXPECT_EQ(m_lastResult, kResultOk) << Boxes();
            EXPECT_EQ(data.IsSuccess(), 1);
            EXPECT_EQ(m_app.operations.size(), 1u);
            EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
        }
    }
}

TEST_F(CardOperations, TwoApplicationsGivenOneKeyAreRefusedBeforeAnyWrite) {
    auto configuration = Configuration();
    StartCardUnit(MakerCard(*configuration));
    const Medium before = Card();
    operations::TransferData holder(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(holder, CodeReadCardHolder, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk);
    CardSectorTable& table = ProgramCardSectorTable();
    const KeyDescriptor key = KeyDescriptor::Literal({0, 0, 1, 2, 3, 4});
    for (auto [sector, id] : {std::pair{4, ApplicationId2}, {6, ApplicationId3}}) {
        CardSector& s = table[sector];
        s.modified = 1;
        s.state = SectorApplication;
        s.applicationId = id;
        s.keySet = 1;
        s.targetKeyB = key;
        s.variables = configuration.get();
    }
    const int writesBefore = CountCommands(0xD3) + CountCommands(0xDD);
    m_host.boxes.clear();
    operations::TransferData data(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(data, CodeWriteCard, m_unit->TerminalPath());
    EXPECT_EQ(m_lastResult, kResultError);
    EXPECT_EQ(FirstBox(), m_messages.Format(860, 4, 6));
    EXPECT_EQ(CountCommands(0xD3) + CountCommands(0xDD), writesBefore);
    EXPECT_EQ(Card().memory, before.memory);
}

TEST_F(CardOperations, BlankCardsAreNeverWritten) {
    auto configuration = Configuration();
    for (int32_t op : {CodeProgram, CodeWriteCard, CodeAddApplication}) {
        SCOPED_TRACE(op);
        ProgramCardSectorTable().ClearCardLayout();
        m_host.boxes.clear();
        if (!m_unit)
            StartCardUnit(progsim::MakeBlankCard());
        operations::TransferData data(m_unit->TerminalPath(), configuration.get(), 1);
        RunOperation(data, op, m_unit->TerminalPath());
        EXPECT_EQ(m_lastResult, kResultError);
        EXPECT_EQ(FirstBox(), Text(211) + Text(212));
        EXPECT_EQ(Card().memory, progsim::MakeBlankCard().memory);
    }
    EXPECT_EQ(CountCommands(0xD3) + CountCommands(0xDD) + CountCommands(0xD5), 0);
}

TEST_F(CardOperations, AFreeSectorThatNoKeyOpensEndsTheAddition) {
    auto configuration = Configuration(0x0A0B, 0x0C0D);
    Medium card = MakerCard(*Configuration());
    progsim::SetTrailer(card, 4,
                        {CardKey{9, 9, 9, 9, 9, 9}, progsim::ApplicationAccess, CardKey{9, 9, 9, 9, 9, 9}});
    StartCardUnit(card);
    operations::TransferData data(m_unit->TerminalPath(), configuration.get(), 1);
    RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
    // The directory naming the new application went out before: the card holds part of the
    // addition, and whether it is usable is not known, the unit having refused the rest.
    EXPECT_EQ(m_lastResult, kResultError);
    EXPECT_EQ(FirstBox(), UnknownText(true, UnknownCause::Refused));
    EXPECT_NE(progsim::CardDirectory(Card()), progsim::CardDirectory(card));
    EXPECT_EQ(progsim::SectorData(Card(), 4), progsim::SectorData(card, 4));
    EXPECT_TRUE(m_app.operations.empty());
}

TEST_F(CardOperations, CreditOnACardChangesItsRecordAndCountsOnce) {
    auto configuration = Configuration();
    StartCardUnit(MakerCard(*configuration));
    const Medium before = Card();
    auto list = Layout(1);
    operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
    data.SetKeyData(0, 0, 0, kPin1, kPin2);
    data.SetCreditData(500, kCredit + 500, 0);
    const uint8_t antyCopy = m_app.settings.antyCopy;
    RunOperation(data, CodeCreditAdd, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();

    const Medium card = Card();
    const auto sector2 = progsim::SectorData(card, 2);
    const uint8_t* record = sector2.data() + (0x30 - 32);
    EXPECT_EQ(record[0] << 8 | record[1], kCredit + 500);
    EXPECT_EQ(record[7], static_cast<uint8_t>(antyCopy + 1)); // one advance for the card
    EXPECT_EQ(m_app.settings.antyCopy, static_cast<uint8_t>(antyCopy + 1));
    EXPECT_EQ(progsim::SectorData(card, 3), progsim::SectorData(before, 3));
    ASSERT_EQ(m_app.operations.size(), 1u);
    EXPECT_EQ(m_app.operations[0].kind, 1);
    EXPECT_EQ(m_app.operations[0].amount, 500);
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500);
    EXPECT_EQ(m_app.settings.totals[TotalCards], 0);

    // Reading the credit changes nothing and logs nothing.
    ProgramCardSectorTable().ClearCardLayout();
    auto readList = Layout(1);
    operations::TransferData reading(m_unit->TerminalPath(), readList.get(), 1);
    reading.SetKeyData(0, 0, 0, kPin1, kPin2);
    RunOperation(reading, CodeReadCredit, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    EXPECT_EQ(FindMemVarById(*readList, 10)->GetValue(0), kCredit + 500);
    EXPECT_EQ(Card().memory, card.memory);
    EXPECT_EQ(m_app.operations.size(), 1u);
}

// The status line of card runs: a login tried with one key and refused before another opens the
// sector is no rejection (the line shows none), a sector that no key opens is; a card's memory is
// written as a card's.
TEST_F(CardOperations, StatusLinesOfCardRunsSayCardAndRejectOnlyWhatNoKeyOpens) {
    const std::string rejected = Text(12) + "\n";
    auto configuration = Configuration();
    StartCardUnit(MakerCard(*configuration));
    {
        auto list = Layout(1);
        operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
        data.SetKeyData(0, 0, 0, kPin1, kPin2);
        data.SetCreditData(500, kCredit + 500, 0);
        RunOperation(data, CodeCreditAdd, m_unit->TerminalPath());
        ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
        EXPECT_EQ(m_host.CountStatus(rejected), 0);
    }
    {
        m_host.statuses.clear();
        ProgramCardSectorTable().ClearCardLayout();
        auto rewrite = Configuration(0x1111, 0x2222);
        ASSERT_EQ(SetVarValueById(*rewrite, 900, kPin1, 0), 1);
        ASSERT_EQ(SetVarValueById(*rewrite, 901, kPin2, 0), 1);
        operations::TransferData data(m_unit->TerminalPath(), rewrite.get(), 1);
        RunOperation(data, CodeProgram, m_unit->TerminalPath());
        ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
        EXPECT_EQ(m_host.CountStatus(rejected), 0);
        EXPECT_GT(m_host.CountStatus("Writing the card memory...\n"), 0);
        EXPECT_EQ(m_host.CountStatus(Text(110) + "\n"), 0);
        EXPECT_GT(m_host.CountStatus("Reading the card memory...\n"), 0);
        EXPECT_EQ(m_host.CountStatus(Text(109) + "\n"), 0);
    }
    {
        m_unit->Stop();
        m_host.statuses.clear();
        ProgramCardSectorTable().ClearCardLayout();
        Medium card = MakerCard(*Configuration());
        progsim::SetTrailer(
            card, 4, {CardKey{9, 9, 9, 9, 9, 9}, progsim::ApplicationAccess, CardKey{9, 9, 9, 9, 9, 9}});
        StartCardUnit(card);
        auto addition = Configuration(0x0A0B, 0x0C0D);
        operations::TransferData data(m_unit->TerminalPath(), addition.get(), 1);
        RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
        EXPECT_EQ(m_lastResult, kResultError);
        EXPECT_GT(m_host.CountStatus(rejected), 0);
    }
}

// A card holding less than the deletion asked (the credit window read another card): refused in
// the window's words, the card untouched, nothing logged or counted.
TEST_F(CardOperations, ADeletionLargerThanTheCardsCreditIsRefused) {
    m_app.settings.dpp = 2;
    auto configuration = Configuration();
    StartCardUnit(MakerCard(*configuration));
    const Medium before = Card();
    auto list = Layout(1);
    operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
    data.SetKeyData(0, 0, 0, kPin1, kPin2);
    data.SetCreditData(kCredit + 1, 0, 0);
    RunOperation(data, CodeCreditSubtract, m_unit->TerminalPath());
    EXPECT_EQ(m_lastResult, kResultError);
    EXPECT_EQ(FirstBox(), "The credit would fall below zero: at most 12.00 can be deleted.");
    EXPECT_EQ(Card().memory, before.memory);
    EXPECT_TRUE(m_app.operations.empty());
    EXPECT_EQ(m_app.settings.totals[TotalNcuDeleted], 0);
}

// A card holding another credit than the one the credit window read (the window's target missed):
// another card is on the unit, told so, the card untouched, nothing logged or counted.
TEST_F(CardOperations, ACardHoldingAnotherCreditThanTheWindowReadIsAnotherCard) {
    auto configuration = Configuration();
    for (const int32_t code : {CodeCreditAdd, CodeCreditSubtract}) {
        StartCardUnit(MakerCard(*configuration));
        const Medium before = Card();
        m_host.boxes.clear();
        m_app.settings.totals = {};
        auto list = Layout(1);
        operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
        data.SetKeyData(0, 0, 0, kPin1, kPin2);
        // The window read 1.00 more than the card holds.
        data.SetCreditData(500, code == CodeCreditAdd ? kCredit + 600 : kCredit - 400, 0);
        RunOperation(data, code, m_unit->TerminalPath());
        EXPECT_EQ(m_lastResult, kResultError) << code;
        EXPECT_EQ(FirstBox(), Text(1001) + "\n" + Text(1003)) << code;
        EXPECT_EQ(Card().memory, before.memory) << code;
        EXPECT_TRUE(m_app.operations.empty()) << code;
        EXPECT_EQ(m_app.settings.totals, (std::array<int32_t, CreditTotalCount>{})) << code;
    }
}

// The credit window read a card; before a request of its credit, up to its first write, that card
// is taken off and, the unit empty for none or two requests, another put on that holds all it held
// but for its serial number (another card of the same credit). Nothing is written on either card;
// nothing is logged, counted or left in doubt. Put on once the card was read, the box says another
// card is on the unit (the unit still empty when asked: that the card was taken off, or none is on
// it). Taken off just before the first write, which the unit then refuses: the program cannot tell
// that refusal from one of a write the unit did on the card read, taken off just after, so the card
// read is not known, its note kept, and the box says another card was put on in its place.
TEST_F(CardOperations, ACreditWritesOnlyTheCardTheWindowRead) {
    auto configuration = Configuration();
    const Medium read = MakerCard(*configuration);
    Medium other = read;
    progsim::SetCardSerial(other, progsim::CardSerial(read) + 2);
    MediumShown shown;
    shown.serial = progsim::CardSerial(read);
    const auto runAdd = [&] {
        auto list = Layout(1);
        operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
        data.SetKeyData(0, 0, 0, kPin1, kPin2);
        data.SetCreditData(500, kCredit + 500, 0);
        data.SetMediumShown(shown);
        RunOperation(data, CodeCreditAdd, m_unit->TerminalPath());
        return data.IsSuccess();
    };
    // A clean run: its requests up to the first write.
    StartCardUnit(read);
    ASSERT_EQ(runAdd(), 1) << Boxes();
    const std::vector<uint8_t> commands = m_unit->Counters().commands;
    const auto firstWrite = std::find_if(commands.begin(), commands.end(),
                                         [](uint8_t c) { return c == 0xD3 || c == 0xD5 || c == 0xDD; });
    ASSERT_NE(firstWrite, commands.end());
    // The credit connects reading the card's directory: its requests end with the first sector
    // opened after a read.
    int connected = 0;
    while (connected + 1 < static_cast<int>(commands.size()) &&
           !(commands[connected] == 0xD2 && commands[connected + 1] == 0xDE))
        ++connected;
    const WorkerSettings settings = m_app.settings;
    // What the credit tells, nothing written: another card, or the card taken off, or no card; put
    // on while the card's directory is read as the credit starts, that reading's own refusals (the
    // card put on has no sector open).
    std::string sector0 = Text(817);
    sector0.replace(sector0.find("%d"), 2, "0");
    const std::set<std::string> told = {Text(1001) + "\n" + Text(1003),
                                        Text(kCardTakenNothingWrittenMsg),
                                        Text(106),
                                        Text(762),
                                        sector0,
                                        Text(102)};
    for (int at = 0; at <= firstWrite - commands.begin(); ++at) {
        // A sector is opened, the card's serial number read in the directory's sector, and the
        // sector opened again: a card put on just before that last opening takes the sector's
        // writes, as no look can see (the serial number is read only in the directory's sector).
        if (at >= 3 && commands[at] == 0xDE && commands[at - 1] == 0xD2 && commands[at - 2] == 0xDE &&
            commands[at - 3] == 0xDE)
            continue;
        const int emptyFor = at % 2 == 0 ? 0 : 2;
        SCOPED_TRACE("taken off before request " + std::to_string(at + 1) + ", the unit empty for " +
                     std::to_string(emptyFor));
        ProgramCardSectorTable().ClearCardLayout();
        m_host.boxes.clear();
        m_app.operations.clear();
        m_app.settings = settings;
        m_app.settings.totals = {};
        std::filesystem::remove(InDoubtRecords::PathBeside(m_app.settings.reportPath));
        StartCardUnit(read);
        // The requests before it that the unit's commands serve (the link's own are not among them).
        std::set<uint8_t> served;
        for (int code = 0; code < 256; ++code)
            if (m_unit->GetCommandHandler(static_cast<uint8_t>(code)))
                served.insert(static_cast<uint8_t>(code));
        const auto before = static_cast<int>(std::count_if(commands.begin(), commands.begin() + at,
                                                           [&](uint8_t c) { return served.count(c) > 0; }));
        const auto count = std::make_shared<std::atomic<int>>(0);
        for (const uint8_t code : served)
            if (auto serve = m_unit->GetCommandHandler(code))
                m_unit->SetCommandHandler(
                    code, [serve, count, before, emptyFor, other](progsim::ProgrammerUnit& u,
                                                                  const uint8_t* payload, size_t length) {
                        const int n = (*count)++;
                        if (n == before)
                            u.RemoveMedium();
                        if (n == before + emptyFor)
                            u.PresentMedium(other);
                        return serve(u, payload, length);
                    });
        EXPECT_EQ(runAdd(), 0);
        const bool atWrite = at == firstWrite - commands.begin();
        if (atWrite) {
            EXPECT_TRUE(IsUnknownText(FirstBox(), true)) << FirstBox();
            EXPECT_NE(Boxes().find(Text(kAnotherCardPutOnMsg)), std::string::npos) << Boxes();
        } else {
            EXPECT_TRUE(told.count(FirstBox())) << FirstBox();
        }
        if (emptyFor == 0 && at > connected && !atWrite)
            EXPECT_EQ(FirstBox(), Text(1001) + "\n" + Text(1003));
        if (m_unit->CurrentMedium())
            EXPECT_EQ(Card().memory, other.memory);
        EXPECT_TRUE(m_app.operations.empty());
        EXPECT_EQ(m_app.settings.totals, (std::array<int32_t, CreditTotalCount>{}));
        InDoubtRecords notes(InDoubtRecords::PathBeside(m_app.settings.reportPath));
        notes.Load();
        EXPECT_EQ(notes.Records().size(), atWrite ? 1u : 0u);
    }
}

// A card credit change left unknown (the card taken off the unit as each request after its first
// credit write is served) keeps a note of the whole change: added, its amount, the credit the card
// holds once changed; the groups written before the credit's own do not leave an empty note.
TEST_F(CardOperations, ACardCreditLeftUnknownKeepsANoteOfTheWholeChange) {
    auto configuration = Configuration();
    int unknown = 0;
    for (int after = 0; after < 20; ++after) {
        StartCardUnit(MakerCard(*configuration));
        std::filesystem::remove(m_folder.File("Data/InDoubt.txt"));
        m_unit->SetFaultsAfter(after);
        m_unit->InjectFault(progsim::Fault::TakeMedium, 1);
        m_host.boxes.clear();
        auto list = Layout(1);
        operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
        data.SetKeyData(0, 0, 0, kPin1, kPin2);
        data.SetCreditData(500, kCredit + 500, 0);
        RunOperation(data, CodeCreditAdd, m_unit->TerminalPath());
        if (!IsUnknownText(FirstBox(), true))
            continue;
        ++unknown;
        InDoubtRecords records(InDoubtRecords::PathBeside(m_folder.File("Data/Report.txt")));
        records.Load();
        ASSERT_EQ(records.Records().size(), 1u) << "after request " << after;
        const InDoubtRecords::Record& r = records.Records()[0];
        EXPECT_EQ(r.kind, 1) << "after request " << after;
        EXPECT_EQ(r.amount, 500) << "after request " << after;
        EXPECT_EQ(r.credit, std::optional<int32_t>(kCredit + 500)) << "after request " << after;
        EXPECT_EQ(r.delta[TotalNcuAdded], 500) << "after request " << after;
    }
    EXPECT_GT(unknown, 0);
}

// The operator presses End during a card's credit change. Pressed before the first credit write,
// the change stops there with the card untouched; pressed once the credit went out, the card is
// finished first (its second sector's records too) and the change is done, logged and counted once.
TEST_F(CardOperations, EndDuringTheCreditChangeFinishesTheCard) {
    struct Case {
        const char* name;
        int stopAt;      // the status text at which End is pressed
        bool afterWrite; // pressed once the credit record went out
    };
    const Case cases[] = {
        {"at the first sector's login", 107, false},
        {"as the credit record goes out", 136, true},
        {"at the second sector's login", 107, true},
    };
    auto configuration = Configuration();
    const auto settings = m_app.settings;
    std::optional<Medium> whole;
    for (const Case& c : cases) {
        ProgramCardSectorTable().ClearCardLayout();
        StartCardUnit(MakerCard(*configuration));
        const Medium before = Card();
        m_app.settings = settings;
        m_app.operations.clear();
        m_host.boxes.clear();
        auto list = Layout(1);
        operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
        data.SetKeyData(0, 0, 0, kPin1, kPin2);
        data.SetCreditData(500, kCredit + 500, 0);
        bool sent = false, stopped = false;
        m_host.onStatus = [&](const std::string& text) {
            sent = sent || text == Text(136) + "\n";
            if (sent == c.afterWrite && !stopped && text == Text(c.stopAt) + "\n") {
                stopped = true;
                data.RequestStop();
            }
        };
        RunOperation(data, CodeCreditAdd, m_unit->TerminalPath());
        m_host.onStatus = nullptr;
        ASSERT_TRUE(stopped) << c.name;

        if (!c.afterWrite) {
            EXPECT_EQ(m_lastResult, kResultStopped) << c.name;
            EXPECT_EQ(Card().memory, before.memory) << c.name;
            EXPECT_TRUE(m_app.operations.empty()) << c.name;
            EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 0) << c.name;
            EXPECT_EQ(Boxes(), Text(118) + "|") << c.name;
            continue;
        }
        const auto sector2 = progsim::SectorData(Card(), 2);
        EXPECT_EQ(sector2[0x30 - 32] << 8 | sector2[0x30 - 32 + 1], kCredit + 500) << c.name;
        EXPECT_EQ(m_lastResult, kResultOk) << c.name << ": " << Boxes();
        EXPECT_EQ(data.IsSuccess(), 1) << c.name;
        EXPECT_EQ(m_app.operations.size(), 1u) << c.name;
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 500) << c.name;
        EXPECT_EQ(Boxes(), "") << c.name;
        // Both ends leave the card as an uninterrupted change does.
        if (!whole)
            whole = Card();
        EXPECT_EQ(Card().memory, whole->memory) << c.name;
    }
}

// The unit unplugged as a card's credit goes out: the card cannot be asked what it holds, and
// the operator is told so about the card (not a key), nothing counted.
TEST_F(CardOperations, UnitUnpluggedDuringACardsCreditChangeIsToldAboutTheCard) {
    auto configuration = Configuration();
    StartCardUnit(MakerCard(*configuration));
    auto list = Layout(1);
    operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
    data.SetKeyData(0, 0, 0, kPin1, kPin2);
    data.SetCreditData(500, kCredit + 500, 0);
    bool unplugged = false;
    m_host.onStatus = [&](const std::string& text) {
        if (!unplugged && text == Text(136) + "\n") {
            unplugged = true;
            m_unit->Stop();
        }
    };
    RunOperation(data, CodeCreditAdd, m_unit->TerminalPath());
    m_host.onStatus = nullptr;
    ASSERT_TRUE(unplugged);
    EXPECT_EQ(data.IsSuccess(), 0);
    EXPECT_TRUE(m_app.operations.empty());
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 0);
    ASSERT_EQ(m_host.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(m_host.boxes[0].text, Text(866) + "\n" + Text(867));
    EXPECT_NE(Text(866).find("card"), std::string::npos) << Text(866);
}

// The card taken away before each card command of an addition: the operation never reports
// success, and every sector it leaves opens with a key the program can derive again.
TEST_F(CardOperations, CardRemovedAtEachStepOfAnAddition) {
    auto configuration = Configuration();
    auto added = Configuration(0x0A0B, 0x0C0D);
    const std::set<uint8_t> cardCommands = {0xDE, 0xDD, 0xD2, 0xD3, 0xD4, 0xD5};

    StartCardUnit(MakerCard(*configuration));
    const Medium original = Card();
    const auto settings = m_app.settings; // every run starts from the same anti-copy counter
    {
        operations::TransferData data(m_unit->TerminalPath(), added.get(), 1);
        RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
        ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    }
    const Medium complete = Card();
    // The card commands of the addition, each with the number of requests served before it.
    std::vector<std::pair<uint8_t, int>> steps;
    const auto commands = m_unit->Counters().commands;
    for (size_t i = 0; i < commands.size(); ++i)
        if (cardCommands.count(commands[i]))
            steps.emplace_back(commands[i], static_cast<int>(i));
    ASSERT_GT(steps.size(), 20u);
    // The addition's last write; after it the card's serial number is read again (to tell the card
    // written from one put in its place): taken off then, the card holds the whole addition.
    int lastWrite = 0;
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i] == 0xD3 || commands[i] == 0xDD || commands[i] == 0xD5)
            lastWrite = static_cast<int>(i);

    const CardKey newKeyB = progsim::CardKeyFromWords(0x0A0B, 0x0C0D);
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        ProgramCardSectorTable().ClearCardLayout();
        m_host.boxes.clear();
        m_app.operations.clear();
        m_app.settings = settings;
        // No note of an earlier run, whose mark the addition would not give again.
        std::filesystem::remove(InDoubtRecords::PathBeside(m_app.settings.reportPath));
        StartCardUnit(original);
        m_unit->SetFaultsAfter(steps[k].second);
        m_unit->InjectFault(progsim::Fault::TakeMedium);
        auto list = Configuration(0x0A0B, 0x0C0D);
        operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
        RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
        if (steps[k].second > lastWrite) {
            EXPECT_EQ(data.IsSuccess(), 1) << Boxes();
            ASSERT_TRUE(m_unit->TakenMedium().has_value());
            EXPECT_EQ(m_unit->TakenMedium()->memory, complete.memory);
            continue;
        }
        EXPECT_EQ(m_lastResult, kResultError);
        EXPECT_EQ(data.IsSuccess(), 0);
        EXPECT_FALSE(FirstBox().empty());
        const std::optional<Medium> left = m_unit->TakenMedium();
        ASSERT_TRUE(left.has_value()) << m_unit->Counters().requests << " " << Boxes();
        ASSERT_EQ(m_unit->Counters().commands.at(steps[k].second), steps[k].first) << "the same step";
        const Medium& card = *left;

        // What the card is left with.
        std::string state;
        const bool madNew = progsim::CardDirectory(card) == progsim::CardDirectory(complete);
        const bool madOld = progsim::CardDirectory(card) == progsim::CardDirectory(original);
        EXPECT_TRUE(madNew || madOld || card.memory[16 + 16] == original.memory[16 + 16]);
        state += madNew ? "directory new" : madOld ? "directory old" : "directory half written (block 1 new)";
        for (int s : {4, 5}) {
            const CardTrailer t = progsim::GetTrailer(card, s);
            const bool keysNew = t.keyB == newKeyB && t.keyA == *m_installation.mifareKeyA;
            const bool keysOld = t == progsim::GetTrailer(original, s);
            EXPECT_TRUE(keysNew || keysOld) << s;
            const bool dataNew = progsim::SectorData(card, s) == progsim::SectorData(complete, s);
            const bool dataOld = progsim::SectorData(card, s) == progsim::SectorData(original, s);
            state += "; sector " + std::to_string(s) + (keysNew ? " new keys" : " free keys") +
                     (dataNew   ? ", new data"
                      : dataOld ? ", old data"
                                : ", part data");
        }
        for (int s : {0, 1, 2, 3, 6})
            EXPECT_EQ(progsim::GetTrailer(card, s), progsim::GetTrailer(original, s)) << s;
        std::cout << "removed before card command " << k << " (" << std::hex << int{steps[k].first}
                  << std::dec << "): " << state << "\n";
    }
}

// An application added, and a sector table written, with the card taken off before each request
// in turn and a look-alike (the card as it was, with a serial number of its own) or nothing put
// on in its place. What the unit holds then is no word on the card written: one taken off holding
// any of the change is never told failed, but not known (the added application's note kept once
// its data went out, nothing logged), nor done when the look-alike took the rest of the writes;
// taken off before anything was written, with nothing put on, it is told so.
TEST_F(CardOperations, ACardSwappedMidWriteIsNeverToldFailedWhileItHoldsPartOfTheChange) {
    const std::string report = m_folder.File("Data/Report.txt");
    const auto settings = m_app.settings;
    for (const int32_t op : {CodeAddApplication, CodeWriteCard}) {
        const bool table = op == CodeWriteCard;
        SCOPED_TRACE(table ? "a sector table written" : "an application added");
        Medium original = MakerCard(*Configuration());
        if (table) {
            // As the card dialog leaves a card whose application in sector 6 it cleared.
            progsim::CardApplication app{
                ApplicationId1, {2, 3}, {}, progsim::CardKeyFromWords(kPin1, kPin2), {}};
            original = progsim::MakeMakerCard(progsim::KindCard, {app}, false);
            original.memory[6 * 64 + 5] = 0xAB;
        }
        Medium lookAlike = original;
        progsim::SetCardSerial(lookAlike, progsim::CardSerial(original) ^ 0x01010101);
        // The operation from the same start each time; the change taken off before request `at`
        // (0: never). Whether it was told done, and the card taken off.
        const auto run = [&](int at, bool other) {
            ProgramCardSectorTable().ClearCardLayout();
            m_app.settings = settings;
            std::filesystem::remove(report);
            std::filesystem::remove(InDoubtRecords::PathBeside(report));
            if (m_unit)
                m_unit->Stop();
            StartCardUnit(original);
            if (table) {
                operations::TransferData holder(m_unit->TerminalPath(), nullptr, 1);
                RunOperation(holder, CodeReadCardHolder, m_unit->TerminalPath());
                EXPECT_EQ(m_lastResult, kResultOk) << Boxes();
                CardSector& s6 = ProgramCardSectorTable()[6];
                s6 = CardSector{};
                s6.sector = 6;
                s6.modified = 1;
                s6.keySet = 1;
                s6.targetKeyA = s6.targetKeyB = KeyDescriptor::Unit('P');
                s6.previousKeyB = KeyDescriptor::Unit('P');
                s6.access = {0x0F, 0x00, 0xFF, 0x00};
                s6.loginMask = 0x0B;
            }
            m_host.boxes.clear();
            const int before = m_unit->Counters().requests;
            std::shared_ptr<opstest::TakenMedium> taken;
            if (at > 0)
                taken = opstest::SwapMediumAt(*m_unit, at,
                                              other ? std::optional<Medium>(lookAlike) : std::nullopt);
            auto list = Configuration(0x0A0B, 0x0C0D);
            operations::TransferData data(m_unit->TerminalPath(), table ? nullptr : list.get(), 1);
            RunOperation(data, op, m_unit->TerminalPath());
            m_requests = m_unit->Counters().requests - before;
            return std::pair{data.IsSuccess() == 1, taken ? taken->Get() : std::optional<Medium>()};
        };
        ASSERT_TRUE(run(0, false).first) << Boxes();
        const Medium complete = Card();
        const int requests = m_requests;
        int touched = 0;
        for (int at = 1; at <= requests; ++at) {
            for (const bool other : {true, false}) {
                const auto [done, taken] = run(at, other);
                SCOPED_TRACE("taken off before request " + std::to_string(at) +
                             (other ? ", a look-alike put on: " : ", nothing put on: ") + Boxes());
                if (!taken) {
                    EXPECT_TRUE(done); // the run's last requests are no card command
                    continue;
                }
                const bool untouched = taken->memory == original.memory;
                if (done) {
                    // Taken off before anything was written, the look-alike may take the change.
                    std::optional<Medium> onUnit = m_unit->CurrentMedium();
                    if (onUnit)
                        std::copy_n(original.memory.begin(), 5, onUnit->memory.begin());
                    EXPECT_TRUE(taken->memory == complete.memory ||
                                (untouched && onUnit && onUnit->memory == complete.memory))
                        << "told done without the whole change";
                    continue;
                }
                EXPECT_TRUE(opstest::ReportLines(report).empty());
                if (!untouched) {
                    ++touched;
                    EXPECT_TRUE(IsUnknownText(FirstBox(), true))
                        << "told failed with part of the change on the card";
                    // Where the application's data went to the card, its credit may be there.
                    const bool data =
                        !table && (progsim::SectorData(*taken, 4) != progsim::SectorData(original, 4) ||
                                   progsim::SectorData(*taken, 5) != progsim::SectorData(original, 5));
                    if (data) {
                        // One note for the card taken off; the look-alike, where it may have taken
                        // the last writes, has one of its own, under its serial number, as the box
                        // says.
                        InDoubtRecords kept(InDoubtRecords::PathBeside(report));
                        EXPECT_EQ(kept.Load(), InDoubtRecords::LoadStatus::Ok);
                        const uint32_t otherSerial = progsim::CardSerial(lookAlike);
                        const auto underOther = std::count_if(
                            kept.Records().begin(), kept.Records().end(),
                            [&](const InDoubtRecords::Record& r) { return r.serial == otherSerial; });
                        EXPECT_EQ(kept.Records().size() - static_cast<size_t>(underOther), 1u)
                            << "no note for the card taken off";
                        EXPECT_EQ(underOther > 0, other && Boxes().find(InDoubtRecords::SerialText(
                                                               otherSerial)) != std::string::npos)
                            << "a note under the look-alike's serial number, or the box naming it, alone";
                    }
                } else if (!other && !IsUnknownText(FirstBox(), true) && FirstBox() != Text(106)) {
                    EXPECT_EQ(FirstBox(), Text(kCardTakenNothingWrittenMsg));
                }
            }
        }
        EXPECT_GT(touched, 0);
    }
}

TEST_F(CardOperations, AdditionEndsWithNoFreeApplicationOrAStop) {
    // Three applications already on the card: message 818, nothing written.
    auto configuration = Configuration(0x0A0B, 0x0C0D);
    std::vector<progsim::CardApplication> apps;
    for (auto [id, first] : {std::pair{ApplicationId1, 2}, {ApplicationId2, 4}, {ApplicationId3, 6}})
        apps.push_back({id, {first, first + 1}, {}, progsim::CardKeyFromWords(kPin1, kPin2), {}});
    StartCardUnit(progsim::MakeMakerCard(progsim::KindCard, apps));
    const Medium full = Card();
    {
        operations::TransferData data(m_unit->TerminalPath(), configuration.get(), 1);
        RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
        EXPECT_EQ(m_lastResult, kResultError);
        EXPECT_EQ(FirstBox(), Text(818));
        EXPECT_EQ(Card().memory, full.memory);
    }

    // End pressed while the first sector of the new application is written: the card is finished
    // first, the whole addition on it, logged and counted once.
    ProgramCardSectorTable().ClearCardLayout();
    m_host.boxes.clear();
    StartCardUnit(MakerCard(*Configuration()));
    const Medium before = Card();
    operations::TransferData data(m_unit->TerminalPath(), configuration.get(), 1);
    auto fills = std::make_shared<int>(0);
    auto d5 = m_unit->GetCommandHandler(0xD5);
    m_unit->SetCommandHandler(0xD5,
                              [d5, fills, &data](progsim::ProgrammerUnit& u, const uint8_t* p, size_t n) {
                                  if ((*fills)++ == 0)
                                      data.RequestStop();
                                  return d5(u, p, n);
                              });
    RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
    EXPECT_EQ(m_lastResult, kResultOk) << Boxes();
    EXPECT_EQ(data.IsSuccess(), 1);
    const CardKey newKeyB = progsim::CardKeyFromWords(0x0A0B, 0x0C0D);
    for (int sector : {4, 5}) {
        EXPECT_NE(progsim::SectorData(Card(), sector), progsim::SectorData(before, sector)) << sector;
        EXPECT_EQ(progsim::GetTrailer(Card(), sector).keyB, newKeyB) << sector;
    }
    EXPECT_EQ(m_app.operations.size(), 1u);
    EXPECT_EQ(m_app.settings.totals[TotalCards], 1);
}

TEST_F(CardOperations, SectorKeysNeverReachTheTrafficDumpInClear) {
    m_app.settings.dump = 1;
    auto first = Configuration();
    StartCardUnit(MakerCard(*first));
    auto added = Configuration(0x0A0B, 0x0C0D);
    operations::TransferData data(m_unit->TerminalPath(), added.get(), 1);
    RunOperation(data, CodeAddApplication, m_unit->TerminalPath());
    ASSERT_EQ(m_lastResult, kResultOk) << Boxes();
    const std::string dump = m_folder.Read("Dump.txt");
    ASSERT_NE(dump.find("Tx "), std::string::npos);
    const auto hex = [](const CardKey& key, size_t from) {
        std::string text;
        for (size_t i = from; i < key.size(); ++i)
            text += platform::FormatC("%02x ", key[i]);
        return text;
    };
    // Neither the new key B, the card's old key B, nor the installation's key A.
    for (const CardKey& key :
         {progsim::CardKeyFromWords(0x0A0B, 0x0C0D), progsim::CardKeyFromWords(kPin1, kPin2),
          CardKey(*m_installation.mifareKeyA)}) {
        EXPECT_EQ(dump.find(hex(key, key[0] == 0 ? 2 : 0)), std::string::npos) << hex(key, 0);
    }
}

TEST_F(CardOperations, CardImagesKeepACardBetweenRuns) {
    auto configuration = Configuration();
    const Medium card = MakerCard(*configuration, progsim::KindCard128);
    const std::string path = m_folder.File("card.img");
    ASSERT_TRUE(progsim::SaveCardImage(path, card));
    const auto loaded = progsim::LoadCardImage(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->kind, progsim::KindCard128);
    EXPECT_EQ(loaded->memory, card.memory);

    // 1024 bytes alone: a card of kind 64; any other size, or an unknown kind, is no card.
    m_folder.Write("card.img", std::string(card.memory.begin(), card.memory.end()));
    EXPECT_EQ(progsim::LoadCardImage(path)->kind, progsim::KindCard);
    m_folder.Write("card.img", std::string(1000, 0));
    EXPECT_FALSE(progsim::LoadCardImage(path));
    auto wrongKind = card.memory;
    wrongKind.push_back(1);
    m_folder.Write("card.img", std::string(wrongKind.begin(), wrongKind.end()));
    EXPECT_FALSE(progsim::LoadCardImage(path));
}

// The sector steps one at a time on a worker whose link is up.
class CardTransactions : public CardOperations {
protected:
    void Connect(Medium card) {
        StartCardUnit(std::move(card));
        m_thread.SetControls(&m_host, &m_stop);
        m_thread.SetPortName(m_unit->TerminalPath());
        m_thread.SetInstallation(m_installation);
        m_thread.InitInstance();
        m_thread.SetDeviceTypeForTest(progsim::KindCard);
        m_thread.SetCardTable(&m_table);
        ASSERT_EQ(m_thread.OpenPort(), kResultOk);
        ASSERT_EQ(link::DdcmpLinkStart(m_thread.Port(), m_thread.Job(), m_thread.Link()), kResultOk);
        m_thread.Link().R = m_thread.Link().N = 1;
        uint8_t status = 0;
        ASSERT_EQ(link::DdcmpWhoAreYou(m_thread.Port(), m_thread.Job(), m_thread.Link(), status), kResultOk);
    }
    void TearDown() override {
        if (m_thread.Port())
            link::ComClose(m_thread.Port());
        CardOperations::TearDown();
    }
    std::vector<std::vector<uint8_t>> Payloads(uint8_t code) const {
        const auto counters = m_unit->Counters();
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = 0; i < counters.commands.size() && i < counters.requestPayloads.size(); ++i)
            if (counters.commands[i] == code)
                out.push_back(counters.requestPayloads[i]);
        return out;
    }

    std::atomic<int> m_stop{0};
    CardSectorTable m_table;
    CKvThread m_thread;
};

TEST_F(CardTransactions, LoginTriesTheKeysTheMaskAllowsInOrder) {
    Connect(progsim::MakeMakerCard(progsim::KindCard, {}));
    // Sector 5 has the unit's "P" as keys; nothing below opens it.
    CardSector& s = m_table[5];
    s.keySet = 0;
    s.previousKeyA = KeyDescriptor::Literal({1, 2, 3, 4, 5, 6});
    s.targetKeyA = KeyDescriptor::Unit('Q');
    struct Case {
        uint8_t mask;
        std::vector<std::array<uint8_t, 3>> tries; // key type, selector, first key byte
        uint8_t status;
    };
    const Case cases[] = {
        {4, {{0, 'Q', 0}}, 0},
        {15, {{0, 0, 1}, {0, 'Q', 0}, {0, 'S', 0}, {1, 'P', 0}}, 1},
        {2 | 16, {{0, 0, 1}, {0, 'T', 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.mask});
        s.loginMask = c.mask;
        const size_t before = Payloads(0xDE).size();
        uint8_t status = 9;
        ASSERT_EQ(m_thread.LoginSector(m_thread.Port(), status, 5), kResultOk);
        EXPECT_EQ(status, c.status);
        const auto sent = Payloads(0xDE);
        ASSERT_EQ(sent.size() - before, c.tries.size());
        for (size_t i = 0; i < c.tries.size(); ++i) {
            const auto& p = sent[before + i];
            EXPECT_EQ(p[2], 23); // the trailer block of sector 5
            EXPECT_EQ(p[4], c.tries[i][0]);
            EXPECT_EQ(p[5], c.tries[i][1]);
            EXPECT_EQ(p[6], c.tries[i][2]);
        }
    }
}

TEST_F(CardTransactions, HolderSectorReadStopsAtARefusedBlock) {
    Connect(progsim::MakeMakerCard(progsim::KindCard, {}));
    m_table.SetHolderDefault();
    m_table.SetAllSectorKeys(1, {});
    m_table[1].holderText = "before";
    uint8_t status = 0;
    ASSERT_EQ(m_thread.LoginSector(m_thread.Port(), status, 1), kResultOk);
    ASSERT_EQ(status, 1);
    // The second read, that of the second block of sector 1, is refused.
    m_unit->SetFaultsAfter(m_unit->Counters().requests + 1);
    m_unit->InjectFault(progsim::Fault::RefuseRead);
    ASSERT_EQ(m_thread.ReadHolderSector(m_thread.Port(), status, 1), kResultOk);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_table[1].holderText, "before");
    const auto reads = Payloads(0xD2);
    ASSERT_EQ(reads.size(), 2u); // block 6 never asked for
    EXPECT_EQ(reads[1][2], 5);
}

TEST_F(CardTransactions, StopBetweenLoginAndWriteLeavesTheSectorUntouched) {
    Medium card = progsim::MakeMakerCard(progsim::KindCard, {});
    card.memory[7 * 64] = 0x5A;
    Connect(card);
    m_table.SetAllSectorKeys(0, {});
    auto de = m_unit->GetCommandHandler(0xDE);
    m_unit->SetCommandHandler(0xDE, [de, this](progsim::ProgrammerUnit& u, const uint8_t* p, size_t n) {
        auto replies = de(u, p, n);
        if (!replies.empty() && replies.front().status == 1)
            m_stop.store(1);
        return replies;
    });
    EXPECT_EQ(m_thread.ClearSector(7), kResultOk);
    EXPECT_EQ(m_thread.GetStatusCode(), StatusStopped);
    EXPECT_EQ(m_stop.load(), 0);
    EXPECT_EQ(Payloads(0xD3).size(), 0u);
    EXPECT_EQ(Payloads(0xDD).size(), 0u);
    EXPECT_EQ(Card().memory[7 * 64], 0x5A);
}

TEST_F(CardOperations, AnEmptyFirstRowIsRestoredFromTheSpareRow) {
    auto configuration = Configuration();
    Medium card = MakerCard(*configuration);
    std::fill_n(card.memory.begin() + 2 * 64, 16, 0);       // linear 32..47
    const auto spare = progsim::CardBlock(card, 3 * 4 + 2); // linear 112..127
    StartCardUnit(card);
    auto read = Layout(1);
    operations::TransferData data(m_unit->TerminalPath(), read.get(), 1);
    data.SetKeyData(0, 0, 0, kPin1, kPin2);
    RunOperation(data, CodeReadKey, m_unit->TerminalPath());
    EXPECT_EQ(progsim::CardBlock(Card(), 2 * 4), spare);
    EXPECT_EQ(CountCommands(0xD3), 1);
}

TEST_F(CardTransactions, UnitServesOnlyTheSectorOpenByTheLastLogin) {
    progsim::CardApplication app{ApplicationId1, {2, 3}, {}, progsim::CardKeyFromWords(kPin1, kPin2), {}};
    Connect(progsim::MakeMakerCard(progsim::KindCard, {app}));
    auto& job = m_thread.Job();
    auto& line = m_thread.Link();
    const uint8_t port = m_thread.Port();
    const CardKey keyB = progsim::CardKeyFromWords(kPin1, kPin2);
    const auto login = [&](uint8_t block, uint8_t keyType, uint8_t selector, const CardKey& key) {
        uint8_t status = 9;
        EXPECT_EQ(link::CmdLoginSector(port, job, line, status, block, keyType, selector, key.data()),
                  kResultOk);
        return status;
    };
    const auto read = [&](int block, int offset, uint16_t length) {
        uint8_t bytes[64] = {}, status = 9;
        EXPECT_EQ(link::CmdReadMemory(port, job, line, static_cast<uint32_t>(block) << 24 | offset, length,
                                      bytes, status),
                  kResultOk);
        return status;
    };
    EXPECT_EQ(login(11, 1, 0, keyB), 1); // sector 2, key B given as bytes
    EXPECT_EQ(read(8, 0, 48), 1);        // its three data blocks at once
    EXPECT_EQ(read(10, 8, 8), 1);        // a record at an offset
    EXPECT_EQ(read(10, 8, 9), 0);        // running into the trailer
    EXPECT_EQ(read(11, 0, 16), 0);       // the trailer itself
    EXPECT_EQ(read(12, 0, 16), 0);       // another sector
    EXPECT_EQ(login(11, 0, 0, keyB), 0); // key B offered as key A: refused ...
    EXPECT_EQ(read(8, 0, 16), 0);        // ... and the sector is closed
    EXPECT_EQ(login(3, 0, 'Q', {}), 1);  // sector 0 with the unit's key "Q"
    EXPECT_EQ(read(1, 0, 32), 1);        // the directory
    EXPECT_EQ(login(3, 1, 'X', {}), 0);  // a letter the unit does not hold
    EXPECT_EQ(login(19, 1, 'P', {}), 1); // a free sector
}

TEST_F(CardOperations, CardsOfKind128AreShownButNeitherReadNorCredited) {
    auto configuration = Configuration();
    StartCardUnit(MakerCard(*configuration, progsim::KindCard128));
    const Medium before = Card();
    {
        operations::TransferData data(m_unit->TerminalPath(), nullptr, 1);
        RunOperation(data, CodeReadCardHolder, m_unit->TerminalPath());
        EXPECT_EQ(m_lastResult, kResultOk);
        EXPECT_EQ(ProgramCardSectorTable()[1].holderText, kHolderText);
        EXPECT_EQ(ProgramCardSectorTable()[2].previousKeyB, KeyDescriptor::Unit('V'));
    }
    {
        auto read = Layout(1);
        operations::TransferData data(m_unit->TerminalPath(), read.get(), 1);
        data.SetKeyData(0, 0, 0, kPin1, kPin2);
        RunOperation(data, CodeReadKey, m_unit->TerminalPath());
        EXPECT_EQ(m_lastResult, kResultOk);
        EXPECT_EQ(data.GetThreadResult(), 27);
        EXPECT_EQ(FindMemVarById(*read, 10)->GetValue(0), 0);
    }
    {
        m_host.boxes.clear();
        auto list = Layout(1);
        operations::TransferData data(m_unit->TerminalPath(), list.get(), 1);
        data.SetCreditData(500, kCredit + 500, 0);
        RunOperation(data, CodeCreditAdd, m_unit->TerminalPath());
        EXPECT_EQ(m_lastResult, kResultError);
        EXPECT_EQ(FirstBox(), Text(137) + Text(138));
    }
    EXPECT_EQ(Card().memory, before.memory);
}

// An application added, and a sector table written, with a card of another serial number put on
// before each request in turn (the card as it was, its serial its own). The card read is the only
// one written: before anything was written the operation says another card is on the unit and
// writes nothing; once the card read took part of the change it is not known, its note kept, and
// the operator told why. A card of another serial never takes the change but when it was on the
// unit before the card was read (it is then the card read), or in the one request between the
// look at the serial number and a sector's login, which the unit gives no way to close: that card
// is then never told done.
TEST_F(CardOperations, ACardOfAnotherSerialPutOnMidWriteIsNotWritten) {
    const std::string report = m_folder.File("Data/Report.txt");
    const auto settings = m_app.settings;
    for (const int32_t op : {CodeAddApplication, CodeWriteCard}) {
        const bool table = op == CodeWriteCard;
        SCOPED_TRACE(table ? "a sector table written" : "an application added");
        Medium original = MakerCard(*Configuration());
        if (table) {
            progsim::CardApplication app{
                ApplicationId1, {2, 3}, {}, progsim::CardKeyFromWords(kPin1, kPin2), {}};
            original = progsim::MakeMakerCard(progsim::KindCard, {app}, false);
            original.memory[6 * 64 + 5] = 0xAB;
        }
        Medium other = original;
        progsim::SetCardSerial(other, progsim::CardSerial(original) ^ 0x01010101);
        const auto run = [&](int at) {
            ProgramCardSectorTable().ClearCardLayout();
            m_app.settings = settings;
            std::filesystem::remove(report);
            std::filesystem::remove(InDoubtRecords::PathBeside(report));
            if (m_unit)
                m_unit->Stop();
            StartCardUnit(original);
            if (table) {
                operations::TransferData holder(m_unit->TerminalPath(), nullptr, 1);
                RunOperation(holder, CodeReadCardHolder, m_unit->TerminalPath());
                EXPECT_EQ(m_lastResult, kResultOk) << Boxes();
                CardSector& s6 = ProgramCardSectorTable()[6];
                s6 = CardSector{};
                s6.sector = 6;
                s6.modified = 1;
                s6.keySet = 1;
                s6.targetKeyA = s6.targetKeyB = KeyDescriptor::Unit('P');
                s6.previousKeyB = KeyDescriptor::Unit('P');
                s6.access = {0x0F, 0x00, 0xFF, 0x00};
                s6.loginMask = 0x0B;
            }
            m_host.boxes.clear();
            const int before = m_unit->Counters().requests;
            std::shared_ptr<opstest::TakenMedium> taken;
            if (at > 0)
                taken = opstest::SwapMediumAt(*m_unit, at, other);
            auto list = Configuration(0x0A0B, 0x0C0D);
            operations::TransferData data(m_unit->TerminalPath(), table ? nullptr : list.get(), 1);
            RunOperation(data, op, m_unit->TerminalPath());
            m_requests = m_unit->Counters().requests - before;
            return std::pair{data.IsSuccess() == 1, taken ? taken->Get() : std::optional<Medium>()};
        };
        ASSERT_TRUE(run(0).first) << Boxes();
        const Medium complete = Card();
        const int requests = m_requests;
        int nothingWritten = 0, part = 0, told = 0, window = 0;
        for (int at = 1; at <= requests; ++at) {
            const auto [done, taken] = run(at);
            SCOPED_TRACE("another card put on before request " + std::to_string(at) + ": " + Boxes());
            if (!taken) {
                EXPECT_TRUE(done);
                continue;
            }
            const std::optional<Medium> onUnit = m_unit->CurrentMedium();
            ASSERT_TRUE(onUnit.has_value());
            const bool untouched = taken->memory == original.memory;
            const bool otherUntouched = onUnit->memory == other.memory;
            const size_t notes = [&] {
                InDoubtRecords kept(InDoubtRecords::PathBeside(report));
                return kept.Load() == InDoubtRecords::LoadStatus::Ok ? kept.Records().size() : size_t{99};
            }();
            if (done) {
                // Done on the card taken off once it was written whole; an application added also
                // on the other card when it was put on before the operation read the card (it is
                // then the card read). A table goes to the card the dialog read it from only.
                Medium otherAsWritten = *onUnit;
                std::copy_n(original.memory.begin(), 5, otherAsWritten.memory.begin());
                EXPECT_TRUE((taken->memory == complete.memory && otherUntouched) ||
                            (!table && untouched && otherAsWritten.memory == complete.memory))
                    << "told done where the change reached another card";
                continue;
            }
            EXPECT_TRUE(opstest::ReportLines(report).empty());
            if (!otherUntouched) {
                // Put on between the look at the serial number and a sector's login.
                ++window;

                EXPECT_TRUE(IsUnknownText(FirstBox(), true)) << "a change on another card told failed";
                continue;
            }
            if (untouched) {
                // Found by the look at its serial number; or, put on while the card was being read,
                // the reading refused by it (its sectors not opened).
                // A write refused by the card put on just before it went out is not known (a unit
                // may do a write and refuse it); else nothing is noted.
                nothingWritten +=
                    FirstBox() == Text(kAnotherCardNothingWrittenMsg) + "\n" + Text(kPutBackCardReadMsg);
                if (!IsUnknownText(FirstBox(), true))
                    EXPECT_EQ(notes, 0u);
                continue;
            }
            ++part;
            EXPECT_TRUE(IsUnknownText(FirstBox(), true)) << "told failed with part of the change on the card";
            told += Boxes().find(Text(kAnotherCardPutOnMsg) + "\n" + Text(kOtherCardUntouchedMsg)) !=
                    std::string::npos;
        }
        std::cout << (table ? "table: " : "application: ") << requests << " requests, " << nothingWritten
                  << " told another card with nothing written, " << part << " with part written (" << told
                  << " told another card), " << window << " in the login's window\n";
        EXPECT_GT(nothingWritten, 0);
        // An application spans sectors: the look before a later sector finds the other card.
        if (!table) {
            EXPECT_GT(told, 0);
        }
    }
}
