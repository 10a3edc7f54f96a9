// The Mifare card dialog over a sector table as the card-holder read leaves it: the grid it
// shows, its editing rules, the sector records it fills for the card write (byte for byte), the
// inputs it refuses with their messages, the application templates and the options it keeps.
#include "kestrix/editors/card/CMifareKeyDlg.h"
#include "platform/ui/Screenshot.h"
#include "tests/kestrix_editors/EditorsTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowTestSupport.h"

#include <QLabel>
#include <functional>

using namespace kestrix;
using namespace kestrix::editors;
using namespace kestrix::operations;
using namespace platform::ui;

namespace {

// Drives CMifareKeyDlg with no card unit behind it: a test fills a sector table, opens the dialog
// on it and works the grid and the buttons from code. Open hands the dialog the fixture's table
// and option fields, and results are read back from those same members. The card write is replaced
// by a callback that notes the count and copies the table, so an accepted OK leaves an entry in
// m_programmed and a refused one leaves a message in m_boxes. The table and options have to be set
// before Open, since the dialog shows what they hold at that moment.
constexpr uint16_t Pin1 = 0x1234, Pin2 = 0xABCD;
using C = CMifareKeyDlg;

// A maker card as the read leaves the table: holder in sector 1, application 1 in 2 and 3.
void MakerCard(CardSectorTable& t) {
    // The table is reused from case to case, so the layout is cleared before the new one is laid
    // over it.
    t.ClearCardLayout();
    t[1].state = SectorHolder;
    t[1].applicationId = HolderApplicationId;
    // The text ends in a line break on purpose: the dialog is expected to show it without that
    // last break, while the record itself keeps it.
    t[1].holderText = "TOLV\nwww.tolv.example\n";
    for (int s : {2, 3}) {
        t[s].state = SectorApplication;
        t[s].applicationId = ApplicationId1;
    }
}

// A card of someone else: a holder without the maker's tag, a foreign application in 5.
void ForeignCard(CardSectorTable& t) {
    t.ClearCardLayout();
    t[1].state = SectorHolder;
    t[1].applicationId = HolderApplicationId;
    t[1].holderText = "ACME";
    // Only the id is set here, the state stays as the clearing left it. The grid shows the id in
    // lower-case hexadecimal without a prefix, so 0x1F is expected as "1f".
    t[5].applicationId = 0x1F;
}

// Holds everything the dialog works on, so that it outlives the dialog a test opens and can be
// inspected after OK, Cancel or close. A test that opens several dialogs must reset what the
// earlier one changed.
class MifareKeyDlgTest : public editorstest::EditorsTest {
public:
    MifareKeyDlgTest() {
        // Templates of applications 1 and 2: user keys whose PINs make the sectors' key B.
        std::string user = platform::ReadFileBytes(editorstest::DataBase + "/Template/User1.US1").value();
        // With these PINs a sector's key B has a known value. They are written in decimal, so PIN1
        // becomes 4660 and PIN2 becomes 43981.
        ReplaceValue(user, "PIN1", Pin1);
        ReplaceValue(user, "PIN2", Pin2);
        m_aid1 = m_dir.Write("App1.US1", user);
        m_aid2 = m_dir.Write("App2.US1", user);
        // No nested dialog is run: whoever asks for one gets m_editorResult at once, so a test
        // decides beforehand whether the template editor ends in OK or Cancel.
        m_context.runModal = [this](Dialog&) { return m_editorResult; };
    }

    static void ReplaceValue(std::string& text, const std::string& name, int value) {
        // The search includes the line break before the name and the star after it, so PIN1 cannot
        // match inside a longer name. It follows that a value on the very first line of the text
        // would not be found.
        const size_t at = text.find("\n" + name + "*");
        // An ASSERT leaves only this helper, not its caller: the failure is recorded and the
        // fixture goes on with the text unchanged.
        ASSERT_NE(at, std::string::npos) << name;
        const size_t end = text.find_first_of("\r\n", at + 1);
        // Starts one past the line break and stops before the next one, so both breaks stay as
        // they are. Without a closing break, end is npos and the replacement runs to the end of
        // the text.
        text.replace(at + 1, end - at - 1, name + "*" + std::to_string(value));
    }

    std::unique_ptr<CMifareKeyDlg> Open(uint8_t deviceKind = 64) {
        // The option fields are passed in the order templates, access mode, count, user code. The
        // dialog changes the fixture's own members through them, which is why tests can check
        // m_accessMode or m_userCode straight after a click.
        const MifareCardContext context{m_context,
                                        m_table,
                                        {m_tpl1, m_tpl2, m_tpl3, m_accessMode, m_count, m_userCode},
                                        [this](int32_t count, QWidget*) {
                                            m_programmed.push_back(count);
                                            // Copied during the write, because the dialog changes
                                            // the records again when it is left. The copy comes
                                            // before the hook, so it shows the table as the dialog
                                            // handed it over and not what the hook does to it.
                                            m_atProgramming = m_table;
                                            if (m_duringProgramming)
                                                m_duringProgramming();
                                            // Stands for one card written: a count of 3 comes back
                                            // as 2, and the dialog has to show that number
                                            // afterwards.
                                            return count - 1;
                                        }};
        auto dlg = std::make_unique<CMifareKeyDlg>(context, deviceKind);
        dlg->Create();
        return dlg;
    }

    // Ticks a sector's box as a click does and fills its cells.
    static void Tick(CMifareKeyDlg& dlg, int sector, const QString& application, const QString& key1 = "",
                     const QString& key2 = "", const QString& keyKind = "") {
        GridCtrl& g = *dlg.Grid();
        // The box is set first and the signal emitted second, so a slot that reads the box already
        // finds it ticked. The texts follow last, after the dialog has reacted to the tick.
        g.SetCheck(sector, C::ColSector, true);
        emit g.checkToggled(sector, C::ColSector, true);
        g.SetItemText(sector, C::ColWrite, application);
        g.SetItemText(sector, C::ColKey1, key1);
        g.SetItemText(sector, C::ColKey2, key2);
        // An empty key kind keeps the one the dialog chose for the card. A given one is written
        // even where the user could not edit the cell, as on a maker card.
        if (!keyKind.isEmpty())
            g.SetItemText(sector, C::ColKeyKind, keyKind);
    }

    QString Text(int n) const { return m_context.Text(n); }

    testsupport::ScratchFolder m_dir{"kestrix-card"};
    std::string m_aid1, m_aid2;
    CardSectorTable m_table;
    // Paths of the templates as the settings hold them, one for each application; an empty path
    // means the application has none. They differ from m_aid1 and m_aid2, which only name the
    // files prepared for the tests.
    std::string m_tpl1, m_tpl2, m_tpl3;
    int32_t m_accessMode = 0, m_count = 3, m_userCode = 1;
    std::vector<int32_t> m_programmed;
    CardSectorTable m_atProgramming;
    // Optional hook run inside the simulated write, the moment at which a sector record still
    // points to its loaded template.
    std::function<void()> m_duringProgramming;
    int m_editorResult = IDOK;
};

TEST_F(MifareKeyDlgTest, ShowsTheSectorsOfTheCardRead) {
    // The second case uses the same table as the first and changes only the device kind. With 32
    // the holder text gives way to the blank-card message, while the sector rows stay the same.
    struct Case {
        const char* name;
        void (*card)(CardSectorTable&);
        uint8_t deviceKind;
        QString holder;  // static 1264
        QString keyKind; // column 3 of a sector to program
        QString sector5; // its application
    } cases[] = {
        {"maker card", MakerCard, 64, "TOLV\nwww.tolv.example", "Key B", "0"},
        {"blank card", MakerCard, 32, "Blank card: nothing to read", "Key B", "0"},
        {"foreign card", ForeignCard, 64, "ACME", "Key A", "1f"},
    };
    m_tpl1 = m_aid1;
    m_tpl3 = m_dir.File("missing.US1"); // a template that is gone leaves its application without one
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.card(m_table);
        auto dlg = Open(c.deviceKind);
        GridCtrl& g = *dlg->Grid();
        EXPECT_EQ(dlg->windowTitle(), "Mifare Card");
        // Row 0 carries the headings, so the other fifteen rows are sectors 1 to 15 and a row
        // number is also its sector number.
        EXPECT_EQ(g.GetRowCount(), 16);
        EXPECT_EQ(g.GetColumnCount(), 6);
        EXPECT_EQ(g.GetItemText(0, C::ColWrite), "Application to write");
        EXPECT_EQ(dlg->GetDlgItemText(C::IDC_HOLDER), c.holder);
        EXPECT_EQ(dlg->GetDlgItemText(C::IDC_COUNT), "3");
        EXPECT_EQ(dlg->IsDlgButtonChecked(C::IDC_USERCODE), 1);
        EXPECT_EQ(dlg->GetDlgItemText(C::IDC_AID1), QString::fromStdString(m_aid1));
        EXPECT_EQ(dlg->GetDlgItemText(C::IDC_AID3), "");
        // The holder row: no box, never editable.
        EXPECT_EQ(g.GetItemText(1, C::ColApplication), "CARD HOLDER");
        EXPECT_EQ(g.GetItemText(1, C::ColKey1), "---");
        EXPECT_EQ(g.GetItemBkColour(1, 2), QColor(255, 255, 200));
        EXPECT_EQ(g.GetCellType(1, C::ColSector), GridCellType::Text);
        // A sector to program: its box, its application twice, the key kind of the card.
        EXPECT_EQ(g.GetCellType(5, C::ColSector), GridCellType::Check);
        EXPECT_EQ(g.GetItemText(5, C::ColApplication), c.sector5);
        EXPECT_EQ(g.GetItemText(5, C::ColWrite), c.sector5);
        EXPECT_EQ(g.GetItemText(5, C::ColKeyKind), c.keyKind);
        // Before a tick the box is the only cell of the row that can be changed.
        for (int col = C::ColApplication; col < C::Columns; ++col)
            EXPECT_TRUE(g.IsItemReadOnly(5, col)) << col;
        EXPECT_FALSE(g.IsItemReadOnly(5, C::ColSector));
    }
    // The loop ended with the foreign card in the table, so the maker's layout is put back to see
    // application 1 shown by its name instead of its number.
    MakerCard(m_table);
    auto dlg = Open();
    EXPECT_EQ(dlg->Grid()->GetItemText(2, C::ColApplication), "Veldro 1");
}

TEST_F(MifareKeyDlgTest, TickingASectorOpensTheCellsTheCardAndOptionAllow) {
    // On a maker card the application can be chosen but not the key kind; on a foreign card it is
    // the other way round. In hexadecimal mode one text holds the whole key, so the second key
    // cell stays shut.
    struct Case {
        const char* name;
        void (*card)(CardSectorTable&);
        int ascii;
        bool write, keyKind, key1, key2; // editable cells
    } cases[] = {
        {"maker card, two numbers", MakerCard, 0, true, false, true, true},
        {"maker card, hexadecimal key", MakerCard, 1, true, false, true, false},
        {"foreign card", ForeignCard, 0, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.card(m_table);
        // The click below writes 1 into this member, so without the reset the next dialog would
        // open in hexadecimal mode.
        m_accessMode = 0;
        auto dlg = Open();
        if (c.ascii)
            dlg->SendCommand(C::IDC_ASCII); // a click
        EXPECT_EQ(m_accessMode, c.ascii);
        GridCtrl& g = *dlg->Grid();
        g.SetCheck(6, C::ColSector, true);
        emit g.checkToggled(6, C::ColSector, true);
        EXPECT_EQ(!g.IsItemReadOnly(6, C::ColWrite), c.write);
        EXPECT_EQ(!g.IsItemReadOnly(6, C::ColKeyKind), c.keyKind);
        EXPECT_EQ(!g.IsItemReadOnly(6, C::ColKey1), c.key1);
        EXPECT_EQ(!g.IsItemReadOnly(6, C::ColKey2), c.key2);
        g.SetCheck(6, C::ColSector, false);
        emit g.checkToggled(6, C::ColSector, false);
        // Clearing the box has to shut all the cells again, including those this case had opened.
        for (int col = C::ColWrite; col < C::Columns; ++col)
            EXPECT_TRUE(g.IsItemReadOnly(6, col)) << col;
        // The holder row never opens.
        dlg->RefreshRow(1);
        EXPECT_TRUE(g.IsItemReadOnly(1, C::ColKey1));
    }
}

TEST_F(MifareKeyDlgTest, ProgrammingFillsTheRecordsOfTheTickedSectors) {
    MakerCard(m_table);
    m_tpl1 = m_aid1;
    m_tpl2 = m_aid2;
    m_table[9].modified = 1; // left from an earlier card
    auto dlg = Open();
    // The first number fills the last two key bytes and the second the two before them: 4660 and
    // 43981 give 00 00 AB CD 12 34. "Key A" makes this the login key A and sets keySet to 0.
    Tick(*dlg, 2, "Veldro 1", "4660", "43981", "Key A"); // a = 0x1234, b = 0xABCD
    // No key kind is given, so the row keeps the maker card's "Key B": the numbers 1 and 2 end up
    // in previousKeyB and keySet is 1.
    Tick(*dlg, 3, "Veldro 1", "1", "2");
    Tick(*dlg, 4, "Veldro 2", "65535", "");
    Tick(*dlg, 5, "0", "7", "8");
    // The application is read as hexadecimal, giving id 0x1F. It is not one of the maker's, so the
    // record gets state 0, no template and access bytes of its own.
    Tick(*dlg, 6, "1f", "", "", "Key A");
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_programmed, std::vector<int32_t>{3});
    EXPECT_EQ(dlg->GetDlgItemText(C::IDC_COUNT), "2"); // the count the write left
    EXPECT_TRUE(dlg->isVisible());                     // open for the next card
    EXPECT_EQ(m_boxes.Count(), 0);

    const CardSectorTable& t = m_atProgramming;
    const KeyDescriptor keyA = KeyDescriptor::Literal(*m_context.installation->mifareKeyA);
    // Comes from the PINs in the template and not from the numbers typed: PIN2 gives AB CD, PIN1
    // gives 12 34. Sector 3 shows the difference, logging in with 2 and 1 but receiving this key.
    const KeyDescriptor makersKeyB = KeyDescriptor::Literal({0, 0, 0xAB, 0xCD, 0x12, 0x34}); // P3, P2
    const KeyDescriptor none{};
    // The login keys open the sector as it is now, the write keys are those it gets. Of the two
    // sectors of application 1 only the first, sector 2, carries the template; sector 3 shares the
    // application but has no variables pointer.
    struct Expected {
        int sector;
        uint16_t id;
        uint8_t state, keySet;
        KeyDescriptor loginA, loginB, writeA, writeB;
        std::array<uint8_t, 4> access;
        bool carriesTemplate;
    } expected[] = {
        {2,
         ApplicationId1,
         1,
         0,
         KeyDescriptor::Literal({0, 0, 0xAB, 0xCD, 0x12, 0x34}),
         none,
         keyA,
         makersKeyB,
         {0x0F, 0x00, 0xFF, 0x00},
         true},
        {3,
         ApplicationId1,
         1,
         1,
         none,
         KeyDescriptor::Literal({0, 0, 0, 2, 0, 1}),
         keyA,
         makersKeyB,
         {0x0F, 0x00, 0xFF, 0x00},
         false},
        {4,
         ApplicationId2,
         1,
         1,
         none,
         KeyDescriptor::Literal({0, 0, 0, 0, 0xFF, 0xFF}),
         keyA,
         makersKeyB,
         {0x0F, 0x00, 0xFF, 0x00},
         true},
        {5,
         0,
         0,
         1,
         none,
         KeyDescriptor::Literal({0, 0, 0, 8, 0, 7}),
         KeyDescriptor::Unit('P'),
         KeyDescriptor::Unit('P'),
         {0x0F, 0x00, 0xFF, 0x00},
         false},
        {6,
         0x1F,
         0,
         0,
         KeyDescriptor::Literal({}),
         none,
         KeyDescriptor::Unit('S'),
         KeyDescriptor::Unit('S'),
         {0xFF, 0x07, 0x80, 0x00},
         false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.sector);
        const CardSector& s = t[e.sector];
        EXPECT_EQ(s.modified, 1);
        EXPECT_EQ(s.applicationId, e.id);
        EXPECT_EQ(s.state, e.state);
        EXPECT_EQ(s.keySet, e.keySet);
        EXPECT_EQ(s.previousKeyA, e.loginA);
        EXPECT_EQ(s.previousKeyB, e.loginB);
        EXPECT_EQ(s.targetKeyA, e.writeA);
        EXPECT_EQ(s.targetKeyB, e.writeB);
        EXPECT_EQ(s.access, e.access);
        EXPECT_EQ(s.loginMask, 0x0B);
        EXPECT_EQ(s.variables != nullptr, e.carriesTemplate);
    }
    // Row 0 holds the headings, so sector 0 cannot be ticked, yet its record is expected to have
    // this key set at the write.
    EXPECT_EQ(t[0].keySet, 1);
    EXPECT_EQ(t[9].modified, 0); // not ticked: left alone
    EXPECT_EQ(t[1].state, SectorHolder);
    EXPECT_EQ(t[1].holderText, "TOLV\nwww.tolv.example\n");

    // Leaving frees the templates: no record keeps a pointer to them.
    dlg->SendCommand(IDCANCEL);
    // Looks at the dialog's own table, not at the copy taken during the write, and covers sector 0
    // and the unticked sectors too.
    for (int s = 0; s < CardSectors; ++s)
        EXPECT_EQ(m_table[s].variables, nullptr) << s;
}

TEST_F(MifareKeyDlgTest, WithoutAnInstalledKeyATheRebuiltRecordKeepsKeyAZero) {
    // Has to happen before the dialog is opened and OK is sent, so that the record is built with
    // no installed key to take.
    m_context.installation->mifareKeyA.reset();
    MakerCard(m_table);
    m_tpl1 = m_aid1;
    auto dlg = Open();
    Tick(*dlg, 2, "Veldro 1", "4660", "43981", "Key A");
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_programmed, std::vector<int32_t>{3});
    EXPECT_EQ(m_atProgramming[2].targetKeyA, KeyDescriptor{});
    // Key B depends only on the template's PINs, so the missing key A must not change it or stop
    // the write.
    EXPECT_EQ(m_atProgramming[2].targetKeyB, KeyDescriptor::Literal({0, 0, 0xAB, 0xCD, 0x12, 0x34}));
    dlg->SendCommand(IDCANCEL);
}

TEST_F(MifareKeyDlgTest, HexadecimalKeysAreReadFromTheirRightEnd) {
    // Digits are taken in pairs from the right, and an odd one left over makes a byte of its own:
    // "12345" gives 45, then 23, then 01, with the bytes before them zero.
    const struct {
        const char* typed;
        SectorKey key;
    } cases[] = {
        {"A1B2C3D4E5F6", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}},
        {"a1b2c3d4e5f6", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}},
        {"5", {0, 0, 0, 0, 0, 0x05}},
        {"12345", {0, 0, 0, 0x01, 0x23, 0x45}},
        {"", {}},
        {"FFA1B2C3D4E5F6", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}}, // beyond the twelfth: ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMifareKeyDlg::KeyFromHex(c.typed), c.key) << c.typed;

    // Through the dialog: typed in lower case, the login key of the kind chosen.
    MakerCard(m_table);
    m_tpl1 = m_aid1;
    m_accessMode = 1;
    auto dlg = Open();
    Tick(*dlg, 2, "Veldro 1", "a1b2c3d4e5f6");
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_programmed.size(), 1u) << m_boxes.Last().text.toStdString();
    // No key kind was given to Tick, so the maker card's "Key B" applies and the typed key arrives
    // as login key B.
    EXPECT_EQ(m_atProgramming[2].previousKeyB, KeyDescriptor::Literal({0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
}

TEST_F(MifareKeyDlgTest, BadInputsAreRefusedWithTheirMessagesAndNothingIsWritten) {
    const std::string auditTemplate = editorstest::DataBase + "/Template/Audit.ADT";
    const std::string creditTemplate = editorstest::DataBase + "/Template/LoadCredit.CCR";
    // A case without templates has an empty function there, which is tested before the call. The
    // last two template cases tick only application "0", so the templates are checked even when no
    // ticked sector uses them.
    struct Case {
        const char* name;
        void (*card)(CardSectorTable&);
        int ascii;
        std::function<void(MifareKeyDlgTest&)> templates;
        std::function<void(CMifareKeyDlg&)> fill;
        QString message;
    } cases[] = {
        {"an application on more than two sectors", MakerCard, 0, [](auto& t) { t.m_tpl1 = t.m_aid1; },
         [](auto& d) {
             Tick(d, 4, "Veldro 1");
             Tick(d, 5, "Veldro 1");
         },
         "The application Veldro 1 is chosen for more than two sectors"},
        {"an application that is no id",
         MakerCard,
         0,
         {},
         [](auto& d) { Tick(d, 7, "12345"); },
         "The application of sector 7 is not valid"},
        {"an id with other characters",
         MakerCard,
         0,
         {},
         [](auto& d) { Tick(d, 8, "x1"); },
         "The application of sector 8 is not valid"},
        {"a hexadecimal key of thirteen digits", MakerCard, 1, [](auto& t) { t.m_tpl2 = t.m_aid2; },
         [](auto& d) { Tick(d, 4, "Veldro 2", "A1B2C3D4E5F6A"); },
         "The key of sector 4 must have at most 12 hexadecimal digits"},
        {"a hexadecimal key with another character", MakerCard, 1, [](auto& t) { t.m_tpl2 = t.m_aid2; },
         [](auto& d) { Tick(d, 4, "Veldro 2", "12G4"); },
         "The key of sector 4 must have at most 12 hexadecimal digits"},
        {"a number above 65535", MakerCard, 0, [](auto& t) { t.m_tpl2 = t.m_aid2; },
         [](auto& d) { Tick(d, 6, "Veldro 2", "1", "65536"); },
         "The key of sector 6 must lie between 0 and 65535"},
        {"a negative number", MakerCard, 0, [](auto& t) { t.m_tpl2 = t.m_aid2; },
         [](auto& d) { Tick(d, 6, "Veldro 2", "-1", "0"); },
         "The key of sector 6 must lie between 0 and 65535"},
        {"a number above 65535 for a free sector",
         MakerCard,
         0,
         {},
         [](auto& d) { Tick(d, 6, "0", "70000", "0"); },
         "The key of sector 6 must lie between 0 and 65535"},
        {"an application without template",
         MakerCard,
         0,
         {},
         [](auto& d) { Tick(d, 9, "Veldro 3"); },
         "The application Veldro 3 has no template"},
        {"an audit key as template", MakerCard, 0, [&](auto& t) { t.m_tpl3 = auditTemplate; },
         [](auto& d) { Tick(d, 9, "0"); },
         "This key type is not allowed on a card\nTemplate of application 3"},
        {"a template not for a foreign card", ForeignCard, 0, [&](auto& t) { t.m_tpl2 = creditTemplate; },
         [](auto& d) { Tick(d, 9, "0"); },
         "This key type cannot be written on a card\nTemplate of application 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.card(m_table);
        // A mark to detect a rebuilt table: an accepted OK sets modified to 0 for sectors that are
        // not ticked. In the cases that leave sector 5 unticked, a 1 afterwards therefore means
        // the records were not touched.
        m_table[5].modified = 1;
        m_tpl1 = m_tpl2 = m_tpl3 = "";
        if (c.templates)
            c.templates(*this);
        m_accessMode = c.ascii;
        m_boxes.Clear();
        auto dlg = Open();
        // The first case ticks just sectors 4 and 5 and is still refused, because sectors 2 and 3
        // of the maker card already hold application 1 and count as well.
        c.fill(*dlg);
        dlg->SendCommand(IDOK);
        // Stops the test if there is no message, as the next line needs one to read. The list was
        // cleared for this case, so the count covers this OK alone.
        ASSERT_EQ(m_boxes.Count(), 1);
        EXPECT_EQ(m_boxes.Last().text, c.message);
        // The list is not cleared between cases, so this also covers the cases before.
        EXPECT_TRUE(m_programmed.empty());
        EXPECT_EQ(m_table[5].modified, 1); // the table as it was
        EXPECT_TRUE(dlg->isVisible());
    }
}

TEST_F(MifareKeyDlgTest, TemplatesAreChosenEditedAndKeepTheUserCodeAfterProgramming) {
    MakerCard(m_table);
    auto dlg = Open();
    // The editor's Cancel keeps the application without a template.
    m_files.QueueAnswer(QString::fromStdString(m_aid1));
    // Must be set before the command, since the editor's answer is fetched while the command runs.
    m_editorResult = IDCANCEL;
    dlg->SendCommand(C::IDC_SETAID1);
    EXPECT_EQ(dlg->GetDlgItemText(C::IDC_AID1), "");
    // Cancel in the file dialog changes nothing.
    m_files.QueueAnswer(std::nullopt);
    dlg->SendCommand(C::IDC_SETAID1);
    EXPECT_EQ(dlg->GetDlgItemText(C::IDC_AID1), "");
    m_files.QueueAnswer(QString::fromStdString(m_aid1));
    m_editorResult = IDOK;
    dlg->SendCommand(C::IDC_SETAID1);
    EXPECT_EQ(dlg->GetDlgItemText(C::IDC_AID1), QString::fromStdString(m_aid1));

    // The card write counts the template's user code up; its file takes the new value.
    Tick(*dlg, 2, "Veldro 1");
    // Plays the part of the real write by changing the loaded template through the sector record.
    // This has to be done from the hook, because the pointer is set only between OK and leaving
    // the dialog.
    m_duringProgramming = [this] { SetVarValueById(*m_table[2].variables, 18, 4321, 0); };
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_programmed.size(), 1u) << m_boxes.Last().text.toStdString();
    // The dialog is still open here, so the new value has to reach the file as part of OK and not
    // only on leaving.
    EXPECT_NE(m_dir.Read("App1.US1").find("*4321"), std::string::npos);
}

TEST_F(MifareKeyDlgTest, LeavingKeepsTheOptionsInTheSettings) {
    const struct {
        const char* count;
        // An empty count field is kept as 0 and not as the previous value: the second case opens
        // with the 5 of the first and must end with 0.
        int32_t kept;
    } cases[] = {{"5", 5}, {"", 0}};
    m_tpl2 = m_aid2;
    for (const auto& c : cases) {
        MakerCard(m_table);
        auto dlg = Open();
        dlg->SetDlgItemText(C::IDC_COUNT, c.count);
        // The option starts at 1 and the click writes 0 at once. The box is then set to 1 without
        // a click, and the member is expected to follow once the dialog is closed, which also
        // leaves 1 for the next case.
        dlg->SendCommand(C::IDC_USERCODE); // a click clears it
        EXPECT_EQ(m_userCode, 0);
        dlg->CheckDlgButton(C::IDC_USERCODE, 1);
        dlg->close(); // the close box, as Cancel
        EXPECT_EQ(dlg->Result(), IDCANCEL);
        EXPECT_EQ(m_count, c.kept) << c.count;
        EXPECT_EQ(m_userCode, 1);
        EXPECT_EQ(m_tpl2, m_aid2);
        // Application 1 had no template, and leaving must not invent one; the path of application
        // 2 above must survive unchanged.
        EXPECT_EQ(m_tpl1, "");
    }
}

TEST_F(MifareKeyDlgTest, ScreenshotsInBothLanguagesWithoutClippedText) {
    const QString folder = ScreenshotFolder(SUITE_BIN_DIR);
    m_tpl1 = m_aid1;
    for (int language : {editorstest::English, 0}) {
        // The messages are loaded before Open, so that the dialog is built with the texts of this
        // language.
        ASSERT_EQ(m_messages.LoadFromBase(editorstest::DataBase, language), MessageLoadResult::Ok);
        MakerCard(m_table);
        auto dlg = Open();
        // The application name is taken from the messages, so it fits the language just loaded;
        // the filled cells are then part of the layout check and the picture.
        Tick(*dlg, 4, m_context.Text(813), "4660", "43981");
        EXPECT_EQ(testsupport::LayoutProblems(dlg.get()), std::vector<std::string>{}) << language;
        // An empty result means that no picture was saved, and counts as a failure.
        EXPECT_FALSE(SaveScreenshot(dlg.get(), folder, language ? "kestrix_mifare_eng" : "kestrix_mifare_ita")
                         .isEmpty());
    }
}

} // namespace
