/*
 * Compares the text dump of audit files byte for byte with stored golden files. Each fixture is
 * dumped in two ways that must agree, from an opened CAuditFile and from a path into a stream, and
 * this is done under the current locale and an Italian one. Further tests cover a very long
 * extended audit line and the auditdump program itself, with its exit status.
 */
#include "tools/auditdump/AuditDump.h"
#include "TestFiles.h"
#include "auditshared/CAuditFile.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using audittest::FixturePath;

namespace {

// Binary mode keeps line ends as they are stored. A file that cannot be opened gives an empty
// text, so a missing golden shows up as a mismatch.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Golden {
    const char* input; // below tests/fixtures/audit
    const char* golden;
};

const Golden kGoldens[] = {
    {"evadts/sample-a.dex", "golden/sample-a.txt"},
    {"evadts/sample-b-shortened.dex", "golden/sample-b-shortened.txt"},
    {"evadts/sample-c-shortened.dex", "golden/sample-c-shortened.txt"},
    {"extended-audit.dex", "golden/extended-audit.txt"},
    {"extended-audit-crlf.dex", "golden/extended-audit-crlf.txt"},
    {"old-format.dex", "golden/old-format.txt"},
    {"missing-fields.dex", "golden/missing-fields.txt"},
    {"read-ends.dex", "golden/read-ends.txt"},
    {"products.dex", "golden/products.txt"},
    {"no-ca2.dex", "golden/no-ca2.txt"},
    {"products-numbered.dex", "golden/products-numbered.txt"},
    {"products-letters.dex", "golden/products-letters.txt"},
    {"products-empty-id.dex", "golden/products-empty-id.txt"},
    {"trailer-tag.dex", "golden/trailer-tag.txt"},
    {"trailer-line.dex", "golden/trailer-line.txt"},
    {"trailer-id.dex", "golden/trailer-id.txt"},
};

void ExpectGoldens() {
    for (const Golden& g : kGoldens) {
        const std::string path = FixturePath(g.input);
        CAuditFile file;
        const int result = file.Open(path);
        // The dump tells the file's name, so the folder is cut off to keep the goldens independent
        // of where the fixtures lie: ".../evadts/sample-a.dex" becomes "sample-a.dex".
        const std::string name = path.substr(path.find_last_of('/') + 1);
        const std::string golden = ReadAll(FixturePath(g.golden));
        EXPECT_EQ(auditdump::DumpAuditFile(file, result, name), golden) << g.input;
        // The program's way: one read at a time into a stream.
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* stream = ::open_memstream(&buffer, &size);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(auditdump::DumpAuditPath(path, name, stream), result) << g.input;
        // buffer and size are sure to hold the whole output only once the stream is flushed or
        // closed, so this comes before the comparison. The buffer then belongs to the caller, who
        // frees it.
        std::fclose(stream);
        EXPECT_EQ(std::string(buffer, size), golden) << g.input << " (streamed)";
        std::free(buffer);
    }
}

TEST(AuditDump, GoldenOutputOfEveryFixture) {
    ExpectGoldens();
}

TEST(AuditDump, GoldenOutputUnderAnItalianLocale) {
    // Copied into a string because later setlocale calls may overwrite the text the pointer refers
    // to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "it_IT.utf8") == nullptr && std::setlocale(LC_ALL, "it_IT.UTF-8") == nullptr)
        GTEST_SKIP() << "no Italian locale installed";
    // A failed ASSERT in ExpectGoldens leaves only that function, so the locale is still restored
    // below for the tests that follow.
    ExpectGoldens();
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(AuditDump, ExtendedAuditLineOfManyFieldsDumpsInLinearTime) {
    // One MR5 line of 200000 fields: the dump joins them without looking each one up from the
    // start of the line (that took minutes).
    std::string record = "0";
    // Starting from the "0" above, this adds 199999 fields of one digit each: 0*1*2 and so on to
    // 9, then 0 again, 399999 characters in all.
    for (int k = 1; k < 200000; ++k)
        record += "*" + std::to_string(k % 10);
    CAuditFile file;
    const int result = audittest::OpenText(file, "MR5*" + record + "\nDXE*1*1\n");
    ASSERT_EQ(result, 1);
    const auto start = std::chrono::steady_clock::now();
    const std::string dump = auditdump::DumpAuditFile(file, result, "many.dex");
    // Only a hang guard: the quadratic join took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // The line ends on both sides of the record make a dump that drops or adds fields at its end
    // fail too.
    EXPECT_NE(dump.find("\nmr5_count: 1\nmr5: " + record + "\n"), std::string::npos);
}

TEST(AuditDump, ProgramPrintsTheDumpAndFailsOnAMissingFile) {
    const std::string program = std::string(SUITE_BIN_DIR) + "/auditdump";
    std::FILE* pipe = ::popen((program + " " + FixturePath("evadts/sample-a.dex")).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Read to the end before pclose, as a program still writing into a closed pipe would be
    // stopped by a signal and report a failure.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(output, ReadAll(FixturePath("golden/sample-a.txt")));

    // The shell discards the error stream, so the error line expected below must come from
    // standard output.
    pipe = ::popen((program + " " + audittest::ScratchDir() + "no-such.dex 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    output.clear();
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    EXPECT_NE(::pclose(pipe), 0);
    EXPECT_EQ(output, "file: no-such.dex\nerror: there is no such file\n");
}

} // namespace
