// The contents views of service, survey, maximum-cash and access keys just read: what each shows
// and hides, when Credit Info stays, the master key's title, and Cancel leaving the key as read.
#include "UsersTestSupport.h"
#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/CAccessKeyTplDlg.h"
#include "kestrix/editors/types/CCreditCounterTplDlg.h"
#include "kestrix/editors/types/CMaxCashTplDlg.h"
#include "kestrix/editors/types/CSurveyTplDlg.h"
#include "kestrix/editors/types/ContentsView.h"

#include <QLineEdit>
#include <QTest>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;
using contents::IDC_USER_CODE;
using contents::IDC_USER_CODE_LABEL;

namespace {

class ServiceKeyContentsTest : public editorstest::KeyEditorsTest {
protected:
    // Makes the list look like a key just read. The old variables go first, so that nothing of the
    // previous type remains, and the slots are set only where the type has them, because the types
    // differ in their variables.
    void LoadKey(int type) {
        m_list.RemoveAll();
        LoadType(type);
        for (uint16_t id : {12, 906, 403, 910})
            if (FindMemVarById(m_list, id))
                Set(id, 1);
    }

    // Opens the view of the type's contents page through the dispatch and runs `during` on it.
    void View(int type, const std::function<void(CVarPageDlg&)>& during) {
        // Stands in for the modal loop: the dispatch builds the view, and the test drives it here
        // without waiting for a user. The function refers to `during`, so it serves only this call
        // of View and each call installs its own.
        m_context.runModal = [&](Dialog& dialog) {
            auto& editor = dynamic_cast<CVarPageDlg&>(dialog);
            editor.Create();
            during(editor);
            // Hands the dispatch the result that `during` left behind, so the test has to close
            // the view itself if it needs a certain end.
            return editor.Result();
        };
        std::string file;
        EditKeyTemplate(m_context, type, 0, m_list, file, ContentsPageArg, 0, nullptr);
    }
};

TEST_F(ServiceKeyContentsTest, EachTypeOpensItsViewAndCancelLeavesTheKeyAsRead) {
    // Several types share a view: the credit-and-counter types open 171, and 25 and 26 both open
    // 184.
    struct Case {
        int type, dialog;
    } cases[] = {{9, 171},  {14, 171}, {15, 171}, {16, 171}, {17, 171}, {19, 171}, {21, 171},
                 {22, 171}, {23, 171}, {20, 182}, {24, 191}, {25, 184}, {26, 184}};
    for (const Case& c : cases) {
        LoadKey(c.type);
        Set(16, 31);
        // Taken after 16 is set to 31, so the 77 typed into the operator edit would show up as a
        // difference if it reached the list.
        const std::string before = Dump();
        View(c.type, [&](CVarPageDlg& dlg) {
            EXPECT_EQ(dlg.GetDialogId(), c.dialog) << c.type;
            EXPECT_EQ(Text(dlg, contents::IDC_OPERATOR), "31") << c.type;
            EXPECT_FALSE(Visible(dlg, IDOK)) << c.type;
            EXPECT_FALSE(Visible(dlg, CVarPageDlg::IDC_SAVEAS)) << c.type;
            Type(dlg, contents::IDC_OPERATOR, "77");
            QTest::keyClick(&dlg, Qt::Key_Escape);
            EXPECT_EQ(dlg.Result(), IDCANCEL) << c.type;
        });
        EXPECT_EQ(Dump(), before) << c.type;
    }
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(ServiceKeyContentsTest, TypeNineShowsNoUserCode) {
    // Type 14 goes through the same view as type 9 and serves as the counterexample, which shows
    // that the controls are hidden for the type and not by the view itself.
    for (int type : {9, 14}) {
        LoadKey(type);
        View(type, [&](CVarPageDlg& dlg) {
            EXPECT_EQ(Visible(dlg, IDC_USER_CODE), type != 9) << type;
            EXPECT_EQ(Visible(dlg, IDC_USER_CODE_LABEL), type != 9) << type;
        });
    }
}

TEST_F(ServiceKeyContentsTest, CreditInfoStaysWhileASelectionFoundItsVariableButNotItsMode) {
    // Credit Info is offered when the credit or the counter has its variable but the variable is
    // not set. A variable that is absent does not count: with the counter variables removed and
    // the credit set, the button stays hidden, while 403 present with value 0 brings it up.
    struct Case {
        const char* rule;
        bool creditSet, counterPresent, counterSet, offered;
    } cases[] = {
        {"both set", true, true, true, false},
        {"valid credit, no counter variables", true, false, false, false},
        {"counter mode not set", true, true, false, true},
        {"credit mode not set", false, true, true, true},
    };
    for (const Case& c : cases) {
        LoadKey(14);
        Set(12, c.creditSet ? 1 : 0);
        Set(403, c.counterSet ? 1 : 0);
        // Removed only after 403 has been set, because the setting needs the variable to be there.
        if (!c.counterPresent)
            for (uint16_t id : {401, 402, 403, 404, 910})
                Remove(id);
        View(14, [&](CVarPageDlg& dlg) {
            EXPECT_EQ(Visible(dlg, CCreditCounterTplDlg::IDC_CREDIT_INFO), c.offered) << c.rule;
            // A counter that is unset and one that is absent both read n/v. The enabled state
            // tells them apart: only the absent one is disabled.
            EXPECT_EQ(Text(dlg, CCreditCounterTplDlg::IDC_COUNTER) == "n/v", !c.counterSet) << c.rule;
            EXPECT_EQ(Enabled(dlg, CCreditCounterTplDlg::IDC_COUNTER), c.counterPresent) << c.rule;
        });
    }
}

TEST_F(ServiceKeyContentsTest, ASurveyThatIsOffKeepsItsCodeDisabledWhateverIsTicked) {
    LoadKey(20);
    // The code is still shown when the survey is off, so 4321 must appear in the disabled edit.
    Set(700, 0);
    Set(702, 4321);
    View(20, [&](CVarPageDlg& dlg) {
        EXPECT_EQ(Text(dlg, CSurveyTplDlg::IDC_SURVEY_CODE), "4321");
        EXPECT_FALSE(Enabled(dlg, CSurveyTplDlg::IDC_SURVEY_CODE));
        EXPECT_FALSE(Enabled(dlg, CSurveyTplDlg::IDC_AUTO_INCREMENT));
        // Ticking the box in the view does not enable the code; what counts is the value of 700
        // read from the key.
        Click(dlg, CSurveyTplDlg::IDC_SURVEY);
        EXPECT_FALSE(Enabled(dlg, CSurveyTplDlg::IDC_SURVEY_CODE));
        EXPECT_FALSE(Enabled(dlg, CSurveyTplDlg::IDC_AUTO_INCREMENT));
        QTest::keyClick(&dlg, Qt::Key_Return); // the default button is the hidden OK: nothing
        EXPECT_TRUE(dlg.isVisible());
        dlg.SendCommand(IDCANCEL);
    });
    // The same view with 700 at 1, to show that the edit is not simply disabled in every case.
    LoadKey(20);
    Set(700, 1);
    View(20, [&](CVarPageDlg& dlg) { EXPECT_TRUE(Enabled(dlg, CSurveyTplDlg::IDC_SURVEY_CODE)); });
}

TEST_F(ServiceKeyContentsTest, AnAccessKeyWithTheMasterFlagIsTitledAsAMasterKey) {
    for (int master : {0, 1}) {
        LoadKey(26);
        // 815 is the master flag, and it alone changes between the two rounds, so the title must
        // follow from it.
        Set(815, master);
        View(26, [&](CVarPageDlg& dlg) {
            EXPECT_EQ(Text(dlg, CVarPageDlg::IDC_TITLE), master ? "SECURITY ACCESS KEY" : "PIN ACCESS KEY");
        });
    }
}

TEST_F(ServiceKeyContentsTest, AccessKeyFlagsShowTheKeyAndThreeOfThemCannotBeClicked) {
    LoadKey(26);
    // The flags mix set and clear values, so that each box is seen to follow its own variable:
    // 820, 821 and 825 belong to the three locked boxes and 816 to one that can be clicked.
    Set(820, 1);
    Set(821, 0);
    Set(825, 1);
    Set(816, 1);
    // Takes away the variable behind the second user ID, to see what the view does with a field
    // the key does not have.
    Remove(829);
    View(26, [&](CVarPageDlg& dlg) {
        using A = CAccessKeyTplDlg;
        EXPECT_TRUE(Checked(dlg, A::IDC_CREATE_USER));
        EXPECT_FALSE(Checked(dlg, A::IDC_SYSTEM_PROGRAMMING));
        EXPECT_TRUE(Checked(dlg, A::IDC_NO_PIN_VALIDATION));
        for (int id : {A::IDC_CREATE_USER, A::IDC_SYSTEM_PROGRAMMING, A::IDC_NO_PIN_VALIDATION})
            EXPECT_FALSE(Enabled(dlg, id)) << id;
        EXPECT_TRUE(Checked(dlg, A::IDC_CREATE_ACCESS));
        EXPECT_TRUE(Enabled(dlg, A::IDC_CREATE_ACCESS));
        // A variable the key lacks: enabled and empty.
        EXPECT_TRUE(Enabled(dlg, A::IDC_USER_ID2));
        EXPECT_TRUE(Text(dlg, A::IDC_USER_ID2).isEmpty());
        // The old password is masked on screen, even in a view that only displays the key.
        EXPECT_EQ(dlg.Item<QLineEdit>(A::IDC_OLD_PASSWORD)->echoMode(), QLineEdit::Password);
    });
}

} // namespace
