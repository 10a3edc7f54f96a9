/*
 * Checks the decisions CKvConfFile makes from variable values alone, using small hand-made lists
 * in place of loaded descriptions. Var builds one variable and Markers turns a map of ids and
 * values into a list. These lists go through type detection, the checksum and the choice of the
 * date variable, and the table-driven tests also cover missing variables. Output arguments often
 * start at impossible values, so that an untouched one can be told from a written one.
 */
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/KeyCardType.h"

#include <gtest/gtest.h>

#include <map>

using namespace kestrix;

namespace {

constexpr MakerKeyCode DemoMaker{0x515549, 0x6B76, 0x524E};

// The defaults suit marker variables, where only id and value count; the checksum test passes its
// own offsets, 8-bit widths and group flag. The maximum is widened before the value is set,
// because some markers, such as 0x515549, need more than 16 bits.
std::unique_ptr<CMemVar> Var(uint16_t id, int32_t value, uint32_t offset = 0, uint8_t width = 16,
                             bool checksumGroup = false, const char* coding = "") {
    CVar base(id, "V" + std::to_string(id), true, 'N', 0, "0", -32768, 0x7FFFFFFF, 1, -1, false, false, 0);
    auto var = std::make_unique<CMemVar>(base, offset, false, checksumGroup, 0, width, coding, false, false);
    var->SetMax(0x7FFFFFFF, 0);
    var->SetValue(value, 0);
    return var;
}

// The map sorts by id, so a row written as 506, 17, 18 becomes a list in the order 17, 18, 506.
CMemVarList Markers(const std::map<uint16_t, int32_t>& values) {
    CMemVarList list;
    for (const auto& [id, value] : values)
        list.Add(Var(id, value));
    return list;
}

} // namespace

TEST(TypeDetection, MarkerTable) {
    // Variable 17 holds the type code, 18 the check word and 40 the sub-type, here often a letter.
    // An unknown sub-type is treated differently by family: with 0xFFDD the value 5 falls back to
    // type 10, while with 0xFFF2 it gives no type at all. A type code not in the table, such as
    // 0x1234, leads to types 1 to 5. Variable 506 with 0x55AA outranks the type code: 0xFFF0 then
    // gives 18 and not 26.
    const int32_t y = 'y', L = 'L', v = 'v', r = 'r';
    struct Case {
        std::map<uint16_t, int32_t> values;
        int type; // 0: not detected
    } cases[] = {
        {{{17, 0xFFDD}, {18, 0}}, 10}, // no sub-type
        {{{17, 0xFFDD}, {18, 0}, {40, y}}, 11},
        {{{17, 0xFFDD}, {18, 0}, {40, L}}, 12},
        {{{17, 0xFFDD}, {18, 0}, {40, v}}, 13},
        {{{17, 0xFFDD}, {18, 0}, {40, 5}}, 10},
        {{{17, 0xFFFA}, {18, 0x55AA}, {40, 0}}, 7},
        {{{17, 0xFFFA}, {18, 0x55AA}, {40, 1}}, 0},
        {{{17, 0xFFFA}, {18, 0x55AA}}, 0},
        {{{17, 0xFFF9}, {18, 0xAA55}, {40, 0}}, 8},
        {{{17, 0xFFFF}, {18, 0xAACC}, {40, 0}}, 9},
        {{{17, 0xFFFF}, {18, 0xAACD}, {40, 0}}, 0},
        {{{17, 0xFFFD}, {18, 0xCC33}, {40, r}}, 6},
        {{{17, 0xFFFD}, {18, 0xCC33}, {40, 0}}, 0},
        {{{17, 0xFFE6}, {18, 0}}, 14},
        {{{17, 0xFFF1}, {18, 0}}, 15},
        {{{17, 0xFFF7}, {18, 0}}, 16},
        {{{17, 0xFFF8}, {18, 0}}, 17},
        {{{17, 0xFFDE}, {18, 0}}, 19},
        {{{17, 0xFFDF}, {18, 0}}, 20},
        {{{17, 0xFFF2}, {18, 0}, {40, 1}}, 21},
        {{{17, 0xFFF2}, {18, 0}, {40, 4}}, 24},
        {{{17, 0xFFF2}, {18, 0}, {40, 5}}, 0},
        {{{17, 0xFFF2}, {18, 0}}, 0},
        {{{17, 0xFFF0}, {18, 0}}, 26},
        {{{17, 0x1234}, {18, 0x7FAA}}, 5},
        {{{17, 0x1234}, {18, 0x7FAA}, {40, L}}, 3},
        {{{17, 0x1234}, {18, 0}, {40, y}}, 2},
        {{{17, 0x1234}, {18, 0}, {40, v}}, 4},
        {{{17, 0x1234}, {18, 0}}, 1},
        {{{17, -35}, {18, 0}}, 10}, // compared as 16 bits: 0xFFDD
        {{{17, 0xFFDD}}, 0},        // no check word
        {{{18, 0}}, 0},             // no type code
        {{{506, 0x55AA}, {17, 0xFFF0}, {18, 0}}, 18},
        {{{1, 0x515549}, {2, 0x6B76}, {3, 0x524E}, {506, 0x55AA}}, 27},
        {{{1, 0x515549}, {2, 0x6B76}, {3, 0x524F}, {17, 0}, {18, 0}}, 1},
    };
    CKvConfFile conf("/base", 0);
    conf.SetMakerKeyCode(DemoMaker);
    for (const Case& c : cases) {
        const CMemVarList list = Markers(c.values);
        // The start value -1 shows that a failed detection leaves the caller's variable untouched.
        int type = -1;
        std::string path;
        const int result = conf.GetKeyType(list, type, &path);
        std::string described;
        for (const auto& [id, value] : c.values)
            described += std::to_string(id) + "=" + std::to_string(value) + " ";
        EXPECT_EQ(result, c.type != 0 ? 1 : 0) << described;
        EXPECT_EQ(type, c.type != 0 ? c.type : -1) << described;
        if (c.type != 0) {
            EXPECT_EQ(path, "/base/KeyDesc/" + std::string(GetKeyCardTypeInfo(c.type)->descriptionFile));
        }
    }
    // Rows without a type are ordinary results: they return 0 and put nothing in the message list.
    EXPECT_TRUE(conf.GetMessages().empty());
}

TEST(TypeDetection, MakerKeyNeedsTheConfiguredCode) {
    const CMemVarList list = Markers({{1, 0x515549}, {2, 0x6B76}, {3, 0x524E}, {17, 0}, {18, 0}});
    CKvConfFile conf("/base", 0);
    int type = 0;
    EXPECT_EQ(conf.GetKeyType(list, type, nullptr), 1);
    EXPECT_EQ(type, 1); // without a configured code no key is the maker's
    conf.SetMakerKeyCode(MakerKeyCode{0x515549, 0x6B76, 0x524E});
    EXPECT_EQ(conf.GetKeyType(list, type, nullptr), 1);
    EXPECT_EQ(type, 27);
    // All three parts must match; here only the first differs and the key falls back to type 1.
    conf.SetMakerKeyCode(MakerKeyCode{0x111111, 0x6B76, 0x524E});
    EXPECT_EQ(conf.GetKeyType(list, type, nullptr), 1);
    EXPECT_EQ(type, 1);
}

TEST(TypeTests, SupportedEuroCardAndDeviceChecks) {
    for (int type = 1; type <= 27; ++type) {
        const bool unsupported = type == 7 || type == 8 || type == 9 || (type >= 21 && type <= 24);
        EXPECT_EQ(IsTypeSupported(type), unsupported ? 0 : 1) << type;
        // These are the types that the marker table reaches through the sub-types L and v, in both
        // families.
        const bool euro = type == 3 || type == 4 || type == 12 || type == 13;
        EXPECT_EQ(IsEuroType(type), euro ? 1 : 0) << type;
    }
    // The results are added, so a total of 4 needs a 1 from each call. The value 256 + 32 is
    // accepted like 32, and 0x104 below like 4: bits above the low byte do not count.
    EXPECT_EQ(IsCardKind(32) + IsCardKind(64) + IsCardKind(128) + IsCardKind(256 + 32), 4);
    EXPECT_EQ(IsCardKind(8) + IsCardKind(16) + IsCardKind(1), 0);
    EXPECT_EQ(IsType2or4(2) + IsType2or4(4) + IsType2or4(0x104), 3);
    EXPECT_EQ(IsType2or4(1) + IsType2or4(0), 0);

    struct Case {
        int kind, device, type, expected;
    } cases[] = {{4, 8, 18, -1}, {1, 8, 18, 0},  {1, 8, 1, -2},   {1, 1, 18, -2},
                 {1, 1, 1, 0},   {2, 32, 10, 0}, {0, 32, 10, -1}, {2, 1, 1, -1}};
    // In these rows 0 is a match, -1 a kind that does not fit the device, and -2 a fitting kind
    // with the wrong type. Device 8 with kind 1 accepts type 18 but gives -2 for type 1.
    for (const Case& c : cases)
        EXPECT_EQ(CKvConfFile::CompareDeviceType(c.kind, c.device, c.type), c.expected)
            << c.kind << " " << c.device << " " << c.type;
}

// The span begins at the first variable flagged for the checksum and takes in what follows,
// flagged or not. Variable 6 at 0x10 is flagged, so 0x80 + 0x90 = 0x110, kept as 0x10 in eight
// bits. The 0x7F before it is left out. Including variable 250 itself adds its 0x10 and gives
// 0x20.
TEST(Checksum, SumOverTheChecksummedSpan) {
    CMemVarList list;
    list.Add(Var(5, 0x7F, 0x00, 8)); // before the span: not summed
    list.Add(Var(6, 0x80, 0x10, 8, true));
    list.Add(Var(7, 0x90, 0x11, 8));
    list.Add(Var(250, 0x10, 0x12, 8));
    CKvConfFile conf("", 0);
    uint8_t sum = 0;
    // No image is built without the installation's cipher key.
    EXPECT_EQ(conf.CalcCheckSum(list, 250, sum, false), 0);
    // Taking the messages also empties the list, which the later check for no messages relies on.
    EXPECT_EQ(conf.TakeMessages().size(), 1u);
    conf.SetCipherKey(TeaKey{});
    ASSERT_EQ(conf.CalcCheckSum(list, 250, sum, false), 1);
    EXPECT_EQ(sum, 0x10);
    ASSERT_EQ(conf.CalcCheckSum(list, 250, sum, true), 1);
    EXPECT_EQ(sum, 0x20);
    // With a first id given, the sum starts at that variable and not at the flagged one, so only
    // the 0x90 of variable 7 is counted.
    ASSERT_EQ(conf.CalcCheckSum(list, 7, 250, sum, false), 1);
    EXPECT_EQ(sum, 0x90);
    // Missing ids: no message; no checksummed span: the message.
    EXPECT_EQ(conf.CalcCheckSum(list, 6, 251, sum, false), 0);
    EXPECT_TRUE(conf.GetMessages().empty());
    CMemVarList plain;
    plain.Add(Var(250, 1, 0, 8));
    EXPECT_EQ(conf.CalcCheckSum(plain, 250, sum, false), 0);
    ASSERT_EQ(conf.GetMessages().size(), 1u);
    EXPECT_EQ(conf.GetMessages()[0].text,
              "CKvConfFile::CalcCheckSum\nError: Key memory configuration corrupted");
}

// Variable 11 is chosen only when 13 equals 1; a value of 2 still gives 10. The mode is 1 when 12
// or 13 is not zero, unless 906 is present and zero, which turns it off: 12 = 1 with 906 = 0 gives
// mode 0. A missing selector counts as zero.
TEST(DateMode, SelectionOfVariable10Or11) {
    struct Case {
        std::map<uint16_t, int32_t> selectors;
        int mode;
        uint16_t id;
    } cases[] = {
        {{}, 0, 10},
        {{{12, 1}, {13, 0}}, 1, 10},
        {{{12, 0}, {13, 1}}, 1, 11},
        {{{12, 0}, {13, 2}}, 1, 10},
        {{{12, 1}, {906, 0}}, 0, 10},
        {{{13, 1}, {906, 1}}, 1, 11},
        {{{12, 0}, {13, 0}, {906, 1}}, 0, 10},
    };
    for (const Case& c : cases) {
        CMemVarList list = Markers(c.selectors);
        // The two candidates are appended after the selectors, so their index depends on the row
        // and the returned index is really tested.
        list.Add(Var(10, 0));
        list.Add(Var(11, 0));
        int mode = -1;
        size_t index = 99;
        const CMemVar* chosen = CKvConfFile::GetDateModeVar(list, mode, &index);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(chosen->GetId(), c.id);
        EXPECT_EQ(list.GetAt(index), chosen);
    }
    CMemVarList list = Markers({{12, 0}, {13, 0}, {906, 0}});
    list.Add(Var(10, 0));
    list.Add(Var(11, 0));
    // Choosing a variable sets its selector, clears the other one and switches 906 on. The second
    // call starts from the state left by the first, so it also shows that the earlier choice is
    // withdrawn.
    EXPECT_EQ(CKvConfFile::SetDateModeVars(list, FindMemVarById(list, 11)), 1);
    EXPECT_EQ(FindMemVarById(list, 12)->GetValue(0), 0);
    EXPECT_EQ(FindMemVarById(list, 13)->GetValue(0), 1);
    EXPECT_EQ(FindMemVarById(list, 906)->GetValue(0), 1);
    EXPECT_EQ(CKvConfFile::SetDateModeVars(list, FindMemVarById(list, 10)), 1);
    EXPECT_EQ(FindMemVarById(list, 12)->GetValue(0), 1);
    EXPECT_EQ(FindMemVarById(list, 13)->GetValue(0), 0);
    // Only variables 10 and 11 can be chosen; another variable or a null pointer gives 0.
    EXPECT_EQ(CKvConfFile::SetDateModeVars(list, FindMemVarById(list, 12)), 0);
    EXPECT_EQ(CKvConfFile::SetDateModeVars(list, nullptr), 0);
}
