// Convolution, fused convolution and pooling on PoCL: the primitives
// layer's calls against a host reference in double precision, the
// operations' padding rule, checks and algorithm search, models of them,
// and published ONNX networks through the C entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Model.h"
#include "brannox/Tensor.h"
#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Handle.h"
#include "brannox/cl/Buffer.h"
#include "brannox/ops/ConvOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "brannox/ops/PoolOp.h"
#include "brannox/ops/Padding.h"
#include "brannox/primitives/Brannox.h"
#include "ClTestSupport.h"
#include "EntriesTest.h"
#include "OnnxModels.h"
#include "Thrown.h"

namespace QndSpatialTest {

namespace Bnx = QND::Brannox::Bnx;
namespace CL = QND::Brannox::CL;
using QND::Brannox::Env;
using QND::Brannox::Tensor;
using QndClTest::LastError;
using QndTest::Thrown;

// Dense (N, C, H, W) values.
struct Host4
{
    // Reused for filters as well: there n counts the filters, c their input channels, and h and w
    // are the window's sides.
    int n = 0, c = 0, h = 0, w = 0;
    std::vector<float> values;
    // Row-major with x fastest. The size_t cast on i carries through the whole expression, so the
    // index isn't computed in int. No bounds are checked; ConvReference tests yy and xx itself
    // before it calls this.
    float at(int i, int j, int y, int x) const { return values[((size_t(i) * c + j) * h + y) * w + x]; }
};

// Repeatable data without a random generator: the values lie in [-scale, scale] in steps of a
// hundredth of scale. 7919 leaves 80 modulo 201, which shares no factor with 201, so any 201
// neighbouring values differ before the sequence repeats. For that reason swapped rows, columns or
// channels show up in a comparison.
Host4 Pattern(int n, int c, int h, int w, float scale, int seed)
{
    Host4 t{n, c, h, w, std::vector<float>(size_t(n) * c * h * w)};
    // The remainder is cast to int before 100 is taken away; in size_t the difference would wrap.
    // With seed 1, element 0 has remainder 8 and becomes -0.92 * scale, and element 1 has
    // remainder 88 and becomes -0.12 * scale.
    for (size_t i = 0; i < t.values.size(); ++i)
        t.values[i] = scale * float(int((i * 7919 + size_t(seed) * 104729) % 201) - 100) / 100.0f;
    return t;
}

// Aggregate initialised by position: pads before (height, width), strides u and v, dilations dh
// and dw, then optionally the pads after. The tables below rely on this order, so a new field
// belongs at the end.
struct ConvGeometry
{
    int pad_h, pad_w, u, v, dh, dw;
    // The pads after each axis; -1 repeats the pad before.
    int pad_b = -1, pad_r = -1;
    // A pad of 0 after the axis is a real value, which is why the marker for "same as before" is
    // negative. {1, 0, 2, 2, 1, 1, 1, 1} pads the height by 1 and 1, but the width by 0 and 1.
    int Bottom() const { return pad_b < 0 ? pad_h : pad_b; }
    int Right() const { return pad_r < 0 ? pad_w : pad_r; }
};

// act(conv(x, w) + b) in double; an empty bias adds nothing.
Host4 ConvReference(const Host4& x, const Host4& w, const ConvGeometry& g, const std::vector<float>& bias = {},
                    int mode = 0, double slope = 0)
{
    // A window spans d * (k - 1) + 1 cells and the division drops a partial last step. For 7 rows,
    // pads 1 and 1, a 3-high window and stride 2: (7 + 2 - 2 - 1) / 2 + 1 = 4. The padded input
    // must be at least as large as the dilated window, because integer division rounds a negative
    // numerator towards zero and would still report an output.
    const int oh = (x.h + g.pad_h + g.Bottom() - g.dh * (w.h - 1) - 1) / g.u + 1;
    const int ow = (x.w + g.pad_w + g.Right() - g.dw * (w.w - 1) - 1) / g.v + 1;
    Host4 y{x.n, w.n, oh, ow, std::vector<float>(size_t(x.n) * w.n * oh * ow)};
    // The loops run image, filter, row, column, the same order as Host4's layout, so a running
    // index is enough to place each result.
    size_t index = 0;
    for (int i = 0; i < x.n; ++i)
        for (int k = 0; k < w.n; ++k)
            for (int r = 0; r < oh; ++r)
                for (int s = 0; s < ow; ++s) {
                    // One bias per filter, added before the activation; the order matters because
                    // the activation is not linear.
                    double sum = bias.empty() ? 0.0 : double(bias[size_t(k)]);
                    for (int c = 0; c < x.c; ++c)
                        for (int p = 0; p < w.h; ++p)
                            for (int q = 0; q < w.w; ++q) {
                                // Position (r, s) shifted back by the pads before. A negative
                                // coordinate, or one past the input, lies in a pad and is skipped,
                                // which equals adding a zero. The filter is applied unflipped, as
                                // neural-network layers do. With stride 2, pad 1 and dilation 1,
                                // output row 0 starts at input row -1 and row 1 at input row 1.
                                const int yy = r * g.u - g.pad_h + p * g.dh, xx = s * g.v - g.pad_w + q * g.dw;
                                if (yy >= 0 && yy < x.h && xx >= 0 && xx < x.w)
                                    sum += double(x.at(i, c, yy, xx)) * double(w.at(k, c, p, q));
                            }
                    if (mode == brannoxActivationRelu && sum < 0)
                        sum = 0;
                    // The slope is read in this branch alone, so callers may pass an unset value
                    // with any other mode.
                    if (mode == brannoxActivationLeakyRelu && sum < 0)
                        sum *= slope;
                    // Narrowed to float once, after bias and activation, so the reference carries
                    // a single rounding to float.
                    y.values[index++] = float(sum);
                }
    return y;
}

// Every value within 1e-4 relative (absolute near zero).
::testing::AssertionResult Close(const std::vector<float>& got, const std::vector<float>& expected)
{
    // Checked first because the loop below indexes both vectors with one counter. It also catches
    // a device buffer of the wrong size, as Download takes its length from the buffer.
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " values, expected " << expected.size();
    // Written as a negated "<=" so that a NaN counts as a mismatch: comparisons with NaN are
    // false. The tests fill outputs with NaN beforehand and depend on this to notice elements that
    // were not written. For an expected 0.5 the tolerance is 1e-4, for 50 it is 5e-3.
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(double(got[i]) - double(expected[i])) <= 1e-4 * std::max(1.0, std::fabs(double(expected[i])))))
            return ::testing::AssertionFailure() << "at " << i << ": " << got[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

// Owns one float tensor descriptor for the length of a scope, and converts to the layer's pointer
// so that it can be passed straight to the calls.
class Desc
{
public:
    // Strides count elements, not bytes, and run parallel to dims. Left empty, they describe a
    // packed tensor.
    Desc(std::vector<int> dims, std::vector<int> strides = {})
    {
        if (strides.empty()) {
            strides.assign(dims.size(), 1);
            // Built from the last axis backwards, each stride being the next one times that axis's
            // size: {2, 3, 7, 6} gives {126, 42, 6, 1}.
            for (int i = int(dims.size()) - 2; i >= 0; --i)
                strides[i] = strides[i + 1] * dims[i + 1];
        }
        // EXPECT and not ASSERT, because googletest's ASSERT macros return from the enclosing
        // function and can't be used in a constructor. A failure is recorded, and the test goes
        // on.
        EXPECT_EQ(brannoxCreateTensorDescriptor(&m_desc), brannoxStatusSuccess);
        EXPECT_EQ(brannoxSetTensorDescriptor(m_desc, brannoxFloat, int(dims.size()), dims.data(), strides.data()),
                  brannoxStatusSuccess);
    }
    ~Desc() { brannoxDestroyTensorDescriptor(m_desc); }
    operator brannoxTensorDescriptor*() const { return m_desc; }

private:
    brannoxTensorDescriptor* m_desc = nullptr;
};

// The primitives layer's convolution, pooling and fusion calls.
class QndSpatialPrimitives : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before m_queue is used.
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_handle = std::make_unique<Bnx::Handle>(static_cast<cl_command_queue>(m_queue));
        ASSERT_EQ(brannoxCreateConvolutionDescriptor(&m_conv), brannoxStatusSuccess);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the handle was built on m_queue and goes before
        // the base fixture is torn down.
        brannoxDestroyConvolutionDescriptor(m_conv);
        m_handle.reset();
        DeviceTest::TearDown();
    }

    // The buffer is exactly as large as the values. The write is blocking, so callers may pass a
    // temporary vector. As the helper returns a value it can't use ASSERT; an OpenCL error is
    // recorded and the buffer is returned all the same.
    CL::Buffer Upload(const std::vector<float>& values)
    {
        CL::Buffer buffer(m_context, values.size() * sizeof(float));
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, buffer, CL_TRUE, 0, buffer.NumBytes(), values.data(), 0, nullptr,
                                       nullptr),
                  CL_SUCCESS);
        return buffer;
    }
    // The blocking read waits for the kernels queued before it on the in-order path of m_queue,
    // and the element count comes from the buffer's own size.
    std::vector<float> Download(const CL::Buffer& buffer)
    {
        std::vector<float> values(buffer.NumBytes() / sizeof(float));
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, buffer, CL_TRUE, 0, buffer.NumBytes(), values.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        return values;
    }
    // Needs m_handle, so it is valid once SetUp has passed its skip check.
    brannoxHandle* H() const { return *m_handle; }

    std::unique_ptr<Bnx::Handle> m_handle;
    // One descriptor serves a whole test and is initialised again for each geometry, so a case
    // must set all the values it depends on.
    brannoxConvolutionDescriptor* m_conv = nullptr;
};

// An input of c channels, h rows and w columns, with k filters of kh x kw cells. The name appears
// in the trace of a failure.
struct ConvCase
{
    const char* name;
    int c, h, w, k, kh, kw;
    ConvGeometry g;
};

// Rows that end after six geometry values use the same pads on both sides; the others add bottom
// and right. Traced for the 7 x 40 row: height (7 + 2 + 1 - 4 - 1) / 1 + 1 = 6 and width (40 + 1 +
// 0 - 1 - 1) / 2 + 1 = 20, the last division dropping a half.
const ConvCase kConvCases[] = {
    {"3x3 s1 pad 1", 3, 7, 6, 4, 3, 3, {1, 1, 1, 1, 1, 1}},
    {"3x3 s2 pad 1", 3, 7, 6, 4, 3, 3, {1, 1, 2, 2, 1, 1}},
    {"3x3 dilation 2", 2, 9, 8, 3, 3, 3, {0, 0, 1, 1, 2, 2}},
    {"1x1", 5, 4, 5, 3, 1, 1, {0, 0, 1, 1, 1, 1}},
    {"2x3 pads (2, 1) strides (1, 2)", 2, 6, 7, 2, 2, 3, {2, 1, 1, 2, 1, 1}},
    // Every per-axis quantity unequal, so that a height and a width taken
    // for each other anywhere change the result.
    {"3x2 strides (2, 1) dilations (1, 2)", 2, 9, 8, 3, 3, 2, {1, 0, 2, 1, 1, 2}},
    {"2x3 strides (1, 3) dilations (3, 1)", 3, 10, 11, 2, 2, 3, {0, 1, 1, 3, 3, 1}},
    {"1x3 dilations (2, 3), pads (0, 2) before and (1, 0) after", 2, 5, 9, 3, 1, 3, {0, 2, 1, 1, 2, 3, 1, 0}},
    {"3x1 strides (3, 2), pads (2, 0) before and (0, 1) after", 3, 8, 6, 5, 3, 1, {2, 0, 3, 2, 1, 1, 0, 1}},
    // Wide enough for whole tiles of positions (unit and double steps read
    // as vectors) next to part tiles, filters not a multiple of the tile's,
    // an odd number of output rows.
    {"3x3 s1 pad 1, 11 filters on 5 x 21", 4, 5, 21, 11, 3, 3, {1, 1, 1, 1, 1, 1}},
    {"3x2 strides (1, 2) dilations (2, 1), 9 filters on 7 x 40", 3, 7, 40, 9, 3, 2, {2, 1, 1, 2, 2, 1, 1, 0}},
    {"1x1 on 3 x 19, 17 filters", 6, 3, 19, 17, 1, 1, {0, 0, 1, 1, 1, 1}},
};

// Both algorithms, the plain and the exhaustive search, on two images.
TEST_F(QndSpatialPrimitives, ConvolutionMatchesTheReference)
{
    for (const ConvCase& c : kConvCases) {
        SCOPED_TRACE(c.name);
        // Two images, so that a wrong step from one image to the next changes the result;
        // different seeds keep input and filters from following the same sequence.
        const Host4 x = Pattern(2, c.c, c.h, c.w, 1.0f, 1), w = Pattern(c.k, c.c, c.kh, c.kw, 0.5f, 2);
        const Host4 expected = ConvReference(x, w, c.g);
        ASSERT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, c.g.pad_h, c.g.pad_w, c.g.u, c.g.v,
                                                   c.g.dh, c.g.dw),
                  brannoxStatusSuccess);
        // Given in every case, even where they equal the pads before, since m_conv is shared by
        // all rows of the table.
        ASSERT_EQ(brannoxSetConvolutionEndPads(m_conv, c.g.Bottom(), c.g.Right()), brannoxStatusSuccess);
        Desc xd({2, c.c, c.h, c.w}), wd({c.k, c.c, c.kh, c.kw});
        int dims[4] = {};
        ASSERT_EQ(brannoxGetConvolutionForwardOutputDim(m_conv, xd, wd, &dims[0], &dims[1], &dims[2], &dims[3]),
                  brannoxStatusSuccess);
        // The layer's own shape rule is compared with the reference before any buffer is sized
        // from it.
        ASSERT_EQ(std::vector<int>(dims, dims + 4), (std::vector<int>{2, c.k, expected.h, expected.w}));
        Desc yd({2, c.k, expected.h, expected.w});
        const CL::Buffer xb = Upload(x.values), wb = Upload(w.values);
        // NaN in the output makes an element that the layer leaves unwritten fail in Close.
        const CL::Buffer yb = Upload(std::vector<float>(expected.values.size(), std::nanf("")));
        size_t size = 0;
        // Takes the filter descriptor before the input descriptor, unlike the search and the
        // convolution calls below.
        ASSERT_EQ(brannoxConvolutionForwardGetWorkSpaceSize(H(), wd, xd, m_conv, yd, &size), brannoxStatusSuccess);
        // The column algorithm unfolds one image at a time: a column of c * kh * kw cells for each
        // output position, whatever the batch size. The first case needs 3 * 3 * 3 * 7 * 6 = 1134
        // floats although its batch is 2.
        EXPECT_EQ(size, size_t(c.c * c.kh * c.kw * expected.h * expected.w) * sizeof(float));
        const CL::Buffer workspace(m_context, size);
        // The plain search has a fixed answer, the direct algorithm with no workspace. The
        // exhaustive one may pick either, depending on the device, so the test asks just for a
        // measured time.
        for (const bool exhaustive : {false, true}) {
            brannoxConvAlgoPerf_t found{};
            int count = 0;
            ASSERT_EQ(brannoxFindConvolutionForwardAlgorithm(H(), xd, xb, wd, wb, m_conv, yd, yb, 1, &count, &found,
                                                             workspace, size, exhaustive),
                      brannoxStatusSuccess);
            EXPECT_EQ(count, 1);
            if (!exhaustive) {
                EXPECT_EQ(found.fwd_algo, brannoxConvolutionFwdAlgoDirect);
                EXPECT_EQ(found.memory, 0u);
            } else {
                EXPECT_GT(found.time, 0.0f);
            }
        }
        const float one = 1.0f, zero = 0.0f;
        for (const auto algo : {brannoxConvolutionFwdAlgoDirect, brannoxConvolutionFwdAlgoIm2Col}) {
            // Filled anew for each algorithm; otherwise the second could pass on values left by
            // the first or by the search. As NaN times zero is NaN, a layer that multiplied the
            // old output by `zero` instead of ignoring it would fail too.
            clEnqueueWriteBuffer(m_queue, yb, CL_TRUE, 0, yb.NumBytes(),
                                 std::vector<float>(expected.values.size(), std::nanf("")).data(), 0, nullptr, nullptr);
            ASSERT_EQ(brannoxConvolutionForward(H(), &one, xd, xb, wd, wb, m_conv, algo, &zero, yd, yb, workspace,
                                                size),
                      brannoxStatusSuccess);
            EXPECT_TRUE(Close(Download(yb), expected.values)) << "algorithm " << algo;
        }
        // A strided view of the input: every other column of a wider buffer.
        Host4 wide{2, c.c, c.h, 2 * c.w, std::vector<float>(x.values.size() * 2, 1e30f)};
        // Real values go to the even columns. The odd ones keep 1e30, so a kernel that reads even
        // one of them misses the reference by far more than the tolerance.
        for (size_t i = 0; i < x.values.size(); ++i)
            wide.values[2 * i] = x.values[i];
        // The last stride of 2 steps over the gaps and the outer ones double with it: for 3 x 7 x
        // 6 images they are {252, 84, 12, 2}.
        Desc strided({2, c.c, c.h, c.w}, {c.c * c.h * c.w * 2, c.h * c.w * 2, c.w * 2, 2});
        const CL::Buffer wideb = Upload(wide.values);
        // The direct algorithm runs here with a null workspace of size 0, in line with the memory
        // of 0 that the search reported.
        ASSERT_EQ(brannoxConvolutionForward(H(), &one, strided, wideb, wd, wb, m_conv, brannoxConvolutionFwdAlgoDirect,
                                            &zero, yd, yb, nullptr, 0),
                  brannoxStatusSuccess);
        EXPECT_TRUE(Close(Download(yb), expected.values));
    }
}

TEST_F(QndSpatialPrimitives, ConvolutionRefusesWhatItCannotDo)
{
    // Each of these calls has a single bad value: a stride of 0, a dilation of 0, then a negative
    // pad. The arguments are pads, strides and dilations, height before width.
    EXPECT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, 0, 0, 0, 1, 1, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, 0, 0, 1, 1, 0, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, -1, 0, 1, 1, 1, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSetConvolutionEndPads(m_conv, 0, -1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSetConvolutionEndPads(nullptr, 0, 0), brannoxStatusBadParm);
    // A valid geometry from here on, so the refusals below are due to the shapes and buffers and
    // not to the descriptor.
    ASSERT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, 0, 0, 1, 1, 1, 1), brannoxStatusSuccess);
    int n, c, h, w;
    // x and w3 fit together: (4 - 3) / 1 + 1 = 2 positions per axis for two filters, which is y.
    // The other filter tensors break one rule each: `big` is a 5 x 5 window on a 4 x 4 input,
    // `other` has 2 channels against 3.
    Desc x({1, 3, 4, 4}), big({2, 3, 5, 5}), other({2, 2, 3, 3}), w3({2, 3, 3, 3}), y({1, 2, 2, 2});
    EXPECT_EQ(brannoxGetConvolutionForwardOutputDim(m_conv, x, big, &n, &c, &h, &w), brannoxStatusBadParm)
        << "window larger than the input";
    EXPECT_EQ(brannoxGetConvolutionForwardOutputDim(m_conv, x, other, &n, &c, &h, &w), brannoxStatusBadParm)
        << "channels differ";
    Desc rank3({3, 4, 4});
    EXPECT_EQ(brannoxGetConvolutionForwardOutputDim(m_conv, rank3, w3, &n, &c, &h, &w), brannoxStatusBadParm);

    // Sizes in bytes, at four per float: 48 = 3 * 4 * 4 inputs, 54 = 2 * 3 * 3 * 3 weights and 8 =
    // 2 * 2 * 2 outputs. `small` holds 4 floats, while the column algorithm would need 27 * 4 =
    // 108 and the output 8.
    const CL::Buffer xb(m_context, 48 * 4), wb(m_context, 54 * 4), yb(m_context, 8 * 4), small(m_context, 4 * 4);
    const float one = 1.0f, zero = 0.0f;
    // A workspace short of the column algorithm's need, or an output too small.
    EXPECT_EQ(brannoxConvolutionForward(H(), &one, x, xb, w3, wb, m_conv, brannoxConvolutionFwdAlgoIm2Col, &zero, y,
                                        yb, small, small.NumBytes()),
              brannoxStatusBadParm);
    EXPECT_EQ(brannoxConvolutionForward(H(), &one, x, xb, w3, wb, m_conv, brannoxConvolutionFwdAlgoDirect, &zero, y,
                                        small, nullptr, 0),
              brannoxStatusBadParm);
    // The output descriptor is x's own shape, (1, 3, 4, 4), where the convolution yields (1, 2, 2,
    // 2).
    EXPECT_EQ(brannoxConvolutionForward(H(), &one, x, xb, w3, wb, m_conv, brannoxConvAlgoPerf_t{}.fwd_algo, &zero, x,
                                        xb, nullptr, 0),
              brannoxStatusBadParm)
        << "output of the wrong size";
    // Without a workspace the search offers the direct algorithm, needing none.
    brannoxConvAlgoPerf_t found{brannoxConvolutionFwdAlgoIm2Col, 0, 99};
    int count = 0;
    // `found` starts with the other algorithm and a memory of 99, so the checks below pass only if
    // the call has written its answer.
    ASSERT_EQ(brannoxFindConvolutionForwardAlgorithm(H(), x, xb, w3, wb, m_conv, y, yb, 1, &count, &found, nullptr, 0,
                                                     false),
              brannoxStatusSuccess);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(found.fwd_algo, brannoxConvolutionFwdAlgoDirect);
    EXPECT_EQ(found.memory, 0u);
}

// One pooling geometry on an h x w plane, for both modes.
struct PoolCase
{
    const char* name;
    // The order differs from ConvGeometry: sizes, window, strides, pads before, pads after,
    // dilations.
    int h, w, kh, kw, u, v, pad_h, pad_w, pad_b, pad_r, dh, dw;
    bool ceil, count_pads;
};

// Max or mean in double over the window's cells inside the input; with
// `count_pads` the mean divides by the cells inside the input and its pads.
std::vector<float> PoolReference(const Host4& x, const PoolCase& p, bool max, int& oh, int& ow)
{
    // Number of windows along one axis. `before` and `after` are that axis's pads, and the plain
    // case rounds down.
    const auto outputs = [&](int size, int k, int d, int s, int before, int after) {
        const int extent = size + before + after, window = d * (k - 1) + 1;
        int out = (extent - window) / s + 1;
        // Rounding up may add a window that hangs over the end, but one that would start in the
        // trailing pad or beyond is dropped. Size 5, window 2, stride 3, pads 1 and 1: (7 - 2 + 2)
        // / 3 + 1 = 3, and the third window starts at 2 * 3 = 6 >= 5 + 1, so 2 remain.
        if (p.ceil) {
            out = (extent - window + s - 1) / s + 1;
            if ((out - 1) * s >= size + before)
                --out;
        }
        return out;
    };
    // Reported to the caller through the references, since the returned vector alone doesn't carry
    // the plane's shape.
    oh = outputs(x.h, p.kh, p.dh, p.u, p.pad_h, p.pad_b);
    ow = outputs(x.w, p.kw, p.dw, p.v, p.pad_w, p.pad_r);
    std::vector<float> y;
    // Image 0 is the one read, so x has to hold a single image.
    for (int c = 0; c < x.c; ++c)
        for (int r = 0; r < oh; ++r)
            for (int s = 0; s < ow; ++s) {
                double best = -INFINITY, sum = 0;
                // Two counts for the two kinds of mean: cells of the input itself, and cells of
                // the input together with its pads.
                int inside = 0, padded = 0;
                for (int i = 0; i < p.kh; ++i)
                    for (int j = 0; j < p.kw; ++j) {
                        const int yy = r * p.u - p.pad_h + i * p.dh, xx = s * p.v - p.pad_w + j * p.dw;
                        // Cells past the pads belong to neither count. They occur when ceil mode
                        // lets the last window overhang: with 5 rows, window 2 and stride 2 the
                        // third window covers rows 4 and 5, and row 5 doesn't exist.
                        if (yy < -p.pad_h || yy >= x.h + p.pad_b || xx < -p.pad_w || xx >= x.w + p.pad_r)
                            continue;
                        ++padded;
                        if (yy < 0 || yy >= x.h || xx < 0 || xx >= x.w)
                            continue;
                        ++inside;
                        best = std::max(best, double(x.at(0, c, yy, xx)));
                        sum += x.at(0, c, yy, xx);
                    }
                // In the corner window of the 3x3 case with pad 1, 4 cells lie inside the input
                // and 9 inside the padded area, so the mean divides by 4 or by 9. The lower bound
                // of 1 avoids a division by zero for a window without a counted cell.
                y.push_back(float(max ? best : sum / std::max(p.count_pads ? padded : inside, 1)));
            }
    return y;
}

// The row with unequal pads, traced: height (6 + 1 + 0 - 2) / 2 + 1 = 3 and width (6 + 0 + 2 - 3)
// / 1 + 1 = 6. The last two columns are ceil and count_pads.
const PoolCase kPoolCases[] = {
    {"3x3 s2 pad 1", 5, 5, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, false, false},
    {"3x3 s2 pad 1 counting pads", 5, 5, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, false, true},
    {"3x2 strides (1, 2) dilations (2, 1)", 9, 7, 3, 2, 1, 2, 0, 0, 0, 0, 2, 1, false, false},
    {"2x3 strides (2, 3) dilations (1, 2) ceil", 8, 10, 2, 3, 2, 3, 0, 0, 0, 0, 1, 2, true, false},
    {"2x2 s2 ceil on odd sizes", 5, 7, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, true, false},
    {"pads (1, 0) before and (0, 2) after", 6, 6, 2, 3, 2, 1, 1, 0, 0, 2, 1, 1, false, true},
    {"2x2 s3 pad 1 ceil, the last window dropped", 5, 5, 2, 2, 3, 3, 1, 1, 1, 1, 1, 1, true, true},
};

// Compares both modes with PoolReference over the table, then checks which windows, strides, pads
// and modes the descriptor refuses.
TEST_F(QndSpatialPrimitives, PoolingMaxAndAverage)
{
    brannoxPoolingDescriptor* pool = nullptr;
    ASSERT_EQ(brannoxCreatePoolingDescriptor(&pool), brannoxStatusSuccess);
    for (const PoolCase& p : kPoolCases) {
        SCOPED_TRACE(p.name);
        const Host4 x = Pattern(1, 2, p.h, p.w, 1.0f, 3);
        Desc xd({1, 2, p.h, p.w});
        const CL::Buffer xb = Upload(x.values);
        for (const auto mode : {brannoxPoolingMax, brannoxPoolingAverage}) {
            int oh = 0, ow = 0;
            const std::vector<float> expected = PoolReference(x, p, mode == brannoxPoolingMax, oh, ow);
            // The geometry takes two calls: window, pads before and strides here, then pads after,
            // dilations, rounding and pad counting. The window has to come first, because the
            // second call checks the trailing pads against it.
            ASSERT_EQ(brannoxSet2dPoolingDescriptor(pool, mode, p.kh, p.kw, p.pad_h, p.pad_w, p.u, p.v),
                      brannoxStatusSuccess);
            ASSERT_EQ(brannoxSet2dPoolingDescriptorExtent(pool, p.pad_b, p.pad_r, p.dh, p.dw, p.ceil, p.count_pads),
                      brannoxStatusSuccess);
            int dims[4];
            ASSERT_EQ(brannoxGetPoolingForwardOutputDim(pool, xd, &dims[0], &dims[1], &dims[2], &dims[3]),
                      brannoxStatusSuccess);
            // Compared before yb is created, whose size follows from the reference's shape.
            ASSERT_EQ(std::vector<int>(dims, dims + 4), (std::vector<int>{1, 2, oh, ow}));
            Desc yd({1, 2, oh, ow});
            const CL::Buffer yb(m_context, expected.size() * 4);
            const float one = 1.0f, zero = 0.0f;
            ASSERT_EQ(brannoxPoolingForward(H(), pool, &one, xd, xb, &zero, yd, yb, false, nullptr, 0),
                      brannoxStatusSuccess);
            EXPECT_TRUE(Close(Download(yb), expected)) << mode;
        }
    }
    // One fault per call: an empty window, a stride of 0, a leading pad as large as the window,
    // and a mode that is neither maximum nor average.
    EXPECT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMax, 0, 3, 0, 0, 1, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMax, 3, 3, 0, 0, 1, 0), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMax, 3, 3, 3, 0, 1, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMode_t(2), 3, 3, 0, 0, 1, 1), brannoxStatusBadParm);
    // Restores a valid 3 x 3 window, against which the trailing pads below are judged.
    ASSERT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMax, 3, 3, 0, 0, 1, 1), brannoxStatusSuccess);
    EXPECT_EQ(brannoxSet2dPoolingDescriptorExtent(pool, 0, 0, 0, 1, false, false), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSet2dPoolingDescriptorExtent(pool, 3, 0, 1, 1, false, false), brannoxStatusBadParm)
        << "a trailing pad as large as the window";
    // With dilation 2 the window spans 2 * (3 - 1) + 1 = 5 rows, so the pad of 3 that was refused
    // at dilation 1 is allowed.
    EXPECT_EQ(brannoxSet2dPoolingDescriptorExtent(pool, 3, 0, 2, 1, false, false), brannoxStatusSuccess)
        << "below the dilated window";
    brannoxDestroyPoolingDescriptor(pool);
}

// The plan's operators in order only; a plan runs act(conv + bias).
TEST_F(QndSpatialPrimitives, FusionPlanRunsConvolutionBiasAndActivation)
{
    // Pad 1 with a 3 x 3 window and stride 1 keeps the 6 x 5 plane, hence the 4 * 6 * 5 = 120
    // floats of the output.
    ASSERT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, 1, 1, 1, 1, 1, 1), brannoxStatusSuccess);
    const Host4 x = Pattern(1, 3, 6, 5, 1.0f, 4), w = Pattern(4, 3, 3, 3, 0.5f, 5);
    const std::vector<float> bias = {0.5f, -0.25f, 2.0f, -3.0f};
    // The bias is described as (1, 4, 1, 1): one value per output channel, the same at all
    // positions.
    Desc xd({1, 3, 6, 5}), wd({4, 3, 3, 3}), bd({1, 4, 1, 1}), yd({1, 4, 6, 5});
    const CL::Buffer xb = Upload(x.values), wb = Upload(w.values), bb = Upload(bias), yb(m_context, 120 * 4);
    brannoxFusionPlanDescriptor* plan = nullptr;
    ASSERT_EQ(brannoxCreateFusionPlan(&plan, brannoxVerticalFusion, xd), brannoxStatusSuccess);
    brannoxFusionOpDescriptor *conv = nullptr, *biasOp = nullptr, *activ = nullptr, *extra = nullptr;
    // The refused calls must leave the plan usable, since the same plan is completed and compiled
    // below.
    EXPECT_EQ(brannoxCreateOpBiasForward(plan, &biasOp, bd), brannoxStatusBadParm) << "bias before convolution";
    EXPECT_EQ(brannoxCompileFusionPlan(H(), plan), brannoxStatusBadParm) << "no convolution";
    // Convolution, bias, activation is the order the plan accepts. The pointers returned name the
    // steps when their arguments are set.
    ASSERT_EQ(brannoxCreateOpConvForward(plan, &conv, m_conv, wd), brannoxStatusSuccess);
    ASSERT_EQ(brannoxCreateOpBiasForward(plan, &biasOp, bd), brannoxStatusSuccess);
    ASSERT_EQ(brannoxCreateOpActivationForward(plan, &activ, brannoxActivationLeakyRelu), brannoxStatusSuccess);
    EXPECT_EQ(brannoxCreateOpBiasForward(plan, &extra, bd), brannoxStatusBadParm) << "bias after activation";
    // Compiling comes after the last operator and before the first execution; the weights and the
    // bias buffer aren't needed yet.
    ASSERT_EQ(brannoxCompileFusionPlan(H(), plan), brannoxStatusSuccess);
    brannoxOperatorArgs* args = nullptr;
    ASSERT_EQ(brannoxCreateOperatorArgs(&args), brannoxStatusSuccess);
    const float one = 1.0f, zero = 0.0f;
    // The argument set is still empty here, so there are no weights to run with.
    EXPECT_EQ(brannoxExecuteFusionPlan(H(), plan, xd, xb, yd, yb, args), brannoxStatusBadParm) << "no arguments";
    // Buffers and scalars are tied to a step of the plan, not to the plan itself. One compiled
    // plan can thus run with other weights.
    ASSERT_EQ(brannoxSetOpArgsConvForward(args, conv, &one, &zero, wb), brannoxStatusSuccess);
    ASSERT_EQ(brannoxSetOpArgsBiasForward(args, biasOp, &one, &zero, bb), brannoxStatusSuccess);
    // Refused for the convolution step. The execution below still matches the reference, which
    // shows that the weights set for that step are kept.
    EXPECT_EQ(brannoxSetOpArgsBiasForward(args, conv, &one, &zero, bb), brannoxStatusBadParm) << "not a bias step";
    ASSERT_EQ(brannoxSetOpArgsActivForward(args, activ, &one, &zero, 0.2, 0, 0), brannoxStatusSuccess);
    ASSERT_EQ(brannoxExecuteFusionPlan(H(), plan, xd, xb, yd, yb, args), brannoxStatusSuccess);
    // The bias and the slope of 0.2 go into the reference, so a step left out or run in another
    // order would show.
    EXPECT_TRUE(Close(Download(yb), ConvReference(x, w, {1, 1, 1, 1, 1, 1}, bias, brannoxActivationLeakyRelu, 0.2)
                                        .values));
    brannoxDestroyOperatorArgs(args);
    brannoxDestroyFusionPlan(plan);
}

// The operations on a model's environment, one Init at a time.
class QndSpatialOps : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The environment needs a memory manager, because Init below brackets each operation with
        // its planning calls.
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
        qndSetLoggingEnabled(QND_FALSE);
    }
    void TearDown() override
    {
        // googletest runs TearDown even after a skipped SetUp, so logging is on again for the
        // tests that follow in either case.
        qndSetLoggingEnabled(QND_TRUE);
        DeviceTest::TearDown();
    }

    // Stands in for the output of an earlier operation: it is given a shape and layout, but no
    // data is written. m_tensors owns it through a pointer, so the reference stays valid when the
    // vector grows, and parameters may hold its address.
    Tensor& Produced(const QND::TensorInfo& info)
    {
        m_tensors.push_back(std::make_unique<Tensor>(m_env));
        m_tensors.back()->SetInfo(info);
        return *m_tensors.back();
    }

    // Init inside a planning step of a node holding `op`; the output's
    // dimensions on success.
    template <class Op>
    std::pair<_qnd_status, std::string> Init(std::unique_ptr<Op> op, std::vector<unsigned>* dims = nullptr)
    {
        // The graph takes ownership of the operation, so a plain pointer is kept for the calls
        // afterwards. It stays good because the node remains in m_graph.
        Op* raw = op.get();
        const auto* node = m_graph.AddNode({}, std::move(op));
        auto& manager = *m_env->MemoryManager();
        // Init has to run between BeforeAlloc and AfterAlloc for the same node. Failures are
        // therefore caught and turned into a result, so that AfterAlloc is reached in that case
        // too.
        manager.BeforeAlloc(*node, false);
        std::pair<_qnd_status, std::string> result;
        try {
            // Yields the status and message of a library exception, or QND_OK and "(no
            // exception)". Other runtime errors pass through it and are handled by the catch.
            result = Thrown([&] { raw->Init(); });
        } catch (const std::runtime_error& e) { // a failed layer call
            result = {QND_ERROR_INTERNAL, e.what()};
        }
        manager.AfterAlloc(*node);
        // On failure *dims is left as it was, so callers check the status first.
        if (dims && result.first == QND_OK) {
            const auto& output = dynamic_cast<const Tensor&>(*raw->GetOutput()).Info();
            EXPECT_EQ(output.Layout(), QND_LAYOUT_NCHW);
            *dims = output.GetDims();
        }
        return result;
    }

    // Parameters of a float NCHW convolution without explicit pads or groups; tests that need
    // these set them on the result.
    QND::ConvParams Conv(const QND::TensorInfo& input, const QND::TensorInfo& weights, _qnd_padding_type padding,
                         std::vector<uint32_t> strides = {1, 1}, std::vector<uint32_t> dilations = {1, 1})
    {
        QND::ConvParams params;
        // m_count is shared with Pool and rises with each call, and the expected messages in
        // RefusalsNameTheNode spell out the resulting names. A call added before them shifts the
        // numbers.
        params.name = "conv" + std::to_string(m_count++);
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        params.input = &Produced(input);
        params.weights = &Produced(weights);
        params.padding_type = padding;
        params.strides = std::move(strides);
        params.dilations = std::move(dilations);
        return params;
    }

    // P may be any of the pooling records, as the fields set here are common to them. Dilations,
    // ceil mode and pads keep their defaults.
    template <class P>
    P Pool(const QND::TensorInfo& input, _qnd_padding_type padding, std::vector<uint32_t> window,
           std::vector<uint32_t> strides)
    {
        P params;
        params.name = "pool" + std::to_string(m_count++);
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        params.input = &Produced(input);
        params.padding_type = padding;
        params.kernel_size = std::move(window);
        params.strides = std::move(strides);
        return params;
    }

    std::shared_ptr<Env> m_env;
    std::vector<std::unique_ptr<Tensor>> m_tensors;
    // Declared after m_tensors and so destroyed before it: the operations go before the tensors
    // that their parameters point to.
    QND::Graph<QND::Operation> m_graph;
    int m_count = 0;
};

// A single image; tests that need another batch or layout build the TensorInfo themselves.
QND::TensorInfo Nchw(unsigned c, unsigned h, unsigned w)
{
    return QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1u, c, h, w});
}
// Filters first, then input channels, the same order as Pattern(k, c, h, w) uses for the
// reference.
QND::TensorInfo Oihw(unsigned k, unsigned c, unsigned h, unsigned w)
{
    return QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_OIHW, {k, c, h, w});
}

using MaxPoolOp = QND::Brannox::PoolOp<QND::MaxPoolParams, brannoxPoolingMax>;
using AvgPoolOp = QND::Brannox::PoolOp<QND::AvgPoolParams, brannoxPoolingAverage>;
using GlobalAvgPoolOp = QND::Brannox::PoolOp<QND::GlobalAvgPoolParams, brannoxPoolingAverage>;

// ONNX's same pads: the total that keeps ceil(size / stride) outputs for
// the dilated window, the odd unit after the axis (upper) or before it
// (lower).
TEST_F(QndSpatialOps, SamePaddingRule)
{
    // The pads expected for the upper kind; the lower kind swaps them. Traced for {6, 2, 3}:
    // ceil(6 / 2) = 3 outputs cover (3 - 1) * 2 + 3 = 7 cells, one more than there are, so the
    // pads are 0 and 1. For {7, 3, 7} the total is 2 * 3 + 7 - 7 = 6, split into 3 and 3.
    struct Case
    {
        int size, stride, window, before, after;
    };
    for (const Case& c : {Case{5, 1, 3, 1, 1}, Case{5, 2, 3, 1, 1}, Case{6, 2, 3, 0, 1}, Case{5, 1, 2, 0, 1},
                          Case{5, 2, 2, 0, 1}, Case{4, 2, 2, 0, 0}, Case{5, 1, 1, 0, 0}, Case{7, 3, 7, 3, 3},
                          Case{5, 1, 5, 2, 2}, Case{8, 3, 4, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.stride) + " " + std::to_string(c.window));
        for (const auto kind : {QND_PADDING_SAME_UPPER, QND_PADDING_SAME_LOWER}) {
            // The width axis takes a 1-wide window, which needs no pad.
            const QND::Brannox::Pads2D pads =
                QND::Brannox::ResolvePads(kind, {}, {}, c.size, 9, c.window, 1, c.stride, 1, "Convolution", "c");
            // Where the total is even, both kinds agree; the cases with an odd total are the ones
            // that tell them apart.
            const bool lower = kind == QND_PADDING_SAME_LOWER;
            EXPECT_EQ(pads.top, lower ? c.after : c.before);
            EXPECT_EQ(pads.bottom, lower ? c.before : c.after);
            EXPECT_EQ(pads.left + pads.right, 0);
        }
    }
    // Explicit pads pass through unchanged: the first list is top and left, the second bottom and
    // right. Four different values expose any exchange.
    const QND::Brannox::Pads2D given =
        QND::Brannox::ResolvePads(QND_PADDING_EXPLICIT, {1, 2}, {3, 0}, 5, 5, 3, 3, 1, 1, "Pooling", "p");
    EXPECT_EQ(std::vector<int>({given.top, given.left, given.bottom, given.right}), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(Thrown([] { QND::Brannox::ResolvePads(QND_PADDING_EXPLICIT, {1}, {1}, 5, 5, 3, 3, 1, 1, "Pooling",
                                                    "p"); }),
              std::make_pair(QND_ERROR_BAD_PARAMETER, std::string("Pooling p needs pads for two axes")));
}

// The pads each record gives, seen in the output sizes the layer reports.
TEST_F(QndSpatialOps, ConvolutionAndPoolingPads)
{
    // Square inputs, windows and pads, so a single output size describes both axes. `pads` is used
    // for both ends and stays empty unless the padding is explicit.
    struct ConvRow
    {
        const char* name;
        unsigned size, kernel;
        _qnd_padding_type padding;
        uint32_t stride, dilation;
        std::vector<uint32_t> pads;
        unsigned out;
    };
    // Same padding has to count the dilated window: 3x3 with dilation 2 spans 5 cells, so 5 inputs
    // need 4 + 5 - 5 = 4 pads to keep 5 outputs. Explicit 2 with stride 2 gives (5 + 4 - 3) / 2 +
    // 1 = 4.
    const ConvRow conv_rows[] = {
        {"3x3 s1 same", 5, 3, QND_PADDING_SAME_UPPER, 1, 1, {}, 5},
        {"3x3 s2 same on 5", 5, 3, QND_PADDING_SAME_UPPER, 2, 1, {}, 3},
        {"3x3 s2 same on 6", 6, 3, QND_PADDING_SAME_UPPER, 2, 1, {}, 3},
        {"2x2 s1 same", 5, 2, QND_PADDING_SAME_UPPER, 1, 1, {}, 5},
        {"2x2 s1 same lower", 5, 2, QND_PADDING_SAME_LOWER, 1, 1, {}, 5},
        {"3x3 dilation 2 same", 5, 3, QND_PADDING_SAME_UPPER, 1, 2, {}, 5},
        {"1x1 dilation 2 same", 5, 1, QND_PADDING_SAME_UPPER, 1, 2, {}, 5},
        {"valid", 5, 3, QND_PADDING_VALID, 1, 1, {}, 3},
        {"explicit 1", 5, 3, QND_PADDING_EXPLICIT, 1, 1, {1, 1}, 5},
        {"explicit 2 s2", 5, 3, QND_PADDING_EXPLICIT, 2, 1, {2, 2}, 4},
    };
    for (const ConvRow& row : conv_rows) {
        SCOPED_TRACE(row.name);
        auto params = Conv(Nchw(2, row.size, row.size), Oihw(3, 2, row.kernel, row.kernel), row.padding,
                           {row.stride, row.stride}, {row.dilation, row.dilation});
        params.pads_begin = params.pads_end = row.pads;
        std::vector<unsigned> dims;
        // Compares the message and not the status, so that a failing row prints the reason.
        ASSERT_EQ(Init(std::make_unique<QND::Brannox::ConvOp>(params, m_env), &dims).second, "(no exception)");
        EXPECT_EQ(dims, (std::vector<unsigned>{1, 3, row.out, row.out}));
    }
    // Like ConvRow, on a 5 x 5 input. `ceil` comes last with a default, so that most rows can
    // leave it out.
    struct PoolRow
    {
        const char* name;
        _qnd_padding_type padding;
        uint32_t window, stride, dilation;
        std::vector<uint32_t> pads;
        unsigned out;
        uint32_t ceil = 0;
    };
    // Floor and ceil differ on 5 cells with window 2 and stride 2: (5 - 2) / 2 + 1 = 2 against (5
    // - 2 + 1) / 2 + 1 = 3, where the third window starts at cell 4 and is kept. Valid with
    // dilation 2 spans all 5 cells and leaves one output.
    const PoolRow pool_rows[] = {
        {"2x2 s2 same", QND_PADDING_SAME_UPPER, 2, 2, 1, {}, 3},
        {"3x3 s2 same", QND_PADDING_SAME_UPPER, 3, 2, 1, {}, 3},
        {"3x3 s1 same dilation 2", QND_PADDING_SAME_UPPER, 3, 1, 2, {}, 5},
        {"2x2 s1 same lower", QND_PADDING_SAME_LOWER, 2, 1, 1, {}, 5},
        {"valid", QND_PADDING_VALID, 3, 1, 1, {}, 3},
        {"valid dilation 2", QND_PADDING_VALID, 3, 1, 2, {}, 1},
        {"explicit 1", QND_PADDING_EXPLICIT, 3, 2, 1, {1, 1}, 3},
        {"2x2 s2 floor", QND_PADDING_VALID, 2, 2, 1, {}, 2},
        {"2x2 s2 ceil", QND_PADDING_VALID, 2, 2, 1, {}, 3, 1},
        // The last window would start in the trailing pad: not counted.
        {"explicit 1 2x2 s3 ceil", QND_PADDING_EXPLICIT, 2, 3, 1, {1, 1}, 2, 1},
    };
    for (const PoolRow& row : pool_rows) {
        SCOPED_TRACE(row.name);
        auto params = Pool<QND::MaxPoolParams>(Nchw(2, 5, 5), row.padding, {row.window, row.window},
                                               {row.stride, row.stride});
        params.dilations = {row.dilation, row.dilation};
        params.ceil_mode = row.ceil;
        params.pads_begin = params.pads_end = row.pads;
        std::vector<unsigned> dims;
        ASSERT_EQ(Init(std::make_unique<MaxPoolOp>(params, m_env), &dims).second, "(no exception)");
        EXPECT_EQ(dims, (std::vector<unsigned>{1, 2, row.out, row.out}));
    }
    // Global average pooling takes the whole plane.
    QND::GlobalAvgPoolParams global = Pool<QND::GlobalAvgPoolParams>(
        QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 64, 7, 5}), QND_PADDING_VALID, {}, {});
    std::vector<unsigned> dims;
    // Window and strides were passed empty, so the operation must take the 7 x 5 window from its
    // input. Unequal sides make sure that both are read.
    ASSERT_EQ(Init(std::make_unique<GlobalAvgPoolOp>(global, m_env), &dims).first, QND_OK);
    EXPECT_EQ(dims, (std::vector<unsigned>{1, 64, 1, 1}));
}

TEST_F(QndSpatialOps, RefusalsNameTheNode)
{
    using QND::Brannox::ConvOp;
    // Takes the record by value, so a test can pass the same one again after changing a field.
    // Each call adds a new operation to m_graph, refused or not.
    const auto conv = [&](QND::ConvParams params) { return Init(std::make_unique<ConvOp>(std::move(params), m_env)); };
    EXPECT_EQ(conv(Conv(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 5, 5, 2}), Oihw(3, 2, 3, 3),
                        QND_PADDING_VALID)),
              std::make_pair(QND_ERROR_INTERNAL,
                             std::string("Tensor data layout is not NCHW: (float32, NHWC, [1, 5, 5, 2])")));
    // The filters have the right dimensions and the wrong layout label: the operation goes by the
    // layout, not by the shape.
    EXPECT_EQ(conv(Conv(Nchw(2, 5, 5), QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {3, 2, 3, 3}),
                        QND_PADDING_VALID))
                  .second,
              "Tensor data layout is not OIHW: (float32, NCHW, [3, 2, 3, 3])");
    // Four input channels against filters of two, as two groups would have it. The third Conv call
    // of the test, hence the name conv2 in the message.
    auto grouped = Conv(Nchw(4, 5, 5), Oihw(4, 2, 3, 3), QND_PADDING_VALID);
    grouped.num_groups = 2;
    EXPECT_EQ(conv(grouped), std::make_pair(QND_ERROR_INTERNAL,
                                            std::string("Convolution conv2 has 2 groups; only one is supported")));
    grouped.num_groups = 1;
    grouped.name = "one group";
    // The same shapes with one group: the operation's own check passes, and the layer refuses 4
    // channels against 2.
    EXPECT_EQ(conv(grouped).second, "brannoxGetConvolutionForwardOutputDim failed, status: brannoxStatusBadParm (3)")
        << "one group passes, the shapes are the layer's to judge";
    // Same-lower and unequal pads before and after are honoured.
    EXPECT_EQ(conv(Conv(Nchw(2, 5, 5), Oihw(3, 2, 3, 3), QND_PADDING_SAME_LOWER)).first, QND_OK);
    // Unequal pads on the width alone, 1 before and 0 after, then an end list with one entry where
    // two axes need one each.
    auto asymmetric = Conv(Nchw(2, 5, 5), Oihw(3, 2, 3, 3), QND_PADDING_EXPLICIT);
    asymmetric.pads_begin = {1, 1};
    asymmetric.pads_end = {1, 0};
    EXPECT_EQ(conv(asymmetric).first, QND_OK);
    asymmetric.pads_end = {1};
    asymmetric.name = "short";
    EXPECT_EQ(conv(asymmetric), std::make_pair(QND_ERROR_BAD_PARAMETER,
                                               std::string("Convolution short needs pads for two axes")));
    EXPECT_EQ(conv(Conv(Nchw(2, 5, 5), Oihw(3, 2, 3, 3), QND_PADDING_SAME_UPPER, {0, 1})),
              std::make_pair(QND_ERROR_BAD_PARAMETER,
                             std::string("Convolution conv5 needs two strides of at least 1")));
    // A dilation of 0 is refused by the operation itself as a bad parameter, before the layer sees
    // it.
    EXPECT_EQ(conv(Conv(Nchw(2, 5, 5), Oihw(3, 2, 3, 3), QND_PADDING_VALID, {1, 1}, {1, 0})).first,
              QND_ERROR_BAD_PARAMETER);
    // A 3 x 3 window on a 2 x 2 input without pads. This is left to the layer, so the message
    // carries its call and status.
    EXPECT_EQ(conv(Conv(Nchw(2, 2, 2), Oihw(3, 2, 3, 3), QND_PADDING_VALID)).second,
              "brannoxGetConvolutionForwardOutputDim failed, status: brannoxStatusBadParm (3)");

    // Eight Conv calls came before, conv0 to conv7, so this record is named pool8.
    EXPECT_EQ(Init(std::make_unique<MaxPoolOp>(
                  Pool<QND::MaxPoolParams>(Nchw(2, 5, 5), QND_PADDING_SAME_UPPER, {2, 2}, {2, 0}), m_env)),
              std::make_pair(QND_ERROR_BAD_PARAMETER, std::string("Pooling pool8 needs two strides of at least 1")));
    EXPECT_EQ(Init(std::make_unique<AvgPoolOp>(
                       Pool<QND::AvgPoolParams>(Nchw(2, 5, 5), QND_PADDING_VALID, {0, 2}, {1, 1}), m_env))
                  .first,
              QND_ERROR_BAD_PARAMETER);
    // A tensor without spatial axes fails when its height is asked for, and the message describes
    // the tensor and not the node.
    EXPECT_EQ(Init(std::make_unique<AvgPoolOp>(
                       Pool<QND::AvgPoolParams>(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NC, {1, 64}),
                                                QND_PADDING_VALID, {2, 2}, {1, 1}),
                       m_env)),
              std::make_pair(QND_ERROR_INTERNAL,
                             std::string("Tensor of layout NC has no height dimension (float32, NC, [1, 64])")));
    EXPECT_EQ(Init(std::make_unique<MaxPoolOp>(
                       Pool<QND::MaxPoolParams>(Nchw(2, 5, 5), QND_PADDING_SAME_LOWER, {2, 2}, {1, 1}), m_env))
                  .first,
              QND_OK);

    using QND::Brannox::FusedConvOp;
    // Type 0, no activation, maps to mode 0; FusedConvolutionEqualsItsParts runs such a case.
    EXPECT_EQ(FusedConvOp::ActivationMode(_qnd_op_type(0)), brannoxActivationMode_t(0));
    EXPECT_EQ(FusedConvOp::ActivationMode(QND_OP_RELU), brannoxActivationRelu);
    EXPECT_EQ(FusedConvOp::ActivationMode(QND_OP_LEAKY_RELU), brannoxActivationLeakyRelu);
    QND::FusedConvParams elu;
    // Assigns the convolution part of the record and leaves the fields that FusedConvParams adds,
    // among them the bias and the activation.
    static_cast<QND::ConvParams&>(elu) = Conv(Nchw(2, 5, 5), Oihw(3, 2, 3, 3), QND_PADDING_VALID);
    elu.activation.type = QND_OP_ELU;
    EXPECT_EQ(Init(std::make_unique<FusedConvOp>(elu, m_env)),
              std::make_pair(QND_ERROR_INTERNAL, std::string("Unsupported activation type: 1300")));
}

// Models of graph inputs and one operation, run through the back-end model.
class QndSpatialModel : public QndSpatialOps
{
protected:
    // A graph input under `name`, the name by which SetInput finds it later. The graph owns the
    // node; the pointer gives access to its output tensor and serves as a parent in AddNode.
    const QND::GraphNode<QND::Operation>* AddInput(const std::string& name, const QND::TensorInfo& info)
    {
        QND::PlaceholderParams params;
        params.name = name;
        params.dtype = info.DataType();
        params.layout = info.Layout();
        params.dims = info.GetDims();
        return m_graph.AddNode({}, std::make_unique<QND::Brannox::PlaceholderOp>(params, m_env));
    }

    std::unique_ptr<Tensor> Filled(const QND::TensorInfo& info, const std::vector<float>& values)
    {
        // The constructor takes the address of the C record, so the converted copy needs a name of
        // its own. `values` must hold at least info.NumBytes() bytes, as the write takes its
        // length from the shape.
        const _qnd_tensor_info c = info;
        auto tensor = std::make_unique<Tensor>(&c, QndClTest::kReadWrite, m_env);
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, tensor->GetBuffer(), CL_TRUE, 0, info.NumBytes(), values.data(), 0,
                                       nullptr, nullptr),
                  CL_SUCCESS);
        return tensor;
    }

    // For float tensors: the vector is sized by items and the read by bytes, which agree at four
    // bytes per item.
    std::vector<float> Values(const Tensor& tensor)
    {
        std::vector<float> values(tensor.Info().NumItems());
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, tensor.GetBuffer(), CL_TRUE, 0, tensor.Info().NumBytes(), values.data(),
                                      0, nullptr, nullptr),
                  CL_SUCCESS);
        return values;
    }
};

// x (1, 3, 9, 8) * w (4, 3, 3, 3), same padding, stride 2.
TEST_F(QndSpatialModel, ConvolutionSearchesOncePerPreparation)
{
    for (const bool tuning : {false, true}) {
        SCOPED_TRACE(tuning);
        // Building the model moves m_graph away, so each round starts with an empty graph and an
        // environment of its own; the tuning flag is a setting of that environment.
        m_graph = QND::Graph<QND::Operation>();
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
        m_env->SetAutoTuningOn(tuning);
        const QND::TensorInfo xi = Nchw(3, 9, 8), wi = Oihw(4, 3, 3, 3);
        const auto* x = AddInput("x", xi);
        const auto* w = AddInput("w", wi);
        QND::ConvParams params;
        params.name = "y";
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        params.input = x->GetOutput();
        params.weights = w->GetOutput();
        params.padding_type = QND_PADDING_SAME_UPPER;
        params.strides = {2, 2};
        params.dilations = {1, 1};
        auto op = std::make_unique<QND::Brannox::ConvOp>(params, m_env);
        // Kept to look at the workspace and the chosen algorithm later. The operation moves into
        // the graph and then into the model, so the pointer is good while `model` lives.
        const QND::Brannox::ConvOp* conv = op.get();
        m_graph.AddNode({x, w}, std::move(op));
        QND::Brannox::Model model(std::move(m_graph), m_env);
        const Host4 xh = Pattern(1, 3, 9, 8, 1.0f, 6), wh = Pattern(4, 3, 3, 3, 0.5f, 7);
        // Height 9: a total pad of 2, one before and one after; width 8: a
        // total of 1, after.
        const Host4 expected = ConvReference(xh, wh, {1, 0, 2, 2, 1, 1, 1, 1});
        // The second round shows that preparing again searches once more without creating another
        // descriptor. The counters are reset at its start, so each count covers one round.
        for (int preparation = 0; preparation < 2; ++preparation) {
            Bnx::Calls::Reset();
            ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
            EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxFindConvolutionForwardAlgorithm), 1u);
            // Zero in the first round as well, so the descriptor already exists when Prepare is
            // called.
            EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxCreateConvolutionDescriptor), 0u) << "re-initialised only";
            // The buffer has exactly the size the found algorithm asked for, which is zero bytes
            // for the direct one.
            EXPECT_EQ(conv->Workspace().NumBytes(), conv->Algorithm().memory) << "cut in Prepare";
            if (tuning)
                EXPECT_GT(conv->Algorithm().time, 0.0f) << "measured by the exhaustive search";
            else
                EXPECT_EQ(conv->Algorithm().fwd_algo, brannoxConvolutionFwdAlgoDirect);
            auto xt = Filled(xi, xh.values), wt = Filled(wi, wh.values);
            // Height (9 + 2 - 3) / 2 + 1 = 5 and width (8 + 1 - 3) / 2 + 1 = 4, so four filters
            // give 80 values.
            auto yt = Filled(Nchw(4, 5, 4), std::vector<float>(80, std::nanf("")));
            // Bound in each round, because the tensors of the round before are gone by then.
            model.SetInput("x", xt->Handle());
            model.SetInput("w", wt->Handle());
            model.SetOutput("y", yt->Handle());
            // Reset after the tensors have been made, so the count of zero below speaks of the
            // three inferences alone.
            CL::Calls::Reset();
            for (int run = 0; run < 3; ++run)
                ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
            EXPECT_EQ(CL::Calls::Count(CL::Call::clCreateBuffer), 0u);
            // Still the one search of Prepare: inference uses its result and doesn't search again.
            EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxFindConvolutionForwardAlgorithm), 1u);
            EXPECT_TRUE(Close(Values(*yt), expected.values));
        }
    }
}

// act(conv(x, w) + b) against the reference, with and without a bias.
TEST_F(QndSpatialModel, FusedConvolutionEqualsItsParts)
{
    // `type` and `alpha` go to the operation, `mode` to the reference. They have to describe the
    // same activation.
    struct Case
    {
        _qnd_op_type type;
        float alpha;
        int mode;
        bool bias;
    };
    // alpha stays unset where the activation has no slope; ConvReference doesn't read it for those
    // modes.
    const Case cases[] = {
        {_qnd_op_type(0), QND::kUnsetFloat, 0, true},
        {QND_OP_RELU, QND::kUnsetFloat, brannoxActivationRelu, true},
        {QND_OP_LEAKY_RELU, 0.2f, brannoxActivationLeakyRelu, true},
        {QND_OP_RELU, QND::kUnsetFloat, brannoxActivationRelu, false},
    };
    const QND::TensorInfo xi = Nchw(3, 6, 7), wi = Oihw(4, 3, 3, 3), bi(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {4});
    const Host4 xh = Pattern(1, 3, 6, 7, 1.0f, 8), wh = Pattern(4, 3, 3, 3, 0.5f, 9);
    const std::vector<float> bias = {0.25f, -1.5f, 3.0f, -0.125f};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        SCOPED_TRACE(c.bias);
        m_graph = QND::Graph<QND::Operation>();
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
        const auto* x = AddInput("x", xi);
        const auto* w = AddInput("w", wi);
        const auto* b = c.bias ? AddInput("b", bi) : nullptr;
        QND::FusedConvParams params;
        params.name = "y";
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        params.input = x->GetOutput();
        params.weights = w->GetOutput();
        // A null bias means none. The parents given to AddNode below must match: three nodes with
        // a bias, two without.
        params.bias = b ? b->GetOutput() : nullptr;
        params.padding_type = QND_PADDING_EXPLICIT;
        params.pads_begin = params.pads_end = {1, 1};
        params.strides = {1, 1};
        params.dilations = {1, 1};
        params.activation.type = c.type;
        params.activation.alpha = c.alpha;
        if (b)
            m_graph.AddNode({x, w, b}, std::make_unique<QND::Brannox::FusedConvOp>(params, m_env));
        else
            m_graph.AddNode({x, w}, std::make_unique<QND::Brannox::FusedConvOp>(params, m_env));
        QND::Brannox::Model model(std::move(m_graph), m_env);
        Bnx::Calls::Reset();
        ASSERT_EQ(Thrown([&] { model.Prepare(); }).second, "(no exception)");
        // Prepared twice on purpose: two plans are created and one destroyed, so the current plan
        // is still alive when the model runs.
        ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
        EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxCreateFusionPlan), 2u);
        EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxDestroyFusionPlan), 1u) << "the first plan replaced";
        EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxCreateOpBiasForward), c.bias ? 2u : 0u);
        // The same for all cases, the one without an activation included: there the plan has an
        // activation step of mode 0.
        EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxCreateOpActivationForward), 2u);
        auto xt = Filled(xi, xh.values), wt = Filled(wi, wh.values), bt = Filled(bi, bias);
        auto yt = Filled(Nchw(4, 6, 7), std::vector<float>(168, std::nanf("")));
        model.SetInput("x", xt->Handle());
        model.SetInput("w", wt->Handle());
        // Bound only where the graph has such an input; bt is filled in either case.
        if (c.bias)
            model.SetInput("b", bt->Handle());
        model.SetOutput("y", yt->Handle());
        ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
        EXPECT_TRUE(Close(Values(*yt), ConvReference(xh, wh, {1, 1, 1, 1, 1, 1}, c.bias ? bias : std::vector<float>{},
                                                     c.mode, double(c.alpha))
                                           .values));
    }
}

TEST_F(QndSpatialModel, PoolingMaxAverageAndGlobalAverage)
{
    const QND::TensorInfo xi(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 64, 7, 5});
    const Host4 xh = Pattern(1, 64, 7, 5, 3.0f, 10);
    // 0 is maximum, 1 average and 2 global average, all on the same 64-channel input.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        m_graph = QND::Graph<QND::Operation>();
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
        const auto* x = AddInput("x", xi);
        std::vector<float> expected;
        unsigned oh = 1, ow = 1;
        if (kind == 2) {
            QND::GlobalAvgPoolParams params;
            params.name = "y";
            params.dtype = QND_DTYPE_FLOAT32;
            params.input = x->GetOutput();
            params.padding_type = QND_PADDING_VALID;
            params.dilations = {1, 1};
            m_graph.AddNode({x}, std::make_unique<GlobalAvgPoolOp>(params, m_env));
            for (int c = 0; c < 64; ++c) {
                double sum = 0;
                // 35 = 7 * 5 cells in a channel's plane, which lie next to each other in the dense
                // layout.
                for (int i = 0; i < 35; ++i)
                    sum += xh.values[size_t(c) * 35 + size_t(i)];
                expected.push_back(float(sum / 35));
            }
        } else {
            // 3x3 windows, stride 2, valid: (3, 2) outputs.
            oh = 3;
            // From (7 - 3) / 2 + 1 = 3 and (5 - 3) / 2 + 1 = 2.
            ow = 2;
            QND::PoolParams base;
            base.name = "y";
            base.dtype = QND_DTYPE_FLOAT32;
            base.input = x->GetOutput();
            base.padding_type = QND_PADDING_VALID;
            base.kernel_size = {3, 3};
            base.strides = {2, 2};
            if (kind == 0) {
                QND::MaxPoolParams params;
                // The common fields are filled in once and copied into the base part of either
                // record.
                static_cast<QND::PoolParams&>(params) = base;
                m_graph.AddNode({x}, std::make_unique<MaxPoolOp>(params, m_env));
            } else {
                QND::AvgPoolParams params;
                static_cast<QND::PoolParams&>(params) = base;
                m_graph.AddNode({x}, std::make_unique<AvgPoolOp>(params, m_env));
            }
            for (int c = 0; c < 64; ++c)
                for (unsigned r = 0; r < oh; ++r)
                    for (unsigned s = 0; s < ow; ++s) {
                        // A reference without pads: every window lies wholly inside the input, so
                        // the mean divides by 9 throughout.
                        double best = -INFINITY, sum = 0;
                        for (unsigned p = 0; p < 3; ++p)
                            for (unsigned q = 0; q < 3; ++q) {
                                const double v = xh.at(0, c, int(2 * r + p), int(2 * s + q));
                                best = std::max(best, v);
                                sum += v;
                            }
                        expected.push_back(float(kind == 0 ? best : sum / 9));
                    }
        }
        QND::Brannox::Model model(std::move(m_graph), m_env);
        ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
        auto xt = Filled(xi, xh.values);
        auto yt = Filled(Nchw(64, oh, ow), std::vector<float>(64 * oh * ow, std::nanf("")));
        model.SetInput("x", xt->Handle());
        model.SetOutput("y", yt->Handle());
        ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
        EXPECT_TRUE(Close(Values(*yt), expected));
    }
}

class QndSpatialNets : public QndClTest::EntriesTest
{
};

// A published grouped convolution is refused, naming the node; the other
// published networks are compared with their stored outputs together with
// the rest of the published table.
TEST_F(QndSpatialNets, PublishedGroupedConvolutionIsRefused)
{
    const std::filesystem::path root = "/usr/share/libonnx-testdata/data/pytorch-converted";
    // The networks come from a system package, so a machine without it skips the test and doesn't
    // fail it.
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "libonnx-testdata is not installed";
    _qnd_model* model = nullptr;
    _qnd_status status = qndLoadModel(m_qnd, (root / "test_Conv2d_groups" / "model.onnx").c_str(), &model);
    // Preparing is tried only if loading succeeded, so the refusal may come from either step and
    // is checked in one place.
    if (status == QND_OK)
        status = qndPrepareModel(model);
    EXPECT_EQ(status, QND_ERROR_INTERNAL);
    // Part of the message is enough here, as the node's name comes from the published network.
    EXPECT_NE(LastError().find("groups; only one is supported"), std::string::npos) << LastError();
    qndReleaseModel(model);
}

// x -> Conv(w), explicit pads 1, strides 2 -> BiasAdd(b), built through the
// graph entries with the filters and bias as inputs; a grouped one is
// refused, naming the node.
TEST_F(QndSpatialNets, GraphConvolutionThroughTheEntries)
{
    for (const uint32_t groups : {1u, 2u}) {
        SCOPED_TRACE(groups);
        // Frees the graph of the round before, or one that the fixture may already hold, before
        // the pointer is overwritten.
        if (m_graph)
            qndReleaseGraph(m_graph);
        ASSERT_EQ(qndCreateGraph(&m_graph), QND_OK);
        AddPlaceholder("x", {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 4, 7, 6, 0}});
        // Each group's filters see 4 / groups input channels: 4 for the plain convolution, 2 for
        // the grouped one.
        AddPlaceholder("w", {QND_DTYPE_FLOAT32, QND_LAYOUT_OIHW, {3, 4 / groups, 3, 3, 0}});
        AddPlaceholder("b", {QND_DTYPE_FLOAT32, QND_LAYOUT_C, {3, 0, 0, 0, 0}});
        _qnd_op* inputs[3] = {};
        // Fetches the placeholders back in the order they were added: x, w, b.
        ASSERT_EQ(qndGetGraphOperations(m_graph, 3, inputs), QND_OK);
        _qnd_op_desc conv{};
        conv.op_type = QND_OP_CONV;
        conv.name = "conv";
        conv.params.conv_2d = {inputs[0], inputs[1], QND_PADDING_EXPLICIT, {2, 2}, {1, 1}, {1, 1}, {1, 1}, groups};
        _qnd_op* conv_op = nullptr;
        ASSERT_EQ(qndCreateOperation(m_graph, &conv, &conv_op), QND_OK) << LastError();
        _qnd_op_desc bias{};
        bias.op_type = QND_OP_BIAS_ADD;
        bias.name = "y";
        // The bias addition takes the convolution's result, and its name, "y", is the one the
        // model's output goes by.
        bias.params.bias_add = {conv_op, inputs[2]};
        _qnd_op* y_op = nullptr;
        ASSERT_EQ(qndCreateOperation(m_graph, &bias, &y_op), QND_OK) << LastError();
        _qnd_model* model = CreateModel();
        ASSERT_NE(model, nullptr);
        // Building the graph and the model succeeds with two groups as well; the refusal comes in
        // Prepare.
        if (groups != 1) {
            EXPECT_EQ(qndPrepareModel(model), QND_ERROR_INTERNAL);
            // Fused with its bias addition, the convolution runs under the sum's name.
            EXPECT_NE(LastError().find("y:FusedConv: Convolution y has 2 groups; only one is supported"),
                      std::string::npos)
                << LastError();
            qndReleaseModel(model);
            continue;
        }
        ASSERT_EQ(qndPrepareModel(model), QND_OK) << LastError();
        const Host4 x = Pattern(1, 4, 7, 6, 1.0f, 11), w = Pattern(3, 4, 3, 3, 0.5f, 12);
        const std::vector<float> b = {1.0f, -2.0f, 0.5f};
        // Pads 1 and stride 2 on 7 x 6: (7 + 2 - 3) / 2 + 1 = 4 rows and (6 + 2 - 3) / 2 + 1 = 3
        // columns, the shape checked below.
        const Host4 expected = ConvReference(x, w, {1, 1, 2, 2, 1, 1}, b);
        // Asks the model for the input's description by name, so the tensor fits what the model
        // expects. The values are copied into bytes because NewTensor takes raw data.
        const auto upload = [&](const char* name, const std::vector<float>& values) {
            _qnd_tensor_info info{};
            EXPECT_EQ(qndGetModelInputInfo(model, name, &info), QND_OK) << LastError();
            std::vector<unsigned char> data(values.size() * sizeof(float));
            std::memcpy(data.data(), values.data(), data.size());
            EXPECT_EQ(qndSetModelInput(model, name, NewTensor(info, data)), QND_OK) << LastError();
        };
        upload("x", x.values);
        upload("w", w.values);
        upload("b", b);
        _qnd_tensor_info output{};
        ASSERT_EQ(qndGetModelOutputInfo(model, "y", &output), QND_OK) << LastError();
        // shape has more entries than this tensor has axes, so the first four are compared.
        EXPECT_EQ(std::vector<uint32_t>(output.shape, output.shape + 4), (std::vector<uint32_t>{1, 3, 4, 3}));
        _qnd_tensor* y = NewTensor(output);
        ASSERT_EQ(qndSetModelOutput(model, "y", y), QND_OK) << LastError();
        ASSERT_EQ(qndInfer(model), QND_OK) << LastError();
        // Read returns bytes; they are copied into floats with memcpy and not reinterpreted
        // through a pointer cast.
        const std::vector<unsigned char> result = Read(y);
        std::vector<float> got(result.size() / sizeof(float));
        std::memcpy(got.data(), result.data(), got.size() * sizeof(float));
        EXPECT_TRUE(Close(got, expected.values));
        qndReleaseModel(model);
    }
}

} // namespace QndSpatialTest
