// The command-line tools as a person runs them: help, refused options, the import's report.
#include "tests/support/ScratchFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ScratchFolder;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a tool of the build in the folder (at most 20 s); its exit status, output and errors.
// `limits`: shell commands run first (ulimit).
ToolRun RunTool(const ScratchFolder& folder, const std::string& arguments, const std::string& limits = "") {
    const std::string errors = folder.File("stderr.log");
    const std::string command = "cd '" + folder.Path() + "' && " + limits + "timeout 20 " + SUITE_BIN_DIR +
                                "/" + arguments + " 2>'" + errors + "' </dev/null";
    ToolRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = folder.Read("stderr.log");
    std::filesystem::remove(errors);
    return run;
}

size_t EntryCount(const ScratchFolder& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++n;
    return n;
}

// Each tool and benchmark with arguments that would make it act.
const char* const kActingCommands[] = {
    "auditdump a.txt",
    "auditimport db.mdb a.txt",
    "auditmove db.mdb service=office",
    "progsim --max-speed-code 2",
    "kestrix_templates base out",
    "morvellodemo audit out",
    "morvellodemo locations db.mdb",
    "bench_audit 1",
    "bench_import 10 out",
    "bench_link --benchmark_filter=Read",
    "bench_reports 10 out",
    "bench_server 10 out",
    "bench_tarsino 10",
};

TEST(Tools, HelpPrintsUsageAndDoesNothingElse) {
    for (const char* command : kActingCommands) {
        SCOPED_TRACE(command);
        ScratchFolder folder("tools");
        const std::string tool = std::string(command).substr(0, std::string(command).find(' '));
        const ToolRun run = RunTool(folder, tool + " --help" + std::string(command).substr(tool.size()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Usage: " + tool), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("-h,--help"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(EntryCount(folder), 0u) << "nothing written";
    }
}

// The desktop programs answer --help with no display to open (a terminal without a desktop, a
// remote shell), and do nothing else.
TEST(Tools, ProgramsAnswerHelpWithoutADisplay) {
    for (const char* program : {"kestrix", "tarsino", "morvello"}) {
        SCOPED_TRACE(program);
        ScratchFolder folder("tools");
        for (const char* option : {" --help", " -h"}) {
            const ToolRun run = RunTool(folder, program + std::string(option),
                                        "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM && ");
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out.rfind("Usage: " + std::string(program), 0), 0u) << run.out;
            EXPECT_NE(run.out.find("-h,--help"), std::string::npos) << run.out;
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(EntryCount(folder), 0u) << "nothing written";
    }
}

TEST(Tools, UnknownOptionsAndBadValuesAreRefused) {
    const char* const refused[] = {
        "auditdump --bogus a.txt",
        "auditdump",
        "auditimport --bogus db.mdb a.txt",
        "auditimport db.mdb",
        "auditmove --bogus db.mdb service=office",
        "auditmove db.mdb",
        "progsim --bogus",
        "progsim --fault nonsense",
        "progsim --fault nak:0",
        "progsim --max-speed-code 9",
        "kestrix_templates --bogus base",
        "morvellodemo --bogus",
        "morvellodemo",
        "morvellodemo audit",
        "bench_audit --bogus",
        "bench_audit 0",
        "bench_import --bogus",
        "bench_import 10 out 0",
        "bench_link --bogus",
        "bench_reports --bogus 10",
        "bench_reports many",
        "bench_tarsino --bogus",
    };
    for (const char* command : refused) {
        SCOPED_TRACE(command);
        ScratchFolder folder("tools");
        const ToolRun run = RunTool(folder, command);
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(run.err.empty());
        // An option the tool does not know is named, not taken for a missing argument.
        if (std::string(command).find("--bogus") != std::string::npos) {
            EXPECT_NE(run.err.find("--bogus"), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(EntryCount(folder), 0u) << "nothing written";
    }
}

constexpr const char* kAudit = "DXS*X*VA*V0/6*1\r\nID1*1*M*0*7\r\nEA3*1*080315*1410\r\nMR5*1\r\n"
                               "000010001000100001000005001000\r\nDXE*1*1\r\n";

// Endless and blocking entries in a scanned folder are skipped with a word each; the rest imports.
TEST(Tools, ImportSkipsWhatIsNotAPlainFileAndSaysWhy) {
    ScratchFolder folder("tools");
    folder.Write("in/a.txt", kAudit);
    folder.Write("in/notes.log", "x");
    ASSERT_EQ(::mkfifo(folder.File("in/pipe.txt").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.File("in/zero.dat"));
    std::filesystem::create_directory_symlink(folder.File("in"), folder.File("in/loop"));
    folder.Write("db.mdb", ""); // an empty file is a new database
    const ToolRun run = RunTool(folder, "auditimport db.mdb in /dev/zero");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.out,
        std::string("0: imported\t1\tin/a.txt") +
            "\n-1: the file cannot be read: not a plain file (a folder, pipe or device)\t0\t/dev/zero\n");
    for (const std::string& line : std::vector<std::string>{
             "in: taking the plain files whose names end in TXT or DAT (any case), subfolders included",
             "skipped in/loop: a link to a folder (not followed)",
             "skipped in/notes.log: the name does not end in TXT or DAT",
             "skipped in/pipe.txt: not a plain file", "skipped in/zero.dat: not a plain file"}) {
        EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line << "\n" << run.err;
    }

    // A cut-off copy says so; a database that is no plain file is refused with its reason.
    std::string other = kAudit;
    other.replace(other.find("EA3*1"), 5, "EA3*2");
    folder.Write("cut.txt", other.substr(0, 70));
    ToolRun cut = RunTool(folder, "auditimport db.mdb cut.txt");
    EXPECT_EQ(cut.out.rfind("0: imported; its last read ends without its DXE line", 0), 0u) << cut.out;
    // A database that cannot be created stops the import at once, with the reason alone.
    cut = RunTool(folder, "auditimport /dev/null cut.txt in");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, "auditimport: Cannot use \"/dev/null\" as a database: it is not a plain file\n");
}

// A newer machine's audit (dates with their century, times with their seconds) imports; a file's
// own fault is told as the file's, with its reason; a database of another program stops the
// import at once, with its reason, and is left as it is.
TEST(Tools, ImportTellsTheFilesFaultAndStopsAtADatabaseItRefuses) {
    ScratchFolder folder("tools");
    std::filesystem::copy_file(std::string(SUITE_FIXTURES_DIR) + "/audit/newer-machine.dex",
                               folder.File("newer.txt"));
    std::string longName = kAudit;
    longName.replace(longName.find("ID1*1*"), 6, "ID1*123456789012345678901*");
    folder.Write("long.txt", longName);
    ToolRun run = RunTool(folder, "auditimport db.mdb newer.txt long.txt");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, std::string("0: imported\t4\tnewer.txt\n") +
                           "-5: a read of the file cannot be stored (long.txt, read 1, line 2: ID1 field 1 "
                           "\"123456789012345678901\" is longer than the 20 characters of column Macchina); "
                           "the reads after it are not imported\t0\tlong.txt\n");

    ASSERT_EQ(std::system(("sqlite3 '" + folder.File("other.db") + "' 'CREATE TABLE t (x)'").c_str()), 0);
    const std::string bytes = folder.Read("other.db");
    run = RunTool(folder, "auditimport other.db newer.txt long.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "auditimport: \"" + folder.File("other.db") +
                           "\" is not an audit database of this program: it has no table Audit.\n");
    EXPECT_EQ(folder.Read("other.db"), bytes);
}

// A file-size limit that the new database outgrows: the write fails (the limit's signal does not
// end the tool), and the import stops with the database's name and the reason.
TEST(Tools, ImportUnderAFileSizeLimitFailsWithItsReason) {
    ScratchFolder folder("tools");
    folder.Write("a.txt", kAudit);
    const ToolRun run = RunTool(folder, "auditimport db.mdb a.txt", "ulimit -f 2 && ");
    EXPECT_EQ(run.status, 1) << "killed by the limit's signal";
    EXPECT_NE(run.err.find("auditimport: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("db.mdb"), std::string::npos) << run.err;
}

// A date that is no date is the file's fault, told with the reason, and nothing of the read is
// stored; a read without its identification names what it lacks.
TEST(Tools, ImportRefusesDatesThatAreNoDatesAndNamesAMissingIdentification) {
    ScratchFolder folder("tools");
    const struct {
        const char* file;
        const char* date;
        const char* reason;
    } dates[] = {
        {"month.txt", "20261399", "\"20261399\" is no date: there is no month 13"},
        {"short.txt", "261399", "\"261399\" is no date: there is no month 13"},
        {"day.txt", "20260230", "\"20260230\" is no date: its month has no day 30"},
        {"seven.txt", "2026139", "\"2026139\" is no date: it is not 6 or 8 digits (YYMMDD or CCYYMMDD)"},
    };
    for (const auto& d : dates) {
        std::string text = kAudit;
        text.replace(text.find("080315"), 6, d.date);
        folder.Write(d.file, text);
        const ToolRun run = RunTool(folder, std::string("auditimport db.mdb ") + d.file);
        EXPECT_EQ(run.status, 1) << d.file;
        EXPECT_EQ(run.out, std::string("-5: a read of the file cannot be stored (") + d.file +
                               ", read 1, line 3: EA3 field 2 " + d.reason +
                               "); the reads after it are not imported\t0\t" + d.file + "\n");
    }

    // Reads of a machine without an extended audit, and a read without its location after one
    // that imports.
    folder.Write("plain.txt", "DXS*X*VA*V0/6*1\r\nID1*1*M*0*7\r\nCA2*100*1*100*1\r\nDXE*1*1\r\n");
    std::string second = std::string(kAudit) + kAudit;
    second.replace(second.rfind("ID1*1*M*0*7"), 11, "ID1*2*M*0");
    second.replace(second.rfind("EA3*1*"), 6, "EA3*2*");
    folder.Write("second.txt", second);
    const ToolRun run = RunTool(folder, "auditimport db.mdb plain.txt second.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "-2: a read has no identification (read 1 (from line 1) lacks EA3 field 1 (read number), EA3 "
              "field 2 (read "
              "date), EA3 field 3 (read time), and has no extended audit (MR5 records) to import); the reads "
              "after it are not imported\t0\tplain.txt\n"
              "-2: a read has no identification (read 2 (from line 7) lacks ID1 field 4 (location)); the "
              "reads after it are "
              "not imported\t1\tsecond.txt\n");
    std::FILE* rows =
        ::popen(("sqlite3 '" + folder.File("db.mdb") + "' 'SELECT count(*) FROM Audit'").c_str(), "r");
    char count[32] = {};
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(std::fgets(count, sizeof count, rows), nullptr);
    ::pclose(rows);
    EXPECT_STREQ(count, "1\n"); // the first read of second.txt
}

// A file without a single audit read (an empty file, notes or a README) is refused as such, named,
// and the exit status says that not every file was imported; a file whose reads are all stored
// already is no such file. A value thousands of characters long is told by its start, at its line.
TEST(Tools, ImportRefusesAFileWithoutAnAuditAndCutsLongValues) {
    ScratchFolder folder("tools");
    folder.Write("empty.txt", "");
    folder.Write("README.txt",
                 "# The suite\n\nKestrix programs credit keys.\nTarsino inspects audit files.\n");
    folder.Write("a.txt", kAudit);
    folder.Write("b.txt", kAudit);
    const struct {
        const char* files;
        const char* out;
        int status;
    } cases[] = {
        {"empty.txt", "-1: the file holds no audit: it is empty\t0\tempty.txt\n", 1},
        {"README.txt", "-1: the file holds no audit: no audit read in it\t0\tREADME.txt\n", 1},
        {"a.txt b.txt", "0: imported\t1\ta.txt\n0: imported\t0\tb.txt\n", 0},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(folder, std::string("auditimport db.mdb ") + c.files);
        EXPECT_EQ(run.out, c.out) << c.files;
        EXPECT_EQ(run.status, c.status) << c.files;
    }

    std::string longName = kAudit;
    const std::string value(2000, 'M');
    longName.replace(longName.find("ID1*1*"), 6, "ID1*" + value + "*");
    folder.Write("long.txt", std::string("\r\n") + longName);
    const ToolRun run = RunTool(folder, "auditimport db.mdb long.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "-5: a read of the file cannot be stored (long.txt, read 1, line 3: ID1 field 1 \"" +
                           value.substr(0, 48) +
                           "...\" is longer than the 20 characters of column Macchina); the reads after it "
                           "are not imported\t0\tlong.txt\n");
}

// A fault in a later read is told at the file's own line, counted over the reads before it and
// the blank lines between them.
TEST(Tools, ImportNamesTheFilesOwnLineOfAFaultInAnyRead) {
    ScratchFolder folder("tools");
    std::string second = kAudit;
    second.replace(second.find("EA3*1"), 5, "EA3*2");
    std::string third = kAudit;
    third.replace(third.find("EA3*1"), 5, "EA3*3");
    third.replace(third.find("DXE"), 0, "MR5*20*1*5*1*40000*1\r\n");
    std::string noDate = second;
    noDate.replace(noDate.find("080315"), 6, "20261399");
    const struct {
        const char* file;
        std::string text;
        const char* fault;
        int rows; // of the reads before the fault, stored
    } cases[] = {
        {"user.txt", std::string(kAudit) + "\r\n" + second + "\n\r\n" + third,
         "read 3, line 21: MR5 field 5 \"40000\" does not fit column Utente", 2},
        {"date.txt", std::string(kAudit) + "\r\n\r\n" + noDate,
         "read 2, line 11: EA3 field 2 \"20261399\" is no date: there is no month 13", 0},
    };
    for (const auto& c : cases) {
        folder.Write(c.file, c.text);
        const ToolRun run = RunTool(folder, std::string("auditimport db.mdb ") + c.file);
        EXPECT_EQ(run.out, std::string("-5: a read of the file cannot be stored (") + c.file + ", " +
                               c.fault + "); the reads after it are not imported\t" + std::to_string(c.rows) +
                               "\t" + c.file + "\n")
            << c.file;
    }
}

TEST(Tools, AuditDumpRefusesEndlessInputWithItsReason) {
    ScratchFolder folder("tools");
    const ToolRun run = RunTool(folder, "auditdump /dev/zero");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "auditdump: cannot read /dev/zero: not a plain file (a folder, pipe or device)\n");
}

// Without a display scripts/run says at once that the program needs one, and builds nothing.
TEST(Tools, RunWithoutADisplaySaysSoBeforeBuilding) {
    ScratchFolder folder("tools");
    const std::string build = folder.File("build");
    const std::string command =
        "cd '" + folder.Path() +
        "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM SUITE_BUILD_DIR='" + build +
        "' SUITE_WORK_DIR='" + folder.File("work") + "' timeout 60 " + SUITE_DATA_DIR +
        "/../scripts/run tarsino >/dev/null 2>errors.log </dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(folder.Read("errors.log").find("no display"), std::string::npos) << folder.Read("errors.log");
    EXPECT_FALSE(std::filesystem::exists(build));
    EXPECT_FALSE(std::filesystem::exists(folder.File("work")));
}

// A file refused is refused with its reason, in the dump as on the error stream.
TEST(Tools, AuditDumpTellsWhyAFileIsRefused) {
    ScratchFolder folder("tools");
    folder.Write("nul.txt", std::string("ID1*X\n\0DXE*1*1\n", 15));
    std::filesystem::create_directory(folder.File("folder.txt"));
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"nul.txt", "not a text file (it holds a NUL byte)"},
        {"folder.txt", "not a plain file (a folder, pipe or device)"},
        {"gone.txt", "there is no such file"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(folder, std::string("auditdump ") + c.file);
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_EQ(run.out, std::string("file: ") + c.file + "\nerror: " + c.reason + "\n");
        EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
    }
}

// A file that is not there and one that the user may not read are told apart, by both tools.
TEST(Tools, AFileNotThereAndOneNotReadableAreToldApart) {
    ScratchFolder folder("tools");
    const std::string locked = folder.Write("locked.txt", kAudit);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    std::filesystem::create_directory(folder.File("db"));
    // Rights that ignore permissions (root's) would read it: the tools then run as nobody, in a
    // folder open to all, with a database folder that all may write.
    std::string asUser;
    if (::access(locked.c_str(), R_OK) == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "permissions do not stop reading here, and setpriv is missing";
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        std::filesystem::permissions(
            folder.Path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
            std::filesystem::perm_options::add);
        std::filesystem::permissions(folder.File("db"), std::filesystem::perms::all);
    }
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"gone.txt", "there is no such file"},
        {"locked.txt", "no permission to read it"},
    };
    for (const auto& c : cases) {
        const ToolRun dump = RunTool(folder, std::string("auditdump ") + c.file, asUser);
        EXPECT_EQ(dump.status, 1) << c.file;
        EXPECT_EQ(dump.out, std::string("file: ") + c.file + "\nerror: " + c.reason + "\n");
        EXPECT_EQ(dump.err, std::string("auditdump: cannot read ") + c.file + ": " + c.reason + "\n");
        const ToolRun import = RunTool(folder, std::string("auditimport db/db.mdb ") + c.file, asUser);
        EXPECT_EQ(import.status, 1) << c.file << "\n" << import.err;
        EXPECT_EQ(import.out,
                  std::string("-1: the file cannot be read: ") + c.reason + "\t0\t" + c.file + "\n");
    }
}

} // namespace
