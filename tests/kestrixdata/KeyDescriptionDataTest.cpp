// The shipped key descriptions meet what the device operations expect of them: every memory
// group can be written and read back on its own (the worker moves groups, not whole images),
// the reduced load keeps what a key that refused its PIN still shows, and the layouts keep the
// places the operations address directly.
#include <array>
#include <set>

#include <gtest/gtest.h>

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/CVarList.h"
#include "kestrix/model/InstallationConfig.h"
#include "kestrix/model/KeyCardType.h"
#include "platform/core/Paths.h"

using namespace kestrix;

namespace {

const std::string Base = std::string(SUITE_DATA_DIR) + "/kestrix";
const std::string IdFile = Base + "/KeyDesc/IdKey.txt";

// The load's outcome travels with the list, so a test can assert on it before it looks at a
// variable. It starts as false and turns true only when GetTypeCfg returns a value other than
// zero.
struct Loaded {
    CMemVarList vars;
    bool ok = false;
};

// Each call builds its own configuration reader and its own list, so two calls for one type give
// two independent lists with the same layout. The write and read test depends on that.
Loaded LoadType(int type, bool reduced) {
    Loaded loaded;
    CKvConfFile conf(Base, 0);
    loaded.ok = conf.GetTypeCfg(loaded.vars, nullptr, type, IdFile, reduced) != 0;
    return loaded;
}

// A value inside the variable's range that differs from variable to variable.
void SetDistinctValue(CMemVar& var, int seed) {
    // A text variable gets "T" and its seed, such as "T5" for seed 5, and takes no part in the
    // range arithmetic below.
    if (!var.IsNumeric()) {
        var.SetString("T" + std::to_string(seed), 0, false);
        return;
    }
    // The bounds are held in 64 bits because the span of a full 32-bit range is 4294967296, which
    // would overflow an int.
    int64_t lo = var.GetMin(0), hi = var.GetMax(0);
    int64_t span = hi - lo + 1;
    // With a range of 0 to 255, seed 1 gives 7932 % 256 = 252 and seed 2 gives 15851 % 256 = 235.
    // The seeds are list positions from 0 up, so the remainder is not negative and the result
    // stays between lo and hi. In a narrow range two variables can still meet on one value.
    var.SetValue(static_cast<int32_t>(lo + (seed * 7919LL + 13) % span), 0);
}

// A failed load is recorded as a test failure here, but the function still returns, so the caller
// goes on with whatever key the values hold.
TeaKey CipherKey() {
    InstallationValues values;
    EXPECT_TRUE(InstallationConfig::Load(Base, values).Ok());
    return values.cipherKey;
}

} // namespace

TEST(KeyDescriptionData, EveryGroupWritesAndReadsBackOnItsOwn) {
    const TeaKey key = CipherKey();
    for (int type = FirstKeyCardType; type <= LastKeyCardType; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        Loaded written = LoadType(type, false);
        Loaded read = LoadType(type, false);
        ASSERT_TRUE(written.ok && read.ok);
        // Only the written list gets the new values. The read list keeps what its load gave it, so
        // a match later on has to come through the converted bytes.
        for (size_t i = 0; i < written.vars.GetSize(); ++i)
            SetDistinctValue(*written.vars[i], static_cast<int>(i));

        size_t index = 0;
        GroupKind kind = GroupKind::ChecksumGroup;
        int groups = 0;
        // The first search asks for a ChecksumGroup, each later one for a Group. The search moves
        // index to the start it finds, which is why the position is copied before anything else
        // uses it.
        while (CMemVar* start = FindNextGroupStart(written.vars, index, kind)) {
            size_t startIndex = index;
            size_t endIndex = index + 1;
            CMemVar* end = FindGroupEnd(written.vars, endIndex);
            // A group with no end of its own, or with one that is not behind its start, is taken
            // as a single variable. A start at position 4 without an end gives the span 4 to 4,
            // and the next search begins at 5.
            if (!end || endIndex <= startIndex)
                end = start, endIndex = startIndex;
            CMemVarCvrt converter(key);
            auto image = converter.VarsToMem(written.vars, start->GetId(), end->GetId());
            ASSERT_TRUE(image) << "group of " << start->GetId() << ": " << converter.GetLastError();
            // The image has to begin at the group's own offset, since that offset tells MemToVars
            // where in the key's memory the bytes belong.
            ASSERT_EQ(image->offset, start->GetOffset());
            ASSERT_EQ(converter.MemToVars(read.vars, image->bytes, image->offset), 1);
            // Both lists come from the same description, so position k is the same variable in
            // each.
            for (size_t k = startIndex; k <= endIndex; ++k) {
                CMemVar* a = written.vars[k];
                CMemVar* b = read.vars[k];
                EXPECT_EQ(a->GetValue(0), b->GetValue(0)) << "variable " << a->GetId();
            }
            ++groups;
            // Going on behind the end keeps the search from finding the same group again, which
            // would make the loop endless.
            index = endIndex + 1;
            kind = GroupKind::Group;
        }
        // Without this check a type in which no group is found would pass with nothing compared.
        EXPECT_GE(groups, 1);
    }
}

TEST(KeyDescriptionData, ReducedLoadKeepsTheMarkersAndLeavesOutTheProtectedGroup) {
    for (int type = FirstKeyCardType; type <= LastKeyCardType; ++type) {
        if (type == 18)
            continue; // audit keys are never read reduced
        SCOPED_TRACE("type " + std::to_string(type));
        Loaded reduced = LoadType(type, true);
        ASSERT_TRUE(reduced.ok);
        // These variables have to be in the list after a reduced load. Only their being found is
        // checked here, not whether they are present on the key.
        std::vector<uint16_t> kept = {17, 18, 40};
        if (type == 25 || type == 26)
            kept.insert(kept.end(), {831, 832}); // the codes an access key hands over
        for (uint16_t id : kept)
            EXPECT_NE(FindMemVarById(reduced.vars, id), nullptr) << "variable " << id;
        for (const auto& var : reduced.vars) {
            // Bytes 16 to 31 are the protected group: a present variable starting at 15 or 32
            // passes, one starting at 16 or 31 fails. Variables that are not present are left out
            // of the check.
            if (var->IsPresent()) {
                EXPECT_TRUE(var->GetOffset() < 16 || var->GetOffset() >= 32) << "variable " << var->GetId();
            }
        }
    }
}

TEST(KeyDescriptionData, LayoutsKeepThePlacesTheOperationsAddress) {
    for (int type = FirstKeyCardType; type <= LastKeyCardType; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        Loaded loaded = LoadType(type, false);
        ASSERT_TRUE(loaded.ok);
        const CMemVarList& vars = loaded.vars;
        // Gives -1 for a variable that is not found or not present. A comparison with a real
        // offset then fails without touching a null pointer, and the credit records below use the
        // negative value to skip a record the type lacks.
        auto offsetOf = [&](uint16_t id) -> int64_t {
            CMemVar* var = FindMemVarById(vars, id);
            return var && var->IsPresent() ? static_cast<int64_t>(var->GetOffset()) : -1;
        };
        if (type == 18) {
            // Block 0 is written as the span 500..507 and block 2048 as 509..508.
            size_t first = 0, last = 0, clock = 0, trailer = 0;
            // The third argument receives the variable's position in the list. A span runs by
            // position and not by number, which is why 509 can come before 508.
            ASSERT_TRUE(FindMemVarById(vars, 500, &first) && FindMemVarById(vars, 507, &last));
            ASSERT_TRUE(FindMemVarById(vars, 509, &clock) && FindMemVarById(vars, 508, &trailer));
            EXPECT_LT(first, last);
            EXPECT_LT(clock, trailer);
            // A variable outside the positions of 500 and 507 would not be carried along when the
            // span is written, so each has to lie strictly between them.
            for (uint16_t id : {501, 502, 503, 504, 506, 518, 519}) {
                size_t at = 0;
                ASSERT_TRUE(FindMemVarById(vars, id, &at)) << id;
                EXPECT_TRUE(at > first && at < last) << id;
            }
            EXPECT_EQ(offsetOf(518), 28); // page count: bytes 28 and 29 of block 0
            for (uint16_t id = 520; id < 536; ++id) {
                size_t at = 0;
                ASSERT_TRUE(FindMemVarById(vars, id, &at)) << id;
                EXPECT_TRUE(at > first && at < last) << id;
            }
            EXPECT_EQ(offsetOf(509), 2048);
            // The checks that follow describe the layout of the other types.
            continue;
        }
        // Variables 4, 5 and 6 follow each other; 5 and 6 are the bytes at 30 and 31 of the
        // protected group at 16.
        size_t i4 = 0, i5 = 0, i6 = 0;
        ASSERT_TRUE(FindMemVarById(vars, 4, &i4) && FindMemVarById(vars, 5, &i5) &&
                    FindMemVarById(vars, 6, &i6));
        EXPECT_EQ(i5, i4 + 1);
        EXPECT_EQ(i6, i5 + 1);
        EXPECT_EQ(offsetOf(5), 30);
        EXPECT_EQ(offsetOf(6), 31);
        size_t at = 0;
        // The search starts at position 0, so this is the first Group in the list, and it has to
        // be the protected one.
        CMemVar* group = FindNextGroupStart(vars, at, GroupKind::Group);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetOffset(), 16u);
        EXPECT_TRUE(group->HasFlagP());
        // Credit records: 8 bytes each at the first variable's offset.
        for (auto record : {std::array<uint16_t, 6>{10, 11, 12, 14, 906, 70},
                            std::array<uint16_t, 6>{58, 59, 60, 62, 907, 63},
                            std::array<uint16_t, 6>{401, 402, 403, 405, 910, 406}}) {
            // With the first variable at 48 the others have to be at 50, 52, 53, 54 and 55: two
            // fields of two bytes, then four single bytes, eight in all.
            int64_t base = offsetOf(record[0]);
            if (base < 0)
                continue;
            EXPECT_EQ(offsetOf(record[1]), base + 2);
            EXPECT_EQ(offsetOf(record[2]), base + 4);
            EXPECT_EQ(offsetOf(record[3]), base + 5);
            EXPECT_EQ(offsetOf(record[4]), base + 6);
            EXPECT_EQ(offsetOf(record[5]), base + 7);
        }
        // The lock bytes at 7 and 8 of an ordinary key stay free.
        for (const auto& var : vars) {
            if (var->IsPresent()) {
                EXPECT_GE(var->GetOffset(), 16u) << "variable " << var->GetId();
            }
        }
    }
}

TEST(KeyDescriptionData, IdentifierFileDefinesEveryVariableWithAFixedRole) {
    CKvConfFile conf(Base, 0);
    CVarList ids;
    // Only the identifier file is read here, with no key type involved, so a gap shows up even for
    // a variable that no type uses.
    ASSERT_TRUE(conf.GetDefCfg(ids, IdFile));
    std::set<int> fixed = {1,   2,   3,   4,   5,   6,   10,  11,  12,  13,  14,  15,  16,  17,  18,  20,
                           22,  23,  24,  37,  38,  40,  41,  42,  43,  55,  56,  57,  58,  59,  60,  61,
                           62,  63,  70,  235, 250, 401, 402, 403, 404, 405, 406, 500, 501, 502, 503, 504,
                           505, 506, 507, 508, 509, 518, 519, 520, 521, 801, 803, 804, 806, 807, 808, 809,
                           811, 812, 813, 814, 815, 816, 817, 818, 819, 820, 821, 822, 823, 824, 825, 831,
                           832, 900, 901, 902, 903, 904, 905, 906, 907, 910, 911, 920};
    // The loop goes on after a miss, so one run names every identifier that is lacking.
    for (int id : fixed)
        EXPECT_NE(FindVarById(ids, static_cast<uint16_t>(id)), nullptr) << "variable " << id;
}

TEST(KeyDescriptionData, KeysThatTakeCreditCanBeMarkedBlocked) {
    // Caution money blocks a key by setting its type code to 65512; the value must not be clamped
    // away on the types whose credit can be managed.
    for (int type : {1, 2, 3, 4, 10, 11, 12, 13, 15, 16, 17}) {
        SCOPED_TRACE("type " + std::to_string(type));
        Loaded loaded = LoadType(type, false);
        ASSERT_TRUE(loaded.ok);
        CMemVar* code = FindMemVarById(loaded.vars, 17);
        ASSERT_NE(code, nullptr);
        // 65512 is above 32767, so a maximum fit for a signed 16-bit value would be too small for
        // it.
        code->SetValue(65512, 0);
        EXPECT_EQ(code->GetValue(0), 65512);
        EXPECT_NE(FindMemVarById(loaded.vars, 22), nullptr);
        EXPECT_NE(FindMemVarById(loaded.vars, 24), nullptr);
        EXPECT_NE(FindMemVarById(loaded.vars, 920), nullptr);
    }
}
