// The template pages of the audit key, the credit survey key and the maker's key: the clock
// set at OK, the enabling rules, and the maker-key markers that stay whatever the end.
#include "MiscEditorsTest.h"
#include "kestrix/editors/types/CAccessCodesTplDlg.h"
#include "kestrix/editors/types/CSurveySecTplDlg.h"
#include "kestrix/editors/types/CSystemPasswordTplDlg.h"

#include <QLineEdit>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;

namespace {

using SecurityEditorsTest = misctest::MiscEditorsTest;

// tm counts years from 1900 and months from 0, so 2024 and 3 become 124 and 2. The weekday is
// stored as given, with 0 for Sunday, and is not worked out from the date; the caller must pass a
// matching one.
std::tm At(int year, int month, int day, int weekday, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = weekday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST_F(SecurityEditorsTest, AuditKeyOkStoresTheCodesAndSetsTheClockOnce) {
    ASSERT_EQ(LoadTemplate("Audit.ADT"), 18);
    int reads = 0;
    // The clock is passed in as a function, which fixes the time and lets the test count how often
    // it is read: once over opening and OK together.
    CSystemPasswordTplDlg dlg(Args(18), [&reads] {
        ++reads;
        return At(2024, 3, 3, 0, 9, 5, 7); // Sunday
    });
    dlg.Create();
    // Comparing the title with its own upper-case form checks the capitals without tying the test
    // to a wording.
    EXPECT_EQ(dlg.GetDlgItemText(CVarPageDlg::IDC_TITLE),
              dlg.GetDlgItemText(CVarPageDlg::IDC_TITLE).toUpper());
    EXPECT_EQ(dlg.Item<QLineEdit>(CSystemPasswordTplDlg::IDC_SYSTEM_PASSWORD)->echoMode(),
              QLineEdit::Password);
    Type(dlg.Item<QLineEdit>(CSystemPasswordTplDlg::IDC_SYSTEM_PASSWORD), "4711");
    Type(dlg.Item<QLineEdit>(CSystemPasswordTplDlg::IDC_OPERATOR_CODE), "321");
    dlg.SendCommand(IDOK);
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(Value(505), 4711);
    EXPECT_EQ(Value(16), 321);
    // The clock goes out as second, minute, hour, weekday, day, month and year. The weekday is
    // stored from 1, so Sunday's 0 becomes 1; tm_mon 2 becomes 3 and tm_year 124 becomes 24.
    const std::pair<uint16_t, int32_t> clock[] = {{509, 7}, {510, 5}, {511, 9}, {512, 1},
                                                  {513, 3}, {514, 3}, {515, 24}};
    for (const auto& [id, value] : clock)
        EXPECT_EQ(Value(id), value) << id;
}

TEST_F(SecurityEditorsTest, AuditKeyRefusedCodeOrCancelLeavesCodesAndClock) {
    ASSERT_EQ(LoadTemplate("Audit.ADT"), 18);
    // The 42 is a marker in the seconds variable: a clock stored by mistake would turn it into 7.
    Set(509, 42);
    CSystemPasswordTplDlg dlg(Args(18), [] { return At(2024, 3, 3, 0, 9, 5, 7); });
    dlg.Create();
    // The operator code is out of range while the password 12 is acceptable. One refused field
    // must hold back the whole page, so 505 stays 0 although its own text was fine.
    Type(dlg.Item<QLineEdit>(CSystemPasswordTplDlg::IDC_OPERATOR_CODE), "99999");
    Type(dlg.Item<QLineEdit>(CSystemPasswordTplDlg::IDC_SYSTEM_PASSWORD), "12");
    // Cleared just before OK, so that the count below covers only the boxes OK raises.
    m_boxes.Clear();
    dlg.SendCommand(IDOK);
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_TRUE(m_boxes.Last().text.startsWith("The value must lie between"));
    EXPECT_EQ(Value(505), 0);
    EXPECT_EQ(Value(509), 42);
    dlg.SendCommand(IDCANCEL);
    EXPECT_EQ(dlg.Result(), IDCANCEL);
    EXPECT_EQ(Value(505), 0);
    EXPECT_EQ(Value(509), 42);
}

TEST_F(SecurityEditorsTest, UserCodeFollowsItsCheckBox) {
    ASSERT_EQ(LoadTemplate("Audit.ADT"), 18);
    for (const int checked : {0, 1}) {
        // 902 holds the state of the check box, so it has to be set before the dialog is built
        // over the list. Both starting states are tried.
        Set(902, checked);
        CSystemPasswordTplDlg dlg(Args(18));
        dlg.Create();
        EXPECT_EQ(dlg.IsItemEnabled(CSystemPasswordTplDlg::IDC_USER_CODE), checked == 1);
        EXPECT_TRUE(dlg.IsItemEnabled(CSystemPasswordTplDlg::IDC_SYSTEM_PASSWORD));
        // The command flips the check, so the edit ends opposite to how it opened: with 902 at 0
        // it opens disabled and is enabled afterwards. The system password does not depend on the
        // check.
        dlg.SendCommand(CSystemPasswordTplDlg::IDC_USER_CODE_CHECK);
        EXPECT_EQ(dlg.IsItemEnabled(CSystemPasswordTplDlg::IDC_USER_CODE), checked == 0);
    }
}

TEST_F(SecurityEditorsTest, SurveyControlsFollowTheSurveySwitchAndKeepTheirValues) {
    ASSERT_EQ(LoadTemplate("CreditSurvey.CRS"), 20);
    // The survey is switched off while 701 and 702 hold values that can be recognised. OK must
    // store the typed PIN and still leave 1 and 345 in place behind the disabled controls.
    Set(700, 0);
    Set(701, 1);
    Set(702, 345);
    CSurveySecTplDlg dlg(Args(20));
    dlg.Create();
    using D = CSurveySecTplDlg;
    EXPECT_FALSE(dlg.IsItemEnabled(D::IDC_SURVEY_CODE));
    EXPECT_FALSE(dlg.IsItemEnabled(D::IDC_SURVEY_CODE_LABEL));
    EXPECT_FALSE(dlg.IsItemEnabled(D::IDC_AUTO_INCREMENT));
    for (const int id : {D::IDC_PIN1, D::IDC_PIN2, D::IDC_ACCESS_KEY1, D::IDC_ACCESS_KEY2,
                         D::IDC_OPERATOR_CODE, D::IDC_ENABLE_SURVEY, D::IDC_USER_CODE_CHECK})
        EXPECT_TRUE(dlg.IsItemEnabled(id)) << id;
    Type(dlg.Item<QLineEdit>(D::IDC_PIN1), "1234");
    dlg.SendCommand(IDOK);
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(Value(2), 1234);
    EXPECT_EQ(Value(700), 0);
    EXPECT_EQ(Value(701), 1);
    EXPECT_EQ(Value(702), 345);

    // A second dialog over the list the first one stored. 700 is still 0 there, so one command
    // switches the survey on, enables the code and lets 77 replace 345.
    CSurveySecTplDlg again(Args(20));
    again.Create();
    again.SendCommand(D::IDC_ENABLE_SURVEY);
    EXPECT_TRUE(again.IsItemEnabled(D::IDC_SURVEY_CODE));
    EXPECT_TRUE(again.IsItemEnabled(D::IDC_AUTO_INCREMENT));
    Type(again.Item<QLineEdit>(D::IDC_SURVEY_CODE), "77");
    again.SendCommand(IDOK);
    EXPECT_EQ(Value(700), 1);
    EXPECT_EQ(Value(702), 77);
}

TEST_F(SecurityEditorsTest, MakerKeyIsDetectedAsItsTypeAfterOkOrCancel) {
    // Both ways of closing are combined with and without a master key, because only one of the
    // four combinations may change the access keys.
    struct Case {
        int end;
        bool masterKey;
    } cases[] = {{IDOK, false}, {IDCANCEL, false}, {IDOK, true}, {IDCANCEL, true}};
    for (const Case& c : cases) {
        const std::string where = "end " + std::to_string(c.end) + " master " + std::to_string(c.masterKey);
        // Reloaded in every round, since the dialog writes to the list even when it is cancelled.
        // The template is of type 1 and is then edited as type 27, so a KeyType of 27 can only
        // come from the dialog.
        ASSERT_EQ(LoadTemplate("User1.US1"), 1);
        Set(2, 1111);
        Set(3, 2222);
        Set(16, 5);
        Set(18, 6);
        Set(900, 31);
        Set(901, 32);
        // The function refers to the current case, so it is replaced in each round before the
        // dialog is built.
        m_context.masterKeyLoaded = [&c] { return c.masterKey; };
        CAccessCodesTplDlg dlg(Args(27));
        dlg.Create();
        EXPECT_FALSE(dlg.IsItemVisible(CVarPageDlg::IDC_SAVEAS)) << where;
        EXPECT_EQ(KeyType(), 27) << where; // stamped at opening
        dlg.SendCommand(c.end);
        EXPECT_EQ(dlg.Result(), c.end) << where;
        EXPECT_EQ(KeyType(), 27) << where;
        // 16 and 18 started at 5 and 6; they are cleared on Cancel as well as on OK.
        EXPECT_EQ(Value(16), 0) << where;
        EXPECT_EQ(Value(18), 0) << where;
        // With a master key loaded the access keys shown are the former codes 2 and 3.
        const bool copied = c.end == IDOK && c.masterKey;
        // Showing the former codes does not store them; OK does. With a master key, OK turns 31
        // and 32 into 1111 and 2222, while Cancel leaves 31 and 32.
        EXPECT_EQ(Value(900), copied ? 1111 : 31) << where;
        EXPECT_EQ(Value(901), copied ? 2222 : 32) << where;
        EXPECT_EQ(m_files.Count(), 0) << where; // the maker's key is never saved
    }
}

} // namespace
