// The editor base over a configuration opened from a copy of a shipped template: when OK asks
// and writes, Save As and the caption, failed writes, the alternative pairs and the checksum.
#include "EditorsTestSupport.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

#include <QLineEdit>
#include <QTest>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;

namespace {

// A small editor with the binding table of two edits and one working copy.
class TestEditor : public CVarPageDlg {
public:
    enum : int { IDC_OPERATOR = 1025, IDC_OPERATOR_LABEL = 1044, IDC_CREDIT = 1028 };
    // This variable gets a working copy through InitVarList. The tests change the copy with
    // SetWorkValue and read the list with Value, so they can tell when OK moves one into the
    // other.
    static constexpr uint16_t WorkVar = 19;

    // Passes the base a page of TemplatePage and true for the checksum check. The checksum test
    // builds a plain CVarPageDlg with false there to see the other side.
    TestEditor(CMemVarList& list, std::string file, int type, const EditorContext& context)
        : CVarPageDlg(Template(), list, type, 0, std::move(file), TemplatePage, true, context) {}

    // The edits are added to the base layout here because BindControls in OnInitDialog refers to
    // them by id, so they must exist before the dialog is created.
    static DialogTemplate Template() {
        DialogTemplate t = BaseTemplate(134);
        t.dlu = QSize(240, 100);
        t.controls.push_back({IDC_OPERATOR_LABEL, ControlKind::Static, QRect(7, 60, 60, 10), "Operator"});
        t.controls.push_back({IDC_OPERATOR, ControlKind::Edit, QRect(70, 60, 60, 12)});
        t.controls.push_back({IDC_CREDIT, ControlKind::Edit, QRect(70, 75, 60, 12)});
        return t;
    }

    QLineEdit* Operator() { return Item<QLineEdit>(IDC_OPERATOR); }

protected:
    void InitVarList() override { AddVar(WorkVar); }
    // The base runs first, and its failure ends the set-up before any control is bound.
    bool OnInitDialog() override {
        if (!CVarPageDlg::OnInitDialog())
            return false;
        // The first row ties variable 16 to its edit and also names the label, so both are
        // disabled when the list has no variable 16. The second row shows variable 10 as an
        // amount. Static storage keeps the table alive after this call.
        static const VarBinding bindings[] = {
            {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
            {IDC_CREDIT, 10, 0, BindKind::Amount},
        };
        // Binding comes before loading, since LoadControls needs to know which variable belongs to
        // which control.
        BindControls(bindings);
        LoadControls();
        return true;
    }
};

class EditorBaseTest : public editorstest::EditorsTest {
protected:
    void SetUp() override {
        // Stored with LF line ends: a rewrite (CR LF) shows in the bytes.
        std::string text =
            platform::ReadFileBytes(editorstest::DataBase + "/Template/User1.US1").value_or("");
        std::erase(text, '\r');
        // Taken after the CR characters are gone, so it equals the bytes written to Key.US1 and
        // can be compared directly with the file later.
        m_original = text;
        m_path = m_dir.Write("Key.US1", text);
        Reload();
    }

    // Reads m_path from disk into m_list again, which drops the edits that earlier dialogs stored
    // there. The file must hold the wanted content first. Type 1 is what the US1 template yields.
    void Reload() {
        CKvConfFile conf(m_context.baseFolder, 0);
        int type = 0;
        ASSERT_EQ(conf.OpenMemCfg(m_list, nullptr, type, editorstest::IdPath, m_path), 1);
        ASSERT_EQ(type, 1);
    }

    // The dialog works on the shared m_list and gets the file name just as a name; nothing is read
    // from that file here. That is why a test can open an editor on a path that does not exist,
    // and why edits carry over to the next dialog unless Reload runs.
    std::unique_ptr<TestEditor> Open(std::string file, int type = 1) {
        auto dlg = std::make_unique<TestEditor>(m_list, std::move(file), type, m_context);
        dlg->Create();
        return dlg;
    }

    // What the model writes for the list.
    std::string Saved() {
        CKvConfFile conf(m_context.baseFolder, 0);
        // Set before saving so that the bytes can match those of the dialog. The result reflects
        // m_list at the moment of the call, so a test must compare before it changes the list
        // again.
        conf.SetMakerKeyCode(m_context.installation->makerCode);
        std::string path = m_dir.File("expected.cfg");
        EXPECT_EQ(conf.SaveMemCfg(m_list, path, ""), 1);
        return m_dir.Read("expected.cfg");
    }

    // Selecting everything makes the first key replace the old text; otherwise the digits would be
    // added to it. The keys arrive one by one, so checks that run while typing see each
    // intermediate value.
    static void Type(QLineEdit* edit, const QString& keys) {
        edit->selectAll();
        QTest::keyClicks(edit, keys);
    }

    // The id must be in m_list, because the found pointer is used directly.
    int32_t Value(uint16_t id) { return FindMemVarById(m_list, id)->GetValue(0); }

    testsupport::ScratchFolder m_dir{"kestrix-editors"};
    std::string m_original;
    std::string m_path;
    CMemVarList m_list;
};

// Equal bytes at the end show that not even an identical configuration was written back, as a
// rewrite would have turned the line ends into CR LF.
TEST_F(EditorBaseTest, OkWithoutChangeClosesSilentlyAndWritesNothing) {
    auto dlg = Open(m_path);
    EXPECT_EQ(dlg->windowTitle(), "Key.US1");
    EXPECT_EQ(dlg->GetDlgItemText(IDOK), "OK");
    EXPECT_EQ(dlg->GetDlgItemText(CVarPageDlg::IDC_SAVEAS), "Save As");
    EXPECT_TRUE(dlg->IsItemEnabled(CVarPageDlg::IDC_SAVEAS));
    EXPECT_TRUE(dlg->ToolTipsEnabled());
    dlg->SendCommand(IDOK);
    EXPECT_EQ(dlg->Result(), IDOK);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(m_boxes.Count(), 0);
    EXPECT_EQ(m_files.Count(), 0);
    EXPECT_EQ(m_dir.Read("Key.US1"), m_original);
}

TEST_F(EditorBaseTest, AChangeAsksWithTheFullPathAndTheAnswerDecides) {
    struct Case {
        int answer;
        bool closes;
        bool written;
    } cases[] = {{IDYES, true, true}, {IDNO, true, false}, {IDCANCEL, false, false}};
    for (const Case& c : cases) {
        // The previous pass left 4321 in the list. Without reading the file again, typing 4321
        // would be no change and OK would not ask.
        Reload();
        auto dlg = Open(m_path);
        Type(dlg->Operator(), "4321");
        // Emptied so that the count of 1 below stands for the question of this OK alone.
        m_boxes.Clear();
        m_boxes.QueueAnswer(c.answer);
        dlg->SendCommand(IDOK);
        ASSERT_EQ(m_boxes.Count(), 1);
        EXPECT_EQ(m_boxes.Last().text, QString::fromStdString("Save the changes to " + m_path + "?"));
        EXPECT_EQ(m_boxes.Last().type, MB_YESNOCANCEL | MB_ICONQUESTION);
        EXPECT_EQ(Value(16), 4321); // stored into the list whatever the answer
        EXPECT_EQ(dlg->isVisible(), !c.closes) << c.answer;
        if (c.written) {
            EXPECT_EQ(m_dir.Read("Key.US1"), Saved());
            // Guards the comparison above: if the edit never reached the file format, both sides
            // could be equal and still prove nothing.
            EXPECT_NE(Saved(), m_original);
        } else {
            EXPECT_EQ(m_dir.Read("Key.US1"), m_original) << c.answer;
        }
        // Puts the old bytes back after the Yes case, so that Reload in the next pass starts from
        // the unedited value.
        m_dir.Write("Key.US1", m_original);
    }
}

TEST_F(EditorBaseTest, AnOutOfRangeValueKeepsTheDialogOpenAndTakesBackTheWorkingCopies) {
    auto dlg = Open(m_path);
    const int32_t before = Value(TestEditor::WorkVar);
    // Picks a value that surely differs from the present one: 0 becomes 1, anything else becomes
    // 0. Otherwise taking the copy back could not be told from never storing it.
    dlg->SetWorkValue(TestEditor::WorkVar, 0, before == 0 ? 1 : 0);
    // 7, 70, 700 and 7000 are within 0 to 65535; the fifth digit makes 70000 and brings up the one
    // box expected while typing. OK then checks again and shows the second.
    Type(dlg->Operator(), "70000");
    ASSERT_EQ(m_boxes.Count(), 1); // shown while typing
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_boxes.Count(), 2);
    EXPECT_EQ(m_boxes.Last().text, "The value must lie between 0 and 65535");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_NE(Value(16), 70000);
    // The list holds the old value after the refused OK, although the dialog still has the changed
    // working copy.
    EXPECT_EQ(Value(TestEditor::WorkVar), before);
    EXPECT_EQ(m_dir.Read("Key.US1"), m_original);

    Type(dlg->Operator(), "7");
    // No skips the file but not the list: the typed 7 and the working copy both arrive there. The
    // working value is not set again in between, so the refused OK must have left it in the
    // dialog.
    m_boxes.QueueAnswer(IDNO);
    dlg->SendCommand(IDOK);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Value(16), 7);
    EXPECT_EQ(Value(TestEditor::WorkVar), before == 0 ? 1 : 0);
}

TEST_F(EditorBaseTest, SaveAsWritesTheChosenFileAndShowsItsName) {
    auto dlg = Open(m_path);
    Type(dlg->Operator(), "1234");
    const std::string copy = m_dir.File("Copy.US1");
    m_files.QueueAnswer(QString::fromStdString(copy));
    // Save As stores the typed value, writes the chosen path and then makes that path the name of
    // the editor. The file opened first keeps its bytes.
    dlg->SendCommand(CVarPageDlg::IDC_SAVEAS);
    ASSERT_EQ(m_files.Count(), 1);
    EXPECT_TRUE(m_files.LastOptions().overwritePrompt);
    EXPECT_EQ(m_files.LastOptions().initialName, QString::fromStdString(m_path));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), "Copy.US1");
    EXPECT_EQ(dlg->GetCfgFileName(), copy);
    EXPECT_EQ(m_dir.Read("Copy.US1"), Saved());
    EXPECT_EQ(m_dir.Read("Key.US1"), m_original);

    // The snapshot was taken again: OK without a further change asks nothing.
    dlg->SendCommand(IDOK);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(EditorBaseTest, AFailedWriteKeepsCaptionNameAndFileAndTheDialogOpen) {
    auto dlg = Open(m_path);
    Type(dlg->Operator(), "1234");
    // The folder does not exist, so the write fails after a path was chosen. Caption and file name
    // may change only once a write has succeeded, or the next OK would go to a file that is not
    // there.
    m_files.QueueAnswer(QString::fromStdString(m_dir.File("missing/Copy.US1")));
    dlg->SendCommand(CVarPageDlg::IDC_SAVEAS);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_TRUE(m_boxes.Last().text.contains("Copy.US1")) << m_boxes.Last().text.toStdString();
    EXPECT_EQ(dlg->windowTitle(), "Key.US1");
    EXPECT_EQ(dlg->GetCfgFileName(), m_path);
    m_boxes.QueueAnswer(IDCANCEL);
    dlg->SendCommand(IDOK); // still asks: nothing was saved under the old name
    EXPECT_EQ(m_boxes.Count(), 2);
    EXPECT_TRUE(dlg->isVisible());

    // OK on a file whose folder is gone: Yes fails, the dialog stays.
    const std::string gone = m_dir.File("gone/Key.US1");
    // The first dialog is still open on the same list; the commands below go to the second one.
    auto other = Open(gone);
    Type(other->Operator(), "99");
    m_boxes.Clear();
    m_boxes.QueueAnswer(IDYES);
    other->SendCommand(IDOK);
    // The first box is the question answered with Yes, the second reports the failed write.
    ASSERT_EQ(m_boxes.Count(), 2);
    EXPECT_TRUE(m_boxes.Last().text.contains("Cannot write file"));
    EXPECT_TRUE(other->isVisible());
    EXPECT_FALSE(platform::FileExists(gone));
}

TEST_F(EditorBaseTest, ANewTemplateGoesToTheSaveDialogAndCancellingItClosesWithoutWriting) {
    m_context.toolTips = false;
    // An empty file name means a new template. OK goes to the save dialog even without a change,
    // and no question comes first. No answer is queued for that dialog, which stands for
    // cancelling; the editor still closes with IDOK as its result.
    auto dlg = Open("");
    EXPECT_EQ(dlg->windowTitle(), "Key/Card Template");
    EXPECT_FALSE(dlg->ToolTipsEnabled());
    dlg->SendCommand(IDOK);
    EXPECT_EQ(m_files.Count(), 1);
    EXPECT_EQ(m_boxes.Count(), 0);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->Result(), IDOK);
}

TEST_F(EditorBaseTest, AccessAndMakerTypesAndALoadedMasterKeyNeverSave) {
    bool master = false;
    // The lambda refers to the local variable, so the loop can switch the answer without building
    // the context again. It may be called only while this test runs.
    m_context.masterKeyLoaded = [&master] { return master; };
    struct Case {
        int type;
        bool masterLoaded;
    } cases[] = {{25, false}, {26, false}, {27, false}, {1, true}};
    for (const Case& c : cases) {
        master = c.masterLoaded;
        auto dlg = Open(m_path, c.type);
        EXPECT_FALSE(dlg->IsItemEnabled(CVarPageDlg::IDC_SAVEAS)) << c.type;
        Type(dlg->Operator(), "555");
        dlg->SendCommand(IDOK);
        EXPECT_FALSE(dlg->isVisible());
        // Saving is blocked, storing is not: OK still puts the typed value into the list and
        // closes without a box.
        EXPECT_EQ(Value(16), 555);
    }
    EXPECT_EQ(m_boxes.Count(), 0);
    EXPECT_EQ(m_files.Count(), 0);
    EXPECT_EQ(m_dir.Read("Key.US1"), m_original);
}

TEST_F(EditorBaseTest, UnsetCreditSelectorsAreReportedAndRepairedOnlyWhenTheUserAgrees) {
    // 12 and 13 select between the credits 10 and 11. With both at 0 neither is chosen, and
    // SelectCreditVar falls back to 10, reports the state and clears its flag.
    SetVarValueById(m_list, 12, 0, 0);
    SetVarValueById(m_list, 13, 0, 0);
    auto dlg = Open(m_path);
    // Starts as the opposite of the expected result, so the call has to write it.
    bool consistent = true;
    const CMemVar* credit = dlg->SelectCreditVar(consistent);
    EXPECT_FALSE(consistent);
    ASSERT_NE(credit, nullptr);
    EXPECT_EQ(credit->GetId(), 10);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "The credit mode of the configuration is not set");

    // No returns 0 and leaves the selectors alone. Yes returns 1 and sets them for the credit
    // passed in: for 10 that is 12 = 1 and 13 = 0, with 906 set to 1 as the marker.
    m_boxes.QueueAnswer(IDNO);
    EXPECT_EQ(dlg->RepairCreditVar(credit), 0);
    EXPECT_EQ(Value(12), 0);
    m_boxes.QueueAnswer(IDYES);
    EXPECT_EQ(dlg->RepairCreditVar(credit), 1);
    EXPECT_EQ(m_boxes.Last().text, "The credit mode is not set. Set it for the credit shown?");
    EXPECT_EQ(Value(12), 1);
    EXPECT_EQ(Value(13), 0);
    EXPECT_EQ(Value(906), 1);

    // Set selectors: the second of the pair when selector B is 1, and no message.
    SetVarValueById(m_list, 12, 0, 0);
    SetVarValueById(m_list, 13, 1, 0);
    EXPECT_EQ(dlg->SelectCreditVar(consistent)->GetId(), 11);
    EXPECT_TRUE(consistent);
    // One report and two repair questions; the last selection added none.
    EXPECT_EQ(m_boxes.Count(), 3);
}

TEST_F(EditorBaseTest, AWrongMainChecksumIsReportedAndStampedAgain) {
    auto dlg = Open(m_path);
    CKvConfFile& conf = dlg->ConfFile();
    uint8_t sum = 0;
    // Shows no box, as the count is still 0 below, so the template's checksum was already right. A
    // remainder of 0 from CalcCheckSum is the correct state.
    dlg->StoreMainChecksum();
    ASSERT_EQ(conf.CalcCheckSum(m_list, CVarPageDlg::MainChecksumId, sum, true), 1);
    EXPECT_EQ(sum, 0);
    dlg->CheckMainChecksum();
    EXPECT_EQ(m_boxes.Count(), 0);

    // Adding 1 modulo 256 always gives another value that fits a byte, for example 255 becomes 0.
    SetVarValueById(m_list, CVarPageDlg::MainChecksumId, (Value(CVarPageDlg::MainChecksumId) + 1) % 256, 0);
    dlg->CheckMainChecksum();
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "The checksum of the configuration is not correct");
    dlg->StoreMainChecksum();
    ASSERT_EQ(m_boxes.Count(), 2);
    EXPECT_EQ(m_boxes.Last().text, "The checksum of the configuration is computed again");
    ASSERT_EQ(conf.CalcCheckSum(m_list, CVarPageDlg::MainChecksumId, sum, true), 1);
    EXPECT_EQ(sum, 0);

    // The same span as a group: wrong is reported by the result only, then stamped again.
    SetVarValueById(m_list, CVarPageDlg::MainChecksumId, (Value(CVarPageDlg::MainChecksumId) + 7) % 256, 0);
    EXPECT_EQ(dlg->CheckGroupChecksum(CVarPageDlg::MainChecksumId, 17), 0);
    EXPECT_EQ(m_boxes.Count(), 2);
    // Unlike the group check, storing over a wrong group checksum does show a box, which makes
    // three.
    dlg->StoreGroupChecksum(CVarPageDlg::MainChecksumId, 17, CVarPageDlg::MainChecksumId);
    EXPECT_EQ(m_boxes.Count(), 3);
    EXPECT_EQ(dlg->CheckGroupChecksum(CVarPageDlg::MainChecksumId, 17), 1);

    // With the checksum check off nothing is checked.
    SetVarValueById(m_list, CVarPageDlg::MainChecksumId, (Value(CVarPageDlg::MainChecksumId) + 1) % 256, 0);
    // The checksum is wrong at this point, yet with false for the check the group result is 1 and
    // no box is added.
    auto unchecked = std::make_unique<CVarPageDlg>(CVarPageDlg::BaseTemplate(134), m_list, 1, 0, m_path,
                                                   CVarPageDlg::TemplatePage, false, m_context);
    unchecked->Create();
    unchecked->CheckMainChecksum();
    EXPECT_EQ(unchecked->CheckGroupChecksum(CVarPageDlg::MainChecksumId, 17), 1);
    EXPECT_EQ(m_boxes.Count(), 3);
}

TEST_F(EditorBaseTest, AConfigurationOfNoKnownTypeIsNotSavedAndTheDialogStaysOpen) {
    CMemVarList unknown;
    // Type 1 is passed, but the list is empty and OK still refuses the type, so the argument alone
    // does not make a configuration valid. The refusal comes before the save dialog, which would
    // otherwise open for the empty name.
    auto dlg = std::make_unique<TestEditor>(unknown, "", 1, m_context);
    dlg->Create();
    EXPECT_FALSE(dlg->IsItemEnabled(TestEditor::IDC_OPERATOR)); // no variable 16
    EXPECT_FALSE(dlg->IsItemEnabled(TestEditor::IDC_OPERATOR_LABEL));
    dlg->SendCommand(IDOK);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "Key/card type not valid");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(m_files.Count(), 0);
}

// Counter and free-credit pairs on a small list of their own variables.
TEST_F(EditorBaseTest, CounterAndFreeCreditPairsFollowTheSameRules) {
    auto add = [](CMemVarList& list, uint16_t id, int32_t value) {
        // Each variable is a 16-bit number of 0 to 65535. Multiplying the list size by 2 gives
        // positions 0, 2, 4 and so on, so they do not overlap.
        CVar base(id, "V" + std::to_string(id), true, 'N', 1, "0", 0, 65535, 1, -1, false, false, 0);
        auto var = std::make_unique<CMemVar>(base, list.GetSize() * 2, false, false, 0, 16, VarCoding::Binary,
                                             false, false);
        var->SetValue(value, 0);
        list.Add(std::move(var));
    };
    // Counters 401 and 402 go with selectors 403 and 404 and marker 910; free credits 58 and 59 go
    // with 60 and 61 and marker 907. A marker of 0 overrules the selectors: the third row has 404
    // = 1 and still falls back to 401. A missing marker counts as set, and so does the value 3.
    struct Case {
        std::vector<std::pair<uint16_t, int32_t>> vars;
        bool counter; // else the free-credit pair
        bool consistent;
        uint16_t chosen;
        QString message; // empty: none
    } cases[] = {
        {{{401, 5}, {402, 6}, {403, 0}, {404, 1}, {910, 1}}, true, true, 402, ""},
        {{{401, 5}, {402, 6}, {403, 1}, {404, 0}}, true, true, 401, ""}, // no set-marker: set
        {{{401, 5}, {402, 6}, {403, 0}, {404, 1}, {910, 0}},
         true,
         false,
         401,
         "The counter mode of the configuration is not set"},
        {{{401, 5}, {402, 6}}, true, false, 401, ""}, // no selector and no marker: nothing said
        {{{58, 1}, {59, 2}, {60, 0}, {61, 0}},
         false,
         false,
         58,
         "The free credit mode of the configuration is not set"},
        {{{58, 1}, {59, 2}, {61, 1}, {907, 3}}, false, true, 59, ""},
    };
    for (const Case& c : cases) {
        CMemVarList list;
        for (const auto& [id, value] : c.vars)
            add(list, id, value);
        CVarPageDlg dlg(CVarPageDlg::BaseTemplate(171), list, 9, 0, "", CVarPageDlg::ContentsPage, true,
                        m_context);
        dlg.Create();
        m_boxes.Clear();
        // Begins as the reverse of what is expected, so a call that leaves it untouched fails.
        bool consistent = !c.consistent;
        const CMemVar* var = c.counter ? dlg.SelectCounterVar(consistent) : dlg.SelectAltVar(consistent);
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->GetId(), c.chosen);
        EXPECT_EQ(consistent, c.consistent);
        EXPECT_EQ(m_boxes.Count(), c.message.isEmpty() ? 0 : 1) << c.chosen;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(m_boxes.Last().text, c.message);
        }
        if (c.counter && !c.message.isEmpty()) {
            m_boxes.QueueAnswer(IDYES);
            // Repairs for 402 although 401 was selected, which shows that the variable passed in
            // decides: 403 becomes 0 and 404 becomes 1.
            EXPECT_EQ(dlg.RepairCounterVar(FindMemVarById(list, 402)), 1);
            EXPECT_EQ(m_boxes.Last().text, "The counter mode is not set. Set it for the counter shown?");
            EXPECT_EQ(FindMemVarById(list, 403)->GetValue(0), 0);
            EXPECT_EQ(FindMemVarById(list, 404)->GetValue(0), 1);
            EXPECT_EQ(FindMemVarById(list, 910)->GetValue(0), 1);
            EXPECT_FALSE(dlg.CounterSlotError());
        } else if (c.counter) {
            EXPECT_EQ(dlg.RepairCounterVar(var), 0); // nothing to repair, nothing asked
            EXPECT_EQ(m_boxes.Count(), c.message.isEmpty() ? 0 : 1);
        }
    }
}

} // namespace
