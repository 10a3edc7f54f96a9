// The template editors of access keys: flags that can only be taken away, fresh PINs and key codes
// from the system's random source at every OK, new PINs by hand, and the user code behind its
// check.
#include "UsersTestSupport.h"
#include "kestrix/editors/types/AccessKeyLayout.h"
#include "kestrix/editors/types/CAccessKeyPinTplDlg.h"
#include "kestrix/editors/types/CAccessKeySecTplDlg.h"

#include <set>
#include <tuple>

using namespace kestrix;
using namespace kestrix::editors;
using namespace kestrix::editors::accesskey;
using namespace platform::ui;
using Sec = CAccessKeySecTplDlg;

namespace {

// Every test starts from the default list of type 26. The type 25 editor is opened over that same
// list, so both editors find their variables in it.
class AccessKeyTemplateTest : public editorstest::KeyEditorsTest {
protected:
    void SetUp() override { LoadType(26); }

    // Builds the editor directly over m_list, without the dispatch, and creates its window so that
    // the controls can be used at once. The caller owns the dialog and can still read its controls
    // after it has closed.
    template <class Editor> std::unique_ptr<Editor> Open(int type) {
        auto dlg = std::make_unique<Editor>(m_list, type, 0, std::string(), CVarPageDlg::TemplatePage, false,
                                            m_context);
        dlg->Create();
        return dlg;
    }
    // For tests that look only at the list: OK must be accepted, and the dialog is gone when this
    // returns.
    template <class Editor> void OpenAndOk(int type) {
        auto dlg = Open<Editor>(type);
        dlg->SendCommand(IDOK);
        EXPECT_FALSE(dlg->isVisible());
    }
};

TEST_F(AccessKeyTemplateTest, ThePinKeyCanOnlyTakeAwayTheFlagsItsTemplateGrants) {
    // The template grants the flags of 815 and 824 but not that of 816. Only a granted flag can be
    // enabled, and 824 shows that a granted one may still be locked: its box is checked yet
    // disabled.
    Set(815, 1);
    Set(816, 0);
    Set(824, 1);
    auto dlg = Open<CAccessKeyPinTplDlg>(26);
    EXPECT_TRUE(Enabled(*dlg, IDC_MASTER));
    EXPECT_FALSE(Enabled(*dlg, IDC_CREATE_ACCESS));
    EXPECT_FALSE(Checked(*dlg, IDC_CREATE_ACCESS));
    for (int id : {IDC_CREATE_USER, IDC_SYSTEM_PROGRAMMING, IDC_NO_PIN_VALIDATION, IDC_MODIFY_SYSTEM_PIN})
        EXPECT_FALSE(Enabled(*dlg, id)) << id;
    EXPECT_TRUE(Checked(*dlg, IDC_MODIFY_SYSTEM_PIN));

    Click(*dlg, IDC_MASTER);
    EXPECT_TRUE(Enabled(*dlg, IDC_MASTER)); // until the rules run again
    // Two clicks leave the user code check as it was but run the enabling rules again. Only then
    // does the cleared master flag lock, after which it cannot be given back.
    Click(*dlg, IDC_USER_CODE_CHECK);
    Click(*dlg, IDC_USER_CODE_CHECK);
    EXPECT_FALSE(Enabled(*dlg, IDC_MASTER));
    dlg->SendCommand(IDOK);
    EXPECT_EQ(Value(815), 0);
    EXPECT_EQ(Value(816), 0);
    // The locked flag keeps its 1 through OK, although the user could not touch its box.
    EXPECT_EQ(Value(824), 1);
    EXPECT_EQ(m_files.Count(), 0); // access keys are never saved to a file
}

TEST_F(AccessKeyTemplateTest, EveryOkDrawsFreshPinsAndCodesAndKeepsTheCopiesEqual) {
    using Tuple = std::tuple<int32_t, int32_t, int32_t, int32_t>;
    // A set holds equal tuples only once, so its size is the number of different draws. A single
    // repeated draw would leave it one short.
    std::set<Tuple> drawn;
    for (int round = 0; round < 4; ++round) {
        OpenAndOk<CAccessKeyPinTplDlg>(26);
        // 831 and 832 repeat the PINs in 2 and 3. Both must be written from the same draw, or the
        // key would carry two different PINs.
        EXPECT_EQ(Value(831), Value(2));
        EXPECT_EQ(Value(832), Value(3));
        for (uint16_t id : {2, 3, 800}) {
            EXPECT_GE(Value(id), 0) << id;
            EXPECT_LE(Value(id), 32767) << id;
        }
        drawn.insert({Value(2), Value(3), Value(800), Value(801)});
    }
    // Four OKs within the same second: four different draws.
    EXPECT_EQ(drawn.size(), 4u);

    // Emptied so that the draws of the type 26 editor do not count for the type 25 editor, which
    // also draws 808 and 809.
    drawn.clear();
    for (int round = 0; round < 3; ++round) {
        OpenAndOk<Sec>(25);
        EXPECT_EQ(Value(831), Value(2));
        EXPECT_EQ(Value(832), Value(3));
        drawn.insert({Value(801), Value(808), Value(809), Value(800)});
    }
    EXPECT_EQ(drawn.size(), 3u);
}

// The new PINs in 808 and 809 come from the random source unless the manual check is set; only
// then are the edits enabled and their texts stored.
TEST_F(AccessKeyTemplateTest, NewPinsAreDrawnUnlessSetByHand) {
    for (bool manual : {false, true}) {
        auto dlg = Open<Sec>(25);
        EXPECT_FALSE(Enabled(*dlg, Sec::IDC_NEW_PIN1));
        if (manual) {
            Click(*dlg, Sec::IDC_MANUAL_PIN);
            EXPECT_TRUE(Enabled(*dlg, Sec::IDC_NEW_PIN1));
            EXPECT_TRUE(Enabled(*dlg, Sec::IDC_NEW_PIN1_LABEL));
        }
        // Above every number a draw can give.
        dlg->SetDlgItemText(Sec::IDC_NEW_PIN1, "40001");
        // Both texts are set in code, which works on disabled edits too. Without the manual check
        // they must be ignored, and a stored value of at most 32767 proves that neither 40001 nor
        // 40002 got through.
        dlg->SetDlgItemText(Sec::IDC_NEW_PIN2, "40002");
        dlg->SendCommand(IDOK);
        EXPECT_FALSE(dlg->isVisible());
        if (manual) {
            EXPECT_EQ(Value(808), 40001);
            EXPECT_EQ(Value(809), 40002);
        } else {
            EXPECT_LE(Value(808), 32767);
            EXPECT_LE(Value(809), 32767);
        }
    }
}

TEST_F(AccessKeyTemplateTest, AUserCodeBehindAClearCheckIsStillStored) {
    // With 902 at 1 the edit opens enabled, so a code can be typed before the check is cleared.
    // Disabling the edit does not drop its text: OK stores 4242 in 18 and the cleared check as 0
    // in 902.
    Set(902, 1);
    auto dlg = Open<CAccessKeyPinTplDlg>(26);
    Type(*dlg, IDC_USER_CODE, "4242");
    Click(*dlg, IDC_USER_CODE_CHECK);
    EXPECT_FALSE(Enabled(*dlg, IDC_USER_CODE));
    dlg->SendCommand(IDOK);
    EXPECT_EQ(Value(18), 4242);
    EXPECT_EQ(Value(902), 0);
}

TEST_F(AccessKeyTemplateTest, ARefusedEditKeepsTheDialogOpenWithNothingChanged) {
    // Taken before the editor opens, so the comparisons cover opening, the refused OK and Cancel
    // alike.
    const std::string before = Dump();
    auto dlg = Open<Sec>(25);
    Type(*dlg, IDC_USER_PIN, "7");
    // One above the upper limit of variable 16, the smallest value that must be refused. The PIN
    // typed before it is acceptable, but must not be stored on its own.
    Type(*dlg, IDC_OPERATOR, QString::number(Max(16) + 1));
    m_boxes.Clear();
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_TRUE(m_boxes.Last().text.startsWith("The value must lie between"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Dump(), before);
    dlg->SendCommand(IDCANCEL);
    EXPECT_EQ(Dump(), before);
}

} // namespace
