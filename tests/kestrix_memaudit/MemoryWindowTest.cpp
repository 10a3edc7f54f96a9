// The key memory window: the dump's lines, paging and go-to over memories of the sizes that
// matter, the byte search, and a memory read from the simulated programmer unit.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTextBlock>
#include <filesystem>
#include <numeric>

#include "MemAuditSupport.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/dialogs/CFindStringDlg.h"
#include "kestrix/shell/dialogs/CInsertPinsDlg.h"
#include "kestrix/shell/windows/CHexEdit.h"
#include "kestrix/shell/windows/CKvMemDlg.h"
#include "platform/ui/Screenshot.h"
#include "tests/support/QtApplicationEnvironment.h"

using namespace kestrix::shell;
using namespace kshelltest;
using namespace memaudittest;

namespace {

const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_kestrix_memaudit", true));

constexpr uint16_t kNotRead = CHexEdit::kNotRead;

// Cells whose value is the low byte of their address.
std::vector<uint16_t> Counting(size_t n) {
    std::vector<uint16_t> cells(n);
    for (size_t i = 0; i < n; ++i)
        cells[i] = static_cast<uint16_t>(i & 0xFF);
    return cells;
}

QString Line(const CHexEdit& hex, int line) {
    return hex.document()->findBlockByNumber(line).text();
}

int CaretLine(const CHexEdit& hex) {
    return hex.textCursor().blockNumber();
}

TEST(HexDump, LinesAddressesAndPositions) {
    std::vector<uint16_t> letters(16);
    std::iota(letters.begin(), letters.end(), uint16_t{0x41});
    const std::string full = CHexEdit::DumpText(letters.data(), 16, 0);
    EXPECT_EQ(full, "00000000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
    EXPECT_EQ(full.size(), 75u);

    // Not read, below 32, a short last line padded so that its ASCII column lines up.
    const uint16_t mixed[] = {0x41, 0x0A, kNotRead, 0x7E};
    EXPECT_EQ(CHexEdit::DumpText(mixed, 4, 0x1000),
              "00001000  41 0A ?? 7E " + std::string(36, ' ') + " A.?~");
    // Nor have DEL and the five bytes Windows-1252 leaves undefined; their neighbours keep theirs.
    const uint16_t high[] = {0x7E, 0x7F, 0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x9D, 0x9E, 0xE8};
    EXPECT_EQ(CHexEdit::DumpText(high, 12, 0), "00000000  7E 7F 80 81 8D 8E 8F 90 91 9D 9E E8 " +
                                                   std::string(12, ' ') + " ~.\x80..\x8E..\x91.\x9E\xE8");

    // Two lines: CR LF between them, none after the last; cell c of line L at L * 77 + 10 + 3c.
    const std::vector<uint16_t> cells = Counting(20);
    const std::string two = CHexEdit::DumpText(cells.data(), 20, 0x20);
    EXPECT_EQ(two.substr(75, 2), "\r\n");
    EXPECT_EQ(two.size(), 77u + 63u);
    EXPECT_EQ(two.substr(77, 10), "00000030  ");
    EXPECT_EQ(CHexEdit::FindText("12 13", cells.data(), 20, 0x20, 0), 77 + 10 + 3 * 2);
    EXPECT_EQ(CHexEdit::FindText("0F", cells.data(), 20, 0x20, 0), 10 + 3 * 15);
    EXPECT_EQ(CHexEdit::FindText("0F", cells.data(), 20, 0x20, 10 + 3 * 15 + 1), -1);
    EXPECT_EQ(CHexEdit::FindText("00", cells.data(), 20, 0x20, 1000), -1);
}

class MemoryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_program.Start());
        m_program.app().OnMemoryWindow();
        m_view = m_program.app().MemoryView();
        ASSERT_NE(m_view, nullptr);
    }
    bool Enabled(int id) const { return m_view->IsItemEnabled(id); }

    WorkFolder m_work;
    Program m_program{m_work.Path()};
    CKvMemDlg* m_view = nullptr;
};

TEST_F(MemoryWindow, StartsEmptyAndPagesThroughTheMemory) {
    EXPECT_EQ(m_view->GetDlgItemText(CKvMemDlg::IDC_ADDRESS), "0x00000000");
    for (const int id : {CKvMemDlg::IDC_ADDRESS, CKvMemDlg::IDC_FIRST, CKvMemDlg::IDC_PREVIOUS,
                         CKvMemDlg::IDC_NEXT, CKvMemDlg::IDC_LAST, CKvMemDlg::IDC_FIND_NEXT})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(m_program.app().Window(WindowKind::Memory)->Title().toStdString(), "Key Memory");
    // Two messages make one tool tip.
    EXPECT_EQ(m_view->ToolTipFor(CKvMemDlg::IDC_NUM_PAGES).toStdString(),
              "Number of audit key pages to read");
    EXPECT_EQ(m_view->ToolTipFor(CKvMemDlg::IDC_PICTURE2).toStdString(), "");

    struct Case {
        size_t cells;
        int pages;
        int lastPageLines; // lines the last page shows
        QString lastLine;  // the last line of the last page
    };
    const Case cases[] = {
        {4096, 2, 128,
         "00000FF0  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF  " +
             platform::ui::FromCp1252(
                 std::string("\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"))},
        {4100, 3, 1, "00001000  00 01 02 03 " + QString(36, ' ') + " ...."},
    };
    for (const Case& c : cases) {
        m_view->TakeCells(Counting(c.cells), false, 1, 0);
        EXPECT_EQ(m_view->PageCount(), c.pages) << c.cells;
        EXPECT_EQ(m_view->HexView().document()->blockCount(), 128) << c.cells;
        // Page 0: only forward.
        EXPECT_FALSE(Enabled(CKvMemDlg::IDC_FIRST));
        EXPECT_FALSE(Enabled(CKvMemDlg::IDC_PREVIOUS));
        EXPECT_TRUE(Enabled(CKvMemDlg::IDC_NEXT));
        EXPECT_TRUE(Enabled(CKvMemDlg::IDC_LAST));
        EXPECT_TRUE(Enabled(CKvMemDlg::IDC_ADDRESS));

        m_view->SendCommand(CKvMemDlg::IDC_LAST);
        EXPECT_EQ(m_view->CurrentPage(), c.pages - 1);
        EXPECT_EQ(m_view->GetDlgItemText(CKvMemDlg::IDC_ADDRESS),
                  QString::asprintf("0x%08X", static_cast<unsigned>((c.pages - 1) * 2048)));
        const CHexEdit& hex = m_view->HexView();
        EXPECT_EQ(hex.document()->blockCount(), c.lastPageLines) << c.cells;
        EXPECT_EQ(Line(hex, c.lastPageLines - 1), c.lastLine) << c.cells;
        EXPECT_TRUE(Enabled(CKvMemDlg::IDC_FIRST));
        EXPECT_TRUE(Enabled(CKvMemDlg::IDC_PREVIOUS));
        EXPECT_FALSE(Enabled(CKvMemDlg::IDC_NEXT));
        EXPECT_FALSE(Enabled(CKvMemDlg::IDC_LAST));

        m_view->SendCommand(CKvMemDlg::IDC_PREVIOUS);
        EXPECT_EQ(m_view->CurrentPage(), c.pages - 2);
        m_view->SendCommand(CKvMemDlg::IDC_FIRST);
        EXPECT_EQ(m_view->CurrentPage(), 0);
        EXPECT_EQ(Line(m_view->HexView(), 0).left(14), "00000000  00 0");
    }

    // A soft hyphen, which would take no room in the view, shows as a hyphen.
    m_view->TakeCells(Counting(256), false, 1, 0);
    EXPECT_EQ(Line(m_view->HexView(), 10).right(4), platform::ui::FromCp1252("\xAC-\xAE\xAF"));

    // One page only: no paging at all.
    m_view->TakeCells(Counting(128), false, 1, 0);
    EXPECT_FALSE(Enabled(CKvMemDlg::IDC_NEXT));
    EXPECT_FALSE(Enabled(CKvMemDlg::IDC_LAST));

    // A read that brought nothing: no memory, and none of the old one shown.
    m_view->TakeCells({}, false, 1, 0);
    EXPECT_EQ(m_view->PageCount(), 0);
    EXPECT_FALSE(Enabled(CKvMemDlg::IDC_ADDRESS));
    EXPECT_TRUE(m_view->HexView().toPlainText().isEmpty());
}

TEST_F(MemoryWindow, GoToShowsThePageAndLineOfTheAddress) {
    m_view->TakeCells(Counting(8192), false, 1, 0);
    struct Case {
        const char* typed;
        int page;      // page shown afterwards
        int caretLine; // line of the caret on it
        int messages;  // boxes shown so far
    };
    const Case cases[] = {
        {"0x1000", 2, 0, 0},   {"1a35", 3, 0x235 / 16, 0}, {"0x10", 0, 1, 0},
        {"0x1FFF", 3, 127, 0}, {"xyz", 3, 127, 0}, // no number: nothing happens
        {"0x2000", 3, 127, 1},                     // the cell count: refused
    };
    for (const Case& c : cases) {
        m_view->SetDlgItemText(CKvMemDlg::IDC_ADDRESS, c.typed);
        m_view->RunCommand(CKvMemDlg::IDC_GOTO);
        EXPECT_EQ(m_view->CurrentPage(), c.page) << c.typed;
        EXPECT_EQ(CaretLine(m_view->HexView()), c.caretLine) << c.typed;
        EXPECT_EQ(m_program.boxes().Count(), c.messages) << c.typed;
    }
    EXPECT_EQ(m_program.boxes().Last().text.toStdString(), "The address must be at least 0 and below 8192");
    // The address typed stays for the operator to correct.
    EXPECT_EQ(m_view->GetDlgItemText(CKvMemDlg::IDC_ADDRESS), "0x2000");
}

TEST_F(MemoryWindow, FindsBytePatternsOnThePageOrInTheWholeMemory) {
    struct Case {
        const char* name;
        size_t cells;
        std::vector<std::pair<size_t, uint16_t>> set; // cells changed from the counting memory
        int page;                                     // page shown when searching
        bool all;
        const char* pattern;
        int found;
    };
    const Case cases[] = {
        {"on the page", 4096, {{100, 0x10}, {101, 0x11}, {102, 0x12}}, 0, false, "10 11 12", 100},
        {"a value above FF never matches", 4096, {{100, 0x10}}, 0, false, "110", -1},
        {"FFFF matches a cell not read", 4096, {{4, 4}, {5, kNotRead}, {6, 6}}, 0, false, "04 FFFF 06", 4},
        {"straddling the page end, memory of whole pages",
         4096,
         {{2047, 0xBB}, {2048, 0xCC}},
         0,
         false,
         "BB CC",
         -1},
        {"straddling the page end, a shorter last page",
         4100,
         {{2047, 0xBB}, {2048, 0xCC}},
         0,
         false,
         "BB CC",
         2047},
        {"on a later page, searching the page", 4096, {{3000, 0xAB}}, 0, false, "AB", -1},
        {"on a later page, searching everything", 4096, {{3000, 0xAB}}, 0, true, "AB", 3000},
        {"relative to the page shown", 4096, {{3000, 0xAB}}, 1, false, "AB", 3000 - 2048},
        {"starting on the next page", 4100, {{4096, 3}, {4097, 4}}, 1, false, "03 04", -1},
        {"on the last page", 4100, {{4096, 3}, {4097, 4}}, 2, false, "03 04", 0},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> cells(c.cells, 0);
        for (const auto& [at, value] : c.set)
            cells[at] = value;
        m_view->TakeCells(cells, false, 1, 0);
        m_view->ShowPage(c.page);
        m_view->SetSearchAll(c.all);
        m_view->SetPattern(c.pattern);
        m_view->SetSearchPosition(0);
        EXPECT_EQ(m_view->FindPattern(), c.found) << c.name;
    }
}

TEST_F(MemoryWindow, FindThenFindNextWrapsToTheFirstMatch) {
    std::vector<uint16_t> cells = Counting(4096);
    m_view->TakeCells(cells, false, 1, 0);
    WhenModal([](QWidget* w) {
        auto* find = qobject_cast<CFindStringDlg*>(w);
        ASSERT_NE(find, nullptr);
        find->SetDlgItemText(CFindStringDlg::IDC_TEXT, "41 42");
        find->CheckDlgButton(CFindStringDlg::IDC_ALL, 1);
        find->RunCommand(platform::ui::IDOK);
    });
    m_view->RunCommand(CKvMemDlg::IDC_FIND);
    EXPECT_TRUE(Enabled(CKvMemDlg::IDC_FIND_NEXT));
    // 41 42 lies at 0x41 and at every 256 cells after: the first on page 0, selected.
    EXPECT_EQ(m_view->HexView().textCursor().selectedText(), "41 42");
    EXPECT_EQ(m_view->HexView().textCursor().selectionStart(), CHexEdit::CellPosition(0x41));

    // Through the matches to the last one on page 1, then the wrap to the first again.
    for (int k = 1; k < 16; ++k)
        m_view->RunCommand(CKvMemDlg::IDC_FIND_NEXT);
    EXPECT_EQ(m_view->CurrentPage(), 1);
    EXPECT_EQ(m_view->HexView().textCursor().selectionStart(), CHexEdit::CellPosition(0xF41 - 2048));
    EXPECT_EQ(m_program.boxes().Count(), 0);
    m_view->RunCommand(CKvMemDlg::IDC_FIND_NEXT);
    ASSERT_EQ(m_program.boxes().Count(), 1);
    EXPECT_EQ(m_program.boxes().Last().text.toStdString(), "No more matches: searching from the start");
    EXPECT_EQ(m_view->CurrentPage(), 0);
    EXPECT_EQ(m_view->HexView().textCursor().selectionStart(), CHexEdit::CellPosition(0x41));

    // A pattern that is nowhere.
    WhenModal([](QWidget* w) {
        auto* find = qobject_cast<CFindStringDlg*>(w);
        find->SetDlgItemText(CFindStringDlg::IDC_TEXT, "41 43");
        find->RunCommand(platform::ui::IDOK);
    });
    m_view->RunCommand(CKvMemDlg::IDC_FIND);
    EXPECT_EQ(m_program.boxes().Last().text.toStdString(), "41 43 not found");
}

TEST(MemoryWindowOnTheUnit, AuditKeyPagesReadFromTheProgrammerUnit) {
    UnitOnPort port("[MemWin]\r\nNumPage=2\r\nFirstPage=10\r\n");
    ASSERT_TRUE(port.Started());
    progsim::Medium key = AuditKey(9, "DXS*1\r\n");
    for (size_t i = 10 * 64; i < 12 * 64; ++i)
        key.memory[i] = static_cast<uint8_t>(i);
    port.Unit().PresentMedium(key);

    Program program(port.Work().Path());
    ASSERT_TRUE(program.Start());
    program.app().OnMemoryWindow();
    CKvMemDlg* view = program.app().MemoryView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDlgItemText(CKvMemDlg::IDC_NUM_PAGES), "2");
    EXPECT_EQ(view->GetDlgItemText(CKvMemDlg::IDC_FIRST_PAGE), "10");
    view->SetDlgItemText(CKvMemDlg::IDC_NUM_PAGES, "1");
    WhenModal([](QWidget* w) {
        ASSERT_NE(qobject_cast<CInsertPinsDlg*>(w), nullptr);
        qobject_cast<CInsertPinsDlg*>(w)->RunCommand(platform::ui::IDOK);
    });
    view->RunCommand(CKvMemDlg::IDC_READ);

    // The key's pages as cells: block 0, the one page asked for from page 10, the clock block.
    ASSERT_EQ(view->CellCount(), 2049u * 64u) << program.boxes().Count();
    EXPECT_EQ(view->PageCount(), 65);
    EXPECT_EQ(view->GetDlgItemText(CKvMemDlg::IDC_ADDRESS), "0x00000280");
    const CHexEdit& hex = view->HexView();
    EXPECT_EQ(CaretLine(hex), 0x280 / 16);
    EXPECT_EQ(Line(hex, 0x280 / 16).left(22), "00000280  80 81 82 83 ");
    EXPECT_EQ(Line(hex, 0x2C0 / 16).left(22), "000002C0  ?? ?? ?? ?? "); // page 11 not asked for
    EXPECT_EQ(Line(hex, 0).mid(10 + 3 * 12, 5), "55 AA");
    EXPECT_FALSE(view->IsItemVisible(CKvMemDlg::IDC_CARD_LOGO));
    EXPECT_TRUE(view->IsItemEnabled(CKvMemDlg::IDC_NEXT));

    // The clock block on the last page, alone.
    view->SendCommand(CKvMemDlg::IDC_LAST);
    EXPECT_EQ(hex.document()->blockCount(), 4);
    EXPECT_EQ(Line(hex, 0).left(18), "00020000  22 35 10");

    // Closing the window keeps the range typed.
    program.app().OnMemoryWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(program.app().MemoryView(), nullptr);
    EXPECT_EQ(program.app().Settings().numPage, 1);
    EXPECT_EQ(program.app().Settings().firstPage, 10);
}

TEST(MemoryWindowOnTheUnit, OrdinaryKeyReadFromTheProgrammerUnit) {
    UnitOnPort port;
    ASSERT_TRUE(port.Started());
    port.Unit().PresentMedium(progsim::MakeBlankKey());
    Program program(port.Work().Path());
    ASSERT_TRUE(program.Start());
    program.app().OnMemoryWindow();
    CKvMemDlg* view = program.app().MemoryView();
    ASSERT_NE(view, nullptr);
    // The PINs typed or taken from a template: one choice, the fields of the other disabled.
    WhenModal([](QWidget* w) {
        auto* pins = qobject_cast<CInsertPinsDlg*>(w);
        ASSERT_NE(pins, nullptr);
        using D = CInsertPinsDlg;
        for (const int chosen : {D::IDC_FROM_FILE, D::IDC_TYPED}) {
            pins->Item<QAbstractButton>(chosen)->click();
            const bool typed = chosen == D::IDC_TYPED;
            EXPECT_EQ(pins->IsDlgButtonChecked(D::IDC_TYPED), typed ? 1 : 0);
            EXPECT_EQ(pins->IsDlgButtonChecked(D::IDC_FROM_FILE), typed ? 0 : 1);
            EXPECT_EQ(pins->IsItemEnabled(D::IDC_BROWSE), !typed);
            EXPECT_EQ(pins->IsItemEnabled(D::IDC_PIN1), typed);
        }
        pins->RunCommand(platform::ui::IDOK);
    });
    view->RunCommand(CKvMemDlg::IDC_READ);

    // The blocks after the first, on one page: no paging, the address at the start.
    ASSERT_EQ(view->CellCount(), 128u) << program.boxes().Count();
    const CHexEdit& hex = view->HexView();
    EXPECT_EQ(hex.document()->blockCount(), 8);
    EXPECT_EQ(Line(hex, 0), "00000000  " + QString("?? ").repeated(16) + " " + QString(16, '?'));
    EXPECT_EQ(Line(hex, 1).left(16), "00000010  00 00 ");
    EXPECT_EQ(view->GetDlgItemText(CKvMemDlg::IDC_ADDRESS), "0x00000000");
    EXPECT_FALSE(view->IsItemEnabled(CKvMemDlg::IDC_NEXT));
    EXPECT_TRUE(view->IsItemEnabled(CKvMemDlg::IDC_ADDRESS));

    // The PIN dialog cancelled: nothing is read and the memory stays.
    WhenModal([](QWidget* w) { qobject_cast<CInsertPinsDlg*>(w)->RunCommand(platform::ui::IDCANCEL); });
    view->RunCommand(CKvMemDlg::IDC_READ);
    EXPECT_EQ(view->CellCount(), 128u);
    EXPECT_EQ(hex.document()->blockCount(), 8);
}

} // namespace
