// The template editor of the user keys: caution money, the location limits, the types without a
// location, the enabling rules, the credit slot repair and the caution value copied on OK.
#include "UsersTestSupport.h"
#include "kestrix/editors/types/CUserKeySecTplDlg.h"
#include "kestrix/editors/types/KeySecurityLayout.h"
#include "tests/support/ScratchFolder.h"

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;
using Dlg = CUserKeySecTplDlg;

namespace {

// Every test works on the one list m_list: Open hands it to the editor, and what the editor stores
// is read back from it by variable id through Value and Max.
class UserKeyTemplateTest : public editorstest::KeyEditorsTest {
protected:
    void SetUp() override {
        m_context.dpp = 2;
        // The load comes before the Set calls, which look their variable up in the list and fail
        // the test when it is not there.
        LoadTemplate("User1.US1");
        // A credit slot that is set: no question at opening.
        Set(12, 1);
        Set(906, 1);
    }

    std::unique_ptr<Dlg> Open(int type = 1) {
        auto dlg = std::make_unique<Dlg>(m_list, type, 0, m_dir.File("Key.US1"), CVarPageDlg::TemplatePage,
                                         true, m_context);
        dlg->Create();
        return dlg;
    }

    // OK, declining to save the change; true when the dialog closed.
    bool Ok(Dlg& dlg) {
        // Queued before the command, because the save question comes up while IDOK is handled. No
        // leaves only the file unsaved: the list still takes the edited values, and those are what
        // the tests read afterwards.
        m_boxes.QueueAnswer(IDNO);
        dlg.SendCommand(IDOK);
        return !dlg.isVisible();
    }

    testsupport::ScratchFolder m_dir{"kestrix-editors-users"};
};

TEST_F(UserKeyTemplateTest, CautionMoneyWritesTheKeyWithNoCredit) {
    // A credit other than zero, so that the 0.00 shown and the 0 stored below can only come from
    // the caution money setting.
    Set(10, 1234);
    Set(920, 1);
    auto dlg = Open();
    EXPECT_TRUE(Checked(*dlg, Dlg::IDC_WRITE_CREDIT));
    // Checked but disabled: with caution money on, writing the credit is imposed and the user
    // cannot switch it off.
    EXPECT_FALSE(Enabled(*dlg, Dlg::IDC_WRITE_CREDIT));
    EXPECT_EQ(Text(*dlg, Dlg::IDC_CREDIT), "0.00");
    EXPECT_FALSE(Enabled(*dlg, Dlg::IDC_CREDIT));
    EXPECT_TRUE(Enabled(*dlg, Dlg::IDC_CAUTION));

    Type(*dlg, Dlg::IDC_CAUTION, "2500");
    EXPECT_TRUE(Ok(*dlg));
    EXPECT_EQ(Value(903), 1);
    EXPECT_EQ(Value(10), 0);
    EXPECT_EQ(Value(22), 2500);
    EXPECT_EQ(Value(23), 2500); // the value to pay starts as the total
}

TEST_F(UserKeyTemplateTest, UncheckingCautionMoneyGivesTheCreditBack) {
    Set(920, 1);
    auto dlg = Open();
    Click(*dlg, Dlg::IDC_CAUTION_CHECK);
    EXPECT_TRUE(Enabled(*dlg, Dlg::IDC_WRITE_CREDIT));
    EXPECT_TRUE(Enabled(*dlg, Dlg::IDC_CREDIT));
    EXPECT_FALSE(Enabled(*dlg, Dlg::IDC_CAUTION));
    EXPECT_EQ(Text(*dlg, Dlg::IDC_CREDIT), "0.00");
    // The box was still checked from the caution money, so this click clears it. That disables the
    // credit and stores 0 in variable 903.
    Click(*dlg, Dlg::IDC_WRITE_CREDIT);
    EXPECT_FALSE(Enabled(*dlg, Dlg::IDC_CREDIT));
    EXPECT_TRUE(Ok(*dlg));
    EXPECT_EQ(Value(920), 0);
    EXPECT_EQ(Value(903), 0);
}

TEST_F(UserKeyTemplateTest, ALocationCodeAboveTheTypeCodesIsRefusedUntilCorrected) {
    auto dlg = Open(1);
    // The limit is lowered in the list's own variable while the editor is open, so closing has to
    // put it back.
    EXPECT_EQ(Max(17), Dlg::LocationMaxWhileOpen);
    // One above the limit. The keys arrive one by one: 6550 is still in range, and the last digit
    // makes it 65501, which brings up the box before OK is pressed.
    Type(*dlg, Dlg::IDC_LOCATION, "65501");
    ASSERT_GE(m_boxes.Count(), 1); // already while typing
    EXPECT_EQ(m_boxes.Last().text, "The value must lie between 0 and 65500");
    m_boxes.Clear();
    // Sent directly and not through Ok: a refused value never gets to the save question, so a
    // queued No would be left over for a later box.
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "The value must lie between 0 and 65500");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Value(17), 0);

    Type(*dlg, Dlg::IDC_LOCATION, "65500");
    EXPECT_TRUE(Ok(*dlg));
    EXPECT_EQ(Value(17), 65500);
    EXPECT_EQ(Max(17), Dlg::LocationMax);
}

TEST_F(UserKeyTemplateTest, AnEditorThatStaysOpenAfterStoringStillRefusesTheTypeCodes) {
    // Storing gives the location its full range back; the editor stays open after Save As and
    // after an OK whose save question is cancelled, and must still refuse 65512, the caution mark.
    const std::string copy = m_dir.File("Copy.US1");
    // Each entry stores the list in a way that leaves the editor open. It queues its answer first,
    // since the question is asked while the command runs.
    const std::vector<std::pair<const char*, std::function<void(Dlg&)>>> stayOpen = {
        {"Save As",
         [&](Dlg& dlg) {
             m_files.QueueAnswer(QString::fromStdString(copy));
             dlg.SendCommand(CVarPageDlg::IDC_SAVEAS);
         }},
        {"OK, then Cancel to the save question",
         [&](Dlg& dlg) {
             m_boxes.QueueAnswer(IDCANCEL);
             dlg.SendCommand(IDOK);
         }},
    };
    int32_t location = 12; // a new value each time: the configuration differs from the file
    for (const auto& [name, store] : stayOpen) {
        SCOPED_TRACE(name);
        auto dlg = Open(1);
        // Incremented before use, so the two passes type 13 and 14.
        Type(*dlg, Dlg::IDC_LOCATION, QString::number(++location));
        store(*dlg);
        ASSERT_TRUE(dlg->isVisible());
        EXPECT_EQ(Value(17), location);
        EXPECT_EQ(Max(17), Dlg::LocationMaxWhileOpen);
        // Drops the boxes of the storing step, so the last box checked below belongs to 65512.
        m_boxes.Clear();
        Type(*dlg, Dlg::IDC_LOCATION, "65512");
        dlg->SendCommand(IDOK);
        ASSERT_FALSE(m_boxes.Boxes().empty());
        EXPECT_EQ(m_boxes.Last().text, "The value must lie between 0 and 65500");
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(Value(17), location);
        // Closing restores the full range in the shared list, from which the next pass opens its
        // own editor.
        dlg->SendCommand(IDCANCEL);
        EXPECT_EQ(Max(17), Dlg::LocationMax);
    }
}

TEST_F(UserKeyTemplateTest, CancelGivesTheLocationItsFullRangeBack) {
    auto dlg = Open(1);
    dlg->SendCommand(IDCANCEL);
    EXPECT_EQ(Max(17), Dlg::LocationMax);
    // Nothing was edited, so Cancel closes without a question.
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(UserKeyTemplateTest, KeysWithoutLocationHideItAndKeepItsValue) {
    m_list.RemoveAll();
    LoadTemplate("NoLoc1.LU1");
    // SetUp marked the credit slot in the variables just removed, so the new ones need the same
    // values to open without the credit question.
    Set(12, 1);
    Set(906, 1);
    const int32_t location = Value(17);
    for (int type : {10, 11, 12, 13}) {
        auto dlg = Open(type);
        EXPECT_FALSE(Visible(*dlg, Dlg::IDC_LOCATION)) << type;
        EXPECT_FALSE(Visible(*dlg, Dlg::IDC_LOCATION_LABEL)) << type;
        EXPECT_TRUE(Ok(*dlg)) << type;
        EXPECT_EQ(Value(17), location) << type;
    }
    // The same list opened as type 1 shows the location again: the type passed in decides, not the
    // list's contents.
    auto dlg = Open(1);
    EXPECT_TRUE(Visible(*dlg, Dlg::IDC_LOCATION));
    EXPECT_TRUE(Enabled(*dlg, Dlg::IDC_LOCATION_LABEL));
}

TEST_F(UserKeyTemplateTest, ChecksEnableWhatTheyGovernAndEverythingIsStillStored) {
    Set(902, 1);
    // The date check has to be on for the click on the month below, since a disabled Qt button
    // ignores click().
    Set(904, 1);
    Set(18, 77);
    auto dlg = Open();
    struct Row {
        int check;
        int governed;
    } rows[] = {{keysecurity::IDC_USER_CODE_CHECK, keysecurity::IDC_USER_CODE},
                {Dlg::IDC_UPDATE_DATE, Dlg::IDC_DAY},
                {Dlg::IDC_UPDATE_DATE, Dlg::IDC_MONTH},
                {Dlg::IDC_WRITE_CREDIT, Dlg::IDC_CREDIT},
                {Dlg::IDC_CAUTION_CHECK, Dlg::IDC_CAUTION}};
    // The starting state is read, not assumed, and two clicks bring it back, so the two rows
    // sharing the date check both begin from the same state.
    for (const Row& r : rows) {
        const bool on = Checked(*dlg, r.check);
        EXPECT_EQ(Enabled(*dlg, r.governed), on) << r.governed;
        Click(*dlg, r.check);
        EXPECT_EQ(Enabled(*dlg, r.governed), !on) << r.governed;
        Click(*dlg, r.check);
    }
    Type(*dlg, keysecurity::IDC_USER_CODE, "321");
    Click(*dlg, Dlg::IDC_MONTH);
    Click(*dlg, keysecurity::IDC_USER_CODE_CHECK);
    EXPECT_FALSE(Enabled(*dlg, keysecurity::IDC_USER_CODE));
    EXPECT_TRUE(Ok(*dlg));
    EXPECT_EQ(Value(902), 0);
    EXPECT_EQ(Value(18), 321); // disabled, still stored
    EXPECT_EQ(Value(905), 1);
    EXPECT_EQ(dlg->ToolTipFor(Dlg::IDC_UPDATE_DATE), "Write the date of programming, as day or month");
    EXPECT_EQ(dlg->ToolTipFor(Dlg::IDC_CAUTION), "Total value of the caution money");
}

TEST_F(UserKeyTemplateTest, AnUnsetCreditSlotShowsNotValidAndIsRepairedOnlyWithYes) {
    for (int answer : {IDNO, IDYES}) {
        // The pass answered with Yes sets the slot, and both passes share the list, so each one
        // clears it before opening.
        Set(12, 0);
        Set(13, 0);
        Set(906, 0);
        Set(10, 4321);
        m_boxes.Clear();
        auto dlg = Open();
        ASSERT_EQ(m_boxes.Count(), 1);
        EXPECT_EQ(m_boxes.Last().text, m_context.Text(149));
        EXPECT_EQ(Text(*dlg, Dlg::IDC_CREDIT), "n/v");
        // Queued ahead of the No that Ok adds: the repair question takes this answer and the save
        // question takes the No.
        m_boxes.QueueAnswer(answer);
        EXPECT_TRUE(Ok(*dlg));
        // Box 0 is the notice from opening, so box 1 is the first one that OK brought up.
        EXPECT_EQ(m_boxes.Boxes()[1].text, "The credit mode is not set. Set it for the credit shown?");
        EXPECT_EQ(Value(10), 4321) << "n/v stores nothing";
        EXPECT_EQ(Value(12), answer == IDYES ? 1 : 0);
        EXPECT_EQ(Value(13), 0);
        EXPECT_EQ(Value(906), answer == IDYES ? 1 : 0);
    }
}

} // namespace
