// The template editors of the credit-and-counter keys and of the maximum-cash key: the checksum
// spans of the key-reader setup, the hidden user code, the counter slot repair and a disabled
// user code that is still checked.
#include "UsersTestSupport.h"
#include "kestrix/editors/types/CCreditCounterSecTplDlg.h"
#include "kestrix/editors/types/CMaxCashSecTplDlg.h"
#include "kestrix/editors/types/KeySecurityLayout.h"

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;
using namespace kestrix::editors::keysecurity;

namespace {

class ServiceKeyTemplateTest : public editorstest::KeyEditorsTest {
protected:
    // A list of the type with its credit and counter slots set.
    void LoadSet(int type) {
        // The slots are set without asking whether they exist, so this suits only types that have
        // all four variables.
        LoadType(type);
        for (uint16_t id : {12, 906, 403, 910})
            Set(id, 1);
    }

    // Opens the template page over m_list without the dispatch. The dialog stays alive with the
    // pointer, so its texts can be read after OK has closed it.
    template <class Editor> std::unique_ptr<Editor> Open(int type) {
        auto dlg = std::make_unique<Editor>(m_list, type, 0, std::string(), CVarPageDlg::TemplatePage, true,
                                            m_context);
        dlg->Create();
        return dlg;
    }

    // 8-bit sum of a span with its checksum.
    int SpanSum(uint16_t first, uint16_t checksum) {
        CKvConfFile conf(m_context.baseFolder, 0);
        conf.SetCipherKey(m_context.installation->cipherKey);
        conf.SetMakerKeyCode(m_context.installation->makerCode);
        // Starts at a value other than 0, so that a calculation that never writes its result
        // cannot pass for a span that is right.
        uint8_t sum = 0xAA;
        EXPECT_EQ(conf.CalcCheckSum(m_list, first, checksum, sum, true), 1);
        return sum;
    }
};

TEST_F(ServiceKeyTemplateTest, TheKeyReaderSetupReportsWrongSpansAndStampsEachToSumToZero) {
    LoadSet(7);
    // These two values are changed behind the stored checksums, which leaves spans wrong before
    // the editor opens.
    Set(319, 5);
    Set(201, 200);
    // The spans that the changes leave wrong, each named by its own message.
    std::vector<QString> expected;
    // Whether a span is wrong is worked out from the list instead of being assumed. The order of
    // the spans matters too, because the texts are compared in the order in which the boxes
    // appear.
    for (auto [first, checksum, message] : {std::tuple{319, 321, 159}, {200, 322, 161}, {317, 323, 162}})
        if (SpanSum(first, checksum) != 0)
            expected.push_back(m_context.Text(message) + m_context.Text(160));
    // Without at least one wrong span the comparison would hold for an editor that reports
    // nothing.
    ASSERT_FALSE(expected.empty());
    auto dlg = Open<CCreditCounterSecTplDlg>(7);
    EXPECT_EQ(BoxTexts(), expected);
    EXPECT_FALSE(Visible(*dlg, IDC_USER_CODE_CHECK));
    EXPECT_FALSE(Visible(*dlg, IDC_USER_CODE));

    m_boxes.Clear();
    Type(*dlg, CCreditCounterSecTplDlg::IDC_COUNTER, "17");
    m_files.QueueAnswer(std::nullopt); // the new template is not saved
    dlg->SendCommand(IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{m_context.Text(148)});
    EXPECT_EQ(Value(401), 17);
    // The stamps are in the list although the file was not saved. All three spans are checked,
    // since the new counter and the stamps themselves change the data.
    EXPECT_EQ(SpanSum(319, 321), 0);
    EXPECT_EQ(SpanSum(200, 322), 0);
    EXPECT_EQ(SpanSum(317, 323), 0);

    // Stamped spans open silently.
    m_boxes.Clear();
    auto again = Open<CCreditCounterSecTplDlg>(7);
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(ServiceKeyTemplateTest, TypeNineShowsNoUserCode) {
    LoadSet(9);
    // The user code is switched on in the key, so its controls are hidden because of the type and
    // not because the code is off.
    Set(902, 1);
    auto dlg = Open<CCreditCounterSecTplDlg>(9);
    for (int id : {IDC_USER_CODE_CHECK, IDC_USER_CODE, IDC_USER_CODE_LABEL})
        EXPECT_FALSE(Visible(*dlg, id)) << id;

    // The list is emptied so that no type 9 variables remain. For type 14 the check box and the
    // edit appear, but the separate label stays hidden.
    m_list.RemoveAll();
    LoadSet(14);
    auto other = Open<CCreditCounterSecTplDlg>(14);
    EXPECT_TRUE(Visible(*other, IDC_USER_CODE_CHECK));
    EXPECT_TRUE(Visible(*other, IDC_USER_CODE));
    EXPECT_FALSE(Visible(*other, IDC_USER_CODE_LABEL));
}

TEST_F(ServiceKeyTemplateTest, AnUnsetCounterSlotShowsNotValidAndYesSetsItForTheCounterShown) {
    LoadSet(14);
    // Both counter slots are cleared while 401 keeps 12. The editor then warns at opening and
    // shows n/v in place of the number.
    Set(403, 0);
    Set(910, 0);
    Set(401, 12);
    auto dlg = Open<CCreditCounterSecTplDlg>(14);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{m_context.Text(150)});
    EXPECT_EQ(Text(*dlg, CCreditCounterSecTplDlg::IDC_COUNTER), "n/v");
    // The answers are queued before OK, because the question and the file dialog come up while the
    // command is running.
    m_boxes.QueueAnswer(IDYES);
    m_files.QueueAnswer(std::nullopt);
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_boxes.Last().text, m_context.Text(153) + m_context.Text(154));
    // Yes validates the counter that was already there: 12 stays in 401 although the edit showed
    // n/v, 403 and 910 become 1, and 404 is 0.
    EXPECT_EQ(Value(401), 12);
    EXPECT_EQ(Value(403), 1);
    EXPECT_EQ(Value(404), 0);
    EXPECT_EQ(Value(910), 1);
}

TEST_F(ServiceKeyTemplateTest, ADisabledUserCodeIsStillCheckedAndStored) {
    // Two decimals, set before the editor opens: the amount typed as 12345 is stored unchanged in
    // 750 and shown as 123.45.
    m_context.dpp = 2;
    LoadSet(24);
    Set(902, 1);
    auto dlg = Open<CMaxCashSecTplDlg>(24);
    // One above the limit of variable 18, typed while the edit is still enabled. Clearing the
    // check afterwards disables the edit but does not exempt its text, so OK is refused.
    Type(*dlg, IDC_USER_CODE, QString::number(Max(18) + 1));
    Type(*dlg, CMaxCashSecTplDlg::IDC_MAX_CASH, "12345");
    Click(*dlg, IDC_USER_CODE_CHECK);
    EXPECT_FALSE(Enabled(*dlg, IDC_USER_CODE));
    EXPECT_TRUE(Enabled(*dlg, CMaxCashSecTplDlg::IDC_MAX_CASH));
    m_boxes.Clear();
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_TRUE(m_boxes.Last().text.startsWith("The value must lie between"))
        << m_boxes.Last().text.toStdString();
    EXPECT_TRUE(dlg->isVisible());

    // The edit takes keys only while it is enabled, so the check is set for the correction and
    // then cleared again. OK now accepts the page and stores 55 along with a cleared 902.
    Click(*dlg, IDC_USER_CODE_CHECK);
    Type(*dlg, IDC_USER_CODE, "55");
    Click(*dlg, IDC_USER_CODE_CHECK);
    m_files.QueueAnswer(std::nullopt);
    dlg->SendCommand(IDOK);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Value(18), 55);
    EXPECT_EQ(Value(902), 0);
    EXPECT_EQ(Value(750), 12345);
    EXPECT_EQ(Text(*dlg, CMaxCashSecTplDlg::IDC_MAX_CASH), "123.45");
}

} // namespace
