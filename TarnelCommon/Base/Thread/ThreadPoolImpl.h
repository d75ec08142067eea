#pragma once

// Shared state of a pool's workers.
#include "Base/Array.h"
#include "Base/Thread/Job.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Tarnel
{
class ThreadPoolImpl
{
public:
    static constexpr int kQueueCount = 128;

    // Set once, under the mutex, when the pool is destroyed.
    bool m_quit = false;
    // True when this pool filled the global thread-id table.
    bool m_ownsThreadIds = false;
    // Served by any worker.
    Array<JobBase*> m_commonQueue;
    // Queue i is served by worker i only.
    Array<JobBase*> m_workerQueues[kQueueCount];
    // Jobs pushed since the last completed wait (changed under the mutex).
    std::atomic<int32_t> m_queued{0};
    // Jobs finished since the last completed wait.
    std::atomic<int32_t> m_done{0};
    // Workers asleep on the condition variable (changed under the mutex).
    int32_t m_waiting = 0;
    // Workers take jobs only while this is set; set and cleared under the mutex.
    bool m_running = false;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    // Signalled, under the mutex, when the last job pushed so far finishes;
    // the controlling thread sleeps on it in waitForCompletion.
    std::condition_variable m_doneCondition;
    // Code of a failed job, 0 when none.
    std::atomic<int32_t> m_error{0};

    // Ids of the recorded workers, by worker index; filled by the first pool
    // that starts workers while it is empty.
    static std::vector<std::thread::id> s_threadId;
    static std::mutex s_threadIdMutex;
};
} // namespace Tarnel
