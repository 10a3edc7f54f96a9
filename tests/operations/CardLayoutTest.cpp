// The layout of a Mifare card as pure code: the directory and its CRC, the mapping of key-memory
// addresses onto application sectors, application allocation, the keys of each sector kind and
// the card-holder items.
#include "kestrix/operations/CardLayout.h"
#include "kestrix/operations/TransferOp.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kestrix::operations;

namespace {

// Sector 1 the card holder, sectors 2 and 3 the first application.
CardSectorTable MakerLayout() {
    CardSectorTable table;
    table.InitCardLayout();
    return table;
}

// Byte 0 is the CRC over the 31 bytes after it and byte 1 names the holder sector, here 1. Sector
// s has its id in bytes 2s and 2s + 1: sector 1 in bytes 2 and 3, sectors 2 and 3 in bytes 4 to 7.
// The initialiser stops there, so the entries of sectors 4 to 15 are zero, which stands for free.
const std::array<uint8_t, 32> kMakerMad = {0x42, 0x01, 0x04, 0x00, 0x4C, 0x88, 0x4C, 0x88};

} // namespace

TEST(CardLayout, DirectoryCrcMatchesTheCatalogueCheckValue) {
    const char* digits = "123456789";
    // The length 9 leaves out the string's terminating zero, which would change the CRC.
    EXPECT_EQ(MadCrc(reinterpret_cast<const uint8_t*>(digits), 9), 0x99);
}

TEST(CardLayout, DirectoryIsBuiltAndParsedBack) {
    const CardSectorTable table = MakerLayout();
    EXPECT_EQ(table.BuildMad(), kMakerMad);

    CardSectorTable parsed;
    parsed.AllocateApplication(nullptr, {}); // something to be replaced
    ASSERT_TRUE(parsed.ParseMad(kMakerMad.data(), {}));
    for (int s = 0; s < CardSectors; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(parsed[s].state, table[s].state);
        EXPECT_EQ(parsed[s].applicationId, table[s].applicationId);
        // The allocation above marks the sectors it takes as modified. A sector just read from a
        // card has nothing to be written, so parsing has to clear the mark too.
        EXPECT_EQ(parsed[s].modified, 0);
    }
    EXPECT_EQ(parsed.BuildMad(), kMakerMad);
}

TEST(CardLayout, DirectoryThatCannotBeTakenLeavesTheTableAsItWas) {
    struct Case {
        const char* rule;
        int index;
        uint8_t value;
        // Set where the CRC is to be made valid again after the change, so that the case is
        // refused for its own rule and not for the CRC.
        bool recrc;
    };
    // Sectors run from 0 to 15, so 0x10 is the first number past the last one.
    const Case cases[] = {
        {"wrong CRC byte", 0, 0x43, false},
        {"info byte names no sector", 1, 0x10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        auto mad = kMakerMad;
        mad[static_cast<size_t>(c.index)] = c.value;
        if (c.recrc)
            mad[0] = MadCrc(mad.data() + 1, 31);
        CardSectorTable table;
        // A marker in a sector whose directory entry is zero: a parse that filled the table before
        // refusing would wipe it, and would also make sector 1 the holder.
        table[7].applicationId = 0x1234;
        EXPECT_FALSE(table.ParseMad(mad.data(), {}));
        EXPECT_EQ(table[7].applicationId, 0x1234);
        EXPECT_EQ(table[1].state, SectorFree);
    }
    // The holder sector given an application id in the directory counts as an application.
    auto mad = kMakerMad;
    // Bytes 2 and 3 are the entry of sector 1, while the info byte still names that sector as the
    // holder: the entry wins.
    mad[2] = 0x4D;
    mad[3] = 0x88;
    mad[0] = MadCrc(mad.data() + 1, 31);
    CardSectorTable table;
    ASSERT_TRUE(table.ParseMad(mad.data(), {}));
    EXPECT_EQ(table[1].state, SectorApplication);
    EXPECT_EQ(table[1].applicationId, ApplicationId2);
}

TEST(CardLayout, LinearAddressesMapOntoTheApplicationsSectors) {
    CardSectorTable table = MakerLayout();
    table[9].state = SectorApplication; // an application with one sector only
    table[9].applicationId = ApplicationId3;
    struct Case {
        uint32_t linear;
        uint16_t id;
        int sector, block, byte;
    };
    // An application's data starts at linear 32 and fills 48 bytes a sector, the trailer block
    // being skipped. Linear 79 is offset 47, the last byte of block 10; linear 80 is offset 48 and
    // goes on in block 12, not in trailer block 11. Offset 96, linear 128, would need a third
    // sector. With one sector only, as in sector 9, linear 80 has no place already.
    const Case cases[] = {
        {32, ApplicationId1, 2, 8, 0},   {47, ApplicationId1, 2, 8, 15},  {48, ApplicationId1, 2, 9, 0},
        {79, ApplicationId1, 2, 10, 15}, {80, ApplicationId1, 3, 12, 0},  {127, ApplicationId1, 3, 14, 15},
        {31, ApplicationId1, -1, 0, 0},  {128, ApplicationId1, -1, 0, 0}, {40, ApplicationId2, -1, 0, 0},
        {40, ApplicationId3, 9, 36, 8},  {80, ApplicationId3, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linear);
        const CardAddress a = table.MapCardAddress(c.linear, c.id);
        EXPECT_EQ(a.sector, c.sector);
        if (c.sector < 0)
            continue;
        EXPECT_EQ(a.block, c.block);
        EXPECT_EQ(a.byte, c.byte);
        // The unit's address has the block in the top byte and the offset within the block at the
        // bottom: linear 79 gives 0x0A00000F.
        EXPECT_EQ(a.device, static_cast<uint32_t>(c.block) << 24 | static_cast<uint32_t>(c.byte));
    }
}

TEST(CardLayout, AllocationTakesTwoFreeSectorsOrReportsNone) {
    kestrix::CMemVarList configuration;
    SectorKeyInputs in;
    in.var2 = 0x1234;
    in.var3 = 0x5678;

    CardSectorTable table = MakerLayout();
    EXPECT_EQ(table.AllocateApplication(&configuration, in), ApplicationId2);
    EXPECT_EQ(table[4].applicationId, ApplicationId2);
    // Only the first sector of an application points to its configuration; the second has none, so
    // the pair is one application with one set of variables.
    EXPECT_EQ(table[4].variables, &configuration);
    EXPECT_EQ(table[5].variables, nullptr);
    EXPECT_EQ(table[5].modified, 1);
    EXPECT_EQ(table[6].state, SectorFree);
    // Key B is two zero bytes, then var3, then var2, each high byte first.
    EXPECT_EQ(table[4].targetKeyB, KeyDescriptor::Literal({0, 0, 0x56, 0x78, 0x12, 0x34}));

    // All three ids in use.
    EXPECT_EQ(table.AllocateApplication(&configuration, in), ApplicationId3);
    // Sectors are still free here; it is the ids that have run out.
    EXPECT_EQ(table.AllocateApplication(&configuration, in), 0);

    // One free sector left: 0, and that sector stays taken.
    CardSectorTable tight = MakerLayout();
    // Only the id is set, the state staying free: a sector with an id must not be handed out,
    // whatever its state says.
    for (int s = 4; s < CardSectors - 1; ++s)
        tight[s].applicationId = 0x0100;
    EXPECT_EQ(tight.AllocateApplication(&configuration, in), 0);
    EXPECT_EQ(tight[15].applicationId, ApplicationId2);
    EXPECT_EQ(tight[15].state, SectorApplication);
}

TEST(CardLayout, SectorKeysFollowTheSectorKindAndTheCard) {
    const auto literal = [](std::array<uint8_t, 6> k) { return KeyDescriptor::Literal(k); };
    const auto unit = [](char c) { return KeyDescriptor::Unit(c); };
    SectorKeyInputs base;
    // All eight bytes differ, so a swapped word or byte shows in the expected keys below.
    base.var900 = 0x0102;
    base.var901 = 0x0304;
    base.var2 = 0x0A0B;
    base.var3 = 0x0C0D;
    struct Case {
        const char* rule;
        int sector;
        uint8_t device;
        int32_t operation, keyType, accessKeyType;
        int flag;
        uint8_t keySet;
        KeyDescriptor previous, target; // of the key set
        // Which keys a login may try: 2 is the previous key, 4 the target key, 16 the unit's "T";
        // 1 and 8 stand for its "S" and "P". So 4 tries the target key alone, 15 all but "T", and
        // 27 all but the target key.
        uint8_t mask;
    };
    // The previous key is built from var901 and var900, the target key from var3 and var2, in the
    // same layout.
    const KeyDescriptor oldKey = literal({0, 0, 0x03, 0x04, 0x01, 0x02});
    const KeyDescriptor newKey = literal({0, 0, 0x0C, 0x0D, 0x0A, 0x0B});
    const Case cases[] = {
        {"application, card 64, reading", 2, 64, CodeReadKey, 1, 0, 0, 1, oldKey, newKey, 4},
        {"application, card 64, programming", 2, 64, CodeProgram, 1, 0, 0, 1, oldKey, newKey, 31},
        {"application, card 64, adding", 3, 64, CodeAddApplication, 1, 0, 0, 1, oldKey, newKey, 31},
        {"application, card 128", 2, 128, CodeReadKey, 1, 0, 0, 1, unit('V'), newKey, 2},
        {"application, blank card", 2, 32, CodeProgram, 1, 0, 0, 0, unit('S'), KeyDescriptor{}, 2},
        {"first application of an access card", 2, 64, CodeReadKey, 1, 26, 0, 1, unit('T'), newKey, 2},
        {"first application of an access card, programming", 2, 64, CodeProgram, 1, 25, 0, 1, unit('T'),
         newKey, 27},
        {"second application sector of an access card", 3, 64, CodeProgram, 1, 25, 0, 1, oldKey, newKey, 31},
        {"maker-key configuration", 2, 64, CodeReadKey, 27, 0, 0, 1, oldKey, unit('V'), 4},
        {"access-key configuration, first sector", 2, 64, CodeReadKey, 26, 0, 0, 1, oldKey, unit('T'), 4},
        {"free sector", 5, 64, CodeReadKey, 1, 0, 0, 1, unit('P'), unit('P'), 15},
        {"free sector of a blank card", 5, 32, CodeReadKey, 1, 0, 0, 0, unit('S'), unit('P'), 15},
        {"directory, writing", 0, 64, CodeProgram, 1, 0, 0, 1, unit('S'), unit('R'), 15},
        {"directory, reading", 0, 64, CodeReadKey, 1, 0, 1, 0, unit('S'), unit('Q'), 15},
        {"card holder of a blank card", 1, 32, CodeProgram, 1, 0, 0, 0, unit('S'), unit('Q'), 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // A new table for each case, as setting the keys changes the sectors in place.
        CardSectorTable table = MakerLayout();
        SectorKeyInputs in = base;
        in.deviceType = c.device;
        in.operation = c.operation;
        in.keyType = c.keyType;
        in.accessKeyType = c.accessKeyType;
        table.SetAllSectorKeys(c.flag, in);
        const CardSector& s = table[c.sector];
        EXPECT_EQ(s.keySet, c.keySet);
        EXPECT_EQ(s.PreviousKey(), c.previous);
        EXPECT_EQ(s.TargetKey(), c.target);
        EXPECT_EQ(s.loginMask, c.mask);
        // The directory sector has the free state as well, so it is told apart by its number: it
        // shares the access bytes of the holder sector, not those of a free one.
        const std::array<uint8_t, 4> access =
            s.state == SectorApplication || (s.state == SectorFree && c.sector != 0)
                ? std::array<uint8_t, 4>{0x0F, 0x00, 0xFF, 0x00}
                : std::array<uint8_t, 4>{0x78, 0x77, 0x88, 0xC1};
        EXPECT_EQ(s.access, access);
    }
}

TEST(CardLayout, ApplicationSectorsGetTheInstallationsKeyA) {
    CardSectorTable table = MakerLayout();
    SectorKeyInputs in;
    in.applicationKeyA = SectorKey{1, 2, 3, 4, 5, 6};
    table.SetAllSectorKeys(0, in);
    EXPECT_EQ(table[2].targetKeyA, KeyDescriptor::Literal({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(table[3].targetKeyA, KeyDescriptor::Literal({1, 2, 3, 4, 5, 6}));
    // Sector 4 is free and keeps the unit's "P": the installation's key goes to application
    // sectors only.
    EXPECT_EQ(table[4].targetKeyA, KeyDescriptor::Unit('P'));
}

TEST(CardLayout, HolderItemsDecodeWithinTheSectorOnly) {
    const auto items = BuildHolderItems();
    // The low six bits of an item's first byte are its length, here "TOLV" and its terminating
    // zero, which the next line relies on to end the string.
    EXPECT_EQ(items[0], 0x05);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(items.data() + 1)), "TOLV");
    EXPECT_EQ(DecodeHolderItems(items.data(), items.size()), "TOLV\nwww.tolv.example\n+39 0000 000000\n");

    std::array<uint8_t, HolderSize> bad{};
    // One header byte and 47 of data make 48; the top two bits are not part of the length.
    bad[0] = 0xC0 | 47; // fits exactly
    EXPECT_TRUE(DecodeHolderItems(bad.data(), bad.size()));
    bad[0] = 0xC0 | 48; // runs past the 48 bytes
    EXPECT_FALSE(DecodeHolderItems(bad.data(), bad.size()));
    // The first item takes bytes 0 to 5, so byte 6 is the next header. Its length of 63 would end
    // at byte 70, which shows that the limit holds for later items too.
    bad[0] = 5;
    bad[6] = 0x3F; // the second item runs past
    EXPECT_FALSE(DecodeHolderItems(bad.data(), bad.size()));
}
