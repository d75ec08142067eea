// Device layouts, axis conversion and the descriptors a back-end tensor
// keeps in step with its description, read back from our primitives layer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brannox/Env.h"
#include "brannox/GpuLayout.h"
#include "brannox/Tensor.h"
#include "brannox/bnx/Calls.h"
#include "brannox/bnx/TensorDesc.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace Bnx = QND::Brannox::Bnx;
using QND::TensorInfo;
using QndClTest::RuntimeError;
using QndTest::Printed;
using QndTest::Thrown;

// A descriptor as the layer reports it. Strides count items, not bytes, and stand in the same
// order as the dims.
struct ReadBack
{
    int code = -1;
    std::vector<int> dims;
    std::vector<int> strides;
};

// The arrays have room for the largest rank, and the layer's own count decides how many entries
// are kept. A count of 0, as for the undefined layout, gives two empty vectors.
ReadBack Read(const Bnx::TensorDesc& desc)
{
    ReadBack read;
    brannoxDataType_t type = brannoxFloat;
    int count = 0;
    int dims[BRANNOX_DIM_MAX] = {};
    int strides[BRANNOX_DIM_MAX] = {};
    EXPECT_EQ(brannoxGetTensorDescriptor(desc, BRANNOX_DIM_MAX, &type, &count, dims, strides), brannoxStatusSuccess);
    read.code = type;
    read.dims.assign(dims, dims + count);
    read.strides.assign(strides, strides + count);
    return read;
}

TEST(QndDeviceLayout, EachLayoutsDeviceLayout)
{
    // Channel-last layouts go to their channel-first partner and the rest map to themselves, so
    // converting a layout twice gives the same as converting it once.
    const std::vector<std::pair<_qnd_data_layout, _qnd_data_layout>> table = {
        {QND_LAYOUT_NHWC, QND_LAYOUT_NCHW},       {QND_LAYOUT_HWIO, QND_LAYOUT_OIHW},
        {QND_LAYOUT_HWC, QND_LAYOUT_CHW},         {QND_LAYOUT_NDHWC, QND_LAYOUT_NCDHW},
        {QND_LAYOUT_NCHW, QND_LAYOUT_NCHW},       {QND_LAYOUT_OIHW, QND_LAYOUT_OIHW},
        {QND_LAYOUT_CHW, QND_LAYOUT_CHW},         {QND_LAYOUT_NCDHW, QND_LAYOUT_NCDHW},
        {QND_LAYOUT_SCALAR, QND_LAYOUT_SCALAR},   {QND_LAYOUT_C, QND_LAYOUT_C},
        {QND_LAYOUT_HW, QND_LAYOUT_HW},           {QND_LAYOUT_NC, QND_LAYOUT_NC},
        {QND_LAYOUT_UNDEFINED, QND_LAYOUT_UNDEFINED}};
    for (const auto& [layout, device] : table)
        EXPECT_EQ(QND::GetGPULayout(layout), device) << Printed(layout);
}

TEST(QndDeviceLayout, ConvertAxis)
{
    struct Case
    {
        int axis;
        _qnd_data_layout from, to;
        _qnd_status status;
        std::string result; // the index, or the message
    };
    // The axis is matched by its letter. -1 in NHWC is index 3, C, and C is index 1 in NCHW; index
    // 1 in HWIO is W, which is 3 in OIHW. N does not occur in HW, so that is a layout error. The
    // range runs from minus the rank up to but not including the rank, so a scalar accepts no axis
    // at all.
    const std::vector<Case> cases = {
        {-1, QND_LAYOUT_NHWC, QND_LAYOUT_NCHW, QND_OK, "1"},
        {1, QND_LAYOUT_NHWC, QND_LAYOUT_NCHW, QND_OK, "2"},
        {3, QND_LAYOUT_NCHW, QND_LAYOUT_NHWC, QND_OK, "2"},
        {-4, QND_LAYOUT_NCHW, QND_LAYOUT_NHWC, QND_OK, "0"},
        {0, QND_LAYOUT_C, QND_LAYOUT_NC, QND_OK, "1"},
        {1, QND_LAYOUT_HWIO, QND_LAYOUT_OIHW, QND_OK, "3"},
        {0, QND_LAYOUT_NC, QND_LAYOUT_HW, QND_ERROR_BAD_LAYOUT, "Could not convert axis 0 from layout NCto layout HW"},
        {2, QND_LAYOUT_NC, QND_LAYOUT_NCHW, QND_ERROR_BAD_PARAMETER, "Axis value 2 is out of the range: [-2, 2)"},
        {-3, QND_LAYOUT_NC, QND_LAYOUT_NCHW, QND_ERROR_BAD_PARAMETER, "Axis value -3 is out of the range: [-2, 2)"},
        {0, QND_LAYOUT_SCALAR, QND_LAYOUT_C, QND_ERROR_BAD_PARAMETER, "Axis value 0 is out of the range: [-0, 0)"},
    };
    for (const Case& c : cases) {
        int result = -1;
        const auto thrown = Thrown([&] { result = QND::ConvertAxis(c.axis, c.from, c.to); });
        EXPECT_EQ(thrown.first, c.status) << c.result;
        // One text column serves both outcomes: the index on success and the exact message on a
        // refusal.
        EXPECT_EQ(c.status == QND_OK ? std::to_string(result) : thrown.second, c.result);
    }
}

TEST(QndDeviceLayout, DescriptorsInDeviceOrder)
{
    struct Case
    {
        TensorInfo info;
        int code;
        std::vector<int> dims, strides;
    };
    // Strides follow the caller's storage and are then put in device order. NHWC (1, 4, 6, 3) has
    // C 1, W 3, H 18 and N 72, which reads 72, 1, 18, 3 as NCHW. Shorter shapes are padded in
    // front to four dimensions of size 1 that repeat the first real stride, so NC (2, 5) gets 5,
    // 5, 5, 1. A scalar has four ones with stride 0.
    const std::vector<Case> cases = {
        {TensorInfo(QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC, {1, 4, 6, 3}), 0, {1, 3, 4, 6}, {72, 1, 18, 3}},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_SCALAR, std::vector<unsigned int>{}), 1, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_HWC, {5, 7, 3}), 1, {1, 3, 5, 7}, {1, 1, 21, 3}},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {5}), 1, {1, 1, 1, 5}, {1, 1, 1, 1}},
        {TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_NC, {2, 5}), 2, {1, 1, 2, 5}, {5, 5, 5, 1}},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}), 1, {2, 3, 4, 5}, {60, 20, 5, 1}},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_HWIO, {3, 3, 2, 8}), 1, {8, 2, 3, 3}, {1, 8, 48, 16}},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NDHWC, {1, 3, 4, 5, 2}), 1, {1, 2, 3, 4, 5}, {120, 1, 40, 10, 2}},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_UNDEFINED, std::vector<unsigned int>{}), 1, {}, {}},
    };
    for (const Case& c : cases) {
        Bnx::TensorDesc desc;
        desc.SetInfo(c.info);
        const ReadBack read = Read(desc);
        EXPECT_EQ(desc.BrannoxDType(), c.code) << c.info;
        EXPECT_EQ(read.code, c.code) << c.info;
        EXPECT_EQ(read.dims, c.dims) << c.info;
        EXPECT_EQ(read.strides, c.strides) << c.info;
    }
}

class QndTensorSetInfo : public QndClTest::DeviceTest
{
protected:
    void TearDown() override
    {
        // The call records are static and outlive the test, so they are reset here to keep an
        // injected failure from reaching the next one.
        Bnx::Calls::Reset();
        DeviceTest::TearDown();
    }
};

// A description the descriptor refuses leaves the tensor as it was, whether
// the refusal is ours or the layer's.
TEST_F(QndTensorSetInfo, RefusedDescriptionKeepsTheOldOne)
{
    QND::Brannox::Tensor tensor(std::make_shared<QND::Brannox::Env>(m_queue));
    const TensorInfo first(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 4, 6, 3});
    tensor.SetInfo(first);
    EXPECT_EQ(tensor.Info(), first);
    EXPECT_EQ(Read(tensor.Descriptor()).dims, (std::vector<int>{1, 3, 4, 6}));

    // This description has no data type and is refused before the layer's setter comes into play.
    // The tensor must still hold the first description when the second refusal follows.
    const auto untyped = Thrown([&] { tensor.SetInfo(TensorInfo()); });
    EXPECT_EQ(untyped.first, QND_ERROR_INTERNAL);
    EXPECT_EQ(untyped.second, "Unsupported data type: unknown dtype 0");

    // An int32 vector of 9 is a description the layer takes otherwise, so it is the injected
    // status that makes this fail. That covers the path where the refusal arrives from below.
    Bnx::Calls::InjectFailure(Bnx::Call::brannoxSetTensorDescriptor, brannoxStatusBadParm);
    EXPECT_EQ(RuntimeError([&] { tensor.SetInfo(TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {9})); }),
              "brannoxSetTensorDescriptor failed, status: brannoxStatusBadParm (3)");

    EXPECT_EQ(tensor.Info(), first);
    // The layer kept its description; the wrapper's code is the one it
    // tried to set.
    EXPECT_EQ(tensor.Descriptor().BrannoxDType(), 2);
    // The layer still reports float, code 1, with the first description's dims and strides, so
    // what kernels would be given agrees with tensor.Info().
    const ReadBack read = Read(tensor.Descriptor());
    EXPECT_EQ(read.code, 1);
    EXPECT_EQ(read.dims, (std::vector<int>{1, 3, 4, 6}));
    EXPECT_EQ(read.strides, (std::vector<int>{72, 1, 18, 3}));
}

} // namespace
