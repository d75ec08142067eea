// The back end's own kernels: option texts, rank-4 promotion, work sizes,
// program sharing, the 32-bit index limit and the layout-converting copy on
// PoCL.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Env.h"
#include "brannox/Tensor.h"
#include "brannox/cl/KernelInfo.h"
#include "brannox/cl/KernelOptions.h"
#include "brannox/ops/KernelOp.h"
#include "common/PromoteToRank4.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
using QND::TensorInfo;
using QndTest::Printed;
using QndTest::Thrown;

// Whole strings are compared, so the blank before each "-D", the order of the Add calls and the
// spelling of each value are all fixed here. A data type is written under its OpenCL name (half),
// a bool as 1 or 0, and a vector in braces with commas and no blanks.
TEST(QndKernelOptions, DefinitionsAreWrittenInCallOrder)
{
    EXPECT_EQ(CL::KernelOptions()
                  .Add("DATA_TYPE", QND_DTYPE_FLOAT16)
                  .Add("REQUIRE_FP16", true)
                  .Add("IN_SIZES", std::vector<unsigned long>{1, 3, 4, 5})
                  .Build(),
              " -D DATA_TYPE=half -D REQUIRE_FP16=1 -D IN_SIZES={1,3,4,5}");
    // The values sit at the edges of their types: 4294967295u must not turn into -1, and 1ul << 40
    // must keep all its digits, 1099511627776, where 32 bits would leave 0. An empty vector still
    // gives a definition, with empty braces.
    EXPECT_EQ(CL::KernelOptions()
                  .Add("T", QND_DTYPE_FLOAT32)
                  .Add("U", QND_DTYPE_INT32)
                  .Add("B", false)
                  .Add("I", -3)
                  .Add("O", 4294967295u)
                  .Add("L", 1ul << 40)
                  .Add("ONE", std::vector<int>{7})
                  .Add("NONE", std::vector<unsigned int>{})
                  .Build(),
              " -D T=float -D U=int -D B=0 -D I=-3 -D O=4294967295 -D L=1099511627776 -D ONE={7} -D NONE={}");
    // A name may carry macro parameters, which lets a caller pass an expression such as a*b as the
    // kernel's operation.
    EXPECT_EQ(CL::KernelOptions().Add("OPERATION(a,b)", "a*b").Build(), " -D OPERATION(a,b)=a*b");
    EXPECT_EQ(CL::KernelOptions().Build(), "");
}

TEST(QndKernelOptions, BlanksAndOtherDataTypesAreRefused)
{
    // One good definition is added first, so that a half-written refused one would show up after "
    // -D A=1".
    CL::KernelOptions options;
    options.Add("A", 1);
    // Definitions are separated by blanks in the option text, so a value with blanks would fall
    // apart into several options; the same expression as "a*b" is accepted.
    EXPECT_EQ(Thrown([&] { options.Add("OPERATION(a,b)", "a + b"); }),
              std::make_pair(QND_ERROR_INTERNAL, std::string("CL definition with spaces: a + b")));
    EXPECT_EQ(options.Build(), " -D A=1") << "nothing of a refused definition is written";
    // The expected text is built with Printed, so the test fixes the wording of the message but
    // not how an unknown type is printed.
    EXPECT_EQ(Thrown([&] { options.Add("T", static_cast<_qnd_dtype>(0)); }).second,
              "Unsupported kernel data type: " + Printed(static_cast<_qnd_dtype>(0)));
}

TEST(QndPromoteToRank4, AxesKeepTheirSizes)
{
    struct Case
    {
        TensorInfo from;
        const char* promoted;
    };
    // Added axes get size 1 and the given sizes go to the axes their layout names: 16 channels
    // become [1, 16, 1, 1], while HW 5 x 7 fills the last two axes. Channels-last stays
    // channels-last (HWC to NHWC), and descriptions of four or five axes come back unchanged.
    const Case cases[] = {
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {16}), "(float32, NCHW, [1, 16, 1, 1])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_HW, {5, 7}), "(float32, NCHW, [1, 1, 5, 7])"},
        {TensorInfo(QND_DTYPE_FLOAT16, QND_LAYOUT_HWC, {5, 7, 3}), "(float16, NHWC, [1, 5, 7, 3])"},
        {TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_NC, {2, 9}), "(int32, NCHW, [2, 9, 1, 1])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_CHW, {3, 4, 5}), "(float32, NCHW, [1, 3, 4, 5])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_SCALAR, std::vector<unsigned int>{}), "(float32, NCHW, [1, 1, 1, 1])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_HWIO, {3, 3, 2, 8}), "(float32, HWIO, [3, 3, 2, 8])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCDHW, {1, 2, 3, 4, 5}), "(float32, NCDHW, [1, 2, 3, 4, 5])"},
    };
    for (const Case& c : cases) {
        const TensorInfo promoted = QND::PromoteToRank4(c.from);
        EXPECT_EQ(Printed(promoted), c.promoted);
        // Only ones are added, so the product stays: HWC 5 * 7 * 3 and NHWC 1 * 5 * 7 * 3 are both
        // 105.
        EXPECT_EQ(promoted.NumItems(), c.from.NumItems());
    }
    EXPECT_EQ(QND::PromoteLayoutToRank4(QND_LAYOUT_HWC), QND_LAYOUT_NHWC);
    EXPECT_EQ(QND::PromoteLayoutToRank4(QND_LAYOUT_OIHW), QND_LAYOUT_OIHW);
    // The layout-only function is stricter than the one for whole descriptions: NCDHW passes
    // through PromoteToRank4 above but throws here.
    for (const _qnd_data_layout layout : {QND_LAYOUT_NCDHW, QND_LAYOUT_NDHWC, QND_LAYOUT_UNDEFINED})
        EXPECT_EQ(Thrown([&] { QND::PromoteLayoutToRank4(layout); }),
                  std::make_pair(QND_ERROR_BAD_LAYOUT, "Could not promote layout " + Printed(layout) + " to rank 4"));
}

class QndKernelOp : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        QndClTest::DeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the queue is used. The test body does not run then, and m_env
        // stays null.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_env = std::make_shared<QND::Brannox::Env>(m_queue);
    }

    // A tensor with a device buffer of its own holding `values`.
    std::unique_ptr<QND::Brannox::Tensor> Device(const TensorInfo& info, const std::vector<float>& values)
    {
        // The returned tensor holds its buffer through a shared pointer. The description must be
        // FLOAT32: NumBytes() bytes are read from a vector of NumItems() floats, and the two sizes
        // agree only for items of four bytes.
        auto tensor = std::make_unique<QND::Brannox::Tensor>(m_env);
        tensor->SetInfo(info);
        tensor->buffer = std::make_shared<CL::Buffer>(m_env->Context(), info.NumBytes());
        // Items without a given value start at -1. The expected results have no negative values,
        // so an output item that a kernel fails to write is noticed.
        std::vector<float> fill(info.NumItems(), -1.0f);
        if (!values.empty())
            std::memcpy(fill.data(), values.data(), std::min(fill.size(), values.size()) * sizeof(float));
        // The write is blocking because `fill` is gone once the function returns. The check is an
        // EXPECT, since gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, *tensor->buffer, CL_TRUE, 0, info.NumBytes(), fill.data(), 0, nullptr,
                                       nullptr),
                  CL_SUCCESS);
        return tensor;
    }

    // Reads the whole buffer back as floats, so like Device it is for FLOAT32 tensors. Run leaves
    // its work on the queue; Finish waits for it before the read.
    std::vector<float> Values(const QND::Brannox::Tensor& tensor)
    {
        m_queue.Finish();
        std::vector<float> values(tensor.Info().NumItems());
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, tensor.GetBuffer(), CL_TRUE, 0, values.size() * sizeof(float),
                                      values.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        return values;
    }

    // IN_SIZES is in NCHW order whatever the layout of the description: HWC (5, 7, 3) gives
    // {1,3,5,7}.
    static CL::KernelOptions SizesOptions(const TensorInfo& info)
    {
        CL::KernelOptions options;
        options.Add("DATA_TYPE", info.DataType())
            .Add("REQUIRE_FP16", info.DataType() == QND_DTYPE_FLOAT16)
            .Add("IN_SIZES", QND::PromoteToRank4(info).GetDims<unsigned int>(QND_LAYOUT_NCHW));
        return options;
    }

    std::shared_ptr<QND::Brannox::Env> m_env;
};

TEST_F(QndKernelOp, WorkSizesAreRoundedToGroupsOf64)
{
    // A description with a single axis makes the item count equal to the given number, which shows
    // the rounding directly: 100 items need two groups of 64, so 128, while 64 items stay at 64.
    const auto one_d = [&](unsigned int items) {
        const TensorInfo info(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {items});
        return QND::Brannox::KernelOp(*m_env, info, CL::kSoftplusKernel, SizesOptions(info));
    };
    const QND::Brannox::KernelOp hundred = one_d(100);
    EXPECT_EQ(hundred.GlobalWorkSize(), std::vector<size_t>{128});
    EXPECT_EQ(hundred.LocalWorkSize(), std::vector<size_t>{64});
    EXPECT_EQ(one_d(64).GlobalWorkSize(), std::vector<size_t>{64});

    // One option text for both: the second operation reuses the program.
    CL::KernelOptions options;
    // The strides are listed per N, C, H, W axis. The input is packed NCHW: 3 * 5 * 70 = 1050, 5 *
    // 70 = 350, 70, 1. The output is packed NHWC, so a step in C moves by 1, in W by 3, in H by 70
    // * 3 = 210 and in N by 1050.
    options.Add("DATA_TYPE", QND_DTYPE_FLOAT32)
        .Add("REQUIRE_FP16", false)
        .Add("DIMS", std::vector<unsigned int>{2, 3, 5, 70})
        .Add("IN_STRIDES", std::vector<unsigned int>{1050, 350, 70, 1})
        .Add("IN_OFFSET", 0)
        .Add("OUT_STRIDES", std::vector<unsigned int>{1050, 1, 210, 3})
        .Add("OUT_OFFSET", 0ul);
    // The counters start afresh after the softplus kernels above, so that the count below covers
    // the two transpose operations alone.
    CL::Calls::Reset();
    const QND::Brannox::KernelOp nchw(*m_env, TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 5, 70}),
                                      CL::kTranspose4DKernel, options);
    const QND::Brannox::KernelOp nhwc(*m_env, TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {2, 5, 70, 3}),
                                      CL::kTranspose4DKernel, options);
    // Both descriptions have N 2, C 3, H 5 and W 70, so they must give the same work sizes despite
    // their different axis order: N * C = 6, H = 5, and W rounded up from 70 to 128. Only the last
    // axis is grouped by 64.
    for (const auto* op : {&nchw, &nhwc}) {
        EXPECT_EQ(op->GlobalWorkSize(), (std::vector<size_t>{6, 5, 128}));
        EXPECT_EQ(op->LocalWorkSize(), (std::vector<size_t>{1, 1, 64}));
    }
    EXPECT_EQ(CL::Calls::Count(CL::Call::clCreateKernel), 1u);
    // Equal handles show that the second operation took the first one's kernel and did not merely
    // avoid being counted.
    EXPECT_EQ(cl_kernel(nchw.Kernel()), cl_kernel(nhwc.Kernel()));
}

TEST_F(QndKernelOp, BadGeometriesAreRefused)
{
    const TensorInfo chw(QND_DTYPE_FLOAT32, QND_LAYOUT_CHW, {3, 4, 5});
    // The softplus source is reused under another number of dimensions. The geometry is what gets
    // refused, so the source need not fit it.
    const CL::KernelInfo three_d = {3, CL::kSoftplusKernel.name, CL::kSoftplusKernel.source};
    // The message quotes the description as the caller gave it, CHW with three sizes, and not its
    // rank-4 form.
    EXPECT_EQ(Thrown([&] { QND::Brannox::KernelOp(*m_env, chw, three_d, SizesOptions(chw)); }).second,
              "Internal error: expected tensor (1, ?, ?, ?), got: (float32, CHW, [3, 4, 5])");
    const CL::KernelInfo two_d = {2, CL::kSoftplusKernel.name, CL::kSoftplusKernel.source};
    EXPECT_EQ(Thrown([&] { QND::Brannox::KernelOp(*m_env, chw, two_d, SizesOptions(chw)); }).second,
              "Internal error: unsupported num_dims: 2");

    // Kernels index in 32 bits: 2^31 items are refused before any build.
    CL::Calls::Reset();
    // 32768 * 65536 is 2^31, one more than the 2147483647 items of `largest`, so the two
    // descriptions stand on either side of the limit.
    const TensorInfo huge(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 1, 32768, 65536});
    const TensorInfo largest(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {2147483647u});
    EXPECT_EQ(Thrown([&] { QND::Brannox::KernelOp(*m_env, huge, CL::kSoftplusKernel, SizesOptions(huge)); }).first,
              QND_ERROR_INTERNAL);
    EXPECT_EQ(CL::Calls::Count(CL::Call::clCreateKernel), 0u);
    // The limit applies to the items and not to the rounded work size: 2147483647 rounds up to
    // 2147483648, a multiple of 64, and is accepted. Only the operation is created; no buffer of
    // that size is needed.
    EXPECT_EQ(QND::Brannox::KernelOp(*m_env, largest, CL::kSoftplusKernel, SizesOptions(largest)).GlobalWorkSize(),
              std::vector<size_t>{2147483648u});
}

// Every embedded source builds on the device with the definitions its
// users pass.
TEST_F(QndKernelOp, EverySourceBuilds)
{
    const TensorInfo info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 4, 6, 8});
    // The strides of the packed sizes: 4 * 6 * 8 = 192, 6 * 8 = 48, 8 and 1. A kernel whose output
    // has other sizes gets strides of its own below.
    const std::vector<unsigned int> sizes = {1, 4, 6, 8}, strides = {192, 48, 8, 1};
    const auto base = [](_qnd_dtype type) {
        CL::KernelOptions options;
        options.Add("DATA_TYPE", type).Add("REQUIRE_FP16", type == QND_DTYPE_FLOAT16);
        return options;
    };
    struct Case
    {
        const CL::KernelInfo* kernel;
        CL::KernelOptions options;
    };
    std::vector<Case> cases;
    cases.push_back({&CL::kBinaryOpKernel, base(QND_DTYPE_FLOAT32)});
    // The operation is written "max(a,b)" without a blank, as Add requires. Strides {0, 1, 0, 0}
    // for the second input move along C only, as for one value per channel spread over the other
    // axes.
    cases.back().options.Add("OPERATION(a,b)", "max(a,b)").Add("DIMS", sizes).Add("IN1_STRIDES", strides)
        .Add("IN2_STRIDES", std::vector<unsigned int>{0, 1, 0, 0}).Add("OUT_STRIDES", strides);
    cases.push_back({&CL::kDepthToSpaceNCHWKernel, base(QND_DTYPE_FLOAT32)});
    // With a block size of 2, (1, 4, 6, 8) becomes (1, 1, 12, 16), whose strides are 12 * 16 =
    // 192, 192, 16 and 1.
    cases.back().options.Add("IN_SIZES", sizes).Add("OUT_STRIDES", std::vector<unsigned int>{192, 192, 16, 1})
        .Add("BLOCK_SIZE", 2);
    for (const CL::KernelInfo* resize : {&CL::kResizeBicubicNCHWKernel, &CL::kResizeNearesNeighborNCHWKernel}) {
        cases.push_back({resize, base(QND_DTYPE_FLOAT32)});
        cases.back().options.Add("IN_SIZES", sizes).Add("OUT_SIZES", std::vector<unsigned int>{1, 4, 12, 16});
    }
    cases.push_back({&CL::kSoftplusKernel, base(QND_DTYPE_FLOAT32)});
    cases.back().options.Add("IN_SIZES", sizes);
    cases.push_back({&CL::kStridedSliceNCHWKernel, base(QND_DTYPE_FLOAT32)});
    // The slice takes channels 1 and 3, rows 0, 2 and 4, and columns 0, 2, 4 and 6. That gives the
    // sizes (1, 2, 3, 4) and the strides 24, 12, 4 and 1.
    cases.back().options.Add("IN_STRIDES", strides).Add("OUT_STRIDES", std::vector<unsigned int>{24, 12, 4, 1})
        .Add("OUT_SIZES", std::vector<unsigned int>{1, 2, 3, 4}).Add("SLICE_BEGINS", std::vector<int>{0, 1, 0, 0})
        .Add("SLICE_STRIDES", std::vector<int>{1, 2, 2, 2});
    for (const _qnd_dtype type : {QND_DTYPE_FLOAT32, QND_DTYPE_INT32}) {
        cases.push_back({&CL::kTranspose4DKernel, base(type)});
        cases.back().options.Add("DIMS", sizes).Add("IN_STRIDES", strides).Add("IN_OFFSET", 0)
            .Add("OUT_STRIDES", strides).Add("OUT_OFFSET", 0ul);
    }
    for (const Case& c : cases) {
        // The loop runs through many kernels, so the trace names the one at fault in a failure
        // message.
        SCOPED_TRACE(c.kernel->name);
        ASSERT_NE(c.kernel->source, nullptr);
        // Constructing the operation is enough to build its program; nothing is run and no buffers
        // are bound.
        EXPECT_NO_THROW(QND::Brannox::KernelOp(*m_env, info, *c.kernel, c.options));
    }
}

TEST_F(QndKernelOp, TransposeConvertsBetweenLayouts)
{
    // Twelve items fill 2 x 2 pixels of 3 channels. In NHWC item (h, w, c) holds (h * 2 + w) * 3 +
    // c, so each value tells where it came from.
    std::vector<float> ramp(12);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);
    const auto nhwc = Device(TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 2, 2, 3}), ramp);
    const auto nchw = Device(TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 2, 2}), {});
    // Equal descriptions need no conversion and give a null operation, so a caller has to check
    // the pointer before Run.
    EXPECT_EQ(QND::Brannox::CreateTransposeOp(*m_env, *nhwc, *nhwc, 0), nullptr);

    const auto to_nchw = QND::Brannox::CreateTransposeOp(*m_env, *nhwc, *nchw, 0);
    ASSERT_NE(to_nchw, nullptr);
    ASSERT_NO_THROW(to_nchw->Run(nhwc->GetBuffer(), nchw->GetBuffer()));
    // Channel 0 of the four pixels comes first, 0, 3, 6, 9, then channel 1 and channel 2.
    EXPECT_EQ(Values(*nchw), (std::vector<float>{0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11}));

    // And back, into a fresh tensor: the round trip restores the input.
    const auto back = Device(nhwc->Info(), {});
    const auto to_nhwc = QND::Brannox::CreateTransposeOp(*m_env, *nchw, *back, 0);
    ASSERT_NE(to_nhwc, nullptr);
    ASSERT_NO_THROW(to_nhwc->Run(nchw->GetBuffer(), back->GetBuffer()));
    EXPECT_EQ(Values(*back), ramp);

    // A lower-rank description is promoted: HWC (2, 2, 3) into CHW.
    const auto hwc = Device(TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_HWC, {2, 2, 3}), ramp);
    const auto chw = Device(TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_CHW, {3, 2, 2}), {});
    const auto promoted = QND::Brannox::CreateTransposeOp(*m_env, *hwc, *chw, 0);
    ASSERT_NE(promoted, nullptr);
    ASSERT_NO_THROW(promoted->Run(hwc->GetBuffer(), chw->GetBuffer()));
    // With a batch of one, CHW and NCHW have the same memory order, so the earlier result serves
    // as the expected one.
    EXPECT_EQ(Values(*chw), Values(*nchw));

    // A concatenation of mixed inputs must not write float items into a
    // half output.
    QND::Brannox::Tensor half(m_env);
    // The tensor gets a description but no buffer: the refusal has to come at creation, from the
    // descriptions alone. Twelve floats take 48 bytes, while this half tensor has room for 24.
    half.SetInfo(TensorInfo(QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, {1, 3, 2, 2}));
    EXPECT_EQ(Thrown([&] { QND::Brannox::CreateTransposeOp(*m_env, *nhwc, half, 0); }).second,
              "Transpose between data types: (float32, NHWC, [1, 2, 2, 3]) to (float16, NCHW, [1, 3, 2, 2])");
}

} // namespace
