#pragma once

// The engines' worker pool. A caller pushes a batch of jobs (queue 0xffffff:
// any worker; queue i < number of workers and < 128: worker i only), calls
// start(0xffffff) to wake the workers and waitForCompletion() to block until
// every pushed job has run. A job that throws does not stop the batch; the
// wait then fails with the job's error code. nThreads -1 gives single-thread
// mode, in which pushBack runs each job at once on the calling thread.
//
// Only one controlling thread may push, start and wait on a pool at a time.
#include "Base/Allocator.h"
#include "Base/ReferencedObject.h"
#include "Base/Thread/Job.h"

#include <thread>
#include <vector>

namespace Tarnel
{
class ThreadPoolImpl;

class ThreadPool : public ReferencedObject
{
public:
    TN_DECLARE_ALLOCATOR(ThreadPool)

    static constexpr int kAnyQueue = 0xffffff;
    static constexpr int kMaxWorkerQueues = 128;
    // Error code of a job that threw something other than Tarnel::Exception.
    static constexpr int kJobFailedCode = 5;

    // The second argument is accepted and ignored.
    explicit ThreadPool(int nThreads, int unused = 0);
    ~ThreadPool() override;

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void pushBack(JobBase* job, int queue = kAnyQueue);
    // Lets the workers take jobs and wakes n of them (all when n is at least
    // the number of workers).
    void start(int n = kAnyQueue);
    // Sleeps until every pushed job has finished. When a job failed, reports
    // the failure once through the engine assertion path (throwing
    // Tarnel::Exception with the job's code) and clears it.
    void waitForCompletion();

    // For a thread that waits for jobs it pushed itself (jobs that push
    // jobs): runs the most recently pushed job of the any-worker queue on the
    // calling thread, as a worker would, and returns 1; returns 0 when the
    // pool is not started, that queue is empty, or in single-thread mode.
    // The job counts as done for waitForCompletion, and its failure is kept
    // like a worker's.
    int processJob();
    // Wakes one waiting worker (nothing in single-thread mode).
    void notifyOne();
    // Gives up the processor.
    static void yield();

    bool isSingleThreadMode() const { return m_impl == nullptr; }
    bool isRunning() const;
    int getNumThreads() const { return static_cast<int>(m_threads.size()); }

    // 0 for threads that are not recorded workers, i + 1 for recorded worker i.
    static int getThreadIndex();
    static int getMaxNumThreads();

    std::vector<std::thread> m_threads;
    ThreadPoolImpl* m_impl = nullptr;

private:
    void workerLoop(int index);
};
} // namespace Tarnel
