// Calls through the wrappers of one context run one at a time: a Render held
// inside the engine keeps another thread's call on the same context waiting,
// while a call on another context goes through. Ordering is observed through
// the engine's call log; nothing here depends on how long anything takes.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "WrapperTestSupport.h"

namespace {

// Whether thread `tid` of this process is blocked (sleeping in the kernel).
bool IsBlocked(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size())
        return false;
    const char state = text[end + 2];
    return state == 'S' || state == 'D';
}

// The position of the first log line that starts with `prefix`, or the log's
// length.
size_t FirstLine(const std::vector<std::string>& log, const std::string& prefix)
{
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    }
    return log.size();
}

// Runs `call` on a thread of its own while a Render of `context` waits inside
// the engine. Returns whether `call` finished before the Render was let go,
// and the log length at the moment it was let go.
template <class Call>
std::pair<bool, size_t> CallDuringRender(TestEngineClient& engine, kzr::Context& context, Call call)
{
    engine.CloseRenderGate();
    kzr_status rendered = -1;
    std::thread renderer([&] { rendered = context.Render(); });
    engine.WaitAtRenderGate(); // Render is inside the engine now

    std::atomic<pid_t> callerTid{0};
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        callerTid = gettid();
        EXPECT_EQ(call(), KZR_SUCCESS);
        finished = true;
    });
    // Until the call has either finished or blocked.
    while (!finished && !(callerTid != 0 && IsBlocked(callerTid)))
        std::this_thread::yield();
    const bool finishedDuringRender = finished;

    const size_t opened = engine.GetLogCount();
    engine.OpenRenderGate();
    renderer.join();
    caller.join();
    EXPECT_EQ(rendered, KZR_SUCCESS);
    return {finishedDuringRender, opened};
}

TEST_F(WrapperTest, CallsOnOneContextWaitForARenderInProgress)
{
    std::unique_ptr<kzr::Camera> camera(context->CreateCamera(nullptr));
    ASSERT_NE(camera, nullptr);
    const auto [finishedDuringRender, opened] =
        CallDuringRender(engine, *context, [&] { return camera->SetFocalLength(35.0f); });
    EXPECT_FALSE(finishedDuringRender);

    // The setter reached the engine only after the Render was let go.
    char focal[64];
    std::snprintf(focal, sizeof focal, "A1 PropertyChanged type=2 key=0x%X ", KZR_CAMERA_FOCAL_LENGTH);
    const std::vector<std::string> log = engine.Log();
    const size_t set = FirstLine(log, focal);
    ASSERT_LT(set, log.size());
    EXPECT_GE(set, opened);
    EXPECT_LT(FirstLine(log, "A1 Render"), set);
}

TEST_F(WrapperTest, OtherContextsDoNotWait)
{
    int id = PluginId();
    std::unique_ptr<kzr::Context> other(
        kzr::Context::Create(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, nullptr));
    ASSERT_NE(other, nullptr);
    std::unique_ptr<kzr::Camera> camera(other->CreateCamera(nullptr));
    ASSERT_NE(camera, nullptr);

    engine.CloseRenderGate();
    kzr_status rendered = -1;
    std::thread renderer([&] { rendered = context->Render(); });
    engine.WaitAtRenderGate();
    // Returns while the first context renders; with one lock for every
    // context it would wait for ever (and the test time out).
    const kzr_status set = camera->SetFocalLength(35.0f);
    const size_t opened = engine.GetLogCount();
    engine.OpenRenderGate();
    renderer.join();
    EXPECT_EQ(set, KZR_SUCCESS);
    EXPECT_EQ(rendered, KZR_SUCCESS);

    char focal[64];
    std::snprintf(focal, sizeof focal, "A2 PropertyChanged type=2 key=0x%X ", KZR_CAMERA_FOCAL_LENGTH);
    EXPECT_LT(FirstLine(engine.Log(), focal), opened);
}

} // namespace
