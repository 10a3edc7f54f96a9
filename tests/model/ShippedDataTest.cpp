// The installation data shipped in data/kestrix: every description loads cleanly, and every
// supported type's default configuration survives saving, reopening and a trip through memory.
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/model/tools/TemplateSet.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace kestrix;

namespace {

const std::string Base = std::string(SUITE_DATA_DIR) + "/kestrix";
const std::string IdPath = Base + "/KeyDesc/IdKey.txt";
// The result is dereferenced during static initialisation, before a test runs, so the text must
// stay one that TeaKeyFromHex accepts: 32 hex digits for 16 bytes.
const TeaKey DemoKey = *TeaKeyFromHex("5ce04ad27f6b1a30e9d8c425b07f3e6d");
constexpr MakerKeyCode DemoMaker{0x515549, 0x6B76, 0x524E};
constexpr uint16_t ChecksumId = 250;

// Only the id description is probed. Once it exists the tests run, and another missing description
// or template is then a failure, not a skip.
bool HaveData() {
    return platform::FileExists(IdPath);
}

// Gives one line per dropped record and an empty string when nothing was dropped, so comparing
// with "" passes on a clean load and otherwise prints each path, line and reason.
std::string Describe(const LoadReport& report) {
    std::string out;
    for (const DroppedRecord& d : report.dropped)
        out += report.path + ":" + std::to_string(d.line) + ": " + d.reason + "\n";
    return out;
}

// The type that the default configuration of a type detects as.
int ExpectedDetection(int type) {
    return type == 25 ? 26 : type;
} // 25 shares its file with 26

// Both settings matter to the round trip: CalcCheckSum builds no image without a cipher key, and
// type 27 is detected only when the maker code is configured.
CKvConfFile MakeConf() {
    CKvConfFile conf(Base, 0);
    conf.SetCipherKey(DemoKey);
    conf.SetMakerKeyCode(DemoMaker);
    return conf;
}

} // namespace

TEST(ShippedData, EveryDescriptionLoadsWithNoDroppedLine) {
    if (!HaveData())
        GTEST_SKIP() << "no installation data";
    CKvConfFile conf = MakeConf();
    CVarList ids;
    ASSERT_EQ(conf.GetDefCfg(ids, IdPath), 1);
    // The last report is the one for the load just made, so it has to be read before the next
    // load.
    EXPECT_EQ(Describe(conf.GetLoadReports().back()), "");
    // insert gives false in second for an id already in the set, which is how a duplicate
    // definition shows up.
    std::set<uint16_t> seen;
    for (const auto& v : ids)
        EXPECT_TRUE(seen.insert(v->GetId()).second) << "id " << v->GetId() << " defined twice";

    CMemVarList vars;
    ASSERT_EQ(conf.GetGlobalCfg(vars, &ids, IdPath), 1);
    EXPECT_EQ(Describe(conf.GetLoadReports().back()), "");
    // Unsupported types are loaded here too, unlike in the round trip below. The ids loaded above
    // are passed to each call.
    for (int type = FirstKeyCardType; type <= LastKeyCardType; ++type) {
        ASSERT_EQ(conf.GetTypeCfg(vars, &ids, type, IdPath, false), 1) << type;
        EXPECT_EQ(Describe(conf.GetLoadReports().back()), "") << "type " << type;
        EXPECT_GT(vars.GetSize(), 0u) << type;
        // The same description is loaded a second time with the last argument true; for this
        // variant only the result is checked.
        EXPECT_EQ(conf.GetTypeCfg(vars, &ids, type, IdPath, true), 1) << type;
    }
    EXPECT_TRUE(conf.GetMessages().empty());
}

TEST(ShippedData, DefaultConfigurationsRoundTrip) {
    if (!HaveData())
        GTEST_SKIP() << "no installation data";
    testsupport::ScratchFolder dir;
    CKvConfFile conf = MakeConf();
    CVarList ids;
    // conf and ids live across the whole loop and ids starts empty, so later types work with
    // whatever earlier calls left there. The variable lists are new for each type.
    for (int type = FirstKeyCardType; type <= LastKeyCardType; ++type) {
        if (!IsTypeSupported(type))
            continue;
        // Adds the type to each failure message inside the loop. A failed ASSERT ends the whole
        // test, so the types after it are not run.
        SCOPED_TRACE("type " + std::to_string(type));
        CMemVarList vars;
        ASSERT_EQ(conf.GetTypeCfg(vars, &ids, type, IdPath, false), 1);
        int detected = 0;
        ASSERT_EQ(conf.GetKeyType(vars, detected, nullptr), 1);
        EXPECT_EQ(detected, ExpectedDetection(type));

        // Save and reopen: the same type and the same values.
        std::string path = dir.File("type" + std::to_string(type) + ".cfg");
        ASSERT_EQ(conf.SaveMemCfg(vars, path, ""), 1);
        CMemVarList reopened;
        int reopenedType = 0;
        ASSERT_EQ(conf.OpenMemCfg(reopened, &ids, reopenedType, IdPath, path), 1);
        EXPECT_EQ(reopenedType, ExpectedDetection(type));
        // The sizes must agree before the loop, because one index is used to read both lists.
        ASSERT_EQ(reopened.GetSize(), vars.GetSize());
        for (size_t i = 0; i < vars.GetSize(); ++i)
            EXPECT_EQ(reopened.GetAt(i)->Format(), vars.GetAt(i)->Format());

        // To a memory image and back: every present variable unchanged.
        CMemVarCvrt cvrt(DemoKey);
        const std::optional<MemImage> image = cvrt.AllVarsToMem(vars);
        ASSERT_TRUE(image.has_value()) << cvrt.GetLastError();
        // The copy keeps the layout, then each present variable is reset to its minimum or to an
        // empty string. A match after MemToVars must then come from the image, unless the default
        // equals the reset value; the pass with maximum values further down covers many of those.
        CMemVarList loaded;
        CKvConfFile::CopyVarList(vars, loaded);
        for (const auto& v : loaded)
            if (v->IsPresent())
                v->IsNumeric() ? v->SetValue(v->GetMin(0), 0) : v->SetString("", 0, false);
        // Loading works on a copy, so the image stays as it was built for the cuts below.
        std::vector<uint8_t> bytes = image->bytes;
        ASSERT_EQ(cvrt.MemToVars(loaded, bytes, image->offset), 1) << cvrt.GetLastError();
        // The image starts at its own offset, so variables that lie before it cannot be restored
        // from it and are left out of the comparison.
        for (size_t i = 0; i < vars.GetSize(); ++i)
            if (vars.GetAt(i)->IsPresent() && vars.GetAt(i)->GetOffset() >= image->offset) {
                EXPECT_EQ(loaded.GetAt(i)->Format(), vars.GetAt(i)->Format());
            }

        // A truncated image loads what lies wholly inside it (or nothing, when it cuts an
        // enciphered batch) and leaves every other variable as it was.
        for (size_t cut : {bytes.size() / 2, size_t{1}, size_t{0}}) {
            CMemVarList partial, before;
            CKvConfFile::CopyVarList(loaded, partial);
            for (const auto& v : partial)
                if (v->IsPresent())
                    v->IsNumeric() ? v->SetValue(v->GetMin(0), 0) : v->SetString("", 0, false);
            // The snapshot is taken after the reset, so "as it was" means the reset values and not
            // the defaults. A variable loaded by mistake from a short image therefore differs from
            // it.
            CKvConfFile::CopyVarList(partial, before);
            std::vector<uint8_t> shortImage(image->bytes.begin(),
                                            image->bytes.begin() + static_cast<long>(cut));
            CMemVarCvrt reader(DemoKey);
            // The result is not asserted, because 0 is also allowed when the cut falls inside an
            // enciphered batch. It decides below which values are expected.
            const int result = reader.MemToVars(partial, shortImage, image->offset);
            for (size_t i = 0; i < vars.GetSize(); ++i) {
                const CMemVar& v = *vars.GetAt(i);
                // Both ends must lie within the cut. With an image offset of 0x10 and a cut of 4,
                // a two-byte variable at 0x12 ends at 0x14 and is inside, while one at 0x13 ends
                // at 0x15 and must stay unchanged.
                const bool inside =
                    v.GetOffset() >= image->offset &&
                    v.GetOffset() + static_cast<uint32_t>(v.GetByteSize()) <= image->offset + cut;
                if (!v.IsPresent() || !inside || result == 0) {
                    EXPECT_EQ(partial.GetAt(i)->Format(), before.GetAt(i)->Format()) << "cut " << cut;
                } else {
                    EXPECT_EQ(partial.GetAt(i)->Format(), v.Format()) << "cut " << cut;
                }
            }
        }

        // Every present variable of the layout, at its maximum and at a middle value, survives
        // an image of the whole list (fields that overlap or codings that cannot hold their
        // range would show here).
        for (int pass = 0; pass < 2; ++pass) {
            CMemVarList edited;
            CKvConfFile::CopyVarList(vars, edited);
            for (const auto& v : edited) {
                if (!v->IsPresent())
                    continue;
                // Each bound is halved before the addition, so the sum of two large bounds cannot
                // overflow. Setting the lowest bit makes the value odd: a range of 0 to 100 gives
                // 50, then 51. The letters all differ, so text that is shifted or swapped shows.
                if (v->IsNumeric())
                    v->SetValue(pass == 0 ? v->GetMax(0) : (v->GetMin(0) / 2 + v->GetMax(0) / 2) | 1, 0);
                else
                    v->SetString("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, false);
            }
            CMemVarCvrt whole(DemoKey);
            // The span is named by the ids of the first and last list entries, so the list must
            // not be empty and its order decides what is covered.
            const auto wholeImage = whole.VarsToMem(edited, edited.GetAt(0)->GetId(),
                                                    edited.GetAt(edited.GetSize() - 1)->GetId());
            ASSERT_TRUE(wholeImage.has_value()) << whole.GetLastError();
            CMemVarList back;
            // The target starts from the values loaded earlier, not from the edited ones, so the
            // edited values have to arrive through the image.
            CKvConfFile::CopyVarList(loaded, back);
            std::vector<uint8_t> wholeBytes = wholeImage->bytes;
            ASSERT_EQ(whole.MemToVars(back, wholeBytes, wholeImage->offset), 1) << whole.GetLastError();
            for (size_t i = 0; i < edited.GetSize(); ++i)
                if (edited.GetAt(i)->IsPresent()) {
                    // There is no offset condition here, unlike for the default image: this image
                    // has to hold every present variable of the list.
                    EXPECT_EQ(back.GetAt(i)->Format(), edited.GetAt(i)->Format()) << "pass " << pass;
                }
        }

        // The checksum: stored into variable 250, the whole span then verifies.
        uint8_t sum = 0;
        // With false the checksum variable itself is left out of the sum. This step changes vars,
        // so it comes after all comparisons with the default values.
        ASSERT_EQ(conf.CalcCheckSum(vars, ChecksumId, sum, false), 1);
        CMemVar* checksum = FindMemVarById(vars, ChecksumId);
        ASSERT_NE(checksum, nullptr);
        checksum->SetValue(sum, 0);
        uint8_t whole = 0;
        ASSERT_EQ(conf.CalcCheckSum(vars, ChecksumId, whole, true), 1);
        // With true the stored checksum is added once more, so the total is sum + sum modulo 256:
        // 0x90 gives 0x120, kept as 0x20. The cast is needed because 2 * sum is computed as an
        // int.
        EXPECT_EQ(whole, static_cast<uint8_t>(2 * sum));
    }
    EXPECT_TRUE(conf.GetMessages().empty());
}

TEST(ShippedData, TemplatesAreWhatTheModelSavesNow) {
    if (!HaveData())
        GTEST_SKIP() << "no installation data";
    testsupport::ScratchFolder dir;
    const std::vector<TemplateResult> results = WriteTemplates(Base, IdPath, dir.Path());
    // An empty result list would let the loop below pass without comparing anything.
    ASSERT_FALSE(results.empty());
    for (const TemplateResult& r : results) {
        ASSERT_TRUE(r.written) << r.fileName << ": " << r.problem;
        const auto shipped = platform::ReadFileBytes(Base + "/Template/" + r.fileName);
        ASSERT_TRUE(shipped.has_value()) << r.fileName << " is not in data/kestrix/Template";
        // The comparison is byte for byte. Read returns a marker text for a file it cannot read,
        // so a template that was not written shows up as a difference.
        EXPECT_EQ(*shipped, dir.Read(r.fileName)) << r.fileName;
    }
}

TEST(ShippedData, TemplatesOpenWhole) {
    if (!HaveData())
        GTEST_SKIP() << "no installation data";
    for (const auto& entry : std::filesystem::directory_iterator(Base + "/Template")) {
        // A new object for each template keeps one file's damage out of the next. No cipher key is
        // set, as opening a saved configuration has to succeed without one.
        CKvConfFile conf(Base, 0);
        conf.SetMakerKeyCode(DemoMaker);
        CMemVarList vars;
        int type = 0;
        std::string path = entry.path().string();
        ASSERT_EQ(conf.OpenMemCfg(vars, nullptr, type, IdPath, path), 1) << path;
        // A result of 1 is not taken as proof that the file was complete; missing variables and
        // values that do not fit are looked up separately. The first bad value is read only when
        // there is one.
        const ConfigDamage& damage = conf.GetConfigDamage();
        EXPECT_TRUE(damage.Empty()) << path << ": lacks " << damage.missing.size() << ", "
                                    << damage.badValues.size() << " values that do not fit"
                                    << (damage.badValues.empty() ? std::string()
                                                                 : ", first " + damage.badValues[0].name +
                                                                       "*" + damage.badValues[0].value + " " +
                                                                       damage.badValues[0].reason);
    }
}
