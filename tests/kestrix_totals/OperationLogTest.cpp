// The operation log as the totals window reads it, and the amounts as it shows them.
#include <gtest/gtest.h>

#include "kestrix/shell/windows/CKvTotDlg.h"
#include "kestrix/shell/windows/CTotalItem.h"
#include "tests/support/ScratchFolder.h"

using namespace kestrix::shell;

namespace {

// One log record as the tests compare it. typeName is left out because Read checks it on its own.
// Read fills a Row in braces, which refuse narrowing, so a wider field in CTotalItem would not
// compile instead of being cut here unnoticed.
struct Row {
    std::string date;
    uint32_t type;
    uint16_t userCode;
    uint8_t kind;
    uint16_t amount;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by the argument's type and prints rows with it when a comparison fails.
// kind goes through int because a uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{" << r.date << ", " << r.type << ", " << r.userCode << ", " << int{r.kind} << ", "
               << r.amount << "}";
}

// Writes the text to a scratch log, reads it back through ReadOperationLog and keeps the order of
// the items. The naming function returns the type number as text, so each name shows which type it
// was asked for.
std::vector<Row> Read(const std::string& text) {
    testsupport::ScratchFolder folder("kestrix-totals");
    const std::string path = folder.Write("Report.txt", text);
    std::vector<Row> rows;
    for (const CTotalItem& item :
         ReadOperationLog(path, [](uint32_t type) { return std::to_string(type); })) {
        EXPECT_EQ(item.typeName, std::to_string(item.type)); // the name is taken with the item
        rows.push_back({item.date, item.type, item.userCode, item.kind, item.amount});
    }
    return rows;
}

TEST(OperationLog, RecordsAreFiveFieldsALine) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Row> rows;
    };
    // A record needs all five fields, though they may be empty, and only the last may lack its
    // line end. Numbers too large keep their low bits: 65578 - 65536 = 42, 261 - 256 = 5, 70000 -
    // 65536 = 4464.
    const std::vector<Case> cases = {
        {"CR LF and LF lines",
         "d1\t1\t42\t0\t500\r\nd2\t3\t7\t1\t25\n",
         {{"d1", 1, 42, 0, 500}, {"d2", 3, 7, 1, 25}}},
        {"a line of three fields is dropped, the next one kept",
         "d1\t1\t42\r\nd2\t1\t43\t0\t500\r\n",
         {{"d2", 1, 43, 0, 500}}},
        {"a line of four fields ended by its line is dropped",
         "d1\t1\t42\t0\r\nd2\t1\t43\t0\t500\r\n",
         {{"d2", 1, 43, 0, 500}}},
        {"the last line without a line end",
         "d1\t1\t42\t0\t500\r\nd2\t2\t43\t2\t9",
         {{"d1", 1, 42, 0, 500}, {"d2", 2, 43, 2, 9}}},
        {"a sixth field is ignored",
         "d1\t1\t42\t0\t500\tmore\tstill\r\nd2\t1\t43\t0\t1\r\n",
         {{"d1", 1, 42, 0, 500}, {"d2", 1, 43, 0, 1}}},
        {"empty fields read as 0 (a type without user code)", "d1\t6\t\t0\t\r\n", {{"d1", 6, 0, 0, 0}}},
        {"numbers cut to their widths", "d1\t1\t65578\t261\t70000\r\n", {{"d1", 1, 42, 5, 4464}}},
        {"an incomplete last line ends the log", "d1\t1\t42\t0\t500\r\nd2\t1", {{"d1", 1, 42, 0, 500}}},
        {"blank lines between records", "\r\nd1\t1\t42\t0\t500\r\n\r\n", {{"d1", 1, 42, 0, 500}}},
        {"an empty log", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.text), c.rows) << c.name;
}

TEST(OperationLog, MissingLogGivesNoOperations) {
    testsupport::ScratchFolder folder("kestrix-totals");
    EXPECT_TRUE(
        ReadOperationLog(folder.File("Data/Report.txt"), [](uint32_t) { return std::string(); }).empty());
}

TEST(OperationLog, AmountsWithTheirDecimals) {
    struct Case {
        uint32_t value;
        int decimals;
        std::string text;
    };
    // The value counts the smallest unit, so 5 with 2 decimals is padded to 0.05. 4294967295 is
    // the largest uint32_t and would come out negative through a signed 32-bit number.
    for (const Case& c :
         {Case{5, 2, "0.05"}, Case{1234, 2, "12.34"}, Case{0, 2, "0.00"}, Case{7, 2, "0.07"}, Case{7, 0, "7"},
          Case{0, 0, "0"}, Case{7, 3, "0.007"}, Case{4294967295u, 2, "42949672.95"}})
        EXPECT_EQ(CKvTotDlg::FormatAmount(c.value, c.decimals), c.text) << c.value << " " << c.decimals;

    struct Again {
        std::string text;
        int decimals;
        std::string result;
    };
    // The digits stay and the point moves, so the amount is not rounded: 12.34 is 1234, which
    // gives 123.4 with one decimal. Empty text counts as 0.
    for (const Again& c : {Again{"12.34", 1, "123.4"}, Again{"12.34", 0, "1234"}, Again{"7", 2, "0.07"},
                           Again{"0.00", 0, "0"}, Again{"", 2, "0.00"}})
        EXPECT_EQ(CKvTotDlg::ReformatAmountText(c.text, c.decimals), c.result) << c.text;
}

} // namespace
