// Kestrix's start on a record of many changes in doubt, as the program makes it: a working folder
// made from the shipped data holding the record (bench/InDoubtNotes.h), then a process started on
// it offscreen that runs the program's start (CKestrixApp::InitInstance, its boxes answered with
// their default buttons) and says when the main window is shown and painted. Times the launch to
// that moment and gives the process's peak memory beside the record's size.
// Beside the time, the processor time the start took (its own and the system's for it): on a busy
// machine what it takes apart from waiting for a processor. The last line sums it up:
// bench_indoubt_start NOTES notes STATE start SECONDS s (processor SECONDS s) peak MB MB, the record MB
// MB (RATIO times).
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/InDoubtNotes.h"
#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/CMainFrame.h"
#include "platform/core/Paths.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tools/CommandLine.h"

namespace {

// The program's start in this process, on the working folder: prints "ready PEAK_KB PROCESSOR_SECONDS" once
// the main window is painted, then ends without the program's exit.
int StartProgram(int argc, char** argv, const std::string& folder) {
    QApplication qapp(argc, argv);
    platform::UseCNumericLocale();
    platform::ui::ScriptedMessageBoxes boxes;
    platform::ui::ScriptedFileDialogs files;
    kestrix::shell::CKestrixApp app(folder, {&boxes, &files, nullptr});
    if (!app.InitInstance())
        return 1;
    QWidget* frame = app.MainFrame();
    if (!frame || !frame->isVisible())
        return 1;
    frame->repaint();
    QCoreApplication::processEvents();
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    std::printf("ready %ld %.3f\n", usage.ru_maxrss, seconds(usage.ru_utime) + seconds(usage.ru_stime));
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--program")
        return StartProgram(argc, argv, argv[2]);
    CLI::App app{
        "Starts Kestrix offscreen on a working folder holding a generated record of NOTES changes in "
        "doubt, in a temporary folder removed at the end; prints the seconds from the launch to "
        "the main window painted and the peak memory. Exit status: 0 when the program started, 1 "
        "otherwise, 2 for a wrong command line.",
        "bench_indoubt_start"};
    int notes = 1000000;
    std::string state = "written";
    app.add_option("NOTES", notes, "number of notes")->check(CLI::Range(1, 10000000))->capture_default_str();
    app.add_option("STATE", state,
                   "the notes' state: written, unknown, counting, unlogged or mixed (bench_indoubt)")
        ->check([](const std::string& s) { return bench::IsInDoubtState(s) ? "" : "not a state: " + s; })
        ->capture_default_str();
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;

    std::string pattern = (std::filesystem::temp_directory_path() / "bench-indoubt-start-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("bench_indoubt_start: mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    std::filesystem::copy(std::string(SUITE_DATA_DIR) + "/kestrix", folder,
                          std::filesystem::copy_options::recursive);
    const std::string report = (folder / "Data/Report.txt").string();
    size_t logSize = 0;
    if (!bench::WriteInDoubtNotes(report, notes, state, logSize)) {
        std::fprintf(stderr, "bench_indoubt_start: the record could not be written\n");
        return 1;
    }
    const double recordMb = static_cast<double>(std::filesystem::file_size(
                                kestrix::operations::InDoubtRecords::PathBeside(report))) /
                            (1024.0 * 1024.0);

    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ready[1], STDOUT_FILENO);
        ::close(ready[0]);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(self.c_str(), self.c_str(), "--program", folder.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(ready[1]);
    std::string told;
    char buffer[256];
    for (ssize_t n;
         (n = ::read(ready[0], buffer, sizeof buffer)) > 0 && told.find('\n') == std::string::npos;)
        told.append(buffer, static_cast<size_t>(n));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::remove_all(folder);
    long peakKb = 0;
    double processor = 0;
    if (std::sscanf(told.c_str(), "ready %ld %lf", &peakKb, &processor) != 2) {
        std::fprintf(stderr, "bench_indoubt_start: the program did not start (status %d)\n", status);
        return 1;
    }
    const double peakMb = static_cast<double>(peakKb) / 1024.0;
    std::printf(
        "bench_indoubt_start %d notes %s start %.3f s (processor %.3f s) peak %.0f MB, the record %.0f MB "
        "(%.2f times)\n",
        notes, state.c_str(), seconds, processor, peakMb, recordMb, peakMb / recordMb);
    return 0;
}
