// The operation log and the credit totals as they reach the disk: a line that does not fit is not
// left cut short for the totals window to read, and a run of several keys saves the totals with
// each key's line.
#include "OperationsFixture.h"

#include "kestrix/operations/TransferOp.h"
#include "kestrix/shell/windows/CTotalItem.h"
#include "platform/core/FileSizeSignal.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrix;
using namespace kestrix::operations;
using opstest::OperationsTest;

namespace {

std::string Read(const std::string& path) {
    return platform::ReadFileBytes(path).value_or("");
}

// The rows the totals window reads from the log: "type user code kind amount".
std::vector<std::string> Rows(const std::string& path) {
    std::vector<std::string> rows;
    for (const shell::CTotalItem& item :
         shell::ReadOperationLog(path, [](uint32_t) { return std::string(); }))
        rows.push_back(std::to_string(item.type) + " " + std::to_string(item.userCode) + " " +
                       std::to_string(item.kind) + " " + std::to_string(item.amount));
    return rows;
}

} // namespace

class OperationLogWrite : public OperationsTest {};

// The line of a programming of 500 (31 bytes) appended under a file-size limit that cuts it after
// its first byte, before its amount's last digit ("50" for 500) and before its line feed: the
// append fails and is counted as lost, and the file is left as it was, so the totals window
// reads the operations that were there and no other. (A child process takes the limit, as a
// program started under it, having ignored the limit's signal at start-up as the programs do.)
TEST_F(OperationLogWrite, AnAppendThatDoesNotFitLeavesTheLogAsItWas) {
    const std::string report = m_folder.File("Data/Report.txt");
    const std::string before = "15/12/26 10:00:00\t1\t122\t0\t300\r\n";
    auto list = Layout(1);
    SetVarValueById(*list, 18, 123, 0);
    for (const off_t cut : {1, 28, 30}) {
        SCOPED_TRACE("limit " + std::to_string(cut) + " bytes into the line");
        ASSERT_TRUE(platform::WriteFileAtomic(report, before));
        CKestrThread thread(m_messages, m_app);
        thread.SetInstallation(m_installation);
        thread.InitInstance();
        thread.OperationKind() = 0;
        thread.ProgrammedAmount() = 500;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::IgnoreFileSizeSignal();
            const rlimit limit{static_cast<rlim_t>(before.size() + static_cast<size_t>(cut)), RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(3);
            thread.AppendLogRecord(*list);
            ::_exit(thread.LostLogLines() == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the line not counted as lost";
        EXPECT_EQ(Read(report), before);
        EXPECT_EQ(Rows(report), std::vector<std::string>{"1 122 0 300"});
        // The next line, with room again, follows the old ones whole.
        thread.AppendLogRecord(*list);
        EXPECT_EQ(Rows(report), (std::vector<std::string>{"1 122 0 300", "1 123 0 500"}));
    }
}

// Three keys programmed one after the other in one run: each time the settings are saved, the
// totals count the keys whose lines are in the log, so that a run cut short leaves a log and
// totals that agree.
TEST_F(OperationLogWrite, ARunOfSeveralKeysSavesTheTotalsWithEachKeysLine) {
    m_app.settings.workDir = opstest::kData;
    StartUnit({}, 0.2);
    m_unit->PresentMedium(progsim::MakeBlankKey());
    auto config = Layout(1);
    for (auto [id, value] : {std::pair{18, 123}, {10, 500}, {12, 1}, {906, 1}, {904, 0}})
        ASSERT_EQ(SetVarValueById(*config, static_cast<uint16_t>(id), value, 0), 1) << id;
    const std::string report = m_folder.File("Data/Report.txt");
    std::vector<std::string> saved;
    m_app.onSave = [&] {
        saved.push_back(std::to_string(Rows(report).size()) + " lines, " +
                        std::to_string(m_app.settings.totals[TotalKeys]) + " keys, " +
                        std::to_string(m_app.settings.totals[TotalNcuProgrammed]) + " programmed");
    };
    m_host.answers = {IDOK, IDOK};
    TransferData data(m_unit->TerminalPath(), config.get(), 3);
    RunOperation(data, CodeProgram, m_unit->TerminalPath());
    m_app.onSave = nullptr;
    EXPECT_EQ(m_lastResult, kResultOk);
    EXPECT_EQ(Rows(report), (std::vector<std::string>{"1 123 0 500", "1 124 0 500", "1 125 0 500"}));
    // Each key's line with its totals; before each key is noted, and again before its credit write,
    // the counter whose value it fills with (the totals as they stand); at the end, once more.
    EXPECT_EQ(saved, (std::vector<std::string>{
                         "0 lines, 0 keys, 0 programmed", "0 lines, 0 keys, 0 programmed",
                         "1 lines, 1 keys, 500 programmed", "1 lines, 1 keys, 500 programmed",
                         "1 lines, 1 keys, 500 programmed", "2 lines, 2 keys, 1000 programmed",
                         "2 lines, 2 keys, 1000 programmed", "2 lines, 2 keys, 1000 programmed",
                         "3 lines, 3 keys, 1500 programmed", "3 lines, 3 keys, 1500 programmed"}));
}
