/*
 * Exercises the conversion between lists of memory variables and raw byte images in both
 * directions, along with the TEA cipher and the card address computed for an image. Rows of plain
 * numbers become CMemVar objects through the helpers, Image packs a list with VarsToMem, and the
 * tests compare the bytes with literals. For the way back, MemToVars fills variables from an
 * image, often copies zeroed first so that a stale value cannot pass. VarsToMem reports refusal
 * through an empty optional, while MemToVars, MemToVar and VarToMem return 1 or 0. The tests share
 * nothing but the constant key, so their order does not matter.
 */
#include "kestrix/model/CMemVarCvrt.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

// The optional is dereferenced during static initialisation without a check, so the text must stay
// 32 valid hex digits, which give the 16 key bytes.
const TeaKey DemoKey = *TeaKeyFromHex("5ce04ad27f6b1a30e9d8c425b07f3e6d");

using Bytes = std::vector<uint8_t>;

// The tests fill this by position, so reordering members would silently change the meaning of
// their rows. The last two may be omitted.
struct Field {
    uint16_t id;
    uint32_t offset;
    // Counted from the most significant bit of the byte at offset: width 4 at bit 0 is the high
    // nibble, at bit 4 the low one.
    uint8_t bitOffset;
    uint8_t width;
    const char* coding;
    int32_t value;
    bool encrypted = false;
    int32_t maximum = 0; // 0: the width maximum
};

std::unique_ptr<CMemVar> MakeVar(const Field& f) {
    CVar base(f.id, "V" + std::to_string(f.id), true, 'N', 0, "0", 0, f.maximum, 1, -1, false, false, 0);
    auto var = std::make_unique<CMemVar>(base, f.offset, false, false, f.bitOffset, f.width, f.coding,
                                         f.encrypted, false);
    // The base is built with the text "0", so the row's number enters only here, at index 0.
    var->SetValue(f.value, 0);
    return var;
}

// The width is kept in bits in a uint8_t, so bytes may be at most 31 (248 bits); 32 would wrap to
// a width of 0.
std::unique_ptr<CMemVar> MakeText(uint16_t id, uint32_t offset, int bytes, const char* text,
                                  bool encrypted = false) {
    CVar base(id, "T" + std::to_string(id), true, 'T', 0, text, 0, bytes + 1, 1, -1, false, false, 0);
    return std::make_unique<CMemVar>(base, offset, false, false, 0, static_cast<uint8_t>(bytes * 8), "",
                                     encrypted, false);
}

CMemVarList List(std::initializer_list<Field> fields) {
    CMemVarList list;
    // Variables are added one at a time because unique_ptr is move-only and cannot be copied out
    // of an initializer list. Row order becomes list order, which decides the first and last id in
    // Image.
    for (const Field& f : fields)
        list.Add(MakeVar(f));
    return list;
}

// The range runs from the first to the last list entry, not from the lowest to the highest offset.
// The list must not be empty, since both ends are dereferenced. A refused conversion is recorded
// as a failure with the converter's error text and yields no bytes.
Bytes Image(const CMemVarList& list) {
    CMemVarCvrt cvrt(DemoKey);
    const auto image = cvrt.VarsToMem(list, list.GetAt(0)->GetId(), list.GetAt(list.GetSize() - 1)->GetId());
    EXPECT_TRUE(image.has_value()) << cvrt.GetLastError();
    return image ? image->bytes : Bytes{};
}

// The block is taken by value and enciphered in place, so the caller's bytes stay as they were. It
// must hold 8 bytes, the TEA block size.
Bytes Enciphered(Bytes block) {
    TeaEncipher(block.data(), block.data(), DemoKey);
    return block;
}

} // namespace

TEST(TeaCipher, VectorsAndInverse) {
    Bytes zero(8, 0);
    // Fixed vectors pin byte order and key handling; a round trip alone would also pass if both
    // directions shared the same mistake.
    EXPECT_EQ(Enciphered(zero), (Bytes{0x2b, 0xcc, 0x94, 0x30, 0x68, 0x9c, 0xa5, 0x22}));
    EXPECT_EQ(Enciphered({1, 2, 3, 4, 5, 6, 7, 8}), (Bytes{0x77, 0x12, 0xb6, 0xba, 0xeb, 0x47, 0x79, 0x94}));
    Bytes block = Enciphered(zero);
    TeaDecipher(block.data(), block.data(), DemoKey);
    EXPECT_EQ(block, zero);
    // The first text has too few digits; the second has the right length but ends in characters
    // that are not hex.
    EXPECT_FALSE(TeaKeyFromHex("5ce04ad2").has_value());
    EXPECT_FALSE(TeaKeyFromHex("5ce04ad27f6b1a30e9d8c425b07f3eXX").has_value());
}

TEST(MemImage, BitFieldsAndCodingsPack) {
    struct Case {
        const char* what;
        CMemVarList list;
        Bytes expected;
    };
    // Values go in high bits first: 5 in four bits, then 0x123 in twelve, give 0x51 0x23. BCD
    // spends a nibble per digit, so 123456789 in 32 bits loses its leading 1. BCH writes 42 as the
    // digits 0x0042 but stores the width maximum 0xFFFF as plain ones. CM1 inverts within the
    // width: 3 in four bits becomes 0xC. Four ones from bit 6 split into 0x03 and 0xC0, and the
    // bytes of a gap are zero.
    Case cases[] = {
        {"shared bytes", List({{1, 0x10, 0, 4, "", 5}, {2, 0x10, 4, 12, "", 0x123}}), {0x51, 0x23}},
        {"BCD", List({{1, 0x10, 0, 16, "BCD", 1234}}), {0x12, 0x34}},
        {"BCD 8 digits", List({{1, 0x10, 0, 32, "BCD", 99999999}}), {0x99, 0x99, 0x99, 0x99}},
        {"BCD 9 digits", List({{1, 0x10, 0, 32, "BCD", 123456789}}), {0x23, 0x45, 0x67, 0x89}},
        {"BCH at max", List({{1, 0x10, 0, 16, "BCH", 0xFFFF}}), {0xFF, 0xFF}},
        {"BCH below max", List({{1, 0x10, 0, 16, "BCH", 42}}), {0x00, 0x42}},
        {"CM1 nibble", List({{1, 0x10, 0, 4, "", 0xA}, {2, 0x10, 4, 4, "CM1", 3}}), {0xAC}},
        {"CM1 byte", List({{1, 0x10, 0, 8, "CM1", 0x0F}}), {0xF0}},
        {"straddling", List({{1, 0x10, 6, 4, "", 0xF}}), {0x03, 0xC0}},
        {"gap", List({{1, 0x10, 0, 8, "", 1}, {2, 0x13, 0, 8, "", 2}}), {0x01, 0, 0, 0x02}},
        {"32 bits", List({{1, 0x10, 0, 32, "", 0x7FFFFFFF}}), {0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Image(c.list), c.expected) << c.what;
        // And back.
        Bytes image = Image(c.list);
        CMemVarList copy;
        for (const auto& v : c.list) {
            copy.Add(std::make_unique<CMemVar>(*v));
            copy.GetAt(copy.GetSize() - 1)->SetValue(0, 0);
        }
        CMemVarCvrt cvrt(DemoKey);
        ASSERT_EQ(cvrt.MemToVars(copy, image, c.list.GetAt(0)->GetOffset()), 1);
        for (size_t i = 0; i < copy.GetSize(); ++i) {
            // The nine-digit row cannot come back whole, because its leading digit never reached
            // the image.
            const int32_t expected =
                std::string(c.what) == "BCD 9 digits" ? 23456789 : c.list.GetAt(i)->GetValue(0);
            EXPECT_EQ(copy.GetAt(i)->GetValue(0), expected) << c.what;
        }
    }
}

TEST(MemImage, DecodingClampsAndReadsOddNibbles) {
    CMemVarList list = List({{1, 0, 0, 8, "BCD", 0, false, 50}});
    Bytes image{0x99}; // 99 is above the maximum 50
    CMemVarCvrt cvrt(DemoKey);
    ASSERT_EQ(cvrt.MemToVars(list, image, 0), 1);
    EXPECT_EQ(list.GetAt(0)->GetValue(0), 50);
    // The maximum is left at 0 here, so the width sets the limit and 20 is not clamped.
    CMemVarList odd = List({{1, 0, 0, 8, "BCD", 0}});
    Bytes oddImage{0x1A}; // a nibble above 9 counts with its own value: 1*10 + 10
    ASSERT_EQ(cvrt.MemToVars(odd, oddImage, 0), 1);
    EXPECT_EQ(odd.GetAt(0)->GetValue(0), 20);
}

TEST(MemImage, FieldValueAsTheImageHoldsIt) {
    // A marker whose range is pinned to 0x55AA loads as 0x55AA whatever the image holds; the
    // field's own value is decoded but not clamped.
    CMemVarList list = List({{506, 0x0C, 0, 16, "", 0}, {7, 0x0E, 4, 8, "BCD", 0, false, 50}});
    list.GetAt(0)->SetMin(0x55AA, 0);
    list.GetAt(0)->SetMax(0x55AA, 0);
    list.Add(MakeText(8, 0x10, 2, ""));
    // Variable 7 starts at 0x0E, bit 4, so it takes the low nibble of 0x09 and the high nibble of
    // 0x90, giving 0x99. The two letters belong to the text at 0x10.
    Bytes image{0x12, 0x34, 0x09, 0x90, 'A', 'B'};
    CMemVarCvrt cvrt(DemoKey);
    ASSERT_EQ(cvrt.MemToVars(list, image, 0x0C), 1);
    EXPECT_EQ(list.GetAt(0)->GetValue(0), 0x55AA);
    EXPECT_EQ(CMemVarCvrt::MemValueOf(*list.GetAt(0), image, 0x0C), 0x1234u);
    EXPECT_EQ(list.GetAt(1)->GetValue(0), 50);
    EXPECT_EQ(CMemVarCvrt::MemValueOf(*list.GetAt(1), image, 0x0C), 99u);          // BCD 0x99, bits 4 to 11
    EXPECT_EQ(CMemVarCvrt::MemValueOf(*list.GetAt(2), image, 0x0C), std::nullopt); // text
    // With the image said to start at 0x0D, the variable at 0x0C begins before it.
    EXPECT_EQ(CMemVarCvrt::MemValueOf(*list.GetAt(0), image, 0x0D), std::nullopt); // outside
}

TEST(MemImage, TextFields) {
    CMemVarList list;
    list.Add(MakeText(1, 0x40, 6, "ABC"));
    list.Add(MakeVar({2, 0x46, 0, 8, "", 7}));
    const Bytes image = Image(list);
    // The three unused bytes of the six-byte text are zero, so the number at 0x46 keeps its place.
    EXPECT_EQ(image, (Bytes{'A', 'B', 'C', 0, 0, 0, 7}));
    CMemVarList back;
    back.Add(MakeText(1, 0x40, 6, ""));
    back.Add(MakeVar({2, 0x46, 0, 8, "", 0}));
    // The text fills its six bytes with no terminator, so reading must stop at the field width and
    // not run into the 9.
    Bytes copy = {'H', 'E', 'L', 'L', 'O', '!', 9};
    CMemVarCvrt cvrt(DemoKey);
    ASSERT_EQ(cvrt.MemToVars(back, copy, 0x40), 1);
    EXPECT_EQ(back.GetAt(0)->GetString(0, false), "HELLO!");
    EXPECT_EQ(back.GetAt(1)->GetValue(0), 9);
}

TEST(MemImage, EncryptedBytesGoInBatchesOfEight) {
    // Two 4-byte variables that share no bytes form exactly one batch.
    CMemVarList pair = List({{1, 0x50, 0, 32, "", 0x01020304, true}, {2, 0x54, 0, 32, "", 0x05060708, true}});
    EXPECT_EQ(Image(pair), Enciphered({1, 2, 3, 4, 5, 6, 7, 8}));

    // A clear variable in between stays clear; the batch gathers bytes wherever they lie.
    CMemVarList spread = List({{1, 0x50, 0, 32, "", 0x01020304, true},
                               {2, 0x54, 0, 8, "", 0x55},
                               {3, 0x55, 0, 32, "", 0x05060708, true}});
    const Bytes image = Image(spread);
    const Bytes cipher = Enciphered({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(image, (Bytes{cipher[0], cipher[1], cipher[2], cipher[3], 0x55, cipher[4], cipher[5], cipher[6],
                            cipher[7]}));

    // Sixteen bytes in two batches, with fields sharing an encrypted byte, read back whole.
    CMemVarList sixteen = List({{1, 0x60, 0, 4, "", 0xA, true},
                                {2, 0x60, 4, 12, "BCD", 321, true},
                                {3, 0x62, 0, 32, "CM1", 77, true},
                                {4, 0x66, 0, 16, "", 0xBEEF, true},
                                {5, 0x68, 0, 32, "", 123456, true},
                                {6, 0x6C, 0, 32, "", 654321, true}});
    Bytes sixteenImage = Image(sixteen);
    ASSERT_EQ(sixteenImage.size(), 16u);
    CMemVarList back;
    for (const auto& v : sixteen) {
        back.Add(std::make_unique<CMemVar>(*v));
        back.GetAt(back.GetSize() - 1)->SetValue(0, 0);
    }
    CMemVarCvrt cvrt(DemoKey);
    ASSERT_EQ(cvrt.MemToVars(back, sixteenImage, 0x60), 1);
    for (size_t i = 0; i < back.GetSize(); ++i)
        EXPECT_EQ(back.GetAt(i)->GetValue(0), sixteen.GetAt(i)->GetValue(0)) << i;
}

TEST(MemImage, PartialBatchesAreRefused) {
    // Twelve encrypted bytes leave a last batch of four that could never be deciphered.
    CMemVarList twelve =
        List({{1, 0x50, 0, 32, "", 1, true}, {2, 0x54, 0, 32, "", 2, true}, {3, 0x58, 0, 32, "", 3, true}});
    CMemVarCvrt cvrt(DemoKey);
    EXPECT_FALSE(cvrt.VarsToMem(twelve, 1, 3).has_value());
    EXPECT_FALSE(cvrt.GetLastError().empty());

    Bytes image(12, 0xAB);
    const Bytes before = image;
    // Refusal must come before anything is changed: the image is compared whole, and the first
    // variable still holds its 1.
    EXPECT_EQ(cvrt.MemToVars(twelve, image, 0x50), 0);
    EXPECT_EQ(image, before);
    EXPECT_EQ(twelve.GetAt(0)->GetValue(0), 1);
}

TEST(MemImage, WindowsAndBadLayouts) {
    CMemVarList list = List({{1, 0x10, 0, 16, "", 0x1111}, {2, 0x12, 0, 16, "", 0x2222}});
    Bytes window{0xAA, 0xBB, 0xCC}; // covers 0x10..0x12: variable 2 lies partly outside
    CMemVarCvrt cvrt(DemoKey);
    ASSERT_EQ(cvrt.MemToVars(list, window, 0x10), 1);
    EXPECT_EQ(list.GetAt(0)->GetValue(0), 0xAABB);
    // Variable 2 needs 0x12 and 0x13, so it is skipped and keeps its value while the call as a
    // whole still succeeds. MemToVar, asked for that variable alone, returns 0.
    EXPECT_EQ(list.GetAt(1)->GetValue(0), 0x2222);
    EXPECT_EQ(CMemVarCvrt::MemToVar(*list.GetAt(1), window, 0x10), 0);
    EXPECT_EQ(CMemVarCvrt::MemToVar(*list.GetAt(0), window, 0x11), 0);
    Bytes empty;
    // An empty image covers no variable, which counts as success.
    EXPECT_EQ(cvrt.MemToVars(list, empty, 0), 1);

    // Missing ids, and a variable between first and last that lies outside the image.
    EXPECT_FALSE(cvrt.VarsToMem(list, 1, 9).has_value());
    // First and last span 0x10 to 0x11, so variable 2 at 0x40 has no place in the image.
    CMemVarList unsorted = List({{1, 0x10, 0, 8, "", 1}, {2, 0x40, 0, 8, "", 2}, {3, 0x11, 0, 8, "", 3}});
    EXPECT_FALSE(cvrt.VarsToMem(unsorted, 1, 3).has_value());
    // Here the offsets are in order, but the span would be close to 2 GiB.
    CMemVarList huge = List({{1, 0x10, 0, 8, "", 1}, {2, 0x7FFFFFF0, 0, 8, "", 2}});
    EXPECT_FALSE(cvrt.VarsToMem(huge, 1, 2).has_value());
    CMemVarList empties;
    EXPECT_FALSE(cvrt.VarsToMem(empties, 1, 1).has_value());

    // Variables that are not present are left out.
    CMemVarList absent = List({{1, 0x10, 0, 8, "", 1}, {2, 0x10, 0, 8, "", 0x80}, {3, 0x11, 0, 8, "", 3}});
    absent.GetAt(1)->SetPresent(false);
    EXPECT_EQ(Image(absent), (Bytes{0x01, 0x03}));
}

TEST(MemImage, SingleVariableWithoutCipher) {
    CMemVarCvrt cvrt(DemoKey);
    const auto var = MakeVar({1, 0x30, 4, 12, "", 0xABC});
    uint8_t buffer[4] = {9, 9, 9, 9};
    // size is the buffer's capacity on entry and the number of bytes used on return; offset
    // receives the variable's own offset.
    uint32_t offset = 0, size = 1;
    EXPECT_EQ(cvrt.VarToMem(buffer, offset, size, *var), 0); // too small
    size = 4;
    ASSERT_EQ(cvrt.VarToMem(buffer, offset, size, *var), 1);
    EXPECT_EQ(offset, 0x30u);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_EQ(buffer[1], 0xBC);
    // The third byte keeps its filler, so nothing is written past the reported size.
    EXPECT_EQ(buffer[2], 9);
    // An encrypted variable cannot be written alone in clear.
    const auto secret = MakeVar({2, 0x30, 0, 32, "", 5, true});
    // The earlier call left size at 2, which would refuse a 32-bit variable for lack of room
    // instead of for encryption.
    size = 4;
    EXPECT_EQ(cvrt.VarToMem(buffer, offset, size, *secret), 0);
    EXPECT_EQ(cvrt.GetLastError(), "CMemVarCvrt::VarToMem\nERROR: Encryption not handled in this method");
}

TEST(MemImage, CardBlockAddressOfAnImage) {
    // Each entry serves 48 image bytes, three blocks of 16, starting at offset 32. The sector
    // number times 4 gives its first block, and the block number ends up in the top byte of the
    // address: 21 gives 0x15000000.
    const uint8_t sectors[4] = {1, 2, 5, 6};
    CMemVarCvrt cvrt(DemoKey);
    uint32_t address = 0;
    // 144: table entry (144 - 32) / 48 = 2, sector 5; block 7 mod 3 + 20 = 21.
    CMemVarList list = List({{1, 144, 0, 8, "", 1}});
    ASSERT_TRUE(cvrt.VarsToMemCard(list, 1, 1, sectors, address).has_value());
    EXPECT_EQ(address, 0x15000000u);
    // 35: entry 0, sector 1; block 0 + 4 = 4; low bits 3.
    CMemVarList low = List({{1, 35, 0, 8, "", 1}});
    ASSERT_TRUE(cvrt.VarsToMemCard(low, 1, 1, sectors, address).has_value());
    EXPECT_EQ(address, 0x04000003u);
    // Offset 16 lies below 32, where the table's range begins.
    CMemVarList outside = List({{1, 16, 0, 8, "", 1}});
    EXPECT_FALSE(cvrt.VarsToMemCard(outside, 1, 1, sectors, address).has_value());
    // Offset 224 would need entry 4, one past the end of the four-entry table.
    CMemVarList beyond = List({{1, 32 + 4 * 48, 0, 8, "", 1}});
    EXPECT_FALSE(cvrt.VarsToMemCard(beyond, 1, 1, sectors, address).has_value());
}
