// The two context creators over a fake OpenCL layer that records what it
// makes and frees and fails at a chosen step: the steps in order, a queue
// made on the chosen device's context, the creator's own reference to the
// OpenCL context dropped, and everything made freed when a later step fails.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Ondrel_Brannox.h>

#include "api/ContextCreators.h"
#include "common/ErrorCache.h"
#include "common/RunSafe.h"

// Named, not anonymous: the test files are compiled in unity batches.
namespace QndContextCreatorsTest {

// Stands in for the OpenCL layer as a template argument. The creators get a type and no object, so
// the log and the chosen failure are static and have to be set again for each case.
struct FakeLayer
{
    static inline std::vector<std::string> log;
    static inline std::string failAt;

    // Logs the step before it may throw, so a failing step is still the last one begun in the log.
    // failAt is matched as a prefix: "context" stops "context 3". The empty string needs its own
    // test, since it is a prefix of every step.
    static void Step(const std::string& step)
    {
        log.push_back(step);
        if (!failAt.empty() && step.rfind(failAt, 0) == 0) {
            // Thrown as a standard exception and not as QND::Exception, so the table also covers
            // how RunSafe turns a foreign exception into a status and text.
            if (failAt == "retain")
                throw std::runtime_error("clRetainCommandQueue failed, status: CL_INVALID_COMMAND_QUEUE (-36)");
            if (failAt == "context")
                throw QND::Exception(QND_ERROR_BAD_PARAMETER) << "Bad device_idx: 3, devices found: 2";
            throw QND::Exception() << failAt << " failed";
        }
    }

    struct ClContext
    {
        explicit ClContext(unsigned index)
            : device(index)
        {
        }
        // Deleting the copy also leaves the type without a move. CreateContext can still return it
        // by value because the object is built directly in the caller, so one context logs one
        // release.
        ClContext(const ClContext&) = delete;
        ~ClContext() { log.push_back("release context"); }
        unsigned device;
    };

    static ClContext CreateContext(unsigned device_idx)
    {
        Step("context " + std::to_string(device_idx));
        return ClContext(device_idx);
    }

    struct Queue
    {
        explicit Queue(const ClContext& context)
        {
            // If this throws, the constructor has not finished and the destructor does not run, so
            // a queue that failed to be made logs no release.
            Step("queue on device " + std::to_string(context.device));
        }
        explicit Queue(_cl_command_queue* queue)
        {
            Step(queue ? "retain" : "retain null");
        }
        // Takes over the duty to release. The moved-from queue is no longer live, so a queue
        // passed along through several moves logs a single release.
        Queue(Queue&& other) noexcept
            : live(std::exchange(other.live, false))
        {
        }
        ~Queue()
        {
            if (live)
                log.push_back("release queue");
        }
        bool live = true;
    };

    class BackEndContext : public QND::ContextBase
    {
    public:
        // The queue is already a member when the step runs. If the step throws, m_queue is
        // destroyed but this class's destructor is not run, which gives "release queue" without
        // "~back end".
        explicit BackEndContext(Queue queue)
            : m_queue(std::move(queue))
        {
            Step("back end");
        }
        ~BackEndContext() override { log.push_back("~back end"); }
        QND::TensorBase* DoCreateTensor(const _qnd_tensor_info*, _qnd_access_mode) override { return nullptr; }
        QND::ModelBase* DoCreateModel(const QND::Graph<QND::AbstractOp>&) override { return nullptr; }

    private:
        Queue m_queue;
    };
};

using Log = std::vector<std::string>;

TEST(QndContextCreators, StepsInOrderAndEverythingFreedOnFailure)
{
    // An invented address that is only compared with null by the fake queue, not followed.
    _cl_command_queue* callerQueue = reinterpret_cast<_cl_command_queue*>(0x40);
    // In the default row "release context" ends the creation log: the creator drops its own
    // reference once the back end exists. When the back end fails, the queue goes first and the
    // context after it.
    const struct
    {
        const char* what;
        bool onCallerQueue;
        unsigned device;
        const char* failAt;
        _qnd_status status;
        std::string text;
        Log made;  // during the creation
        Log freed; // when the context is destroyed
    } cases[] = {
        {"default", false, 2, "", QND_OK, "",
         {"context 2", "queue on device 2", "back end", "release context"}, {"~back end", "release queue"}},
        {"no such device", false, 3, "context", QND_ERROR_BAD_PARAMETER, "Bad device_idx: 3, devices found: 2",
         {"context 3"}, {}},
        {"queue fails", false, 0, "queue", QND_ERROR_INTERNAL, "queue failed",
         {"context 0", "queue on device 0", "release context"}, {}},
        {"back end fails", false, 0, "back end", QND_ERROR_INTERNAL, "back end failed",
         {"context 0", "queue on device 0", "back end", "release queue", "release context"}, {}},
        {"caller queue", true, 0, "", QND_OK, "", {"retain", "back end"}, {"~back end", "release queue"}},
        {"retain fails", true, 0, "retain", QND_ERROR_INTERNAL,
         "clRetainCommandQueue failed, status: CL_INVALID_COMMAND_QUEUE (-36)", {"retain"}, {}},
        {"back end fails on caller queue", true, 0, "back end", QND_ERROR_INTERNAL, "back end failed",
         {"retain", "back end", "release queue"}, {}},
    };
    qndSetLoggingEnabled(QND_FALSE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLayer::log.clear();
        FakeLayer::failAt = c.failAt;
        std::unique_ptr<QND::ContextBase> context;
        const _qnd_status status = QND::RunSafe([&] {
            context = c.onCallerQueue ? QND::CreateContextFromClQueueWith<FakeLayer>(callerQueue)
                                      : QND::CreateDefaultContextWith<FakeLayer>(c.device);
        });
        EXPECT_EQ(status, c.status);
        if (status != QND_OK) {
            EXPECT_EQ(QND::GetErrorMessage(), c.text);
        }
        // The log is checked and then cleared before the context is destroyed, which separates
        // what creation freed from what destruction frees. For a failed row the pointer is null,
        // reset does nothing and the second log stays empty.
        EXPECT_EQ(FakeLayer::log, c.made);
        EXPECT_EQ(context != nullptr, status == QND_OK);
        FakeLayer::log.clear();
        context.reset();
        EXPECT_EQ(FakeLayer::log, c.freed);
    }
    qndSetLoggingEnabled(QND_TRUE);
}

} // namespace QndContextCreatorsTest
