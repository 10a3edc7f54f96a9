// The editor dispatch: which editor every type opens on each page, with which arguments, and
// which editors hand their file name back.
#include "EditorsTestSupport.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/EditorDispatch.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

#include <QString>
#include <algorithm>
#include <filesystem>
#include <functional>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;

namespace {

struct Opened {
    int dialogId = 0;
    int type = 0;
    int pageKind = -1;
    int deviceKind = -1;
    bool checksumFlag = false;
    std::string file;
    QString title;
    int amountDecimals = -1;
};

class DispatchTest : public editorstest::EditorsTest {
protected:
    DispatchTest() {
        m_context.runModal = [this](Dialog& dialog) {
            auto& editor = dynamic_cast<CVarPageDlg&>(dialog);
            editor.Create();
            m_opened.push_back({editor.GetDialogId(), editor.GetKeyType(), editor.GetPageKind(),
                                editor.GetDeviceKind(), editor.GetChecksumFlag(), editor.GetCfgFileName(),
                                editor.GetDlgItemText(CVarPageDlg::IDC_TITLE), editor.GetAmountDecimals()});
            if (m_during)
                m_during(editor);
            return m_result;
        };
    }

    std::vector<Opened> m_opened;
    std::function<void(CVarPageDlg&)> m_during;
    int m_result = IDOK;
    CMemVarList m_list;
};

TEST_F(DispatchTest, EveryTypeOpensTheEditorOfItsTableOnBothPages) {
    // Dialog ids of the template page and of the contents page; 0: none.
    const int expected[27][2] = {
        {134, 164}, {134, 166}, {134, 164}, {134, 166}, {179, 179}, {138, 138}, {168, 169},
        {169, 169}, {168, 171}, {134, 164}, {134, 166}, {134, 164}, {134, 166}, {168, 171},
        {168, 171}, {168, 171}, {168, 171}, {178, 0},   {168, 171}, {181, 182}, {168, 171},
        {168, 171}, {168, 171}, {189, 191}, {183, 184}, {185, 184}, {188, 0},
    };
    m_context.dpp = 3;
    for (int type = 1; type <= 27; ++type) {
        for (int page : {TemplatePageArg, ContentsPageArg}) {
            const int id = expected[type - 1][page == TemplatePageArg ? 0 : 1];
            m_opened.clear();
            m_boxes.Clear();
            std::string file = "/somewhere/key.cfg";
            const int result = EditKeyTemplate(m_context, type, page == TemplatePageArg ? 0 : 0x140, m_list,
                                               file, page, 0, nullptr);
            const std::string where = "type " + std::to_string(type) + " page " + std::to_string(page);
            const EditorEntry* entry = FindEditor(type, page);
            if (id == 0) {
                EXPECT_EQ(result, IDCANCEL) << where;
                EXPECT_TRUE(m_opened.empty()) << where;
                EXPECT_EQ(entry, nullptr) << where;
                continue;
            }
            EXPECT_EQ(result, IDOK) << where;
            ASSERT_EQ(m_opened.size(), 1u) << where;
            const Opened& o = m_opened[0];
            ASSERT_NE(entry, nullptr) << where;
            EXPECT_EQ(entry->dialogId, id) << where;
            EXPECT_EQ(o.dialogId, id) << where;
            EXPECT_EQ(o.type, type) << where;
            // The price list edits on both pages: page kind 0 on the contents page too.
            EXPECT_EQ(o.pageKind, page == TemplatePageArg || type == 5 ? 0 : 1) << where;
            EXPECT_EQ(o.deviceKind, page == TemplatePageArg ? 0 : 0x40) << where; // the low 8 bits
            EXPECT_TRUE(o.checksumFlag) << where;
            // Amounts of the euro user keys have 2 decimals, all others the DPP setting.
            const bool euro = type == 3 || type == 4 || type == 12 || type == 13;
            EXPECT_EQ(o.amountDecimals, euro ? 2 : 3) << where;
            EXPECT_EQ(o.file, "/somewhere/key.cfg") << where;
            EXPECT_FALSE(o.title.isEmpty()) << where;
            EXPECT_EQ(o.title, o.title.toUpper()) << where;
            EXPECT_EQ(o.title.startsWith("MIFARE - "), page != TemplatePageArg) << where; // device kind 64
            EXPECT_EQ(m_boxes.Count(), 0) << where;
        }
    }
    EXPECT_STREQ(FindEditor(1, TemplatePageArg)->className, "CUserKeySecTplDlg");
    EXPECT_STREQ(FindEditor(26, ContentsPageArg)->className, "CAccessKeyTplDlg");
    EXPECT_STREQ(FindEditor(6, 7)->className, "CEuroConversionTplDlg"); // any page but 1: contents
}

TEST_F(DispatchTest, TypesOutsideTheTableOpenNothing) {
    for (int type : {0, -1, 28, 255}) {
        for (int page : {TemplatePageArg, ContentsPageArg}) {
            std::string file = "x.cfg";
            EXPECT_EQ(EditKeyTemplate(m_context, type, 0, m_list, file, page, 0, nullptr), IDCANCEL) << type;
            EXPECT_EQ(file, "x.cfg");
        }
    }
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(DispatchTest, TheChecksumOffFlagAndTheModalResultPassThrough) {
    std::string file;
    m_result = IDCANCEL;
    EXPECT_EQ(EditKeyTemplate(m_context, 9, 0, m_list, file, TemplatePageArg, 1, nullptr), IDCANCEL);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_FALSE(m_opened[0].checksumFlag);
}

TEST_F(DispatchTest, OnlyTheUserKeyTemplateEditorHandsBackTheNameItSavedUnder) {
    testsupport::ScratchFolder dir("kestrix-editors");
    const std::string original =
        dir.Write("Key.US1", *platform::ReadFileBytes(editorstest::DataBase + "/Template/User1.US1"));
    CKvConfFile conf(m_context.baseFolder, 0);
    int type = 0;
    std::string path = original;
    ASSERT_EQ(conf.OpenMemCfg(m_list, nullptr, type, editorstest::IdPath, path), 1);

    // A Save As, then Cancel.
    int saved = 0;
    m_during = [&](CVarPageDlg& editor) {
        m_files.QueueAnswer(QString::fromStdString(dir.File("Saved" + std::to_string(++saved) + ".US1")));
        editor.SendCommand(CVarPageDlg::IDC_SAVEAS);
    };
    m_result = IDCANCEL;
    // The contents view of a user key offers no Save As: nothing is written there.
    struct Case {
        int type;
        int page;
        bool handsBack;
        bool saves;
    } cases[] = {{1, TemplatePageArg, true, true},
                 {13, TemplatePageArg, true, true},
                 {5, TemplatePageArg, false, true},
                 {9, TemplatePageArg, false, true},
                 {1, ContentsPageArg, false, false}};
    for (const Case& c : cases) {
        std::string file = original;
        EditKeyTemplate(m_context, c.type, 0, m_list, file, c.page, 0, nullptr);
        const std::string written = dir.File("Saved" + std::to_string(saved) + ".US1");
        EXPECT_EQ(platform::FileExists(written), c.saves) << c.type;
        EXPECT_EQ(file, c.handsBack ? written : original) << c.type << " page " << c.page;
    }
}

} // namespace

namespace {

// Each shipped template opened as the program's open command does: its type's template editor,
// checksum checks on, and OK without a change closes silently and leaves the file alone.
TEST_F(DispatchTest, EveryShippedTemplateOpensInItsTemplateEditorAndOkWithoutChangeWritesNothing) {
    testsupport::ScratchFolder dir("kestrix-editors");
    m_during = [](CVarPageDlg& editor) { editor.SendCommand(IDOK); };
    m_context.runModal = [this, inner = m_context.runModal](Dialog& dialog) {
        inner(dialog);
        return dialog.Result();
    };
    int opened = 0;
    for (const auto& entry : std::filesystem::directory_iterator(editorstest::DataBase + "/Template")) {
        const std::string name = entry.path().filename().string();
        const std::string bytes = *platform::ReadFileBytes(entry.path().string());
        const std::string path = dir.Write(name, bytes);
        CKvConfFile conf(m_context.baseFolder, 0);
        conf.SetMakerKeyCode(m_context.installation->makerCode);
        CMemVarList list;
        int type = 0;
        std::string file = path;
        ASSERT_EQ(conf.OpenMemCfg(list, nullptr, type, editorstest::IdPath, file), 1) << name;
        m_opened.clear();
        m_boxes.Clear();
        for (int i = 0; i < 6; ++i)
            m_boxes.QueueAnswer(IDNO);
        const int result = EditKeyTemplate(m_context, type, 0, list, file, TemplatePageArg, 0, nullptr);
        EXPECT_EQ(result, IDOK) << name;
        ASSERT_EQ(m_opened.size(), 1u) << name;
        EXPECT_EQ(m_opened[0].dialogId, FindEditor(type, TemplatePageArg)->dialogId) << name;
        EXPECT_EQ(m_opened[0].file, path) << name;
        EXPECT_EQ(file, path) << name;
        // Nothing is saved: the audit key's OK sets the key's clock, a change offered for saving
        // and declined here.
        EXPECT_EQ(platform::ReadFileBytes(path), bytes) << name;
        ++opened;
        if (type == 18) {
            EXPECT_EQ(m_boxes.Count(), 1) << name;
            continue;
        }
        // Credit and counter modes set, a conversion rate and its checksum: no editor has
        // anything to say about a shipped template.
        for (const auto& box : m_boxes.Boxes())
            ADD_FAILURE() << name << ": " << box.text.toStdString();
    }
    EXPECT_GE(opened, 17);
    EXPECT_EQ(m_files.Count(), 0);
}

} // namespace
