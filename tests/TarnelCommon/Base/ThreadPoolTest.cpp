/*
 * Runs ThreadPool through its cycle: pushBack queues jobs, start releases them to the workers, and
 * waitForCompletion blocks until the batch is done and throws if a job failed. The pool deletes
 * each job, so jobs report through tallies, ids and flags owned by the test, which have to outlive
 * them. With a thread count of -1 there are no workers and pushBack runs the job itself. Work that
 * could hang sits inside runWithTimeout, which ends the program when a wake-up is lost.
 */
#include "Base/Thread/ThreadPool.h"
#include "Base/Thread/ThreadPoolImpl.h"

#include "TestSupport.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Tarnel;
using TarnelTest::runWithTimeout;

namespace
{
// Counts how often each slot ran and how many jobs were destroyed.
struct Tally
{
    // Starts every counter at zero. Atomics cannot be copied or moved, so the vector gets its
    // final size here.
    explicit Tally(size_t n) : runs(n) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<int> destroyed{0};
};

class CountJob : public JobBase
{
public:
    CountJob(Tally& t, size_t i) : m_tally(t), m_index(i) {}
    // Counted apart from run, so that a job deleted without having run can be told from one that
    // ran.
    ~CountJob() override { m_tally.destroyed.fetch_add(1); }
    void run() override { m_tally.runs[m_index].fetch_add(1); }

private:
    Tally& m_tally;
    size_t m_index;
};

// A negative code selects an exception type the pool does not know; other codes travel inside an
// Exception.
class ThrowJob : public JobBase
{
public:
    explicit ThrowJob(int code) : m_code(code) {}
    void run() override
    {
        if (m_code < 0) throw std::runtime_error("not an engine error");
        throw Exception(m_code);
    }

private:
    int m_code;
};

// Records which thread ran it and that thread's pool index.
class WhereJob : public JobBase
{
public:
    // Writes to plain variables without a lock, so the test may read them only after
    // waitForCompletion, or after pushBack in single-thread mode.
    WhereJob(std::thread::id* id, int* index) : m_id(id), m_index(index) {}
    void run() override
    {
        *m_id = std::this_thread::get_id();
        *m_index = ThreadPool::getThreadIndex();
    }

private:
    std::thread::id* m_id;
    int* m_index;
};

// The pool owns its jobs; tests hold it in a unique_ptr on the default allocator.
using PoolPtr = std::unique_ptr<ThreadPool>;

class ThreadPoolTest : public TarnelTest::LogFixture
{
};
} // namespace

TEST_F(ThreadPoolTest, TenThousandJobsOnFourWorkersEachRunOnce)
{
    runWithTimeout([] {
        PoolPtr pool(new ThreadPool(4, 0));
        EXPECT_EQ(pool->getNumThreads(), 4);
        EXPECT_FALSE(pool->isSingleThreadMode());
        for (int batch = 0; batch < 3; ++batch)
        {
            Tally tally(10000);
            // Every fifth job is directed to one worker, the targets cycling 0, 1, 2, 3 for i = 0,
            // 5, 10, 15; the other 8000 go to the common queue.
            for (size_t i = 0; i < 10000; ++i)
                pool->pushBack(new CountJob(tally, i), i % 5 == 0 ? int(i % 4) : ThreadPool::kAnyQueue);
            EXPECT_FALSE(pool->isRunning());
            pool->start(ThreadPool::kAnyQueue);
            pool->waitForCompletion();
            EXPECT_FALSE(pool->isRunning());
            // Exactly one: a lost job would show 0, and a job taken by two workers 2.
            for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(tally.runs[i].load(), 1) << "job " << i;
            EXPECT_EQ(tally.destroyed.load(), 10000);
        }
    });
}

TEST_F(ThreadPoolTest, ManySmallBatchesNeverMissAWakeUp)
{
    runWithTimeout([] {
        PoolPtr pool(new ThreadPool(3, 0));
        Tally tally(1);
        for (int round = 0; round < 3000; ++round)
        {
            // Batches of one, two and three jobs in turn, so workers keep falling asleep and being
            // woken.
            for (int j = 0; j <= round % 3; ++j) pool->pushBack(new CountJob(tally, 0));
            // The argument runs from 1 to 4 with three workers, so it also goes past their number.
            pool->start(1 + round % 4);
            pool->waitForCompletion();
        }
        // Every three rounds push 1 + 2 + 3 = 6 jobs, which makes 6000 in 3000 rounds.
        EXPECT_EQ(tally.runs[0].load(), 3000 + 3000 / 3 * 3);
    });
}

TEST_F(ThreadPoolTest, AJobErrorReachesTheWaitOnce)
{
    openLog();
    runWithTimeout([] {
        PoolPtr pool(new ThreadPool(4, 0));
        // An Exception keeps its code on the way to the wait; anything else arrives as
        // kJobFailedCode.
        const struct
        {
            int thrown;
            int expected;
        } cases[] = {{4, 4}, {-1, ThreadPool::kJobFailedCode}};
        for (const auto& c : cases)
        {
            Tally tally(100);
            for (size_t i = 0; i < 100; ++i) pool->pushBack(new CountJob(tally, i));
            pool->pushBack(new ThrowJob(c.thrown));
            pool->start();
            try
            {
                pool->waitForCompletion();
                ADD_FAILURE() << "the wait did not fail";
            }
            catch (const Exception& e)
            {
                EXPECT_EQ(e.getCode(), c.expected);
            }
            // The other jobs of the batch still ran.
            EXPECT_EQ(tally.destroyed.load(), 100);
            EXPECT_NE(std::string(s_error.m_message).find("\"(m_impl->m_error == TN_NO_ERROR)\" "
                                                          "[thread has thrown an error]"),
                      std::string::npos);

            // Reported once: the next batch waits without failing.
            Tally next(10);
            // The failed wait has to clear the stored code, or this batch would fail with the
            // error of the last one.
            for (size_t i = 0; i < 10; ++i) pool->pushBack(new CountJob(next, i));
            pool->start();
            EXPECT_NO_THROW(pool->waitForCompletion());
            EXPECT_EQ(next.destroyed.load(), 10);
        }
    });
    EXPECT_NE(logText().find("thread has thrown an error"), std::string::npos);
}

TEST_F(ThreadPoolTest, SingleThreadModeRunsJobsInline)
{
    openLog();
    runWithTimeout([] {
        PoolPtr pool(new ThreadPool(-1, 0));
        EXPECT_TRUE(pool->isSingleThreadMode());
        EXPECT_FALSE(pool->isRunning());
        EXPECT_EQ(pool->getNumThreads(), 0);

        std::thread::id id;
        // Starts at -1 so that the 0 expected below proves that the job wrote it.
        int index = -1;
        // Queue 3 has no meaning without workers; the job has already run on the calling thread
        // when pushBack returns.
        pool->pushBack(new WhereJob(&id, &index), 3);
        EXPECT_EQ(id, std::this_thread::get_id());
        EXPECT_EQ(index, 0);

        Tally tally(1);
        pool->pushBack(new CountJob(tally, 0));
        EXPECT_EQ(tally.runs[0].load(), 1);
        EXPECT_EQ(tally.destroyed.load(), 1);
        // Neither start nor the wait has anything left to do, so callers can use the same sequence
        // in both modes.
        pool->start();
        EXPECT_FALSE(pool->isRunning());
        pool->waitForCompletion();

        // An engine error passes straight to the caller.
        try
        {
            // Thrown by pushBack itself; with workers the same error would be held back until
            // waitForCompletion.
            pool->pushBack(new ThrowJob(13));
            ADD_FAILURE() << "no exception";
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(e.getCode(), 13);
        }
    });
    EXPECT_NE(logText().find(" Base:\tsingle thread mode\n"), std::string::npos);
}

TEST_F(ThreadPoolTest, QueuesRouteJobsToTheirWorker)
{
    openLog();
    runWithTimeout([] {
        PoolPtr pool(new ThreadPool(2, 0));
        // Queue sizes are read before start, while no worker takes jobs out.
        ThreadPoolImpl& impl = *pool->m_impl;

        // Queue 3 does not exist with 2 workers: the job goes to the common queue.
        Tally tally(1);
        pool->pushBack(new CountJob(tally, 0), 3);
        EXPECT_EQ(impl.m_commonQueue.getSize(), 1u);
        EXPECT_EQ(impl.m_workerQueues[3].getSize(), 0u);

        std::thread::id ids[8];
        int indices[8];
        for (int i = 0; i < 8; ++i) pool->pushBack(new WhereJob(&ids[i], &indices[i]), 1);
        EXPECT_EQ(impl.m_workerQueues[1].getSize(), 8u);
        pool->start();
        pool->waitForCompletion();
        EXPECT_EQ(tally.runs[0].load(), 1);
        // All eight ran on the thread with index 1: the other worker does not take jobs directed
        // to this one.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ids[i], pool->m_threads[1].get_id());
    });
    EXPECT_NE(logText().find(" Base:\t2 threads executed\n"), std::string::npos);
}

TEST_F(ThreadPoolTest, StartingOneWorkerStillRunsJobsDirectedToAnother)
{
    openLog();
    runWithTimeout([] {
        PoolPtr pool(new ThreadPool(4, 0));
        // Let every worker fall asleep first, so a single wake-up would reach
        // an arbitrary one of them.
        for (int round = 0; round < 50; ++round)
        {
            Tally tally(1);
            // Only worker 3 may take this job. If start(1) woke one of the others, the job would
            // stay queued and the wait would never end.
            pool->pushBack(new CountJob(tally, 0), 3);
            pool->start(1);
            pool->waitForCompletion();
            EXPECT_EQ(tally.runs[0].load(), 1) << round;
        }
    });
}

TEST_F(ThreadPoolTest, WorkersOfTheFirstPoolAreNumberedFromOne)
{
    runWithTimeout([] {
        // Threads outside a pool report 0, so worker numbers start at 1.
        EXPECT_EQ(ThreadPool::getThreadIndex(), 0);
        PoolPtr first(new ThreadPool(3, 0));
        PoolPtr second(new ThreadPool(2, 0));
        // One pool at a time numbers its workers, and the first to be created gets that role.
        EXPECT_TRUE(first->m_impl->m_ownsThreadIds);
        EXPECT_FALSE(second->m_impl->m_ownsThreadIds);

        std::thread::id ids[3];
        int indices[3] = {-1, -1, -1};
        // Job i goes to the queue of worker i, which makes the result certain: worker 0 reports 1,
        // worker 2 reports 3.
        for (int i = 0; i < 3; ++i) first->pushBack(new WhereJob(&ids[i], &indices[i]), i);
        first->start();
        first->waitForCompletion();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(indices[i], i + 1);

        std::thread::id other;
        int otherIndex = -1;
        second->pushBack(new WhereJob(&other, &otherIndex), 0);
        second->start();
        second->waitForCompletion();
        // A worker of a pool without the numbering looks like an outside thread.
        EXPECT_EQ(otherIndex, 0);

        // Once the owner is gone, the next pool numbers its workers.
        first.reset();
        PoolPtr third(new ThreadPool(1, 0));
        EXPECT_TRUE(third->m_impl->m_ownsThreadIds);
    });
    EXPECT_EQ(ThreadPool::getThreadIndex(), 0);
}

TEST_F(ThreadPoolTest, DestroyingAnIdlePoolIsPromptAndDropsUnstartedJobs)
{
    runWithTimeout(
        [] {
            for (int round = 0; round < 20; ++round)
            {
                // Declared outside the inner block because the pool's destructor deletes the
                // queued jobs, and their destructors still write to the tally.
                Tally tally(1);
                {
                    PoolPtr pool(new ThreadPool(8, 0));
                    // Two of the jobs go to worker 0 and three to the common queue, so the
                    // destructor has to empty both kinds.
                    for (int i = 0; i < 5; ++i) pool->pushBack(new CountJob(tally, 0), i % 2 ? 0 : ThreadPool::kAnyQueue);
                }
                EXPECT_EQ(tally.runs[0].load(), 0);
                EXPECT_EQ(tally.destroyed.load(), 5);
            }
            // A pool destroyed right after a batch, and one never used.
            PoolPtr busy(new ThreadPool(4, 0));
            Tally tally(1);
            for (int i = 0; i < 100; ++i) busy->pushBack(new CountJob(tally, 0));
            busy->start();
            busy->waitForCompletion();
            // Explicit, to destroy the pool straight after the batch, when its workers may not be
            // asleep yet.
            busy.reset();
            // Destroyed when the lambda returns, still under the time limit: sixteen workers have
            // to stop without ever having had a job.
            PoolPtr unused(new ThreadPool(16, 0));
        },
        std::chrono::seconds(20));
}

TEST_F(ThreadPoolTest, InvalidThreadCountsAreRejected)
{
    // The values on either side of -1, which is accepted as single-thread mode. The constructor
    // throws, so no pool is left to destroy.
    for (int n : {0, -2})
    {
        try
        {
            ThreadPool pool(n, 0);
            ADD_FAILURE() << n << " threads accepted";
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(e.getCode(), 4);
        }
    }
    EXPECT_GE(ThreadPool::getMaxNumThreads(), 1);
}

namespace
{
// Global, because AddBody receives just two numbers and has no other way to hand back a result.
std::atomic<int> g_functorSum{0};

struct AddBody
{
    void operator()(int a, int b) { g_functorSum.fetch_add(a + b); }
};
// makeJob takes a body with a method run as well as one with a call operator, as in AddBody.
struct RunBody
{
    void run(int* target, int value) { *target = value; }
};
} // namespace

TEST_F(ThreadPoolTest, JobsCallTheirBodyWithCopiesOfTheArguments)
{
    runWithTimeout([] {
        PoolPtr pool(new ThreadPool(2, 0));
        g_functorSum = 0;
        int target = 0;
        for (int i = 0; i < 10; ++i) pool->pushBack(makeJob<AddBody>(i, 1));
        // The pointer is copied, not the integer behind it, so target has to stay alive until the
        // wait returns.
        pool->pushBack(makeJob<RunBody>(&target, 17));
        pool->start();
        pool->waitForCompletion();
        // 0 + 1 + ... + 9 = 45, plus ten times the second argument 1.
        EXPECT_EQ(g_functorSum.load(), 45 + 10);
        EXPECT_EQ(target, 17);
        pool->pushBack(nullptr); // ignored: nothing to run or wait for
        pool->start();
        pool->waitForCompletion();
    });
}

namespace
{
// Holds a worker until released, so that jobs pushed meanwhile stay queued.
struct Gate
{
    // The worker sets entered and the test sets open, so each side can wait for the other.
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};

class GateJob : public JobBase
{
public:
    explicit GateJob(Gate& g) : m_gate(g) {}
    void run() override
    {
        // Set before waiting: from here on the test knows that the worker has taken this job and
        // will take no other.
        m_gate.entered = true;
        while (!m_gate.open) ThreadPool::yield();
    }

private:
    Gate& m_gate;
};

// Pushes `children` jobs that each count down, then helps run them itself
// until all are done, the way a job that spawns jobs waits for them.
struct SpawnState
{
    ThreadPool* pool;
    // Shared by all spawners of a test, so each one waits for the children of the others too.
    std::atomic<int> remaining{0};
    std::atomic<int> ranHere{0};
};

class CountDownJob : public JobBase
{
public:
    explicit CountDownJob(SpawnState& s) : m_state(s) {}
    void run() override { m_state.remaining.fetch_sub(1); }

private:
    SpawnState& m_state;
};

class SpawnJob : public JobBase
{
public:
    SpawnJob(SpawnState& s, int children) : m_state(s), m_children(children) {}
    void run() override
    {
        // Raised before the first push: a child that finished earlier would take the counter below
        // zero, and a zero seen on the way would no longer mean that all children are done.
        m_state.remaining += m_children;
        for (int i = 0; i < m_children; ++i)
        {
            m_state.pool->pushBack(new CountDownJob(m_state), ThreadPool::kAnyQueue);
            // The batch is already running, so no start follows these pushes; the call tells a
            // sleeping worker about the new job.
            m_state.pool->notifyOne();
        }
        // Waiting without helping would block for good once every worker runs a spawner. A result
        // of 0 means that no job was available, for instance because others are still running the
        // last children.
        while (m_state.remaining.load() != 0)
            if (m_state.pool->processJob())
                ++m_state.ranHere;
            else
                ThreadPool::yield();
    }

private:
    SpawnState& m_state;
    int m_children;
};
} // namespace

TEST_F(ThreadPoolTest, ProcessJobRunsAQueuedJobOnTheCallingThreadAndKeepsItsError)
{
    openLog();
    runWithTimeout([] {
        PoolPtr pool(new ThreadPool(1, 0));
        // Not started, or nothing queued: nothing to run.
        EXPECT_EQ(pool->processJob(), 0);
        Gate gate;
        pool->pushBack(new GateJob(gate));
        pool->start();
        while (!gate.entered) ThreadPool::yield();
        // The gate job has left the queue and is running, so there is nothing for the caller to
        // take.
        EXPECT_EQ(pool->processJob(), 0);

        // The only worker is held: the caller runs the queued jobs, the last
        // pushed first, and a failure's code stays for the wait.
        Tally tally(2);
        pool->pushBack(new CountJob(tally, 0));
        pool->pushBack(new ThrowJob(7));
        pool->pushBack(new CountJob(tally, 1));
        // Takes the job pushed last, which is why slot 1 has run and slot 0 has not.
        EXPECT_EQ(pool->processJob(), 1);
        EXPECT_EQ(tally.runs[1].load(), 1);
        EXPECT_EQ(tally.runs[0].load(), 0);
        // Returns 1 for the failing job as well: the exception is caught inside, and only its code
        // 7 is kept.
        EXPECT_EQ(pool->processJob(), 1);
        EXPECT_EQ(pool->m_impl->m_error.load(), 7);
        // A stored error does not stop the queue; the remaining job still runs.
        EXPECT_EQ(pool->processJob(), 1);
        EXPECT_EQ(tally.destroyed.load(), 2);
        EXPECT_EQ(pool->processJob(), 0);

        // Must come before the wait, which would otherwise never see the gate job finish.
        gate.open = true;
        try
        {
            pool->waitForCompletion();
            ADD_FAILURE() << "the wait did not fail";
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(e.getCode(), 7);
        }
    });
}

TEST_F(ThreadPoolTest, JobsThatSpawnJobsFinishThroughProcessJob)
{
    runWithTimeout([] {
        for (int threads : {1, 4})
        {
            PoolPtr pool(new ThreadPool(threads, 0));
            SpawnState state;
            state.pool = pool.get();
            // As many spawning jobs as workers: every worker waits for its
            // children, so only processJob can get them run.
            for (int i = 0; i < threads; ++i) pool->pushBack(new SpawnJob(state, 50));
            pool->start();
            EXPECT_NO_THROW(pool->waitForCompletion());
            EXPECT_EQ(state.remaining.load(), 0);
            // One worker busy with its spawner: the children ran on it
            // through processJob.
            if (threads == 1)
            {
                // With one worker the count is fixed. With four, a worker can also run children
                // outside its own spawner, and those are not counted here.
                EXPECT_EQ(state.ranHere.load(), 50);
            }
        }
    });
    // Single-thread mode runs every job inline and has nothing to process.
    PoolPtr single(new ThreadPool(-1, 0));
    EXPECT_EQ(single->processJob(), 0);
    // Has no worker to wake and only needs to return.
    single->notifyOne();
}
