// Editors opened from the main window against the simulated unit: a demo key read into its
// contents editor with the values it holds, and a value changed in the
// template editor that reaches a key programmed from the template and comes back when the key is
// read.
#include <gtest/gtest.h>

#include "MainWindowSupport.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/types/KeySecurityLayout.h"
#include "kestrix/shell/dialogs/CInsertPinsDlg.h"

using namespace mainwintest;
using editors::CVarPageDlg;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

namespace {

// The PINs dialog answered with typed codes.
void TypePins(Answerer& answerer, uint16_t pin1, uint16_t pin2) {
    answerer.Then<CInsertPinsDlg>([pin1, pin2](CInsertPinsDlg& dlg) {
        dlg.CheckRadioButton(CInsertPinsDlg::IDC_TYPED, CInsertPinsDlg::IDC_FROM_FILE,
                             CInsertPinsDlg::IDC_TYPED);
        dlg.SetDlgItemText(CInsertPinsDlg::IDC_PIN1, QString::number(pin1));
        dlg.SetDlgItemText(CInsertPinsDlg::IDC_PIN2, QString::number(pin2));
        dlg.RunCommand(IDOK);
    });
}

// What a contents editor showed: its dialog, page kind and every variable's value.
struct Shown {
    int dialogId = 0;
    int page = -1;
    std::map<uint16_t, int32_t> values;
    std::map<std::string, int32_t> byName;
};

void NoteContents(Answerer& answerer, Shown& shown) {
    answerer.Then<CVarPageDlg>([&shown](CVarPageDlg& editor) {
        shown.dialogId = editor.GetDialogId();
        shown.page = editor.GetPageKind();
        for (const auto& var : editor.GetSource()) {
            shown.values[var->GetId()] = var->GetValue(0);
            shown.byName[var->GetName()] = var->GetValue(0);
        }
        editor.RunCommand(IDCANCEL);
    });
}

TEST_F(MainWindow, DemoKeyOpensItsContentsEditorWithItsValues) {
    // A key as the program is first shown with, made from a template with a credit on it.
    std::string text = m_work.Read("run.US1");
    const std::map<std::string, int32_t> values = {
        {"PIN1", kPin1},  {"PIN2", kPin2},     {"USER_CODE", kFirstUserCode},
        {"CREDIT", 1234}, {"FREE_CREDIT", 56}, {"OPERATOR_CODE", 7},
    };
    for (const auto& [name, value] : values)
        SetLine(text, name, std::to_string(value));
    const progsim::Medium key = TemplateKey(m_work.Write("demo.US1", text));
    m_unit->PresentMedium(key);
    Start();
    Answerer answerer;
    TypePins(answerer, kPin1, kPin2);
    Shown shown;
    NoteContents(answerer, shown);
    Page()->RunCommand(CFirstPage::IDC_READ);
    EXPECT_EQ(answerer.Waiting(), 0u);
    EXPECT_TRUE(answerer.Unexpected().empty());
    for (const auto& box : Boxes().Boxes())
        ADD_FAILURE() << box.text.toStdString();
    EXPECT_EQ(shown.dialogId, 164);
    EXPECT_EQ(shown.page, CVarPageDlg::ContentsPage);
    for (const auto& [name, value] : values)
        EXPECT_EQ(shown.byName[name], value) << name;
}

TEST_F(MainWindow, ValueChangedInTheTemplateEditorReachesTheProgrammedKey) {
    constexpr int32_t kNewUserCode = 4321;
    RunSettings(1);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    Start();
    Answerer answerer;

    // Open the template, give it another user code and save it.
    answerer.Then<CVarPageDlg>([](CVarPageDlg& editor) {
        editor.CheckDlgButton(editors::keysecurity::IDC_USER_CODE_CHECK, 1);
        editor.RunCommand(editors::keysecurity::IDC_USER_CODE_CHECK);
        editor.SetDlgItemText(editors::keysecurity::IDC_USER_CODE, QString::number(kNewUserCode));
        editor.RunCommand(IDOK);
    });
    m_program->files().QueueAnswer(QString::fromStdString(m_template));
    Boxes().QueueAnswer(platform::ui::IDYES); // save the changes
    Page()->RunCommand(CFirstPage::IDC_OPEN);
    EXPECT_EQ(TemplateUserCode(), kNewUserCode);

    // A run of one key from the template.
    answerer.Then<CVarPageDlg>([](CVarPageDlg& editor) { editor.RunCommand(IDOK); });
    Page()->RunCommand(CFirstPage::IDC_FORMAT);
    ASSERT_TRUE(m_unit->CurrentMedium().has_value());
    EXPECT_EQ(UserCodeOf(*m_unit->CurrentMedium()), kNewUserCode);

    // Reading the key back shows the changed value in its contents editor.
    TypePins(answerer, kPin1, kPin2);
    Shown shown;
    NoteContents(answerer, shown);
    Page()->RunCommand(CFirstPage::IDC_READ);
    EXPECT_EQ(shown.dialogId, 164);
    EXPECT_EQ(shown.values[18], kNewUserCode);
    EXPECT_EQ(answerer.Waiting(), 0u);
    EXPECT_TRUE(answerer.Unexpected().empty());
}

} // namespace
