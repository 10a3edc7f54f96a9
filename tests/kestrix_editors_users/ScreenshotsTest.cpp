// Every editor of the user, service and access keys in both languages: no text is cut and no
// controls overlap; the pictures land in the build's screenshots folder.
#include <QGroupBox>

#include "UsersTestSupport.h"
#include "kestrix/editors/EditorDispatch.h"
#include "platform/ui/Screenshot.h"
#include "tests/support/WindowTestSupport.h"

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;

namespace {

class ScreenshotsTest : public editorstest::KeyEditorsTest {};

TEST_F(ScreenshotsTest, EveryEditorFitsItsTextsInBothLanguages) {
    struct Case {
        int type, page, dialog;
    } cases[] = {
        {1, TemplatePageArg, 134},  {14, TemplatePageArg, 168}, {24, TemplatePageArg, 189},
        {1, ContentsPageArg, 164},  {2, ContentsPageArg, 166},  {14, ContentsPageArg, 171},
        {20, ContentsPageArg, 182}, {24, ContentsPageArg, 191}, {26, ContentsPageArg, 184},
        {25, TemplatePageArg, 183}, {26, TemplatePageArg, 185},
    };
    const QString folder = ScreenshotFolder(SUITE_BIN_DIR);
    for (int language : {0, 1}) {
        ASSERT_EQ(m_messages.LoadFromBase(m_context.baseFolder, language), MessageLoadResult::Ok);
        const QString tag = language == 1 ? "eng" : "ita";
        for (const Case& c : cases) {
            m_list.RemoveAll();
            LoadType(c.type);
            // Slots set, so that the views show values rather than their warnings.
            for (uint16_t id : {12, 906, 403, 910, 60, 907})
                if (FindMemVarById(m_list, id))
                    Set(id, 1);
            for (uint16_t id : {44, 46, 21, 920, 902, 904, 700})
                if (FindMemVarById(m_list, id))
                    Set(id, 1);
            const QString name = QString("kestrix-editor-%1-%2").arg(c.dialog).arg(tag);
            int opened = 0;
            m_context.runModal = [&](Dialog& dialog) {
                auto& editor = dynamic_cast<CVarPageDlg&>(dialog);
                editor.Create();
                opened = editor.GetDialogId();
                const std::vector<std::string> problems = testsupport::LayoutProblems(&editor);
                EXPECT_TRUE(problems.empty())
                    << name.toStdString() << ": " << ::testing::PrintToString(problems);
                EXPECT_FALSE(SaveScreenshot(&editor, folder, name).isEmpty()) << name.toStdString();
                // Boxes speak the chosen language, the access keys' flags box among them.
                if (language == 0) {
                    for (const QGroupBox* box : editor.findChildren<QGroupBox*>())
                        EXPECT_NE(box->title(), "ENABLING FLAGS") << name.toStdString();
                }
                return IDCANCEL;
            };
            std::string file;
            EditKeyTemplate(m_context, c.type, 0, m_list, file, c.page, 0, nullptr);
            EXPECT_EQ(opened, c.dialog) << name.toStdString();
        }
    }
    EXPECT_EQ(m_boxes.Count(), 0);
}

} // namespace
