#include "morvello/reports/panes/ReportRunner.h"

#include <atomic>
#include <mutex>

#include "morvello/database/CAuditDatabase.h"

namespace morvello {

struct ReportRunner::Job {
    std::mutex mutex;
    std::atomic<bool> stop{false};
    CAuditDatabase* database = nullptr; // the worker's, while it works (under mutex)
    std::atomic<bool> ended{false};
};

ReportRunner::ReportRunner() = default;

ReportRunner::~ReportRunner() {
    Stop();
    Wait();
}

void ReportRunner::Wait() {
    for (auto& [job, thread] : m_threads) {
        {
            std::lock_guard lock(job->mutex);
            job->stop = true;
            if (job->database) {
                job->database->Interrupt();
            }
        }
        thread.join();
    }
    m_threads.clear();
}

void ReportRunner::Stop() {
    if (!m_job) {
        return;
    }
    std::lock_guard lock(m_job->mutex);
    m_job->stop = true;
    if (m_job->database) {
        m_job->database->Interrupt();
    }
    m_job.reset();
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
    m_job = job;
    platform::ui::WorkerCallQueue* calls = &m_calls;
    std::thread worker([this, job, calls, databasePath, work = std::move(work), done = std::move(done)] {
        bool ok = false;
        DatabaseError error;
        {
            CAuditDatabase database(databasePath);
            bool stopped = false;
            {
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
            std::lock_guard lock(job->mutex);
            job->database = nullptr;
        }
        calls->Post([this, job, done, error] {
            // Only the run under way reports; a stopped one has been forgotten.
            if (job == m_job) {
                m_job.reset();
                done(error);
            }
        });
        job->ended = true;
    });
    m_threads.emplace_back(job, std::move(worker));
}

} // namespace morvello
