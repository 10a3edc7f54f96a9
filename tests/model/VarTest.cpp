/*
 * Pins down how a variable clamps, parses and prints its values, and how lists of memory variables
 * are searched, copied and compared. The helpers build variables with just the properties a test
 * varies; the tests write through setters or parsers and read back through GetValue, GetString or
 * Format. Star-separated text is the common form: Format puts the name first, while ParseValues
 * takes the text from the first star on. Return codes differ by call: 0 means success for the
 * setters and parsers, 1 for SetVarValueById and CopyVarList.
 */
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CVarList.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

CVar Numeric(uint16_t id, const char* name, int32_t min, int32_t max, int16_t count = 1,
             bool expandable = false) {
    return CVar(id, name, true, 'N', 0, "0", min, max, count, -1, expandable, false, 0);
}

// The maximum is the storage size, and one place of it is not available to the text: 9 holds eight
// characters.
CVar Text(uint16_t id, const char* name, int32_t max, const char* def = "") {
    return CVar(id, name, true, 'T', 0, def, 0, max, 1, -1, false, false, 0);
}

// The range 0 to 0 leaves the limit to the 8-bit width, so these variables can take values such as
// 9.
std::unique_ptr<CMemVar> Mem(uint16_t id, uint32_t offset, bool group = false, bool checksumGroup = false) {
    return std::make_unique<CMemVar>(Numeric(id, "V", 0, 0), offset, group, checksumGroup, 0, 8, "", false,
                                     false);
}

} // namespace

TEST(VarValues, NumericSetsAreClampedToTheRange) {
    CVar v = Numeric(1, "N", 10, 20);
    // Text without a leading number counts as 0 and is then clamped, so "abc" ends at the minimum
    // 10. A leading blank is skipped and reading stops at the first non-digit: " 17xyz" gives 17.
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {{"5", 10},  {"99", 20},     {"abc", 10},        {"15", 15},
                 {"-7", 10}, {" 17xyz", 17}, {"99999999999", 20}};
    for (const Case& c : cases) {
        v.SetString(c.text, 0, false);
        EXPECT_EQ(v.GetValue(0), c.expected) << c.text;
    }
    v.SetValue(5, 0);
    EXPECT_EQ(v.GetValue(0), 10);
    // 0 means acceptable here. The check refuses what the setters would clamp: 21 is above 20 and
    // gives 1.
    EXPECT_EQ(v.IsValidText(0, "12"), 0);
    EXPECT_EQ(v.IsValidText(0, "21"), 1);
}

TEST(VarValues, TextIsCutToItsStorageAndLineBreaksConvert) {
    CVar t = Text(2, "T", 9);
    t.SetString("ABCDEFGHIJ", 0, false);
    EXPECT_EQ(t.GetString(0, false), "ABCDEFGH");
    EXPECT_EQ(t.IsValidText(0, "ABCDEFGH"), 0);
    EXPECT_EQ(t.IsValidText(0, "ABCDEFGHI"), 1);

    // The text holds a backslash and an n, not a line break. The last argument turns the pair into
    // CR LF, and Format writes it back as the pair.
    t.SetString("A\\nB", 0, true);
    EXPECT_EQ(t.GetString(0, false), "A\r\nB");
    EXPECT_EQ(t.Format(), "T*A\\nB");
    // Without conversion the two characters stay.
    t.SetString("A\\nB", 0, false);
    EXPECT_EQ(t.GetString(0, false), "A\\nB");
    // A default longer than the storage is cut too, and a zero storage holds nothing.
    EXPECT_EQ(Text(3, "U", 4, "LONGER").GetString(0, false), "LON");
    CVar none = Text(4, "Z", 0, "X");
    none.SetString("ABC", 0, false);
    EXPECT_EQ(none.GetString(0, false), "");
}

TEST(VarValues, OutOfRangeIndexesAreHarmless) {
    CVar v = Numeric(1, "N", 0, 100);
    ASSERT_EQ(v.SetValue(42, 0), 0);
    // With a single element only index 0 exists; writes elsewhere return 1 and reads give 0.
    EXPECT_EQ(v.SetFromString("5", 1, false), 1);
    EXPECT_EQ(v.GetValue(3), 0);
    EXPECT_EQ(v.IsLoaded(2), 0);
    EXPECT_EQ(v.SetValue(5, -1), 1);
    EXPECT_EQ(v.SetString("6", 1, false), 1);
    // The one element there is keeps its value and the variable its size.
    EXPECT_EQ(v.GetCount(), 1);
    EXPECT_EQ(v.Format(), "N*42");
}

TEST(VarValueText, ParseValuesCases) {
    // A lone star carries no value and fails, whereas two stars enclose an empty one, which reads
    // as 0. Surplus values are dropped unless the variable is expandable: "*1*2*3" fills two
    // elements, or grows one element to three.
    struct Case {
        const char* text;
        int16_t count;
        bool expandable;
        int result;
        std::vector<int32_t> values;
    } cases[] = {
        {"*5*", 1, false, 0, {5}},        {"*", 1, false, 1, {77}},          {"**", 1, false, 0, {0}},
        {"*1*2*3", 2, false, 0, {1, 2}},  {"*1*2*3", 1, true, 0, {1, 2, 3}}, {"", 1, false, 1, {77}},
        {"*-4*x", 2, false, 0, {0, 0}}, // clamped into 0..1000
        {"*999999", 1, false, 0, {1000}},
    };
    for (const Case& c : cases) {
        CVar v = Numeric(1, "N", 0, 1000, c.count, c.expandable);
        // 77 differs from the values parsed below, so it shows that a failed parse left the
        // element alone.
        for (int i = 0; i < c.count; ++i)
            v.SetValue(77, i);
        EXPECT_EQ(v.ParseValues(c.text, true, false, 0), c.result) << c.text;
        ASSERT_EQ(v.GetCount(), static_cast<int16_t>(c.values.size())) << c.text;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(v.GetValue(static_cast<int>(i)), c.values[i]) << c.text << " element " << i;
    }
}

TEST(VarValueText, ParseValuesOnTextAndFirstIndex) {
    CVar t = Text(2, "T", 5);
    EXPECT_EQ(t.ParseValues("*abcdefg", true, false, 0), 0);
    EXPECT_EQ(t.GetString(0, false), "abcd");
    EXPECT_EQ(t.ParseValues("**", true, false, 0), 0);
    EXPECT_EQ(t.GetString(0, false), "");

    CVar v = Numeric(1, "N", 0, 100, 3);
    // Filling starts at index 1: 7 and 8 land in elements 1 and 2, and 9 finds no place. Element 0
    // stays as it was.
    EXPECT_EQ(v.ParseValues("*7*8*9", true, false, 1), 0);
    EXPECT_EQ(v.GetValue(0), 0);
    EXPECT_EQ(v.GetValue(1), 7);
    EXPECT_EQ(v.GetValue(2), 8);
    // Index 3 is one past the last of three elements, so nothing can be stored.
    EXPECT_EQ(v.ParseValues("*1", true, false, 3), 1);
}

TEST(VarValueText, FormatIsTheInverseOfParse) {
    CVar v = Numeric(1, "NAME", -100, 100, 2);
    v.SetValue(12, 0);
    v.SetValue(-7, 1);
    EXPECT_EQ(v.Format(), "NAME*12*-7");
    CVar back = Numeric(1, "NAME", -100, 100, 2);
    // Dropping the four letters of the name leaves "*12*-7", the form ParseValues reads.
    EXPECT_EQ(back.ParseValues(v.Format().substr(4), true, false, 0), 0);
    EXPECT_EQ(back.Format(), "NAME*12*-7");
}

TEST(MemVar, ByteSizeAndWidthMaximum) {
    const CVar base = Numeric(1, "N", 0, 0);
    // Twelve bits from bit 4 on end at bit 16, hence two bytes. The declared maximum 0 gives way
    // to the largest 12-bit value, 4095.
    CMemVar a(base, 0x10, false, false, 4, 12, "", false, false);
    EXPECT_EQ(a.GetByteSize(), 2);
    EXPECT_EQ(a.GetMax(0), 4095);
    // 32 bits could hold more than the signed value type, so the maximum stops at 2147483647.
    CMemVar b(base, 0x10, false, false, 0, 32, "", false, false);
    EXPECT_EQ(b.GetByteSize(), 4);
    EXPECT_EQ(b.GetMax(0), 2147483647);
    // Two bits starting at bit 7 cross a byte boundary: 7 + 2 = 9 bits need two bytes.
    CMemVar c(base, 0x10, false, false, 7, 2, "BCD", false, false);
    EXPECT_EQ(c.GetByteSize(), 2);
    // A maximum above the width is lowered, one below it kept.
    EXPECT_EQ(CMemVar(Numeric(1, "N", 0, 1000), 0, false, false, 0, 8, "", false, false).GetMax(0), 255);
    EXPECT_EQ(CMemVar(Numeric(1, "N", 0, 100), 0, false, false, 0, 8, "", false, false).GetMax(0), 100);
    // Codings are case-sensitive.
    EXPECT_EQ(CMemVar::CodingFromText("BCD"), VarCoding::Bcd);
    EXPECT_EQ(CMemVar::CodingFromText("bcd"), VarCoding::Binary);
    EXPECT_EQ(CMemVar::CodingFromText("CM1"), VarCoding::Cm1);
    EXPECT_EQ(CMemVar::CodingFromText("BCH"), VarCoding::Bch);
}

TEST(VarLists, FindersReturnTheFirstMatch) {
    CMemVarList list;
    list.Add(Mem(5, 0));
    list.Add(Mem(7, 1));
    list.Add(Mem(5, 2));
    // 99 is no valid position, so it reveals whether a finder wrote the index; a failed search
    // must leave it.
    size_t index = 99;
    EXPECT_EQ(FindMemVarById(list, 5, &index), list.GetAt(0));
    EXPECT_EQ(index, 0u);
    index = 99;
    EXPECT_EQ(FindMemVarById(list, 6, &index), nullptr);
    EXPECT_EQ(index, 99u);
    EXPECT_EQ(FindMemVarByName(list, "V"), list.GetAt(0));
    EXPECT_EQ(FindMemVarByName(list, "v"), nullptr);
    EXPECT_EQ(SetVarValueById(list, 6, 1, 0), 0);
    EXPECT_EQ(SetVarValueById(list, 7, 9, 0), 1);
    EXPECT_EQ(list.GetAt(1)->GetValue(0), 9);
}

TEST(VarLists, GroupsAreFoundAndEnded) {
    // 0 plain, 1 group, 2, 3, 4 checksum group, 5
    CMemVarList list;
    list.Add(Mem(1, 0));
    list.Add(Mem(2, 1, true));
    list.Add(Mem(3, 2));
    list.Add(Mem(4, 3));
    list.Add(Mem(5, 4, false, true));
    list.Add(Mem(6, 5));
    size_t index = 0;
    EXPECT_EQ(FindNextGroupStart(list, index, GroupKind::Group), list.GetAt(1));
    EXPECT_EQ(index, 1u);
    index = 0;
    EXPECT_EQ(FindNextGroupStart(list, index, GroupKind::ChecksumGroup), list.GetAt(4));
    EXPECT_EQ(index, 4u);
    index = 5;
    EXPECT_EQ(FindNextGroupStart(list, index, GroupKind::Group), nullptr);
    EXPECT_EQ(index, 5u);

    index = 2; // after the group start: ends before the next group start
    // The checksum group start at 4 ends the group too, so index 3 is its last member.
    EXPECT_EQ(FindGroupEnd(list, index), list.GetAt(3));
    EXPECT_EQ(index, 3u);
    index = 5; // the last group ends with the list
    EXPECT_EQ(FindGroupEnd(list, index), list.GetAt(5));
    index = 2; // a last index bounds the scan
    EXPECT_EQ(FindGroupEnd(list, index, 2), list.GetAt(2));
    index = 4; // starting on a flagged variable returns it, index untouched
    EXPECT_EQ(FindGroupEnd(list, index), list.GetAt(4));
    EXPECT_EQ(index, 4u);
    // 6 equals the list's size, so there is no variable to start from.
    index = 6;
    EXPECT_EQ(FindGroupEnd(list, index), nullptr);
}

TEST(VarLists, CopyAndSameLayout) {
    CMemVarList a;
    a.Add(Mem(1, 0, true));
    a.Add(Mem(2, 1));
    CMemVarList b;
    b.Add(Mem(9, 9));
    EXPECT_EQ(CKvConfFile::CopyVarList(a, b), 1);
    ASSERT_EQ(b.GetSize(), 2u);
    // The copy owns variables of its own, so changing b below cannot alter a; b's former entry is
    // gone.
    EXPECT_NE(b.GetAt(0), a.GetAt(0));
    EXPECT_TRUE(b.GetAt(0)->IsGroupStart());
    EXPECT_EQ(CKvConfFile::SameLayout(a, b), 1);
    // Offsets and flags still agree after this, yet the lists no longer count as the same.
    b.GetAt(1)->SetValue(3, 0);
    EXPECT_EQ(CKvConfFile::SameLayout(a, b), 0);
    // The remaining variable matches a's first, so the difference in size alone decides.
    b.RemoveAt(1);
    EXPECT_EQ(CKvConfFile::SameLayout(a, b), 0);
}

TEST(VarValueText, PlainTextLinesAndShape) {
    CVar v = Numeric(1, "N", 0, 50, 3);
    // ParseText needs no leading star but accepts one. Elements the text does not reach keep their
    // values: "*7" leaves 50 and 0 in place.
    EXPECT_EQ(v.ParseText("4*99*x"), 0);
    EXPECT_EQ(v.Format(), "N*4*50*0");
    EXPECT_EQ(v.ParseText("*7"), 0);
    EXPECT_EQ(v.Format(), "N*7*50*0");

    CVar many = Numeric(2, "LIST", 0, 1000, 5);
    for (int i = 0; i < 5; ++i)
        many.SetValue(100 * (i + 1), i);
    EXPECT_EQ(many.FormatLines(80), "LIST*100*200*300*400*500\n");
    // "LIST1*100*200" has 13 characters and a third value would make 17, so a new line begins. A
    // split line's name carries the one-based number of its first element.
    EXPECT_EQ(many.FormatLines(14), "LIST1*100*200\nLIST3*300*400\nLIST5*500\n");

    CVar shape = Numeric(3, "S", 0, 10, 2);
    shape.SetLoadedAll(1);
    CVar wider = Numeric(3, "S", 5, 8, 3);
    wider.SetValue(6, 2);
    CVar own = Numeric(3, "S", 0, 100, 4);
    own.SetValue(50, 0);
    own.SetValue(1, 1);
    own.SetLoadedAll(1);
    // The range comes from shape, so 50 drops to 10, but the four elements stay. Those beyond
    // shape's two lose their loaded mark.
    own.AdoptShape(shape);
    EXPECT_EQ(own.Format(), "S*10*1*0*0");
    EXPECT_EQ(own.GetMax(0), 10);
    EXPECT_EQ(own.IsLoaded(1), 1);
    EXPECT_EQ(own.IsLoaded(2), 0);
    EXPECT_EQ(own.IsLoaded(3), 0);
    CVar small = Numeric(3, "S", 0, 100, 1);
    small.AdoptShape(wider);
    // The existing element rises from 0 to the new minimum 5, while the appended 0 is not clamped.
    EXPECT_EQ(small.Format(), "S*5*0*6"); // appended elements keep the other's values
}
