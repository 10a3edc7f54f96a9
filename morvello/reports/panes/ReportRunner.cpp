/*
 * Keeps one current run for the GUI thread, worked on by a thread with a database connection of
 * its own. Start stops the run before it, joins workers that have ended and launches the next one.
 * A worker that ends unstopped posts a call through Link, and that call invokes done on the GUI
 * thread if its job is still m_job. m_threads holds the threads not yet joined or let go; stopping
 * a run passes its thread through LetGo to background destruction.
 */
#include "morvello/reports/panes/ReportRunner.h"

#include <atomic>
#include <mutex>

#include "morvello/database/CAuditDatabase.h"
#include "platform/core/BackgroundDestruction.h"

namespace morvello {

struct ReportRunner::Job {
    std::mutex mutex;
    std::atomic<bool> stop{false};
    CAuditDatabase* database = nullptr; // the worker's, while it works (under mutex)
    std::atomic<bool> ended{false};
    // The GUI thread's alone: called when the work ends, or let go with a stopped run.
    Done done;
};

// How a worker reaches its runner's queue: gone with the runner.
struct ReportRunner::Link {
    std::mutex mutex;
    platform::ui::WorkerCallQueue* calls = nullptr;
};

namespace {

// A stopped run's worker: its engine interrupted and the thread joined where it is destroyed.
template <class Job> struct StoppedWorker {
    std::shared_ptr<Job> job;
    std::thread thread;

    StoppedWorker(std::shared_ptr<Job> j, std::thread t) : job(std::move(j)), thread(std::move(t)) {}
    StoppedWorker(StoppedWorker&&) noexcept = default;
    ~StoppedWorker() {
        // A moved-from StoppedWorker has an empty thread and a null job, so it must return before
        // touching job.
        if (!thread.joinable()) {
            return;
        }
        {
            // The worker clears database under this mutex before its connection is destroyed, so
            // the pointer stays valid throughout Interrupt.
            std::lock_guard lock(job->mutex);
            if (job->database) {
                job->database->Interrupt();
            }
        }
        thread.join();
    }
};

} // namespace

ReportRunner::ReportRunner() : m_link(std::make_shared<Link>()) {
    m_link->calls = &m_calls;
}

ReportRunner::~ReportRunner() {
    {
        // Workers post while holding this mutex, so once calls is null none can reach m_calls as
        // it is destroyed.
        std::lock_guard lock(m_link->mutex);
        m_link->calls = nullptr;
    }
    Stop();
    for (auto& [job, thread] : m_threads) {
        LetGo(job, std::move(thread));
    }
    m_threads.clear();
}

void ReportRunner::LetGo(std::shared_ptr<Job> job, std::thread thread) {
    // Set before StoppedWorker takes the job's mutex: a worker then either sees stop when it
    // publishes its database or has published it in time to be interrupted.
    job->stop = true;
    // What the run's done holds (the rows made) goes on the background thread too.
    if (job->done) {
        platform::DestroyInBackground(std::move(job->done));
        job->done = nullptr;
    }
    platform::DestroyInBackground(StoppedWorker<Job>(std::move(job), std::move(thread)));
}

void ReportRunner::Stop() {
    if (!m_job) {
        return;
    }
    // Emptying m_job also silences a call already posted for this run, since its job no longer
    // matches.
    const std::shared_ptr<Job> job = std::move(m_job);
    m_job.reset();
    for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
        if (it->first == job) {
            std::thread thread = std::move(it->second);
            m_threads.erase(it);
            LetGo(job, std::move(thread));
            return;
        }
    }
}

void ReportRunner::JoinEnded() {
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->first->ended) {
            it->second.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

void ReportRunner::Start(const std::string& databasePath, Work work, Done done) {
    Stop();
    JoinEnded();
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    m_job = job;
    std::thread worker([this, job, link = m_link, databasePath, work = std::move(work)] {
        bool ok = false;
        DatabaseError error;
        {
            CAuditDatabase database(databasePath);
            bool stopped = false;
            {
                // Reading stop and publishing the connection under one lock leaves no gap in which
                // a stop is missed by both sides.
                std::lock_guard lock(job->mutex);
                stopped = job->stop;
                job->database = &database;
            }
            if (!stopped) {
                ok = work(database, job->stop);
                if (!ok) {
                    error = database.GetLastError();
                    if (error.kind == DatabaseErrorKind::None) {
                        error = {DatabaseErrorKind::Engine,
                                 "The database \"" + databasePath + "\" failed without giving a reason",
                                 databasePath,
                                 {}};
                    }
                }
            }
            // This guard is declared after database, so it unlocks before the connection closes,
            // with the pointer already null.
            std::lock_guard lock(job->mutex);
            job->database = nullptr;
        }
        {
            std::lock_guard lock(link->mutex);
            if (link->calls != nullptr && !job->stop) {
                link->calls->Post([this, job, error] {
                    // Only the run under way reports; a stopped one has been let go.
                    if (job == m_job) {
                        // Cleared before done runs, so IsRunning is false inside it and done may
                        // call Start again.
                        m_job.reset();
                        Done done = std::move(job->done);
                        job->done = nullptr;
                        done(error);
                    }
                });
            }
        }
        // Set last, so that the join in JoinEnded waits only for the thread to leave its function.
        job->ended = true;
    });
    m_threads.emplace_back(job, std::move(worker));
}

} // namespace morvello
