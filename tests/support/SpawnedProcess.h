#pragma once
// A child program with its standard output and error on pipes, started with posix_spawnp (a
// name without a slash is looked up on PATH).
//
// Not QProcess: Qt starts its children with a vfork-like clone whose child runs, on the parent's
// thread state, through ThreadSanitizer's hooks (Qt itself is not instrumented); after the first
// child the sanitizer misses the locks the test's main thread takes, and reports the worker's
// hand-overs through them as races, or ends the test as a fork it does not support. posix_spawn is one the
// sanitizer knows.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

class SpawnedProcess {
public:
    SpawnedProcess() = default;
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;
    ~SpawnedProcess() {
        if (m_pid > 0) {
            Terminate();
            if (!WaitForFinished(5000)) {
                ::kill(m_pid, SIGKILL);
                WaitForFinished(-1);
            }
        }
        CloseFd(m_out);
        CloseFd(m_err);
    }

    // Starts the program with the arguments; extra environment entries ("NAME=value") are added
    // to this process's environment. A working folder given is the program's current directory.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}, const std::string& workingFolder = {}) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]), ::close(out[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (!workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        for (char** entry = environ; *entry; ++entry)
            env.emplace_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int failed = posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (failed != 0)
            m_pid = -1;
        return failed == 0;
    }

    // The next line of standard output or error (without its line feed); false when none came
    // within the time or the stream ended.
    bool ReadOutputLine(std::string& line, int timeoutMs) {
        return ReadLine(m_out, m_outBuffer, line, timeoutMs);
    }
    bool ReadErrorLine(std::string& line, int timeoutMs) {
        return ReadLine(m_err, m_errBuffer, line, timeoutMs);
    }

    // Waits for the end (-1: without a limit), reading both streams meanwhile; false when the
    // time ran out.
    bool WaitForFinished(int timeoutMs) {
        if (m_pid <= 0)
            return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Drain(m_out, m_outBuffer, 10);
            Drain(m_err, m_errBuffer, 10);
            if (m_out < 0 && m_err < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid || (done < 0 && errno != EINTR)) {
                m_exitCode = done == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                m_signal = done == m_pid && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                m_pid = -1;
                while (Drain(m_out, m_outBuffer, 0) || Drain(m_err, m_errBuffer, 0)) {
                }
                return true;
            }
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= until)
                return false;
        }
    }
    void Terminate() {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    // Ends it at once (SIGKILL): it has no chance to clean up.
    void Kill() {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }
    int ExitCode() const { return m_exitCode; }
    // The signal that ended the program (0: it exited, or has not ended).
    int Signal() const { return m_signal; }
    // The running program's process id (-1 once it has ended or when it did not start).
    pid_t Pid() const { return m_pid; }
    // What was read of the streams and not yet taken as lines.
    const std::string& Output() const { return m_outBuffer; }
    const std::string& Errors() const { return m_errBuffer; }

private:
    static void CloseFd(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Reads what the stream holds within the time; false when nothing came.
    static bool Drain(int& fd, std::string& buffer, int timeoutMs) {
        if (fd < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char bytes[4096];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0) {
            if (n == 0 || errno != EINTR)
                CloseFd(fd);
            return false;
        }
        buffer.append(bytes, static_cast<size_t>(n));
        return true;
    }
    static bool ReadLine(int& fd, std::string& buffer, std::string& line, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return true;
            }
            if (fd < 0 || std::chrono::steady_clock::now() >= until)
                return false;
            Drain(fd, buffer, 100);
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_outBuffer;
    std::string m_errBuffer;
    int m_exitCode = -1;
    int m_signal = 0;
};

} // namespace testsupport
