#include "morvello/database/ReportProfiles.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/core/Paths.h"
#include "platform/core/StringUtil.h"
#include "platform/core/TextFile.h"

namespace morvello {

namespace {

// One key for each file, however its path was put together.
std::string Key(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

// The writer thread and the profiles saved but not yet written.
class ProfileWriter {
public:
    static ProfileWriter& Instance() {
        static ProfileWriter writer;
        return writer;
    }

    ProfileWriter(const ProfileWriter&) = delete;
    ProfileWriter& operator=(const ProfileWriter&) = delete;

    // The program's end writes what is still pending.
    ~ProfileWriter() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::optional<std::string> Pending(const std::string& path) {
        std::lock_guard lock(m_mutex);
        const auto it = m_pending.find(path);
        return it == m_pending.end() ? std::nullopt : std::optional<std::string>(it->second.bytes);
    }

    // The pending profiles of a folder.
    std::vector<std::string> PendingIn(const std::string& folder) {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> paths;
        for (const auto& [path, entry] : m_pending) {
            if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
                path[folder.size()] == '/' && path.find('/', folder.size() + 1) == std::string::npos) {
                paths.push_back(path);
            }
        }
        return paths;
    }

    void Save(const std::string& path, std::string bytes) {
        {
            std::lock_guard lock(m_mutex);
            Entry& entry = m_pending[path];
            entry.bytes = std::move(bytes);
            ++entry.version;
            if (!entry.queued) {
                entry.queued = true;
                m_order.push_back(path);
            }
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { Loop(); });
            }
        }
        m_wake.notify_all();
    }

    void Remove(const std::string& path) {
        std::unique_lock lock(m_mutex);
        m_pending.erase(path);
        m_idle.wait(lock, [&] { return m_writing != path; });
        ::unlink(path.c_str());
    }

    // Waits until every profile saved has been written, or has failed to be (that one stays
    // pending, see Loop).
    void Flush() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_order.empty() && m_writing.empty(); });
    }

    // Writes the bytes now, on the calling thread, in place of what was saved before and not yet
    // written (the bytes hold it); a write of the file under way ends first.
    bool WriteNow(const std::string& path, const std::string& bytes) {
        std::unique_lock lock(m_mutex);
        m_pending.erase(path);
        m_idle.wait(lock, [&] { return m_writing != path; });
        // Held while it writes: no save of the file can slip in between.
        const bool written = platform::WriteFileAtomic(path, bytes);
        const int error = written ? 0 : errno;
        if (!written) {
            m_pending[path].bytes = bytes;
        }
        Tell(path, error);
        return written;
    }

    void SetNotice(ProfileWriteNotice notice) {
        std::lock_guard lock(m_mutex);
        m_notice = std::move(notice);
    }

private:
    struct Entry {
        std::string bytes;
        std::uint64_t version = 0;
        bool queued = false;
    };

    ProfileWriter() = default;

    void Loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_quit || !m_order.empty(); });
            if (m_order.empty()) {
                return; // quitting, and every profile is written
            }
            const std::string path = std::move(m_order.front());
            m_order.pop_front();
            auto it = m_pending.find(path);
            if (it == m_pending.end() || !it->second.queued) {
                m_idle.notify_all();
                continue; // removed meanwhile
            }
            it->second.queued = false;
            const std::string bytes = it->second.bytes;
            const std::uint64_t version = it->second.version;
            m_writing = path;
            lock.unlock();
            const bool written = platform::WriteFileAtomic(path, bytes);
            const int error = written ? 0 : errno;
            lock.lock();
            m_writing.clear();
            Tell(path, error);
            // A profile saved again meanwhile is queued again and stays pending. One that could not
            // be written (a full disk) stays pending too, not queued: the window goes on with what
            // it saved, and its next save writes the profile whole.
            it = m_pending.find(path);
            if (it != m_pending.end() && it->second.version == version && error == 0) {
                m_pending.erase(it);
            }
            m_idle.notify_all();
        }
    }

    // Called with m_mutex held: a notice set aside meanwhile is not called after.
    void Tell(const std::string& path, int error) {
        if (m_notice) {
            m_notice(path, error);
        }
    }

    std::mutex m_mutex;
    ProfileWriteNotice m_notice;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::map<std::string, Entry> m_pending;
    std::deque<std::string> m_order;
    std::string m_writing;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace

platform::IniFile LoadWindowProfile(const std::string& path) {
    if (std::optional<std::string> bytes = ProfileWriter::Instance().Pending(Key(path))) {
        return platform::IniFile::FromBytes(*bytes);
    }
    return platform::IniFile(path);
}

void SaveWindowProfile(const std::string& path, const platform::IniFile& profile) {
    ProfileWriter::Instance().Save(Key(path), profile.Bytes());
}

void RemoveWindowProfile(const std::string& path) {
    ProfileWriter::Instance().Remove(Key(path));
}

void FlushWindowProfiles() {
    ProfileWriter::Instance().Flush();
}

void SetProfileWriteNotice(ProfileWriteNotice notice) {
    ProfileWriter::Instance().SetNotice(std::move(notice));
}

bool MarkReportsModified(const std::string& baseFolder) {
    const std::string folder = platform::JoinPath(baseFolder, "Init");
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    // The files of the folder, and the profiles saved there but not yet written.
    std::set<std::string> paths;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 4 || !platform::EqualsNoCase(name.substr(name.size() - 4), ".ini")) {
            continue;
        }
        const std::string path = platform::JoinPath(folder, name);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            continue;
        }
        paths.insert(Key(path));
    }
    ::closedir(dir);
    for (const std::string& path : ProfileWriter::Instance().PendingIn(Key(folder))) {
        paths.insert(path);
    }
    // Written before the import's end is told, not behind the window: a program killed right
    // after it still finds the results out of date at its next start.
    bool written = true;
    for (const std::string& path : paths) {
        platform::IniFile profile = LoadWindowProfile(path);
        for (int n = 1; n <= 7; ++n) {
            profile.Set("Data_" + std::to_string(n), "DBModified", "1");
        }
        written = ProfileWriter::Instance().WriteNow(path, profile.Bytes()) && written;
    }
    return written;
}

} // namespace morvello
