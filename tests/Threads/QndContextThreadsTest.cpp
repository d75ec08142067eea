// Inference contexts made from eight host threads at once, each thread's
// first, in a process that has made no OpenCL call before: the threads'
// device discovery is the OpenCL platform's start-up. The threads run in a
// child process of their own (a re-started test program), so the start-up
// is the process's first whatever ran before in this one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <Ondrel_Brannox.h>

#include "ThreadsTestSupport.h"

namespace
{
using threadstest::StartLine;

// Eight first contexts at once, each used for a tensor and released; exits
// with 0 when every thread succeeded, else prints what failed.
[[noreturn]] void makeFirstContextsAndExit()
{
    constexpr int kThreads = 8;
    qndSetLoggingEnabled(QND_FALSE);
    StartLine start(kThreads);
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            _qnd_context* context = nullptr;
            if (qndCreateDefaultContext(nullptr, &context) != QND_OK || !context)
            {
                failures[t] = std::string("create: ") + qndGetLastError(nullptr);
                return;
            }
            _qnd_tensor_info info{};
            info.dtype = QND_DTYPE_FLOAT32;
            info.layout = QND_LAYOUT_NCHW;
            info.shape[0] = 1;
            info.shape[1] = 2;
            info.shape[2] = 3;
            info.shape[3] = 4;
            _qnd_tensor* tensor = nullptr;
            if (qndCreateTensor(context, &info, static_cast<_qnd_access_mode>(310), &tensor) != QND_OK)
                failures[t] = std::string("tensor: ") + qndGetLastError(nullptr);
            else
                qndReleaseTensor(tensor);
            qndReleaseContext(context);
        });
    for (std::thread& thread : threads)
        thread.join();
    int failed = 0;
    for (int t = 0; t < kThreads; ++t)
        if (!failures[t].empty())
        {
            std::fprintf(stderr, "thread %d: %s\n", t, failures[t].c_str());
            ++failed;
        }
    std::fflush(stderr);
    std::_Exit(failed == 0 ? 0 : 1);
}

TEST(ThreadsInferenceContexts, EightFirstContextsAtOnceAreAllMade)
{
    if (!threadstest::openClOffered())
        GTEST_SKIP() << "KVN_CPU_AS_GPU is not 1: no OpenCL device is offered";
    // A re-started program, not a fork: the child has no OpenCL state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(makeFirstContextsAndExit(), ::testing::ExitedWithCode(0), "");
}
} // namespace
