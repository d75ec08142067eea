// The back-end context through the C entries on PoCL: the version line, a
// caller queue the caller lets go of, reference counts given back, a failed
// primitives handle, tensors outliving their context, the default creator,
// and the environment a model receives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Context.h"
#include "brannox/Env.h"
#include "brannox/bnx/Calls.h"
#include "brannox/cl/Devices.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace Bnx = QND::Brannox::Bnx;
namespace CL = QND::Brannox::CL;
using QndClTest::LastError;
using QndClTest::RefCount;
using QndClTest::SettledRefCount;
using QndClTest::ScopedEnv;
using QndTest::Thrown;

// 1 * 3 * 4 * 4 = 48 floats, the count that WriteAndRead is given below.
const _qnd_tensor_info kInfo = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 4, 4}};

// Adds to the device fixture a command queue that stands for the caller's own. Each test hands it
// to the back end and then checks what became of its references.
class QndBackEndContext : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        // Done at both ends of a test, so that a failure injected into Bnx::Calls by one test does
        // not reach the next.
        Bnx::Calls::Reset();
        DeviceTest::SetUp();
        // A skip in the base set-up ends only that function, so it is tested for here before the
        // device list is used.
        if (IsSkipped())
            return;
        cl_int status = CL_SUCCESS;
        m_callerQueue = clCreateCommandQueue(m_context, m_context.GetDevices().at(0), 0, &status);
        ASSERT_EQ(status, CL_SUCCESS);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when the queue is still null.
        if (m_callerQueue)
            clReleaseCommandQueue(m_callerQueue);
        // Logging is a process-wide switch that several tests turn off.
        qndSetLoggingEnabled(QND_TRUE);
        Bnx::Calls::Reset();
        DeviceTest::TearDown();
    }

    // Writes 0, 1, 2... through one tensor handle and reads them back.
    void WriteAndRead(_qnd_tensor* tensor, size_t count)
    {
        // Unmapping and mapping again makes the second loop read what the tensor kept, not the
        // pointer just written through. The count must not exceed the tensor's items. A failed
        // ASSERT here returns from this helper alone, and the calling test goes on.
        void* data = nullptr;
        ASSERT_EQ(qndMapTensor(tensor, &data, nullptr), QND_OK) << LastError();
        for (size_t i = 0; i < count; ++i)
            static_cast<float*>(data)[i] = float(i);
        ASSERT_EQ(qndUnmapTensor(tensor, data), QND_OK) << LastError();
        ASSERT_EQ(qndMapTensor(tensor, &data, nullptr), QND_OK) << LastError();
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(static_cast<float*>(data)[i], float(i)) << i;
        ASSERT_EQ(qndUnmapTensor(tensor, data), QND_OK) << LastError();
    }

    // Holds one reference, given back in TearDown. A test that releases the queue itself must
    // retain it once more first.
    cl_command_queue m_callerQueue = nullptr;
};

TEST_F(QndBackEndContext, OnACallerQueueThatTheCallerReleases)
{
    // Taken before the extra retain. With n references here, the retain makes n + 1 and the
    // caller's release brings it back to n, so the final count equals n only if the context has
    // returned its own.
    const cl_uint queueRefs = RefCount(m_callerQueue);
    const cl_uint contextRefs = RefCount(static_cast<cl_context>(m_context));
    // The test's own reference, which outlasts the caller's.
    ASSERT_EQ(clRetainCommandQueue(m_callerQueue), CL_SUCCESS);

    qndSetLoggingEnabled(QND_TRUE);
    _qnd_context* context = nullptr;
    // Capturing ends before the status is asserted, so standard error is restored even if creation
    // failed.
    testing::internal::CaptureStderr();
    const _qnd_status status = qndCreateContextFromClQueue(m_callerQueue, &context);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INFO: Brannox version: 1.0.0\n");
    ASSERT_EQ(status, QND_OK) << LastError();
    // Ties the reported version to the macros of the header this test is compiled against.
    EXPECT_EQ(std::string(QND::Brannox::BrannoxVersion()), std::to_string(BRANNOX_VERSION_MAJOR) + "." +
                                                            std::to_string(BRANNOX_VERSION_MINOR) + "." +
                                                            std::to_string(BRANNOX_VERSION_PATCH));

    // The caller lets go of its reference; the context keeps working.
    clReleaseCommandQueue(m_callerQueue);
    _qnd_tensor* tensor = nullptr;
    ASSERT_EQ(qndCreateTensor(context, &kInfo, QND_ACCESS_READ, &tensor), QND_OK) << LastError();
    WriteAndRead(tensor, 48);
    EXPECT_EQ(qndSetBrannoxAutoTuningOn(context, QND_TRUE), QND_OK) << LastError();
    qndReleaseTensor(tensor);
    qndReleaseContext(context);

    EXPECT_EQ(SettledRefCount(m_callerQueue, queueRefs), queueRefs);
    EXPECT_EQ(RefCount(static_cast<cl_context>(m_context)), contextRefs);
}

TEST_F(QndBackEndContext, FailedPrimitivesHandleMakesNoContext)
{
    const cl_uint queueRefs = RefCount(m_callerQueue);
    const cl_uint contextRefs = RefCount(static_cast<cl_context>(m_context));
    Bnx::Calls::InjectFailure(Bnx::Call::brannoxCreateWithStream, brannoxStatusBadParm);
    // A marker that is never dereferenced. Comparing with it afterwards shows that a failed call
    // leaves the caller's handle untouched; starting from null could not tell this from a handle
    // reset to null.
    _qnd_context* context = reinterpret_cast<_qnd_context*>(0x1);
    qndSetLoggingEnabled(QND_FALSE);
    EXPECT_EQ(qndCreateContextFromClQueue(m_callerQueue, &context), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "brannoxCreateWithStream failed, status: brannoxStatusBadParm (3)");
    EXPECT_EQ(context, reinterpret_cast<_qnd_context*>(0x1));
    // The queue is handed over before the primitives handle fails, so references taken up to then
    // must be given back on the error path.
    EXPECT_EQ(SettledRefCount(m_callerQueue, queueRefs), queueRefs);
    EXPECT_EQ(RefCount(static_cast<cl_context>(m_context)), contextRefs);
}

TEST_F(QndBackEndContext, TensorOutlivesItsContext)
{
    _qnd_context* context = nullptr;
    ASSERT_EQ(qndCreateContextFromClQueue(m_callerQueue, &context), QND_OK) << LastError();
    _qnd_tensor* tensor = nullptr;
    // An access mode of 999 is accepted, and the tensor can still be mapped for both writing and
    // reading.
    ASSERT_EQ(qndCreateTensor(context, &kInfo, _qnd_access_mode(999), &tensor), QND_OK) << LastError();
    // The tensor has to keep alive by itself whatever mapping needs, as the context handle is gone
    // from here on.
    qndReleaseContext(context);
    WriteAndRead(tensor, 48);
    _qnd_tensor_info info{};
    ASSERT_EQ(qndGetTensorInfo(tensor, &info), QND_OK);
    EXPECT_EQ(info, kInfo);
    qndReleaseTensor(tensor);
}

// Each model's environment: its own memory manager, the context's queue,
// kernels and primitives handle, and the auto-tuning flag of the moment it
// was made.
TEST_F(QndBackEndContext, ModelEnvironmentIsACopyOfTheMoment)
{
    QND::Brannox::Context context{CL::Queue(m_callerQueue)};
    // A reference to the context's own environment, not a copy, so it follows later changes of the
    // auto-tuning switch.
    const QND::Brannox::Env& env = *context.GetEnv();
    EXPECT_FALSE(env.AutoTuning());
    // Asking for the absent manager throws instead of returning null; WithMemoryManager below
    // makes the copy that has one.
    EXPECT_EQ(Thrown([&] { env.MemoryManager(); }).second, "The environment has no memory manager");

    context.SetAutoTuningOn(true);
    const QND::Brannox::Env model = env.WithMemoryManager();
    // Switched back after the copy was made: the copy must keep true while the context's
    // environment reads false again.
    context.SetAutoTuningOn(false);
    EXPECT_TRUE(model.AutoTuning());
    EXPECT_FALSE(env.AutoTuning());
    EXPECT_NE(model.MemoryManager(), nullptr);
    // Equal handles and programs mean that the copy shares them with the context instead of
    // building its own.
    EXPECT_EQ(model.Handle(), env.Handle());
    EXPECT_EQ(model.Programs(), env.Programs());
    EXPECT_EQ(static_cast<cl_command_queue>(model.Queue()), m_callerQueue);
    EXPECT_EQ(static_cast<cl_context>(model.Context()), static_cast<cl_context>(m_context));
    EXPECT_EQ(model.Handle()->Queue(), m_callerQueue);
}

// Until the back end's model exists, a graph gives a plain refusal and no
// model.
TEST_F(QndBackEndContext, ModelsAreNotYetAvailable)
{
    _qnd_context* context = nullptr;
    ASSERT_EQ(qndCreateContextFromClQueue(m_callerQueue, &context), QND_OK) << LastError();
    _qnd_graph* graph = nullptr;
    ASSERT_EQ(qndCreateGraph(&graph), QND_OK);
    // The marker must still be there after the refusal, which shows that no handle was written.
    _qnd_model* model = reinterpret_cast<_qnd_model*>(0x1);
    qndSetLoggingEnabled(QND_FALSE);
    EXPECT_EQ(qndCreateModelFromGraph(context, graph, &model), QND_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastError(), "The back-end model is not available in this build");
    EXPECT_EQ(model, reinterpret_cast<_qnd_model*>(0x1));
    qndReleaseGraph(graph);
    qndReleaseContext(context);
}

TEST_F(QndBackEndContext, DefaultContextOnTheChosenDevice)
{
    qndSetLoggingEnabled(QND_FALSE);
    {
        // Makes PoCL's CPU device count as a GPU until the end of this block, so that the second
        // half runs without it.
        ScopedEnv on("KVN_CPU_AS_GPU", "1");
        // With one device found, indices 0 and 1 both give a context, and 2 is the first to be
        // refused.
        for (uint32_t index : {0u, 1u}) {
            _qnd_context* context = nullptr;
            const _qnd_context_params params = {index};
            ASSERT_EQ(qndCreateDefaultContext(&params, &context), QND_OK) << LastError();
            _qnd_tensor* tensor = nullptr;
            ASSERT_EQ(qndCreateTensor(context, &kInfo, QND_ACCESS_WRITE, &tensor), QND_OK) << LastError();
            qndReleaseTensor(tensor);
            qndReleaseContext(context);
        }
        _qnd_context* context = reinterpret_cast<_qnd_context*>(0x1);
        const _qnd_context_params params = {2};
        EXPECT_EQ(qndCreateDefaultContext(&params, &context), QND_ERROR_BAD_PARAMETER);
        EXPECT_EQ(LastError(), "Bad device_idx: 2, devices found: 1");
        EXPECT_EQ(context, reinterpret_cast<_qnd_context*>(0x1));
    }
    // Without the switch PoCL's CPU device is no GPU; a machine with a real
    // GPU has nothing to show here.
    ScopedEnv off("KVN_CPU_AS_GPU", nullptr);
    cl_uint gpus = 0;
    // OpenCL reports an error when no device of the type exists, so the status and the count are
    // both needed to recognise a real GPU.
    if (clGetDeviceIDs(CL::GetPlatforms().at(0), CL_DEVICE_TYPE_GPU, 0, nullptr, &gpus) == CL_SUCCESS && gpus > 0)
        return;
    _qnd_context* context = nullptr;
    // Null parameters are allowed; the refusal comes from the search for devices.
    EXPECT_EQ(qndCreateDefaultContext(nullptr, &context), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "Unable to find any OpenCL devices");
    EXPECT_EQ(context, nullptr);
}

// Host threads, each with a context of its own on its own queue, use their
// contexts and tensors at the same time.
TEST_F(QndBackEndContext, ThreadsEachWithTheirOwnContext)
{
    constexpr int kThreads = 4;
    std::vector<cl_command_queue> queues(kThreads);
    // The queues are distinct but share one OpenCL context, so the threads still meet in the
    // driver and in the library's global state.
    for (cl_command_queue& queue : queues) {
        cl_int status = CL_SUCCESS;
        queue = clCreateCommandQueue(m_context, m_context.GetDevices().at(0), 0, &status);
        ASSERT_EQ(status, CL_SUCCESS);
    }
    qndSetLoggingEnabled(QND_FALSE);
    // One slot per thread, sized before any thread starts, so no lock is needed. The threads store
    // text here and leave the assertions to the main thread.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value, as the loop variable changes while the threads run. A
            // failure ends the rounds, so its text is not overwritten.
            for (int round = 0; round < 10 && failures[t].empty(); ++round) {
                _qnd_context* context = nullptr;
                _qnd_tensor* tensor = nullptr;
                void* data = nullptr;
                if (qndCreateContextFromClQueue(queues[t], &context) != QND_OK ||
                    qndCreateTensor(context, &kInfo, QND_ACCESS_WRITE, &tensor) != QND_OK ||
                    qndMapTensor(tensor, &data, nullptr) != QND_OK) {
                    // Read on the thread whose call failed, before any other call can replace the
                    // message.
                    failures[t] = LastError();
                } else {
                    static_cast<float*>(data)[0] = float(t);
                    if (qndUnmapTensor(tensor, data) != QND_OK)
                        failures[t] = LastError();
                }
                qndReleaseTensor(tensor);
                qndReleaseContext(context);
            }
        });
    // Joining comes before the slots and counts are read, and before the locals the threads refer
    // to go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "") << t;
        // One reference is the test's own from clCreateCommandQueue; a context that kept its
        // reference in any of the ten rounds would leave more.
        EXPECT_EQ(SettledRefCount(queues[t], 1u), 1u) << t;
        clReleaseCommandQueue(queues[t]);
    }
}

} // namespace
