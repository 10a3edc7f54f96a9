// The contents views of user keys just read: the location and caution money, the types without
// a location, the free-vend and free-credit checks, Credit Info, and Cancel leaving the list as
// it was read.
#include "UsersTestSupport.h"
#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/CCreditTplDlg.h"
#include "kestrix/editors/types/CFreeVendTplDlg.h"

#include <QKeyEvent>
#include <QTest>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;
using Credit = CCreditTplDlg;
using FreeVend = CFreeVendTplDlg;

namespace {

class UserKeyContentsTest : public editorstest::KeyEditorsTest {
protected:
    // A key of the type as read, with its credit and free-credit slots set.
    void LoadKey(int type) {
        // Cleared first, because the tests load several types one after the other into the same
        // list.
        m_list.RemoveAll();
        LoadType(type);
        for (uint16_t id : {12, 906, 60, 907})
            Set(id, 1);
    }

    // Opens the contents page directly, without the dispatch or a modal loop. The caller owns the
    // view and sends it its commands.
    template <class Editor> std::unique_ptr<Editor> Open(int type) {
        auto dlg = std::make_unique<Editor>(m_list, type, 0, std::string(), CVarPageDlg::ContentsPage, true,
                                            m_context);
        dlg->Create();
        return dlg;
    }
};

TEST_F(UserKeyContentsTest, TheLocationAndTheCautionMoneyBoxFollowTheKey) {
    // With 65512 in 17 the location comes from 24 and the caution box is on, even with a total of
    // 0. Otherwise 17 itself is shown, and the box is on only if 17 equals 24 and the total in 22
    // is not 0: 77, 77 and 500 turn it on, while 77, 78 and 500 do not.
    struct Case {
        const char* rule;
        int32_t v17, v24, v22;
        const char* shown; // in the location edit
        bool caution;
    } cases[] = {
        {"marker in 17: location in 24", 65512, 123, 0, "123", true},
        {"17 equals 24 with a caution total", 77, 77, 500, "77", true},
        {"17 equals 24 without a caution total", 77, 77, 0, "77", false},
        {"17 differs from 24", 77, 78, 500, "77", false},
    };
    for (int type : {1, 2}) {
        for (const Case& c : cases) {
            LoadKey(type);
            Set(17, c.v17);
            Set(24, c.v24);
            Set(22, c.v22);
            std::unique_ptr<CVarPageDlg> dlg;
            if (type == 1)
                dlg = Open<Credit>(type);
            else
                dlg = Open<FreeVend>(type);
            // The caution controls have their own ids in each view, and the casts bring the two
            // enums to one type. The location and the total label are looked up by the Credit ids
            // in both views, so the two classes must keep those numbers equal.
            const int box = type == 1 ? int(Credit::IDC_CAUTION) : int(FreeVend::IDC_CAUTION);
            const int total = type == 1 ? int(Credit::IDC_CAUTION_TOTAL) : int(FreeVend::IDC_CAUTION_TOTAL);
            const int toPay = type == 1 ? int(Credit::IDC_CAUTION_TO_PAY) : int(FreeVend::IDC_CAUTION_TO_PAY);
            EXPECT_EQ(Text(*dlg, Credit::IDC_LOCATION), c.shown) << c.rule << " type " << type;
            EXPECT_EQ(Checked(*dlg, box), c.caution) << c.rule << " type " << type;
            EXPECT_EQ(Enabled(*dlg, total), c.caution) << c.rule << " type " << type;
            EXPECT_EQ(Enabled(*dlg, toPay), c.caution) << c.rule << " type " << type;
            EXPECT_EQ(Enabled(*dlg, Credit::IDC_TOTAL_LABEL), c.caution) << c.rule << " type " << type;
        }
    }
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(UserKeyContentsTest, KeysWithoutLocationHideItAndLockTheCautionBox) {
    // Types 10 to 13 have no location. Their caution box is locked as well, since its state is
    // worked out from the location.
    struct Case {
        int type;
        bool hidden;
    } cases[] = {{1, false}, {3, false}, {10, true}, {12, true},
                 {2, false}, {4, false}, {11, true}, {13, true}};
    for (const Case& c : cases) {
        LoadKey(c.type);
        // The credit view serves 1, 3, 10 and 12, and the free-vend view the other four types.
        const bool credit = c.type == 1 || c.type == 3 || c.type == 10 || c.type == 12;
        std::unique_ptr<CVarPageDlg> dlg;
        if (credit)
            dlg = Open<Credit>(c.type);
        else
            dlg = Open<FreeVend>(c.type);
        const int box = credit ? int(Credit::IDC_CAUTION) : int(FreeVend::IDC_CAUTION);
        EXPECT_EQ(Visible(*dlg, Credit::IDC_LOCATION), !c.hidden) << c.type;
        EXPECT_EQ(Visible(*dlg, Credit::IDC_LOCATION_LABEL), !c.hidden) << c.type;
        EXPECT_EQ(Enabled(*dlg, box), !c.hidden) << c.type;
    }
}

TEST_F(UserKeyContentsTest, AKeyWithoutLocationVariableOpensWithTheLocationDisabled) {
    LoadKey(1);
    // Variable 17 is missing here, not just 0. The view must still open, with an empty, disabled
    // location and the caution box clear.
    Remove(17);
    auto dlg = Open<Credit>(1);
    EXPECT_FALSE(Enabled(*dlg, Credit::IDC_LOCATION));
    EXPECT_FALSE(Checked(*dlg, Credit::IDC_CAUTION));
    EXPECT_TRUE(Text(*dlg, Credit::IDC_LOCATION).isEmpty());
}

TEST_F(UserKeyContentsTest, FreeVendChecksSwitchTheirValuesAndTheSharedDate) {
    LoadKey(2);
    // Day, month and year of the free-vend date lie in 43, 42 and 41. They are shown with two
    // digits, so 5 reads 05 and 7 reads 07; the free-credit day in 57 is shown the same way.
    Set(43, 5);
    Set(42, 11);
    Set(41, 7);
    // Switches the free credit on, so its fields open enabled, while the free-vend date starts
    // disabled because none of its checks is set.
    Set(21, 1);
    Set(57, 9);
    auto dlg = Open<FreeVend>(2);
    EXPECT_EQ(Text(*dlg, FreeVend::IDC_FREE_VEND_DAY), "05");
    EXPECT_EQ(Text(*dlg, FreeVend::IDC_FREE_VEND_MONTH), "11");
    EXPECT_EQ(Text(*dlg, FreeVend::IDC_FREE_VEND_YEAR), "07");
    EXPECT_EQ(Text(*dlg, FreeVend::IDC_FREE_CREDIT_DAY), "09");
    EXPECT_TRUE(Enabled(*dlg, FreeVend::IDC_FREE_CREDIT_DAY));
    EXPECT_TRUE(Enabled(*dlg, FreeVend::IDC_FREE_CREDIT));
    EXPECT_FALSE(Enabled(*dlg, FreeVend::IDC_FREE_VEND_DAY));

    // One check enables its own value and the date shared by all the free-vend checks, but not the
    // value of a neighbour.
    Click(*dlg, FreeVend::IDC_SPECIAL3);
    EXPECT_TRUE(Enabled(*dlg, FreeVend::IDC_SPECIAL3_VALUE));
    EXPECT_FALSE(Enabled(*dlg, FreeVend::IDC_SPECIAL2_VALUE));
    for (int id : {FreeVend::IDC_FREE_VEND_DAY, FreeVend::IDC_FREE_VEND_MONTH, FreeVend::IDC_FREE_VEND_YEAR})
        EXPECT_TRUE(Enabled(*dlg, id)) << id;

    // The other four checks that share the date. They are set and cleared again while the third
    // special stays on; once that is cleared too, no check needs the date and it is disabled.
    const int checks[] = {FreeVend::IDC_FREE_VENDS, FreeVend::IDC_SPECIAL1, FreeVend::IDC_SPECIAL2,
                          FreeVend::IDC_SPECIAL4};
    for (int id : checks)
        Click(*dlg, id);
    EXPECT_TRUE(Enabled(*dlg, FreeVend::IDC_FREE_VEND_VALUE));
    for (int id : checks)
        Click(*dlg, id);
    Click(*dlg, FreeVend::IDC_SPECIAL3);
    EXPECT_FALSE(Enabled(*dlg, FreeVend::IDC_FREE_VEND_DAY));
    EXPECT_FALSE(Enabled(*dlg, FreeVend::IDC_FREE_VEND_DATE_LABEL));

    // The free credit was on from the start, so this click switches it off and disables its day
    // and value.
    Click(*dlg, FreeVend::IDC_FREE_CREDITS);
    EXPECT_FALSE(Enabled(*dlg, FreeVend::IDC_FREE_CREDIT_DAY));
    EXPECT_FALSE(Enabled(*dlg, FreeVend::IDC_FREE_CREDIT));
}

TEST_F(UserKeyContentsTest, CreditInfoIsOfferedWhileACreditIsNotValid) {
    std::vector<int> shownWith;
    // Replaces the information window with a recorder. The address comparison makes sure that the
    // view passes on the very list it shows and not a copy.
    m_context.showCreditInfo = [&](int decimals, const CMemVarList& list) {
        shownWith.push_back(decimals);
        EXPECT_EQ(&list, &m_list);
    };
    m_context.dpp = 1;
    // Type 1 depends on the credit alone: an unset free credit does not bring up the button. In
    // type 2 either of the two being unset is enough.
    struct Case {
        int type;
        bool creditSet, freeCreditSet, offered;
    } cases[] = {{1, true, false, false}, {1, false, true, true}, {2, true, true, false},
                 {2, true, false, true},  {2, false, true, true}, {4, false, false, true}};
    for (const Case& c : cases) {
        LoadKey(c.type);
        Set(12, c.creditSet ? 1 : 0);
        Set(60, c.freeCreditSet ? 1 : 0);
        m_boxes.Clear();
        std::unique_ptr<CVarPageDlg> dlg;
        if (c.type == 1)
            dlg = Open<Credit>(c.type);
        else
            dlg = Open<FreeVend>(c.type);
        EXPECT_EQ(Visible(*dlg, Credit::IDC_CREDIT_INFO), c.offered) << c.type;
        EXPECT_EQ(Text(*dlg, Credit::IDC_CREDIT) == "n/v", !c.creditSet) << c.type;
        if (c.offered) {
            // The recorder gathers calls over all the cases, so it is emptied to leave only this
            // click.
            shownWith.clear();
            Click(*dlg, Credit::IDC_CREDIT_INFO);
            // With dpp at 1, types 1 and 2 pass on 1 decimal, but type 4 passes 2.
            EXPECT_EQ(shownWith, std::vector<int>{c.type == 4 ? 2 : 1}) << c.type;
        }
    }
}

TEST_F(UserKeyContentsTest, NothingTypedReachesTheKeyAndCancelOrEnterClosesTheView) {
    for (int type : {1, 2}) {
        // Return is tried as well as Escape: in these views it ends as Cancel instead of
        // confirming anything.
        for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
            LoadKey(type);
            Set(16, 12);
            Set(44, 1);
            // Taken before the view opens, so the typed operator code and the clicked discount box
            // would show if either reached the list.
            const std::string before = Dump();
            std::unique_ptr<CVarPageDlg> dlg;
            if (type == 1)
                dlg = Open<Credit>(type);
            else
                dlg = Open<FreeVend>(type);
            EXPECT_FALSE(Visible(*dlg, IDOK));
            // OK and Save As are disabled as well as hidden, so neither can be triggered from the
            // keyboard.
            EXPECT_FALSE(Enabled(*dlg, IDOK));
            EXPECT_FALSE(Visible(*dlg, CVarPageDlg::IDC_SAVEAS));
            EXPECT_FALSE(Enabled(*dlg, CVarPageDlg::IDC_SAVEAS));
            Type(*dlg, Credit::IDC_OPERATOR, "999");
            Click(*dlg, Credit::IDC_DISCOUNTS);
            QTest::keyClick(dlg.get(), static_cast<Qt::Key>(key));
            EXPECT_EQ(dlg->Result(), IDCANCEL) << type;
            EXPECT_FALSE(dlg->isVisible()) << type;
            EXPECT_EQ(Dump(), before) << type;
        }
    }
    EXPECT_EQ(m_files.Count(), 0);
}

TEST_F(UserKeyContentsTest, TheDispatchOpensTheViewsOnTheContentsPage) {
    for (int type : {1, 3, 10, 12, 2, 4, 11, 13}) {
        LoadKey(type);
        const int expected = type == 1 || type == 3 || type == 10 || type == 12 ? Credit::IDD : FreeVend::IDD;
        // Starts at 0, so a dispatch that opens no view fails the comparison at the end of the
        // round.
        int opened = 0;
        m_context.runModal = [&](Dialog& dialog) {
            auto& editor = dynamic_cast<CVarPageDlg&>(dialog);
            editor.Create();
            opened = editor.GetDialogId();
            // The two sides must differ: the editor is a Credit view exactly when the expected
            // dialog is not the free-vend one. This checks the class as well as the dialog number.
            EXPECT_NE(dynamic_cast<Credit*>(&editor) != nullptr, expected == FreeVend::IDD) << type;
            return IDCANCEL;
        };
        std::string file;
        // The dispatch must hand back the end of the modal run, here the IDCANCEL returned above
        // without any command being sent.
        EXPECT_EQ(EditKeyTemplate(m_context, type, 0, m_list, file, ContentsPageArg, 0, nullptr), IDCANCEL);
        EXPECT_EQ(opened, expected) << type;
    }
}

} // namespace
