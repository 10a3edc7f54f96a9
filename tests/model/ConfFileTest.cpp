/*
 * Checks on real files in a scratch folder how tab-separated identifier and description files
 * become variable lists, how NAME*value configurations are laid over those lists, and how the
 * lists are saved, reopened and converted. The fixture writes one identifier file and a few
 * description files before each test, enough to load types 1, 2 and 4. Calls report through a 0 or
 * 1 result and usually a queued message, which MessageTexts drains, so the order of calls and
 * drains inside a test matters. A scripted object answers in place of the file dialogs.
 */
#include "kestrix/model/CKvConfFile.h"
#include "platform/core/FileSizeSignal.h"
#include "tests/support/ScratchFolder.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace kestrix;

namespace {

// Description files refer to these records by id and take the name, the kind (N or T) and, where
// their own line ends early, the default and range from here. Record 13 stops after its minimum,
// and IdentifierRecords depends on that and on the count of 13 records.
const char* const IdFile = "# id\tname\tnote\ttype\tdefault\tmin\tmax\n"
                           "1\tMaker1\tx\tN\t0\t0\t16777215\n"
                           "2\tMaker2\tx\tN\t0\t0\t65535\n"
                           "3\tMaker3\tx\tN\t0\t0\t65535\n"
                           "10\tCredit\tx\tN\t0\t0\t100000\n"
                           "12\tV12\tx\tN\t100\t0\t5000\n"
                           "13\tShort\tx\tN\t100\t0\n"
                           "17\tTypeCode\tx\tN\t0\t0\t65535\n"
                           "18\tCheck\tx\tN\t0\t0\t65535\n"
                           "37\tV37\tx\tN\t5\t0\t255\n"
                           "40\tSubType\tx\tN\t-1\t-1\t255\n"
                           "250\tSum\tx\tN\t0\t0\t255\n"
                           "300\tLabel\tx\tT\tHELLO\t0\t9\n"
                           "506\tAuditMark\tx\tN\t0\t0\t65535\n";

// Description lines hold a hex offset, or "*" for a variable that reads back as not present, then
// flags, a field that is 0 throughout these tests, the width in bits and the identifier id.
// Coding, default, minimum and maximum may follow, and a line may stop before them.
const char* const GlobalFile = "*\t\t0\t24\t1\n*\t\t0\t16\t2\n*\t\t0\t16\t3\n"
                               "20\t**\t0\t16\t17\n22\t\t0\t16\t18\n24\t\t0\t16\t40\n*\t\t0\t16\t506\n";

// Type 1: any code, no sub-type letter, check not 0x7FAA.
const char* const User1File = "# type 1\r\n"
                              "20\t**\t0\t16\t17\tBIN\t4660\r\n"
                              "22\t\t0\t16\t18\tBIN\t0\r\n"
                              "24\t\t0\t16\t40\tBIN\t0\r\n"
                              "26\t\t0\t32\t10\tBCD\t1000\t0\t99999999\r\n"
                              "2A\t\t0\t16\t12\tBIN\r\n"
                              "2C\t\t0\t8\t37\r\n"
                              "2D\t\t0\t8\t250\r\n"
                              "30\t\t0\t72\t300\r\n";

// Type 2. TypeCode 4660 and Check 0 are the same as in the type 1 and type 4 files, so of the
// three marker variables just SubType separates them: 121 here, 0 for type 1 and 118 for type 4.
const char* const User2File =
    "20\t**\t0\t16\t17\tBIN\t4660\n22\t\t0\t16\t18\tBIN\t0\n24\t\t0\t16\t40\tBIN\t121\n"
    "26\t\t0\t32\t10\tBCD\t10000\t0\t99999999\n2A\t\t0\t8\t37\tBIN\t3\n2B\t\t0\t8\t250\n";

const char* const Euro2File =
    "20\t**\t0\t16\t17\tBIN\t4660\n22\t\t0\t16\t18\tBIN\t0\n24\t\t0\t16\t40\tBIN\t118\n"
    "26\t\t0\t32\t10\tBIN\t0\t0\t99999999\n2A\t\t0\t8\t37\tBIN\t9\n2B\t\t0\t8\t250\n";

// TypeCode 65530 is 0xFFFA and Check 21930 is 0x55AA. BadConfigurationsAreRefusedWithTheirMessage
// uses the same pair for a file that is recognised and still refused.
const char* const ReadKrFile =
    "20\t**\t0\t16\t17\tBIN\t65530\n22\t\t0\t16\t18\tBIN\t21930\n24\t\t0\t16\t40\tBIN\t0\n";

// Gives the same answer to the open and the save question, an empty one meaning Cancel, and keeps
// the arguments it was called with. The asked counter lets a test prove that no dialog came up.
class ScriptedDialogs : public ConfigFileDialogs {
public:
    std::optional<std::string> answer;
    int filterIndexAnswer = 0;
    std::string filter, defaultExtension, initialName, initialFolder;
    int filterIndexShown = 0;
    int asked = 0;

    std::optional<std::string> AskOpenPath(const std::string& f, const std::string& ext,
                                           int& filterIndex) override {
        ++asked;
        filter = f;
        defaultExtension = ext;
        // The incoming index has to be saved before the next line overwrites it through the
        // reference; one test checks both the index offered and the index handed back.
        filterIndexShown = filterIndex;
        filterIndex = filterIndexAnswer;
        return answer;
    }
    std::optional<std::string> AskSavePath(const std::string& f, const std::string& ext,
                                           const std::string& name, const std::string& folder) override {
        ++asked;
        filter = f;
        defaultExtension = ext;
        initialName = name;
        initialFolder = folder;
        return answer;
    }
};

class ConfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.Write("KeyDesc/IdKey.txt", IdFile);
        m_dir.Write("KeyDesc/Global.txt", GlobalFile);
        m_dir.Write("KeyDesc/User1.txt", User1File);
        m_dir.Write("KeyDesc/User2.txt", User2File);
        m_dir.Write("KeyDesc/Euro2.txt", Euro2File);
        m_dir.Write("KeyDesc/ReadKr.txt", ReadKrFile);
        // Texts are made from their number, so an expected "Name75" shows which message number was
        // looked up without depending on real wording.
        m_conf.SetMessageText([](int n) { return "Name" + std::to_string(n); });
    }
    std::string IdPath() const { return m_dir.File("KeyDesc/IdKey.txt"); }
    std::vector<std::string> MessageTexts() {
        std::vector<std::string> out;
        // Taking the messages empties the queue, so a later call returns newer ones only. A
        // numbered message becomes "#104" and the like, and a free text is kept as it is.
        for (const ModelMessage& m : m_conf.TakeMessages())
            out.push_back(m.number >= 0 ? "#" + std::to_string(m.number) : m.text);
        return out;
    }

    testsupport::ScratchFolder m_dir;
    // Must stay below m_dir: members are built in declaration order and this one needs the
    // folder's path. It is built before SetUp writes the description files, so they have to be
    // read at load time.
    CKvConfFile m_conf{m_dir.Path(), 0};
};

} // namespace

TEST_F(ConfFileTest, IdentifierRecords) {
    CVarList ids;
    ASSERT_EQ(m_conf.GetDefCfg(ids, IdPath()), 1);
    EXPECT_EQ(ids.GetSize(), 13u);
    const CVar* v12 = FindVarById(ids, 12);
    ASSERT_NE(v12, nullptr);
    EXPECT_EQ(v12->GetName(), "V12");
    EXPECT_TRUE(v12->IsNumeric());
    EXPECT_EQ(v12->GetValue(0), 100);
    EXPECT_EQ(v12->GetMin(0), 0);
    EXPECT_EQ(v12->GetMax(0), 5000);
    EXPECT_EQ(v12->GetFlagA(), -1);
    // Ending after the minimum keeps the range 0..0 (the default is not clamped).
    const CVar* v13 = FindVarById(ids, 13);
    EXPECT_EQ(v13->GetMax(0), 0);
    EXPECT_EQ(v13->GetValue(0), 100);
    const CVar* label = FindVarById(ids, 300);
    EXPECT_FALSE(label->IsNumeric());
    EXPECT_EQ(label->GetString(0, false), "HELLO");
    // Record 13 lacks its maximum but is still accepted, so it does not count as dropped.
    EXPECT_TRUE(m_conf.GetLoadReports().back().dropped.empty());
}

TEST_F(ConfFileTest, MalformedIdentifierLinesAreDroppedAndReported) {
    const std::string path = m_dir.Write("bad.txt", "5\tA\tx\tN\t1\t0\t9\n"
                                                    "6\tB\tx\n"       // too few fields
                                                    "7\n"             // one field
                                                    "\n"              // blank
                                                    "# note\tx\n"     // comment
                                                    "8\tC\tx\tn\t3\n" // default ends the line
                                                    "9\tD\tx\tN\t4\t1\t2\tmore\tfields\n");
    CVarList ids;
    ASSERT_EQ(m_conf.GetDefCfg(ids, path), 1);
    // Ids 5, 8 and 9 are kept. Five fields are enough, as id 8 shows by ending at its default, and
    // its lower-case n still means numeric. The fields after the maximum of id 9 are ignored.
    ASSERT_EQ(ids.GetSize(), 3u);
    EXPECT_EQ(ids.GetAt(1)->GetId(), 8);
    EXPECT_TRUE(ids.GetAt(1)->IsNumeric());
    EXPECT_EQ(ids.GetAt(1)->GetValue(0), 3);
    EXPECT_EQ(ids.GetAt(2)->GetMax(0), 2);
    const LoadReport& report = m_conf.GetLoadReports().back();
    ASSERT_EQ(report.dropped.size(), 2u);
    EXPECT_EQ(report.dropped[0].line, 2);
    EXPECT_EQ(report.dropped[1].line, 3);
}

TEST_F(ConfFileTest, DescriptionRecords) {
    CMemVarList vars;
    CVarList ids;
    ASSERT_EQ(m_conf.GetTypeCfg(vars, &ids, 1, IdPath(), false), 1);
    ASSERT_EQ(vars.GetSize(), 8u);
    const CMemVar* code = vars.GetAt(0);
    // The offset field "20" is read as hexadecimal, and the "**" beside it marks the start of a
    // checksum group.
    EXPECT_EQ(code->GetOffset(), 0x20u);
    EXPECT_TRUE(code->IsChecksumGroupStart());
    EXPECT_EQ(code->GetValue(0), 4660);
    const CMemVar* credit = FindMemVarById(vars, 10);
    EXPECT_EQ(credit->GetCoding(), VarCoding::Bcd);
    // The description's own maximum wins even though it is wider than the 100000 of the identifier
    // record.
    EXPECT_EQ(credit->GetMax(0), 99999999); // taken as given
    EXPECT_EQ(credit->GetValue(0), 1000);
    // Records that end before the default keep the identifier default.
    EXPECT_EQ(FindMemVarById(vars, 12)->GetValue(0), 100);
    EXPECT_EQ(FindMemVarById(vars, 12)->GetMax(0), 5000);
    EXPECT_EQ(FindMemVarById(vars, 250)->GetMax(0), 255);
    EXPECT_EQ(FindMemVarById(vars, 37)->GetValue(0), 5);
    const CMemVar* label = FindMemVarById(vars, 300);
    // 72 bits make 9 bytes. The text the variable accepts is one shorter: the
    // damaged-configuration test below finds nine characters too long and keeps eight.
    EXPECT_EQ(label->GetByteSize(), 9);
    EXPECT_EQ(label->GetMax(0), 9);
    EXPECT_EQ(label->GetString(0, false), "HELLO");
    EXPECT_TRUE(m_conf.GetLoadReports().back().dropped.empty());
}

TEST_F(ConfFileTest, EmptyDefaultFieldSetsZeroClampedToTheRange) {
    m_dir.Write("KeyDesc/Tolv.txt", "2A\t\t0\t16\t12\tBIN\t\r\n"        // numeric, range 0..5000
                                    "24\t\t0\t16\t40\tBIN\t \t5\t9\r\n" // range 5..9 of its own
                                    "30\t\t0\t72\t300\tBIN\t\t\t\r\n"   // text
                                    "2C\t\t0\t8\t37\tBIN\r\n");         // no default field at all
    CMemVarList vars;
    CVarList ids;
    // Type 27 takes its description from Tolv.txt, which this test has just written.
    ASSERT_EQ(m_conf.GetTypeCfg(vars, &ids, 27, IdPath(), false), 1);
    ASSERT_EQ(vars.GetSize(), 4u);
    // A default field that is there but blank counts as 0, which is then held within the range.
    // For id 12 the range 0..5000 leaves it at 0; for id 40 the line's own range 5..9 lifts it to
    // 5. The text variable gets the string "0" instead of its identifier default HELLO.
    EXPECT_EQ(FindMemVarById(vars, 12)->GetValue(0), 0);
    EXPECT_EQ(FindMemVarById(vars, 40)->GetValue(0), 5);
    EXPECT_EQ(FindMemVarById(vars, 300)->GetString(0, false), "0");
    EXPECT_EQ(FindMemVarById(vars, 37)->GetValue(0), 5) << "the identifier file's default";
}

TEST_F(ConfFileTest, MalformedDescriptionLinesAreDroppedAndTheNextLineRead) {
    const std::string path = m_dir.Write("KeyDesc/Odd.txt", "# comment\twith a tab\n"
                                                            "\n"
                                                            "20\t**\t0\t16\t17\tBIN\t1\n"
                                                            "lonely\n"
                                                            "22\t\t0\t16\t999\tBIN\t5\n"
                                                            "22\tC**\t0\t16\t18\n"
                                                            "24\n"
                                                            "*\tP\t0\t16\t40\tBIN\t7\n"
                                                            "26\t\t0\t40\t10\n"
                                                            "28\t\t0\t16\t37\tBIN\t900\t\t300\n");
    CMemVarList vars;
    ASSERT_EQ(m_conf.GetDefCfg(vars, nullptr, path, IdPath(), false), 1);
    ASSERT_EQ(vars.GetSize(), 4u);
    EXPECT_EQ(vars.GetAt(0)->GetId(), 17);
    const CMemVar* check = vars.GetAt(1);
    EXPECT_EQ(check->GetId(), 18);
    EXPECT_TRUE(check->IsEncrypted());
    EXPECT_TRUE(check->IsChecksumGroupStart());
    // The "*" in the offset column makes the variable not present. P on its own sets a flag but
    // opens no group; that takes a star.
    const CMemVar* sub = vars.GetAt(2);
    EXPECT_FALSE(sub->IsPresent());
    EXPECT_TRUE(sub->HasFlagP());
    EXPECT_FALSE(sub->IsGroupStart());
    EXPECT_EQ(sub->GetValue(0), 7);
    // A description maximum replaces the identifier's; the default is clamped to it.
    EXPECT_EQ(vars.GetAt(3)->GetMax(0), 300);
    EXPECT_EQ(vars.GetAt(3)->GetValue(0), 300);
    std::vector<int> lines;
    for (const DroppedRecord& d : m_conf.GetLoadReports().back().dropped)
        lines.push_back(d.line);
    EXPECT_EQ(lines, (std::vector<int>{4, 5, 7, 9}));
}

TEST_F(ConfFileTest, ReducedLoadStopsAtTheGroupAfterTheChecksumSpan) {
    const std::string path = m_dir.Write("KeyDesc/Reduced.txt", "*\t\t0\t16\t2\n"
                                                                "10\tP*\t0\t16\t1\n"
                                                                "12\t\t0\t16\t3\n"
                                                                "20\t**\t0\t16\t17\n"
                                                                "22\t\t0\t16\t18\n"
                                                                "30\t*\t0\t16\t37\n"
                                                                "32\t\t0\t16\t250\n");
    CMemVarList vars;
    ASSERT_EQ(m_conf.GetDefCfg(vars, nullptr, path, IdPath(), true), 1);
    std::vector<int> ids;
    for (const auto& v : vars)
        ids.push_back(v->GetId());
    // Id 2 stands before the first group and is kept. The group opened by "P*", ids 1 and 3, is
    // left out, and the checksum group with 17 and 18 is taken. The single star on id 37 opens the
    // next group and ends the load, so 250 is not in the list either.
    EXPECT_EQ(ids, (std::vector<int>{2, 17, 18}));
    // The same list is passed again and ends with 7 variables, not 10, so a load replaces what the
    // list held.
    ASSERT_EQ(m_conf.GetDefCfg(vars, nullptr, path, IdPath(), false), 1);
    EXPECT_EQ(vars.GetSize(), 7u);
}

TEST_F(ConfFileTest, MissingFilesGiveTheirMessages) {
    CMemVarList vars;
    CVarList ids;
    EXPECT_EQ(m_conf.GetDefCfg(ids, ""), 0);
    EXPECT_EQ(m_conf.GetDefCfg(ids, m_dir.File("none.txt")), 0);
    EXPECT_EQ(m_conf.GetDefCfg(vars, nullptr, m_dir.File("none.txt"), IdPath(), false), 0);
    // A missing identifier file stops the description load.
    EXPECT_EQ(m_conf.GetTypeCfg(vars, nullptr, 1, m_dir.File("noid.txt"), false), 0);
    // Type 3 has a description file name, Euro1.txt, but the fixture does not write that file.
    // Type 28 has no name at all, so the two calls fail with different messages.
    EXPECT_EQ(m_conf.GetTypeCfg(vars, nullptr, 3, IdPath(), false), 0);
    EXPECT_EQ(m_conf.GetTypeCfg(vars, nullptr, 28, IdPath(), false), 0);
    // Six failing calls give six texts in call order. The load with noid.txt adds just one,
    // because it stops at the identifier file and does not go on to the description.
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{
                  "CKvConfFile::GetDefCfg\nError: identifier file not defined",
                  "CKvConfFile::GetDefCfg\nError: Cannot open file " + m_dir.File("none.txt"),
                  "CKvConfFile::GetDefCfg\nError: Cannot open file " + m_dir.File("none.txt"),
                  "CKvConfFile::GetDefCfg\nError: Cannot open file " + m_dir.File("noid.txt"),
                  "CKvConfFile::GetDefCfg\nError: Cannot open file " + m_dir.File("KeyDesc/Euro1.txt"),
                  "CKvConfFile::GetDescFileName\nError: Bad File Type",
              }));
}

TEST_F(ConfFileTest, DecodeMemFileAppliesKnownNamesClamped) {
    CMemVarList vars;
    ASSERT_EQ(m_conf.GetTypeCfg(vars, nullptr, 1, IdPath(), false), 1);
    // The line without a star and the unknown name are passed over without failing the call. The
    // last line ends before any star, so Credit counts as not given and stays unloaded.
    const std::string path =
        m_dir.Write("a.US1", "V12*999999\r\nno star here\r\nUnknown*5\r\nV37*7\r\nV37*8\r\n"
                             "Label*A\\nB\r\nCredit");
    ASSERT_EQ(m_conf.DecodeMemFile(vars, path, false), 1);
    EXPECT_EQ(FindMemVarById(vars, 12)->GetValue(0), 5000);
    EXPECT_EQ(FindMemVarById(vars, 12)->IsLoaded(0), 1);
    EXPECT_EQ(FindMemVarById(vars, 37)->GetValue(0), 8); // the last line wins
    // The backslash and the n stay two separate characters; decoding does not turn them into a
    // line break.
    EXPECT_EQ(FindMemVarById(vars, 300)->GetString(0, false), "A\\nB");
    EXPECT_EQ(FindMemVarById(vars, 10)->IsLoaded(0), 0);
    // With true as the last argument the list shrinks to the variables the file supplied: V12, V37
    // and Label.
    ASSERT_EQ(m_conf.DecodeMemFile(vars, path, true), 1);
    EXPECT_EQ(vars.GetSize(), 3u);

    // When the file does not exist the call also empties the list, so the variables loaded before
    // it are gone.
    EXPECT_EQ(m_conf.DecodeMemFile(vars, m_dir.File("gone.US1"), false), 0);
    EXPECT_TRUE(vars.IsEmpty());
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"CKvConfFile::DecodeMemFile\nError: File " +
                                                        m_dir.File("gone.US1") + " not found"}));
}

TEST_F(ConfFileTest, OpeningMarkersOnlyGivesTheWholeTypeAtDefaults) {
    std::string path = m_dir.Write("m.US1", "TypeCode*4660\r\nCheck*0\r\nSubType*0\r\nV37*44\r\n");
    CMemVarList vars;
    int type = 0;
    // The three marker values lead to type 1, whose description then supplies all eight variables
    // at their defaults before the file's values are laid over them. IsLoaded tells the two apart:
    // V37 came from the file with 44, while Credit shows its default of 1000.
    ASSERT_EQ(m_conf.OpenMemCfg(vars, nullptr, type, IdPath(), path), 1);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(vars.GetSize(), 8u);
    EXPECT_EQ(FindMemVarById(vars, 37)->GetValue(0), 44);
    EXPECT_EQ(FindMemVarById(vars, 37)->IsLoaded(0), 1);
    EXPECT_EQ(FindMemVarById(vars, 10)->GetValue(0), 1000);
    EXPECT_EQ(FindMemVarById(vars, 10)->IsLoaded(0), 0);
    std::string name;
    EXPECT_EQ(m_conf.OpenCfgOfType(path, IdPath(), type, &name), 1);
    EXPECT_EQ(name, "Name75");
}

TEST_F(ConfFileTest, BadConfigurationsAreRefusedWithTheirMessage) {
    struct Case {
        const char* content;
        const char* message;
    } cases[] = {
        {"garbage\n\xff\xfe\n", "is corrupted"},
        {"TypeCode*65530\nCheck*1\n", "is corrupted"},            // FFFA without its check
        {"TypeCode*65522\nCheck*0\nSubType*9\n", "is corrupted"}, // FFF2 with no known sub-type
        {"TypeCode*65530\nCheck*21930\nSubType*0\n", "File not valid for this version of Kestrix"},
    };
    for (const Case& c : cases) {
        std::string path = m_dir.Write("bad.cfg", c.content);
        CMemVarList vars;
        // A value that is no type, so the check below can show that a refused file leaves the
        // caller's variable untouched.
        int type = -5;
        EXPECT_EQ(m_conf.OpenMemCfg(vars, nullptr, type, IdPath(), path), 0) << c.content;
        EXPECT_EQ(type, -5);
        const std::vector<std::string> messages = MessageTexts();
        ASSERT_EQ(messages.size(), 1u) << c.content;
        EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(messages[0].rfind("CKvConfFile::OpenMemCfg\nError: ", 0), 0u);
    }
}

// A configuration that lacks variables of its type, or holds values that do not fit them, opens
// (the lacking ones at their defaults, the others held within their variables) and says what it
// lacks and holds.
TEST_F(ConfFileTest, ADamagedConfigurationOpensAndTellsWhatItLacksAndHolds) {
    const std::string whole =
        "TypeCode*4660\r\nCheck*0\r\nSubType*0\r\nCredit*1000\r\nV12*100\r\nV37*5\r\nSum*0\r\n"
        "Label*X\r\n";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> missing;
        std::vector<std::string> bad; // NAME*value (reason)
        bool noLineEnd;
    };
    // The cuts are counted from the end of "Label*X\r\n". Five bytes off leaves "Labe", which is
    // no known name, so Label is missing. Three off leaves "Label*", an empty text and therefore
    // valid. One off leaves a lone carriage return, which does not count as a line end. The cut at
    // Credit + 9 leaves "Credit*10", still a good number, so the shortened value itself is not
    // reported.
    const std::vector<Case> cases = {
        {"whole", whole, {}, {}, false},
        {"cut at half", whole.substr(0, whole.find("V12")), {"V12", "V37", "Sum", "Label"}, {}, false},
        {"cut inside a value",
         whole.substr(0, whole.find("Credit") + 9),
         {"V12", "V37", "Sum", "Label"},
         {},
         true},
        {"cut inside a name", whole.substr(0, whole.size() - 5), {"Label"}, {}, true},
        {"cut after the star (an empty text is a text)", whole.substr(0, whole.size() - 3), {}, {}, true},
        {"cut two bytes short", whole.substr(0, whole.size() - 2), {}, {}, true},
        {"cut one byte short", whole.substr(0, whole.size() - 1), {}, {}, true},
        {"values that do not fit",
         "TypeCode*4660\r\nCheck*\r\nSubType*0\r\nCredit*abc\r\nV12*99999999999\r\nV37*-1\r\nSum*12x\r\n"
         "Label*NINECHARS\r\n",
         {},
         {"Check* (no value)", "Credit*abc (not a number)", "V12*99999999999 (above the highest value, 5000)",
          "V37*-1 (below the lowest value, 0)", "Sum*12x (not a number)",
          "Label*NINECHARS (longer than 8 characters)"},
         false},
    };
    for (const Case& c : cases) {
        std::string path = m_dir.Write("d.US1", c.content);
        CMemVarList vars;
        int type = 0;
        ASSERT_EQ(m_conf.OpenMemCfg(vars, nullptr, type, IdPath(), path), 1) << c.name;
        EXPECT_EQ(type, 1) << c.name;
        // Damage is not an error: the call returns 1 and queues no message. The findings are to be
        // had from GetConfigDamage alone, so a caller has to ask for them.
        EXPECT_TRUE(MessageTexts().empty()) << c.name;
        const ConfigDamage& damage = m_conf.GetConfigDamage();
        EXPECT_EQ(damage.path, path) << c.name;
        EXPECT_EQ(damage.missing, c.missing) << c.name;
        std::vector<std::string> bad;
        for (const BadValue& b : damage.badValues)
            bad.push_back(b.name + "*" + b.value + " (" + b.reason + ")");
        EXPECT_EQ(bad, c.bad) << c.name;
        EXPECT_EQ(damage.noLineEnd, c.noLineEnd) << c.name;
        EXPECT_EQ(damage.Empty(), c.missing.empty() && c.bad.empty() && !c.noLineEnd) << c.name;
        // Opened all the same: what it lacks at the defaults, what does not fit held within.
        ASSERT_EQ(vars.GetSize(), 8u) << c.name;
        // V12*99999999999 does not fit in 32 bits and must still end at the maximum of 5000
        // instead of wrapping. NINECHARS loses its last letter to fit eight characters.
        if (!c.bad.empty()) {
            EXPECT_EQ(FindMemVarById(vars, 12)->GetValue(0), 5000) << c.name;
            EXPECT_EQ(FindMemVarById(vars, 300)->Format(), "Label*NINECHAR") << c.name;
        }
    }
}

// Nothing writes a damaged configuration over without a copy of it kept aside, byte for byte; a
// whole one, or one of another type that the save dialog asked to replace, is written over.
TEST_F(ConfFileTest, SavingOverADamagedConfigurationKeepsItAside) {
    const std::string half = "TypeCode*4660\r\nCheck*0\r\nSubType*0\r\nCredit*77\r\n";
    std::string path = m_dir.Write("t.US1", half);
    CMemVarList vars;
    int type = 0;
    ASSERT_EQ(m_conf.OpenMemCfg(vars, nullptr, type, IdPath(), path), 1);
    ASSERT_FALSE(m_conf.GetConfigDamage().Empty());
    // Check becomes 5, so the file written next differs from the damaged one and the copy cannot
    // be mistaken for it.
    SetVarValueById(vars, 18, 5, 0);
    ASSERT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    EXPECT_EQ(m_dir.Read("t.US1.damaged"), half);
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"CKvConfFile::SaveMemCfg\nThe memory configuration file " + path +
                                        " was damaged: it has been kept as " + path +
                                        ".damaged before being written."}));
    CMemVarList back;
    ASSERT_EQ(m_conf.OpenMemCfg(back, nullptr, type, IdPath(), path), 1);
    EXPECT_TRUE(m_conf.GetConfigDamage().Empty());
    // The 77 was read from the damaged file and survives the save; the variables that file lacked
    // are now written out at their defaults.
    EXPECT_EQ(FindMemVarById(back, 10)->GetValue(0), 77);
    EXPECT_EQ(FindMemVarById(back, 18)->GetValue(0), 5);

    // Whole now: written over with no copy.
    ASSERT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_FALSE(std::filesystem::exists(path + ".damaged-2"));
    // Damaged again: the first free name.
    const std::string bad = half + "V12*x\r\nV37*5\r\nSum*0\r\nLabel*X\r\n";
    m_dir.Write("t.US1", bad);
    // The last open found nothing wrong with this path, and the file was changed on disk since
    // then. The copy is made all the same, so the save has to examine the file as it is at that
    // moment and not rely on what the open found.
    ASSERT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    EXPECT_EQ(m_dir.Read("t.US1.damaged"), half);
    EXPECT_EQ(m_dir.Read("t.US1.damaged-2"), bad);
    // Drops the notice about the second copy, so that the check for no messages further down sees
    // the last save alone.
    MessageTexts();
    // A whole file of another type is replaced as it stands.
    m_dir.Write("t.US1", "TypeCode*4660\r\nCheck*0\r\nSubType*121\r\nCredit*10000\r\nV37*3\r\nSum*0\r\n");
    ASSERT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_FALSE(std::filesystem::exists(path + ".damaged-3"));
}

TEST_F(ConfFileTest, SaveWritesOneLinePerVariableAndReopensTheSame) {
    CMemVarList vars;
    ASSERT_EQ(m_conf.GetTypeCfg(vars, nullptr, 1, IdPath(), false), 1);
    FindMemVarById(vars, 300)->SetString("X\\nY", 0, true);
    std::string path = m_dir.File("out.US1");
    ASSERT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    // Lines follow the order of the description file, not the ids, and the BCD-coded Credit is
    // written as a plain decimal number like the others.
    EXPECT_EQ(m_dir.Read("out.US1"), "TypeCode*4660\r\nCheck*0\r\nSubType*0\r\nCredit*1000\r\nV12*100\r\n"
                                     "V37*5\r\nSum*0\r\nLabel*X\\nY\r\n");
    // Templates carry the codes in the clear: only the owner may read them, also when the file
    // was readable by others before.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::permissions(path,
                                 std::filesystem::perms::others_read | std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    ASSERT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    CMemVarList back;
    int type = 0;
    ASSERT_EQ(m_conf.OpenMemCfg(back, nullptr, type, IdPath(), path), 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(FindMemVarById(back, 10)->GetValue(0), 1000);
    ASSERT_EQ(back.GetSize(), vars.GetSize());
    for (size_t i = 0; i < vars.GetSize(); ++i)
        EXPECT_EQ(back.GetAt(i)->Format(), vars.GetAt(i)->Format()) << "variable " << vars.GetAt(i)->GetId();

    // An undetectable list is not saved and says nothing.
    CMemVarList empty;
    std::string other = m_dir.File("none.US1");
    // Without variables there are no markers to find a type from, so the result is 0 with no
    // message, unlike the failed write below, which is reported.
    EXPECT_EQ(m_conf.SaveMemCfg(empty, other, ""), 0);
    EXPECT_TRUE(m_conf.GetMessages().empty());
    // A file that cannot be created is reported, with why.
    std::string blocked = m_dir.File("no/such/folder/x.US1");
    // Saving does not create the folders in between, so the system reports ENOENT.
    EXPECT_EQ(m_conf.SaveMemCfg(vars, blocked, ""), 0);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"CKvConfFile::SaveMemCfg\nError: Cannot write file " +
                                                        blocked + ": " + std::strerror(ENOENT)}));
}

// A disk that takes no more (here the file-size limit, whose signal the programs ignore): the
// save says why, and the file keeps what it held.
TEST_F(ConfFileTest, ASaveTheDiskCannotTakeSaysWhyAndLeavesTheFile) {
    CMemVarList vars;
    ASSERT_EQ(m_conf.GetTypeCfg(vars, nullptr, 1, IdPath(), false), 1);
    std::string path = m_dir.File("full.US1");
    ASSERT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    const std::string before = m_dir.Read("full.US1");
    // Credit moves from 1000 to 2000, so the comparison at the end would notice if the new
    // contents had reached the file.
    FindMemVarById(vars, 10)->SetValue(2000, 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is ignored
    // the write fails with EFBIG, the error the message has to carry.
    platform::IgnoreFileSizeSignal();
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Eight bytes cannot hold even the first line, "TypeCode*4660". Just the soft limit is
    // lowered; the hard limit stays, since an ordinary process could not raise it again.
    const rlimit small{8, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so the old limit is back before an assertion can fail
    // and write output of its own.
    const int saved = m_conf.SaveMemCfg(vars, path, "");
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"CKvConfFile::SaveMemCfg\nError: Cannot write file " +
                                                        path + ": " + std::strerror(EFBIG)}));
    EXPECT_EQ(m_dir.Read("full.US1"), before);
}

TEST_F(ConfFileTest, DialogsAreAskedOnlyForAnEmptyPath) {
    CMemVarList vars;
    ASSERT_EQ(m_conf.GetTypeCfg(vars, nullptr, 1, IdPath(), false), 1);
    std::string path;
    // No dialogs, or Cancel: success with nothing written.
    EXPECT_EQ(m_conf.SaveMemCfg(vars, path, "first"), 1);
    ScriptedDialogs dialogs;
    m_conf.SetDialogs(&dialogs);
    EXPECT_EQ(m_conf.SaveMemCfg(vars, path, "first"), 1);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(dialogs.filter, "Name75 (*.US1)|*.US1||");
    EXPECT_EQ(dialogs.defaultExtension, "US1");
    EXPECT_EQ(dialogs.initialName, "first");
    EXPECT_EQ(dialogs.initialFolder, m_dir.File("Template"));

    dialogs.answer = m_dir.File("chosen.US1");
    EXPECT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    // The path is both input and output: the chosen name comes back through it, and the next save
    // then goes there without a dialog.
    EXPECT_EQ(path, m_dir.File("chosen.US1"));
    EXPECT_NE(m_dir.Read("chosen.US1"), "<missing>");
    // A path given: saved there without asking.
    const int askedBefore = dialogs.asked;
    // If a dialog were asked after all, this answer would create other.US1, which is checked to be
    // absent.
    dialogs.answer = m_dir.File("other.US1");
    EXPECT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    EXPECT_EQ(dialogs.asked, askedBefore);
    EXPECT_EQ(path, m_dir.File("chosen.US1"));
    EXPECT_EQ(m_dir.Read("other.US1"), "<missing>");
    {
        std::string given = path;
        CMemVarList read;
        int readType = 0;
        EXPECT_EQ(m_conf.OpenMemCfg(read, nullptr, readType, IdPath(), given), 1);
        EXPECT_EQ(dialogs.asked, askedBefore);
        EXPECT_EQ(given, m_dir.File("chosen.US1"));
    }
    // The open dialog has to name a file that exists, and other.US1 was never written.
    dialogs.answer = m_dir.File("chosen.US1");

    // The open dialog: all filters, the remembered index preselected and kept.
    CKvConfFile::SetFilterIndex(3);
    dialogs.filterIndexAnswer = 5;
    std::string open;
    CMemVarList opened;
    int type = 0;
    ASSERT_EQ(m_conf.OpenMemCfg(opened, nullptr, type, IdPath(), open), 1);
    EXPECT_EQ(open, m_dir.File("chosen.US1"));
    EXPECT_EQ(dialogs.filterIndexShown, 3);
    EXPECT_EQ(CKvConfFile::GetFilterIndex(), 5);
    EXPECT_EQ(dialogs.defaultExtension, "US1");
    dialogs.answer.reset();
    open.clear();
    // Cancel in the open dialog gives 0, whereas Cancel in the save dialog gives 1.
    EXPECT_EQ(m_conf.OpenMemCfg(opened, nullptr, type, IdPath(), open), 0);
    CKvConfFile::SetFilterIndex(3);
}

TEST_F(ConfFileTest, TypeTableNamesAndFilters) {
    std::string text;
    EXPECT_EQ(m_conf.GetDescFileName(26, text), 1);
    EXPECT_EQ(text, m_dir.File("KeyDesc/Access.txt"));
    EXPECT_EQ(m_conf.GetExtType(13, text), 1);
    EXPECT_EQ(text, "LE2");
    // These types are in the table but have no file extension, so they yield 0 without a message.
    // Type 0 below is a bad type and does queue one.
    for (int type : {25, 26, 27}) {
        std::string ext, filter;
        EXPECT_EQ(m_conf.GetExtType(type, ext), 0);
        EXPECT_EQ(m_conf.GetFileFilter(type, ext, filter, false), 0);
        EXPECT_TRUE(filter.empty());
    }
    EXPECT_TRUE(m_conf.GetMessages().empty());
    EXPECT_EQ(m_conf.GetExtType(0, text), 0);
    EXPECT_EQ(m_conf.GetTypeName(28, text), 0);
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"CKvConfFile::GetExtType\nError: Bad Key/Card Type", "#104"}));

    EXPECT_EQ(m_conf.GetTypeTitle(24, 32, text), 1);
    EXPECT_EQ(text, "MIFARE - Name731");
    EXPECT_EQ(m_conf.GetTypeTitle(1, 1, text), 1);
    EXPECT_EQ(text, "Name75");

    std::string all;
    m_conf.GetAllFilters(all);
    EXPECT_EQ(all.rfind("Name75 (*.US1)|*.US1|Name76 (*.US2)|*.US2|", 0), 0u);
    const std::string last = "Name95 (*.CRS)|*.CRS||";
    // Guards the subtraction below: the sizes are unsigned and would wrap round if the whole text
    // were shorter than the expected ending.
    ASSERT_GT(all.size(), last.size());
    EXPECT_EQ(all.substr(all.size() - last.size()), last);
    for (const char* left : {"RKR", "PKR", "EKR", "DCN", "CVC", "CCC", "RMC"})
        EXPECT_EQ(all.find(left), std::string::npos) << left;
    EXPECT_NE(all.find("Name82 (*.LU1)"), std::string::npos);

    std::vector<std::string> names;
    std::vector<int> codes;
    m_conf.FillTypeList(names, codes);
    // The order is not numeric, as 26 comes before 25, and types 7 to 9, 21 to 24 and 27 are left
    // out. Names and codes run in parallel, so the last name, Name96, belongs to type 25.
    EXPECT_EQ(codes,
              (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 26, 25}));
    EXPECT_EQ(names.front(), "Name75");
    EXPECT_EQ(names.back(), "Name96");
}

TEST_F(ConfFileTest, EuroConversion) {
    CMemVarList source;
    ASSERT_EQ(m_conf.GetTypeCfg(source, nullptr, 2, IdPath(), false), 1);
    std::string sourcePath = m_dir.File("src.US2");
    ASSERT_EQ(m_conf.SaveMemCfg(source, sourcePath, ""), 1);

    ASSERT_EQ(m_conf.ConvertCfg(sourcePath, m_dir.File("out.EU2"), 4, IdPath(), 2000, 0), 1);
    // Credit 10000 at 2000: 5.005 hundredths-rounded to 500; V37 and the sub-type are not carried.
    EXPECT_EQ(m_dir.Read("out.EU2"),
              "TypeCode*4660\r\nCheck*0\r\nSubType*118\r\nCredit*500\r\nV37*9\r\nSum*0\r\n");
    // A rate of 0 means no conversion: the 10000 is carried over unchanged and the 2 decimals have
    // no effect. V37 is 9, the default of the target type, and not the 3 of the source.
    ASSERT_EQ(m_conf.ConvertCfg(sourcePath, m_dir.File("same.EU2"), 4, IdPath(), 0, 2), 1);
    EXPECT_EQ(m_dir.Read("same.EU2"),
              "TypeCode*4660\r\nCheck*0\r\nSubType*118\r\nCredit*10000\r\nV37*9\r\nSum*0\r\n");
    int type = 0;
    EXPECT_EQ(m_conf.OpenCfgOfType(m_dir.File("out.EU2"), IdPath(), type, nullptr), 1);
    EXPECT_EQ(type, 4);
    // Only 1 to 3 and 2 to 4.
    EXPECT_EQ(m_conf.ConvertCfg(sourcePath, m_dir.File("x.US1"), 1, IdPath(), 2000, 0), 0);
    // A refused pair of types must not leave a target file behind.
    EXPECT_EQ(m_dir.Read("x.US1"), "<missing>");
    EXPECT_EQ(m_conf.ConvertCfg(m_dir.File("missing.US2"), m_dir.File("y.EU2"), 4, IdPath(), 2000, 0), 0);
}

TEST_F(ConfFileTest, EuroConversionTakesTheAmountsWithTheirDecimals) {
    // A stored amount means value / 10^decimals units of the old currency; the euro amount is
    // in hundredths, to the nearest.
    struct Case {
        int32_t value;
        int decimals;
        double rate;
        const char* credit;
    };
    // The result is value / 10^decimals / rate * 100, rounded to the nearest whole number. For
    // 12345 with 1 decimal at 1.95583 that is 1234.5 / 1.95583 = 631.1898, stored as 63119.
    // Decimals of -1 act like 0: 12345 / 2000 = 6.1725, stored as 617.
    const Case cases[] = {
        {10000, 0, 2000, "500"},      // 10000 units at 2000: 5.00
        {250, 0, 2, "12500"},         // 250 units at 2: 125.00
        {250, 1, 2, "1250"},          // 25.0 at 2: 12.50
        {250, 2, 2, "125"},           // 2.50 at 2: 1.25
        {5, 2, 2, "3"},               // 0.05 at 2: 0.025, the half hundredth up
        {193627, 2, 1936.27, "100"},  // 1936.27 lire: one euro
        {100000, 2, 1936.27, "52"},   // 1000.00 lire: 0.5165
        {12345, 1, 1.95583, "63119"}, // 1234.5 marks: 631.1898
        {12345, -1, 2000, "617"},     // no decimals set: none
    };
    CMemVarList source;
    ASSERT_EQ(m_conf.GetTypeCfg(source, nullptr, 2, IdPath(), false), 1);
    for (const Case& c : cases) {
        ASSERT_EQ(SetVarValueById(source, 10, c.value, 0), 1);
        std::string sourcePath = m_dir.File("src.US2");
        // The conversion reads its source from disk, so the changed amount has to be saved first
        // in each round.
        ASSERT_EQ(m_conf.SaveMemCfg(source, sourcePath, ""), 1);
        ASSERT_EQ(m_conf.ConvertCfg(sourcePath, m_dir.File("out.EU2"), 4, IdPath(), c.rate, c.decimals), 1);
        // The line ends on both sides make the match exact; without the closing one, an expected
        // 125 would also be found in 1250 or 12500.
        EXPECT_NE(m_dir.Read("out.EU2").find(std::string("\r\nCredit*") + c.credit + "\r\n"),
                  std::string::npos)
            << c.value << " with " << c.decimals << " decimals at " << c.rate << ": "
            << m_dir.Read("out.EU2");
    }
}

TEST_F(ConfFileTest, CheckWordRewrite) {
    CMemVarList vars;
    ASSERT_EQ(m_conf.GetTypeCfg(vars, nullptr, 1, IdPath(), false), 1);
    std::string path = m_dir.File("c.US1");
    ASSERT_EQ(m_conf.SaveMemCfg(vars, path, ""), 1);
    EXPECT_EQ(m_conf.SetCfgCheckVar(path, IdPath(), 0x1234), 1);
    // 0x1234 is 4660, the same number TypeCode holds, so the search includes the name Check to
    // avoid matching the wrong line.
    EXPECT_NE(m_dir.Read("c.US1").find("Check*4660\r\n"), std::string::npos);
    EXPECT_EQ(m_conf.SetCfgCheckVar(m_dir.File("none.US1"), IdPath(), 1), 0);
}
