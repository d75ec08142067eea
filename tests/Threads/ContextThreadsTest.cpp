// Contexts made and deleted from several host threads at once, and the error
// records of two contexts driven from two threads. Every test runs in a
// fresh process (one CTest entry each), so the first context made by the
// threads is also the process's first: the engine's and the device layer's
// start-up race with each other here.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ThreadsTestSupport.h"

namespace
{
using threadstest::StartLine;

struct CreationCase
{
    const char* name;
    kzr_creation_flags flags;
    int contextsPerThread;
};

class ContextsFromFourThreads : public ::testing::TestWithParam<CreationCase>
{
};

TEST_P(ContextsFromFourThreads, AreAllMadeAndDeleted)
{
    const CreationCase& c = GetParam();
    if (c.flags != KZR_CREATION_FLAGS_ENABLE_CPU && !threadstest::openClOffered())
        GTEST_SKIP() << "KVN_CPU_AS_GPU is not 1: no OpenCL device is offered";
    int plugin = threadstest::enginePlugin();
    ASSERT_GE(plugin, 0);

    constexpr int kThreads = 4;
    StartLine start(kThreads);
    std::atomic<int> made{0}, deleted{0};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            for (int i = 0; i < c.contextsPerThread; ++i)
            {
                kzr_context_t context = nullptr;
                const kzr_status status =
                    kzrCreateContext(KZR_API_VERSION, &plugin, 1, c.flags, nullptr, nullptr, &context);
                if (status != KZR_SUCCESS || !context)
                {
                    failures[t] += "create " + std::to_string(i) + ": status " + std::to_string(status) + "\n";
                    continue;
                }
                ++made;
                if (kzrObjectDelete(context) == KZR_SUCCESS)
                    ++deleted;
                else
                    failures[t] += "delete " + std::to_string(i) + "\n";
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(made.load(), kThreads * c.contextsPerThread);
    EXPECT_EQ(deleted.load(), made.load());
}

INSTANTIATE_TEST_SUITE_P(Threads, ContextsFromFourThreads,
                         ::testing::Values(CreationCase{"Cpu", KZR_CREATION_FLAGS_ENABLE_CPU, 10},
                                           CreationCase{"OpenCl", KZR_CREATION_FLAGS_ENABLE_GPU0, 10}),
                         [](const ::testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

// Each thread's calls see only their own context's outcome: a good mesh is
// never refused with the other context's text, and a bad one never passes
// because the other thread's success cleared its error.
TEST(ThreadsErrorRecords, TwoContextsOnTwoThreadsKeepTheirOwnErrors)
{
    int plugin = threadstest::enginePlugin();
    ASSERT_GE(plugin, 0);
    constexpr int kMeshes = 100000;
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int goodIndices[] = {0, 1, 2};
    const int badIndices[] = {0, 1, 7}; // vertex 7 of 3
    const int faces[] = {3};

    struct Outcome
    {
        int accepted = 0;
        int refused = 0;
        int refusedWithItsText = 0;
        std::string firstUnexpected;
    };
    Outcome good, bad;
    StartLine start(2);
    auto run = [&](const int* indices, Outcome& outcome) {
        kzr_context_t context = nullptr;
        if (kzrCreateContext(KZR_API_VERSION, &plugin, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr,
                             &context) != KZR_SUCCESS)
        {
            outcome.firstUnexpected = "context not made";
            start.arriveAndWait();
            return;
        }
        start.arriveAndWait();
        for (int i = 0; i < kMeshes; ++i)
        {
            kzr_shape_t mesh = nullptr;
            const kzr_status status = kzrContextCreateMesh(context, vertices, 3, 12, nullptr, 0, 0, nullptr, 0, 0,
                                                           indices, 4, nullptr, 0, nullptr, 0, faces, 1, &mesh);
            if (status == KZR_SUCCESS)
            {
                ++outcome.accepted;
                kzrObjectDelete(mesh);
                continue;
            }
            ++outcome.refused;
            const std::string text = threadstest::lastError(context);
            if (text.find("out of range") != std::string::npos)
                ++outcome.refusedWithItsText;
            else if (outcome.firstUnexpected.empty())
                outcome.firstUnexpected = text;
        }
        kzrObjectDelete(context);
    };
    std::thread goodThread(run, goodIndices, std::ref(good));
    std::thread badThread(run, badIndices, std::ref(bad));
    goodThread.join();
    badThread.join();

    EXPECT_EQ(good.accepted, kMeshes);
    EXPECT_EQ(good.refused, 0) << good.firstUnexpected;
    EXPECT_EQ(bad.accepted, 0);
    EXPECT_EQ(bad.refusedWithItsText, kMeshes) << bad.firstUnexpected;
}
} // namespace
