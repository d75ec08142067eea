#include "Base/Thread/ThreadPool.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "Base/Thread/ThreadPoolImpl.h"

#include <algorithm>
#include <memory>
#include <sched.h>

namespace Tarnel
{
std::vector<std::thread::id> ThreadPoolImpl::s_threadId;
std::mutex ThreadPoolImpl::s_threadIdMutex;

namespace
{
// The calling thread's index: i + 1 on recorded worker i, else 0. Kept per
// thread so that the look-up needs no lock while workers register.
thread_local int t_threadIndex = 0;

// Takes the next job for worker i, the most recently pushed first: from its
// own queue when that holds one, else from the common queue.
JobBase* takeJob(ThreadPoolImpl& s, int i)
{
    if (i < ThreadPoolImpl::kQueueCount)
    {
        Array<JobBase*>& own = s.m_workerQueues[i];
        if (!own.isEmpty())
        {
            JobBase* job = own.back();
            own.popBack();
            if (job) return job;
        }
    }
    if (!s.m_commonQueue.isEmpty())
    {
        JobBase* job = s.m_commonQueue.back();
        s.m_commonQueue.popBack();
        return job;
    }
    return nullptr;
}

// Runs a job taken from a queue, keeps the code of a failure, deletes the
// job and counts it done.
void runJob(ThreadPoolImpl& s, JobBase* job)
{
    try
    {
        job->run();
    }
    catch (const Exception& e)
    {
        s.m_error.store(e.getCode());
    }
    catch (...)
    {
        s.m_error.store(ThreadPool::kJobFailedCode);
    }
    delete job;
    // The count rises outside the mutex; the notification is sent under it,
    // so a waiter either sees the new count when it tests or is already
    // asleep and is woken. A job pushed meanwhile makes the counts differ
    // again, and its own completion wakes the waiter.
    const int32_t done = s.m_done.fetch_add(1) + 1;
    if (done == s.m_queued.load())
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_doneCondition.notify_all();
    }
}

void deleteQueued(Array<JobBase*>& queue)
{
    for (JobBase* job : queue) delete job;
    queue.clear();
}
} // namespace

ThreadPool::ThreadPool(int nThreads, int)
{
    LogWriter& log = LogWriter::getInstance();
    if (nThreads == -1)
    {
        log.print(LOG_BASE, "single thread mode\n");
        return;
    }
    TN_ASSERT(nThreads >= 1, "thread count must be at least 1", 4);
    log.print(LOG_BASE, "%d threads executed\n", nThreads);

    m_impl = new ThreadPoolImpl();
    {
        std::lock_guard<std::mutex> lock(ThreadPoolImpl::s_threadIdMutex);
        if (ThreadPoolImpl::s_threadId.empty())
        {
            ThreadPoolImpl::s_threadId.resize(static_cast<size_t>(nThreads));
            m_impl->m_ownsThreadIds = true;
        }
    }
    try
    {
        m_threads.reserve(static_cast<size_t>(nThreads));
        for (int i = 0; i < nThreads; ++i) m_threads.emplace_back(&ThreadPool::workerLoop, this, i);
    }
    catch (...)
    {
        // Could not start every worker: stop the ones that run and give up.
        {
            std::lock_guard<std::mutex> lock(m_impl->m_mutex);
            m_impl->m_quit = true;
        }
        m_impl->m_condition.notify_all();
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
        if (m_impl->m_ownsThreadIds)
        {
            std::lock_guard<std::mutex> lock(ThreadPoolImpl::s_threadIdMutex);
            ThreadPoolImpl::s_threadId.clear();
        }
        delete m_impl;
        m_impl = nullptr;
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    if (!m_impl) return;
    {
        // Quit is set under the mutex, so a worker is either about to test it
        // or already waiting and gets the notification: none can miss it.
        std::lock_guard<std::mutex> lock(m_impl->m_mutex);
        m_impl->m_quit = true;
    }
    m_impl->m_condition.notify_all();
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();

    // Jobs pushed but never started are dropped without running; the pool
    // owns them, so they are deleted.
    deleteQueued(m_impl->m_commonQueue);
    for (Array<JobBase*>& q : m_impl->m_workerQueues) deleteQueued(q);

    // Give the thread-id table up, so that a later pool can number its workers.
    if (m_impl->m_ownsThreadIds)
    {
        std::lock_guard<std::mutex> lock(ThreadPoolImpl::s_threadIdMutex);
        ThreadPoolImpl::s_threadId.clear();
    }
    delete m_impl;
    m_impl = nullptr;
}

void ThreadPool::pushBack(JobBase* job, int queue)
{
    if (!job) return;
    if (!m_impl)
    {
        std::unique_ptr<JobBase> owned(job);
        owned->run();
        return;
    }
    bool stored;
    {
        std::lock_guard<std::mutex> lock(m_impl->m_mutex);
        if (queue >= 0 && queue < getNumThreads() && queue < ThreadPoolImpl::kQueueCount)
            stored = m_impl->m_workerQueues[queue].pushBack(job);
        else
            stored = m_impl->m_commonQueue.pushBack(job);
        if (stored) m_impl->m_queued.fetch_add(1);
    }
    if (!stored)
    {
        delete job;
        TN_ASSERT(stored, "job queue could not grow", 5);
    }
}

void ThreadPool::start(int n)
{
    if (!m_impl) return;
    bool directed = false;
    {
        std::lock_guard<std::mutex> lock(m_impl->m_mutex);
        m_impl->m_running = true;
        // A job directed to worker i is run by worker i only: all workers share
        // one condition variable, so a single wake-up could reach another one
        // and leave that job waiting for ever. With directed jobs queued,
        // everyone is woken; workers without work go back to sleep.
        const int workers = std::min(getNumThreads(), static_cast<int>(ThreadPoolImpl::kQueueCount));
        for (int i = 0; i < workers && !directed; ++i) directed = m_impl->m_workerQueues[i].getSize() > 0;
    }
    if (n >= getNumThreads() || directed)
        m_impl->m_condition.notify_all();
    else
        for (int i = 0; i < n; ++i) m_impl->m_condition.notify_one();
}

void ThreadPool::waitForCompletion()
{
    if (!m_impl) return;
    int error;
    {
        std::unique_lock<std::mutex> lock(m_impl->m_mutex);
        m_impl->m_doneCondition.wait(lock, [this] { return m_impl->m_done.load() == m_impl->m_queued.load(); });
        error = m_impl->m_error.exchange(TN_NO_ERROR);
        m_impl->m_running = false;
        m_impl->m_done.store(0);
        m_impl->m_queued.store(0);
    }
    // Reported once: the next batch starts without the old error.
    if (error != TN_NO_ERROR)
        ErrorStruct::processError(__FILE__, __LINE__, "m_impl->m_error == TN_NO_ERROR",
                                  "thread has thrown an error", error);
}

bool ThreadPool::isRunning() const
{
    if (!m_impl) return false;
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_running;
}

int ThreadPool::getThreadIndex()
{
    return t_threadIndex;
}

int ThreadPool::getMaxNumThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}

void ThreadPool::workerLoop(int index)
{
    ThreadPoolImpl& s = *m_impl;
    if (s.m_ownsThreadIds)
    {
        std::lock_guard<std::mutex> lock(ThreadPoolImpl::s_threadIdMutex);
        ThreadPoolImpl::s_threadId[static_cast<size_t>(index)] = std::this_thread::get_id();
        t_threadIndex = index + 1;
    }

    for (;;)
    {
        JobBase* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(s.m_mutex);
            for (;;)
            {
                if (s.m_quit) return;
                if (s.m_running && (job = takeJob(s, index))) break;
                ++s.m_waiting;
                s.m_condition.wait(lock);
                --s.m_waiting;
            }
        }
        runJob(s, job);
    }
}

int ThreadPool::processJob()
{
    if (!m_impl) return 0;
    JobBase* job = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_impl->m_mutex);
        if (!m_impl->m_running || m_impl->m_commonQueue.isEmpty()) return 0;
        job = m_impl->m_commonQueue.back();
        m_impl->m_commonQueue.popBack();
    }
    if (!job) return 0;
    runJob(*m_impl, job);
    return 1;
}

void ThreadPool::notifyOne()
{
    if (m_impl) m_impl->m_condition.notify_one();
}

void ThreadPool::yield()
{
    sched_yield();
}
} // namespace Tarnel
