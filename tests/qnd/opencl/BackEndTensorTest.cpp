// Back-end tensors on PoCL: tensors over caller buffers and their size
// check, the byte limit, map flags and waits per access mode (call
// counters), failed maps and unmaps as statuses, buffers planned or own, and
// engine tensors of another kind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Context.h"
#include "brannox/Tensor.h"
#include "brannox/cl/Calls.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
using CL::Call;
using QndClTest::LastError;
using QndClTest::RefCount;
using QndTest::Thrown;

const _qnd_tensor_info kImage = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 256, 256}};
constexpr size_t kImageBytes = 786432;

class QndBackEndTensor : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (IsSkipped())
            return;
        qndSetLoggingEnabled(QND_FALSE);
        ASSERT_EQ(qndCreateContextFromClQueue(m_queue, &m_handle), QND_OK) << LastError();
        CL::Calls::Reset();
    }
    void TearDown() override
    {
        qndReleaseContext(m_handle);
        qndSetLoggingEnabled(QND_TRUE);
        DeviceTest::TearDown();
    }

    _qnd_context* m_handle = nullptr;
};

TEST_F(QndBackEndTensor, CallerBufferMustHoldTheDescription)
{
    struct Case
    {
        size_t bytes;
        _qnd_status status;
    };
    for (const Case c : {Case{kImageBytes, QND_OK}, Case{size_t(1) << 20, QND_OK}, Case{kImageBytes - 1, QND_ERROR_INTERNAL}}) {
        CL::Buffer buffer(m_context, c.bytes);
        const cl_mem mem = buffer;
        const cl_uint refs = RefCount(mem);
        _qnd_tensor* tensor = nullptr;
        ASSERT_EQ(qndCreateTensorFromClBuffer(m_handle, mem, &kImage, QND_ACCESS_READ, &tensor), c.status) << c.bytes;
        if (c.status != QND_OK) {
            EXPECT_EQ(LastError(), "Buffer is size not enough, tensor: (float32, NCHW, [1, 3, 256, 256]), size: 786431");
            EXPECT_EQ(tensor, nullptr);
            EXPECT_EQ(RefCount(mem), refs);
            continue;
        }
        // The same memory object back, with one reference of the tensor's.
        _cl_mem* back = nullptr;
        ASSERT_EQ(qndGetClBufferFromTensor(tensor, &back), QND_OK);
        EXPECT_EQ(back, mem);
        EXPECT_EQ(RefCount(mem), refs + 1);
        // The size mapped is the description's, not the buffer's.
        void* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(qndMapTensor(tensor, &data, &size), QND_OK) << LastError();
        EXPECT_EQ(size, kImageBytes);
        ASSERT_EQ(qndUnmapTensor(tensor, data), QND_OK);
        qndReleaseTensor(tensor);
        EXPECT_EQ(RefCount(mem), refs);
    }

    _qnd_tensor* tensor = nullptr;
    EXPECT_EQ(qndCreateTensorFromClBuffer(m_handle, nullptr, &kImage, QND_ACCESS_READ, &tensor), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "Buffer is size not enough, tensor: (float32, NCHW, [1, 3, 256, 256]), size: 0");
    EXPECT_EQ(qndCreateTensorFromClBuffer(m_handle, nullptr, &kImage, QND_ACCESS_READ, nullptr), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(LastError(), "Bad tensor parameter");
}

// Sizes and offsets of kernels and descriptors are 32-bit: a description of
// more bytes is refused before any buffer exists.
TEST_F(QndBackEndTensor, DescriptionsPastFourGiBAreRefused)
{
    const _qnd_tensor_info largest = {QND_DTYPE_FLOAT16, QND_LAYOUT_NC, {32768, 65535}};
    const _qnd_tensor_info tooManyBytes = {QND_DTYPE_FLOAT32, QND_LAYOUT_NC, {65536, 16384}};
    const _qnd_tensor_info tooManyItems = {QND_DTYPE_FLOAT16, QND_LAYOUT_NC, {65536, 65536}};
    _qnd_tensor* tensor = nullptr;
    EXPECT_EQ(qndCreateTensor(m_handle, &tooManyBytes, QND_ACCESS_READ, &tensor), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(LastError(), "Tensor is too large: (float32, NC, [65536, 16384])");
    EXPECT_EQ(qndCreateTensor(m_handle, &tooManyItems, QND_ACCESS_READ, &tensor), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(qndCreateTensorFromClBuffer(m_handle, nullptr, &tooManyBytes, QND_ACCESS_READ, &tensor),
              QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(tensor, nullptr);
    EXPECT_EQ(CL::Calls::Count(Call::clCreateBuffer), 0u);
    // Just below the limit the description itself is accepted (the device
    // may still refuse the allocation).
    const auto& env = dynamic_cast<QND::Brannox::Context&>(*QND::FromHandle(m_handle)).GetEnv();
    CL::Calls::InjectFailure(Call::clCreateBuffer, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    EXPECT_EQ(QndClTest::RuntimeError([&] { QND::Brannox::Tensor(&largest, QND_ACCESS_READ, env); }),
              "clCreateBuffer failed, status: CL_MEM_OBJECT_ALLOCATION_FAILURE (-4)");
}

// 300 maps for reading and waits at unmap, 320 for writing and does not,
// any other mode both ways and waits.
TEST_F(QndBackEndTensor, MapFlagsAndWaitsByAccessMode)
{
    struct Case
    {
        int mode;
        cl_map_flags flags;
        uint64_t finishesAtUnmap;
    };
    for (const Case c : {Case{QND_ACCESS_READ, CL_MAP_READ, 1}, Case{QND_ACCESS_WRITE, CL_MAP_WRITE, 0},
                         Case{310, CL_MAP_READ | CL_MAP_WRITE, 1}, Case{0, CL_MAP_READ | CL_MAP_WRITE, 1}}) {
        EXPECT_EQ(QND::Brannox::MapFlagsOf(_qnd_access_mode(c.mode)), c.flags) << c.mode;
        _qnd_tensor* tensor = nullptr;
        ASSERT_EQ(qndCreateTensor(m_handle, &kImage, _qnd_access_mode(c.mode), &tensor), QND_OK) << LastError();
        EXPECT_EQ(QND::Brannox::GetImpl(QND::TensorBase::FromHandle(tensor))->MapFlags(), c.flags);
        CL::Calls::Reset();
        void* data = nullptr;
        ASSERT_EQ(qndMapTensor(tensor, &data, nullptr), QND_OK) << LastError();
        EXPECT_EQ(CL::Calls::Count(Call::clEnqueueMapBuffer), 1u);
        EXPECT_EQ(CL::Calls::Count(Call::clFinish), 1u) << c.mode;
        ASSERT_EQ(qndUnmapTensor(tensor, data), QND_OK);
        EXPECT_EQ(CL::Calls::Count(Call::clEnqueueUnmapMemObject), 1u);
        EXPECT_EQ(CL::Calls::Count(Call::clFinish), 1u + c.finishesAtUnmap) << c.mode;
        qndReleaseTensor(tensor);
    }
}

TEST_F(QndBackEndTensor, FailedMapsAndUnmapsReachTheCaller)
{
    _qnd_tensor* tensor = nullptr;
    ASSERT_EQ(qndCreateTensor(m_handle, &kImage, QND_ACCESS_READ, &tensor), QND_OK) << LastError();
    void* data = reinterpret_cast<void*>(0x1);
    size_t size = 7;
    CL::Calls::InjectFailure(Call::clEnqueueMapBuffer, CL_MAP_FAILURE);
    EXPECT_EQ(qndMapTensor(tensor, &data, &size), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "clEnqueueMapBuffer failed, status: CL_MAP_FAILURE (-12)");
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(size, 7u);

    // A map whose wait fails is given back.
    CL::Calls::Reset();
    CL::Calls::InjectFailure(Call::clFinish, CL_OUT_OF_RESOURCES);
    EXPECT_EQ(qndMapTensor(tensor, &data, nullptr), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "clFinish failed, status: CL_OUT_OF_RESOURCES (-5)");
    EXPECT_EQ(CL::Calls::Count(Call::clEnqueueUnmapMemObject), 1u);

    ASSERT_EQ(qndMapTensor(tensor, &data, nullptr), QND_OK) << LastError();
    CL::Calls::InjectFailure(Call::clEnqueueUnmapMemObject, CL_INVALID_VALUE);
    EXPECT_EQ(qndUnmapTensor(tensor, data), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "clEnqueueUnmapMemObject failed, status: CL_INVALID_VALUE (-30)");
    CL::Calls::InjectFailure(Call::clFinish, CL_OUT_OF_RESOURCES);
    EXPECT_EQ(qndUnmapTensor(tensor, data), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "clFinish failed, status: CL_OUT_OF_RESOURCES (-5)");
    qndReleaseTensor(tensor);
}

// An operation's output: described later, its buffer own or planned by a
// model's memory manager, never by the context's environment.
TEST_F(QndBackEndTensor, OutputTensorBuffers)
{
    const auto& contextEnv = dynamic_cast<QND::Brannox::Context&>(*QND::FromHandle(m_handle)).GetEnv();
    QND::Brannox::Tensor output(contextEnv);
    EXPECT_EQ(output.MapFlags(), 0u);
    EXPECT_EQ(Thrown([&] { output.GetBuffer(); }).second, "Tensor has no buffer");
    output.SetInfo(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NC, {2, 5}));
    EXPECT_EQ(Thrown([&] { output.AllocateBuffer(QND::AllocType::kUnmanaged); }).second,
              "The environment has no memory manager");

    QND::Brannox::Tensor planned(std::make_shared<QND::Brannox::Env>(contextEnv->WithMemoryManager()));
    planned.SetInfo(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NC, {2, 5}));
    planned.AllocateBuffer(QND::AllocType::kUnmanaged);
    EXPECT_EQ(planned.GetBuffer().NumBytes(), 40u);
    // Outside a planning step a planned request is the planner's error.
    EXPECT_EQ(Thrown([&] { planned.AllocateBuffer(QND::AllocType::kOutput); }).second, "Unexpected memory allocation");
}

// Engine tensors of another kind are refused by the back end's entries.
TEST_F(QndBackEndTensor, TensorsOfAnotherKindAreRefused)
{
    struct Foreign : QND::TensorBase
    {
        Foreign()
            : TensorBase(&kImage)
        {
        }
        void* DoMap(size_t*) override { return nullptr; }
        void DoUnmap(void*) override {}
    } foreign;
    _cl_mem* buffer = reinterpret_cast<_cl_mem*>(0x1);
    EXPECT_EQ(qndGetClBufferFromTensor(foreign.Handle(), &buffer), QND_ERROR_INTERNAL);
    EXPECT_EQ(LastError(), "Tensor is created with wrong context");
    EXPECT_EQ(buffer, reinterpret_cast<_cl_mem*>(0x1));
    EXPECT_EQ(Thrown([] { QND::Brannox::GetImpl(nullptr); }).second, "Tensor is created with wrong context");
}

} // namespace
