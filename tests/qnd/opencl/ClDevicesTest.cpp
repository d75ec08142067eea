// Devices, contexts and queues on PoCL: the device choice under and without
// KVN_CPU_AS_GPU, the log line, platform and device query failures,
// reference counts of wrapped, copied and moved handles, the half-precision
// test, and failing queue commands.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brannox/cl/Buffer.h"
#include "brannox/cl/Calls.h"
#include "brannox/cl/Devices.h"
#include "brannox/cl/Queue.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
using CL::Call;
using QndClTest::RefCount;
using QndClTest::RuntimeError;
using QndClTest::ScopedEnv;
using QndTest::Thrown;

std::string DeviceString(cl_device_id device, cl_device_info param)
{
    char text[1024] = {};
    clGetDeviceInfo(device, param, sizeof text - 1, text, nullptr);
    return text;
}

class QndClDevices : public QndClTest::DeviceTest
{
};

TEST_F(QndClDevices, SwitchAdmitsTheCpuDeviceAndLogsIt)
{
    const cl_device_id device = m_context.GetDevices().at(0);
    {
        ScopedEnv on("KVN_CPU_AS_GPU", "1");
        EXPECT_EQ(CL::GetDevices(CL::GetPlatforms().at(0)).size(), 1u);
        testing::internal::CaptureStderr();
        CL::Context context = CL::CreateContext(1u);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, "INFO: Using OpenCL device: " + DeviceString(device, CL_DEVICE_NAME) + " (" +
                           DeviceString(device, CL_DEVICE_VENDOR) + ")\n");
        // The wrapper holds the context's only reference.
        EXPECT_EQ(RefCount(context), 1u);
        EXPECT_EQ(context.GetDevices(), std::vector<cl_device_id>{device});
        const auto bad = Thrown([] { CL::CreateContext(2u); });
        EXPECT_EQ(bad.first, QND_ERROR_BAD_PARAMETER);
        EXPECT_EQ(bad.second, "Bad device_idx: 2, devices found: 1");
    }
    // Without the switch PoCL's CPU device is no GPU; a machine with a real
    // GPU has nothing to show here.
    cl_uint gpus = 0;
    if (clGetDeviceIDs(CL::GetPlatforms().at(0), CL_DEVICE_TYPE_GPU, 0, nullptr, &gpus) == CL_SUCCESS && gpus > 0)
        return;
    for (const char* value : {static_cast<const char*>(nullptr), "0", "yes"}) {
        ScopedEnv off("KVN_CPU_AS_GPU", value);
        EXPECT_TRUE(CL::GetDevices(CL::GetPlatforms().at(0)).empty());
        const auto none = Thrown([] { CL::CreateContext(0u); });
        EXPECT_EQ(none.first, QND_ERROR_INTERNAL);
        EXPECT_EQ(none.second, "Unable to find any OpenCL devices");
    }
}

TEST_F(QndClDevices, PlatformAndDeviceQueryFailures)
{
    ScopedEnv on("KVN_CPU_AS_GPU", "1");
    // The loader's "no platform" status is no platform, not a failure.
    CL::Calls::InjectFailure(Call::clGetPlatformIDs, -1001);
    EXPECT_TRUE(CL::GetPlatforms().empty());
    CL::Calls::InjectFailure(Call::clGetPlatformIDs, -1001);
    EXPECT_EQ(Thrown([] { CL::CreateContext(0u); }).second, "Unable to find any OpenCL platform");
    CL::Calls::InjectFailure(Call::clGetPlatformIDs, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(RuntimeError([] { CL::GetPlatforms(); }), "clGetPlatformIDs failed, status: CL_OUT_OF_HOST_MEMORY (-6)");
    // A platform without devices adds none; other failures are thrown.
    CL::Calls::InjectFailure(Call::clGetDeviceIDs, CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(Thrown([] { CL::CreateContext(0u); }).second, "Unable to find any OpenCL devices");
    CL::Calls::InjectFailure(Call::clGetDeviceIDs, CL_INVALID_PLATFORM);
    EXPECT_EQ(RuntimeError([] { CL::CreateContext(0u); }),
              "clGetDeviceIDs failed, status: CL_INVALID_PLATFORM (-32)");
    CL::Calls::InjectFailure(Call::clCreateContext, CL_OUT_OF_RESOURCES);
    EXPECT_EQ(RuntimeError([] { CL::CreateContext(0u); }),
              "clCreateContext failed, status: CL_OUT_OF_RESOURCES (-5)");
}

TEST_F(QndClDevices, WrappersBalanceCallerReferences)
{
    // The caller's own objects, each with the caller's one reference.
    cl_int status = CL_SUCCESS;
    const cl_device_id device = m_context.GetDevices().at(0);
    cl_context raw_context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue raw_queue = clCreateCommandQueue(raw_context, device, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem raw_buffer = clCreateBuffer(raw_context, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const cl_uint context_base = RefCount(raw_context);
    const cl_uint queue_base = RefCount(raw_queue);
    const cl_uint buffer_base = RefCount(raw_buffer);
    {
        CL::Queue queue(raw_queue);
        CL::Buffer buffer(raw_buffer);
        EXPECT_EQ(buffer.NumBytes(), 64u);
        EXPECT_EQ(RefCount(raw_queue), queue_base + 1);
        EXPECT_EQ(RefCount(raw_buffer), buffer_base + 1);
        {
            CL::Context context = queue.GetContext();
            EXPECT_EQ(static_cast<cl_context>(context), raw_context);
            EXPECT_EQ(RefCount(raw_context), context_base + 1);
            CL::Context copy = context;
            CL::Queue queue_copy = queue;
            CL::Buffer buffer_copy = buffer;
            EXPECT_EQ(RefCount(raw_context), context_base + 2);
            EXPECT_EQ(RefCount(raw_queue), queue_base + 2);
            EXPECT_EQ(RefCount(raw_buffer), buffer_base + 2);
            CL::Context moved = std::move(copy);
            CL::Queue queue_moved = std::move(queue_copy);
            CL::Buffer buffer_moved = std::move(buffer_copy);
            EXPECT_EQ(static_cast<cl_context>(copy), nullptr);
            EXPECT_EQ(static_cast<cl_mem>(buffer_copy), nullptr);
            EXPECT_EQ(buffer_copy.NumBytes(), 0u);
            EXPECT_EQ(RefCount(raw_context), context_base + 2);
            EXPECT_EQ(RefCount(raw_queue), queue_base + 2);
            EXPECT_EQ(RefCount(raw_buffer), buffer_base + 2);
            // Assignments over a held object give its reference back.
            moved = context;
            queue_moved = queue;
            buffer_moved = buffer;
            buffer_moved = std::move(buffer_moved);
            EXPECT_EQ(RefCount(raw_context), context_base + 2);
            EXPECT_EQ(RefCount(raw_queue), queue_base + 2);
            EXPECT_EQ(RefCount(raw_buffer), buffer_base + 2);
        }
        EXPECT_EQ(RefCount(raw_context), context_base);
        EXPECT_EQ(RefCount(raw_queue), queue_base + 1);

        // The caller lets its own queue go; ours keeps working.
        ASSERT_EQ(clRetainCommandQueue(raw_queue), CL_SUCCESS);
        const cl_uint with_ours = RefCount(raw_queue);
        ASSERT_EQ(clReleaseCommandQueue(raw_queue), CL_SUCCESS);
        EXPECT_EQ(RefCount(raw_queue), with_ours - 1);
        EXPECT_NO_THROW(queue.Flush());
        EXPECT_NO_THROW(queue.Finish());
    }
    EXPECT_EQ(RefCount(raw_queue), queue_base);
    EXPECT_EQ(RefCount(raw_buffer), buffer_base);
    clReleaseMemObject(raw_buffer);
    clReleaseCommandQueue(raw_queue);
    clReleaseContext(raw_context);
}

TEST_F(QndClDevices, FloatSixteenFromTheExtensionLists)
{
    // PoCL's CPU device has no half-precision arithmetic.
    EXPECT_FALSE(m_context.IsFloat16Supported());
    CL::Calls::OverrideDeviceText(CL_DEVICE_EXTENSIONS, "cl_khr_fp64 cl_khr_fp16");
    EXPECT_TRUE(m_context.IsFloat16Supported());
    CL::Calls::OverrideDeviceText(CL_DEVICE_EXTENSIONS, "cl_khr_fp16 cl_khr_fp64 ");
    EXPECT_TRUE(m_context.IsFloat16Supported());
    CL::Calls::OverrideDeviceInfo(CL_DEVICE_EXTENSIONS, "", 0);
    EXPECT_FALSE(m_context.IsFloat16Supported());
}

TEST_F(QndClDevices, QueueCommandsAndTheirFailures)
{
    CL::Buffer a(m_context, 16), b(m_context, 16);
    const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    m_queue.WriteBuffer(a, bytes);
    m_queue.CopyBuffer(a, b);
    auto* mapped = static_cast<unsigned char*>(m_queue.MapBuffer(b, CL_MAP_READ));
    m_queue.Finish();
    EXPECT_EQ(std::vector<unsigned char>(mapped, mapped + 16), bytes);
    m_queue.UnmapBuffer(b, mapped);
    m_queue.Finish();

    // A vector shorter than the buffer is never read past its end.
    CL::Calls::Reset();
    EXPECT_EQ(RuntimeError([&] { m_queue.WriteBuffer(a, std::vector<unsigned char>(15)); }),
              "clEnqueueWriteBuffer failed, status: CL_INVALID_VALUE (-30)");
    EXPECT_EQ(CL::Calls::Count(Call::clEnqueueWriteBuffer), 0u);

    CL::Calls::InjectFailure(Call::clFinish, CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(RuntimeError([&] { m_queue.Finish(); }), "clFinish failed, status: CL_INVALID_COMMAND_QUEUE (-36)");
    EXPECT_NO_THROW(m_queue.Finish());
    CL::Calls::InjectFailure(Call::clEnqueueMapBuffer, CL_MAP_FAILURE);
    EXPECT_EQ(RuntimeError([&] { m_queue.MapBuffer(a, CL_MAP_WRITE); }),
              "clEnqueueMapBuffer failed, status: CL_MAP_FAILURE (-12)");
    CL::Calls::InjectFailure(Call::clCreateCommandQueue, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(RuntimeError([&] { CL::Queue queue(m_context); }),
              "clCreateCommandQueue failed, status: CL_OUT_OF_HOST_MEMORY (-6)");
    // A copy into a smaller buffer is refused by OpenCL.
    CL::Buffer small(m_context, 8);
    EXPECT_EQ(RuntimeError([&] { m_queue.CopyBuffer(a, small); }),
              "clEnqueueCopyBuffer failed, status: CL_INVALID_VALUE (-30)");
}

} // namespace
