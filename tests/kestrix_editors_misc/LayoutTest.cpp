// Every dialog of the audit, survey, maker-key, currency, price-list and key-reader editors in
// both languages: no clipped text, no overlapping controls, and a screenshot of each.
#include "MiscEditorsTest.h"
#include "kestrix/editors/types/CAccessCodesTplDlg.h"
#include "kestrix/editors/types/CEuroConversionTplDlg.h"
#include "kestrix/editors/types/CKrFeaturesDlg.h"
#include "kestrix/editors/types/CKrSetupTplDlg.h"
#include "kestrix/editors/types/CPriceListTplDlg.h"
#include "kestrix/editors/types/CSurveySecTplDlg.h"
#include "kestrix/editors/types/CSystemPasswordTplDlg.h"
#include "platform/ui/Screenshot.h"
#include "tests/support/WindowTestSupport.h"

#include <QComboBox>
#include <array>
#include <functional>
#include <memory>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;

namespace {

// Adds the one check that the dialog tests here share: build, measure and photograph a dialog in
// each language.
class LayoutTest : public misctest::MiscEditorsTest {
protected:
    // Takes a function that makes the dialog, because each language needs a new one, built after
    // its messages are loaded. A fatal failure in here ends this call, not the test that made it.
    void Check(const std::function<std::unique_ptr<Dialog>()>& make, const QString& name) {
        for (const int language : {0, editorstest::English}) {
            ASSERT_EQ(m_messages.LoadFromBase(editorstest::DataBase, language), MessageLoadResult::Ok);
            const QString full = name + (language == editorstest::English ? "_en" : "_it");
            std::unique_ptr<Dialog> dlg = make();
            dlg->Create();
            // The layout is measured after Create, when the controls exist; an empty result means
            // that no problem was found.
            const std::vector<std::string> problems = testsupport::LayoutProblems(dlg.get());
            EXPECT_TRUE(problems.empty()) << full.toStdString() << ": " << ::testing::PrintToString(problems);
            // An empty path means that the screenshot could not be saved.
            EXPECT_FALSE(SaveScreenshot(dlg.get(), ScreenshotFolder(SUITE_BIN_DIR), full).isEmpty())
                << full.toStdString();
            // Closes with Cancel, so that OK's checks and storing do not run on the list that the
            // next language uses.
            dlg->SendCommand(IDCANCEL);
        }
    }
};

// Each Check runs to its end before the next template replaces the list, so the functions can read
// m_list through the fixture when they are called.
TEST_F(LayoutTest, AuditSurveyAndMakerKeyEditors) {
    LoadTemplate("Audit.ADT");
    Check([this] { return std::make_unique<CSystemPasswordTplDlg>(Args(18)); },
          "kestrix_editor_178_audit_key");
    LoadTemplate("CreditSurvey.CRS");
    Check([this] { return std::make_unique<CSurveySecTplDlg>(Args(20)); }, "kestrix_editor_181_survey_key");
    LoadTemplate("User1.US1");
    Check([this] { return std::make_unique<CAccessCodesTplDlg>(Args(27)); }, "kestrix_editor_188_maker_key");
}

TEST_F(LayoutTest, CurrencyAndPriceListEditors) {
    LoadTemplate("CvrtEuro.CE1");
    // 193627 with 2 decimals is the pair that the rate search knows as the lira, 1936.27.
    Set(101, 193627);
    Set(100, 2);
    Check([this] { return std::make_unique<CEuroConversionTplDlg>(Args(6)); }, "kestrix_editor_138_currency");
    LoadTemplate("UserEuro.UEV");
    Set(102, 3);
    Check([this] { return std::make_unique<CPriceListTplDlg>(Args(5)); }, "kestrix_editor_179_price_list");
}

// The setup page appears twice because its controls differ between a read key of type 7 and the
// programming layout of type 8.
TEST_F(LayoutTest, KeyReaderEditors) {
    LoadType(7);
    Check([this] { return std::make_unique<CKrSetupTplDlg>(Args(7, CVarPageDlg::ContentsPage, false)); },
          "kestrix_editor_169_key_reader_read");
    LoadType(8);
    Set(100, 2);
    Check([this] { return std::make_unique<CKrSetupTplDlg>(Args(8)); },
          "kestrix_editor_169_key_reader_program");
    // Uses the type 8 list that is still loaded from the step above.
    Check([this] { return std::make_unique<CKrFeaturesDlg>(m_list, m_context); },
          "kestrix_editor_141_kr_features");
}

// The currency lists of both editors name the currencies in the chosen language.
TEST_F(LayoutTest, CurrencyNamesFollowTheLanguage) {
    // Gives the first and the last entry of the currency list in each language, so a list that is
    // shifted or cut short shows at one of its ends.
    const std::pair<int, std::array<const char*, 2>> languages[] = {
        {0, {"Non definita", "Dracma greca"}},
        {editorstest::English, {"Undefined", "Greece dracma"}},
    };
    for (const auto& [language, names] : languages) {
        ASSERT_EQ(m_messages.LoadFromBase(editorstest::DataBase, language), MessageLoadResult::Ok);
        // One function serves both editors by using the control number of the conversion dialog,
        // so the price-list dialog must give its currency list the same number.
        const auto check = [&](Dialog& dlg) {
            dlg.Create();
            const auto* currencies = dlg.Item<QComboBox>(CEuroConversionTplDlg::IDC_CURRENCY);
            // Twelve entries are positions 0 to 11. A different count ends the check here, before
            // the last entry is read.
            ASSERT_EQ(currencies->count(), 12);
            EXPECT_EQ(currencies->itemText(0), names[0]);
            EXPECT_EQ(currencies->itemText(11), names[1]);
            dlg.SendCommand(IDCANCEL);
        };
        LoadTemplate("CvrtEuro.CE1");
        CEuroConversionTplDlg conversion(Args(6));
        check(conversion);
        LoadTemplate("UserEuro.UEV");
        CPriceListTplDlg prices(Args(5));
        check(prices);
    }
}

} // namespace
