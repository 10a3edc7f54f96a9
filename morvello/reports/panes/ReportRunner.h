#pragma once
// Runs a report's computation on a worker thread, on a connection of its own to the window's
// database file, and hands the outcome to the GUI thread through the worker-to-GUI bridge. The
// window keeps painting meanwhile. A run that is stopped (another run starts, the pane goes)
// reports nothing: the GUI thread does not wait for it. The engine is interrupted and the worker
// joined on the background thread (a server's cancel is a round trip of its own), and what the
// run made goes with it there.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/WorkerCallQueue.h"

class CAuditDatabase;
struct DatabaseError;

namespace morvello {

class ReportRunner {
public:
    // Runs on the worker thread; false when the database failed (its last error says why).
    // stop turns true when the run is stopped: work that takes long looks at it.
    using Work = std::function<bool(CAuditDatabase& database, const std::atomic<bool>& stop)>;
    // Runs on the GUI thread when the work has ended and was not stopped; error is of kind None
    // on success, else the database's failure.
    using Done = std::function<void(const DatabaseError& error)>;

    ReportRunner();
    // Stops a run under way; its worker ends on the background thread.
    ~ReportRunner();
    ReportRunner(const ReportRunner&) = delete;
    ReportRunner& operator=(const ReportRunner&) = delete;

    // Stops a run under way, then starts work on the database file at databasePath.
    void Start(const std::string& databasePath, Work work, Done done);
    // Stops the run under way at once: it ends at its next step, on its own, and its done is never
    // called.
    void Stop();
    bool IsRunning() const { return m_job != nullptr; }

private:
    struct Job;
    struct Link;
    // Joins the workers that have ended (at once: they have).
    void JoinEnded();
    // The worker of job, stopped: interrupted and joined on the background thread.
    static void LetGo(std::shared_ptr<Job> job, std::thread thread);

    std::shared_ptr<Job> m_job;
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> m_threads;
    platform::ui::WorkerCallQueue m_calls;
    std::shared_ptr<Link> m_link;
};

} // namespace morvello
