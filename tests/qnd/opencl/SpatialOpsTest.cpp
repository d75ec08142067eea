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
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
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
#include "brannox/ops/SamePadding.h"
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
    int n = 0, c = 0, h = 0, w = 0;
    std::vector<float> values;
    float at(int i, int j, int y, int x) const { return values[((size_t(i) * c + j) * h + y) * w + x]; }
};

Host4 Pattern(int n, int c, int h, int w, float scale, int seed)
{
    Host4 t{n, c, h, w, std::vector<float>(size_t(n) * c * h * w)};
    for (size_t i = 0; i < t.values.size(); ++i)
        t.values[i] = scale * float(int((i * 7919 + size_t(seed) * 104729) % 201) - 100) / 100.0f;
    return t;
}

struct ConvGeometry
{
    int pad_h, pad_w, u, v, dh, dw;
};

// act(conv(x, w) + b) in double; an empty bias adds nothing.
Host4 ConvReference(const Host4& x, const Host4& w, const ConvGeometry& g, const std::vector<float>& bias = {},
                    int mode = 0, double slope = 0)
{
    const int oh = (x.h + 2 * g.pad_h - g.dh * (w.h - 1) - 1) / g.u + 1;
    const int ow = (x.w + 2 * g.pad_w - g.dw * (w.w - 1) - 1) / g.v + 1;
    Host4 y{x.n, w.n, oh, ow, std::vector<float>(size_t(x.n) * w.n * oh * ow)};
    size_t index = 0;
    for (int i = 0; i < x.n; ++i)
        for (int k = 0; k < w.n; ++k)
            for (int r = 0; r < oh; ++r)
                for (int s = 0; s < ow; ++s) {
                    double sum = bias.empty() ? 0.0 : double(bias[size_t(k)]);
                    for (int c = 0; c < x.c; ++c)
                        for (int p = 0; p < w.h; ++p)
                            for (int q = 0; q < w.w; ++q) {
                                const int yy = r * g.u - g.pad_h + p * g.dh, xx = s * g.v - g.pad_w + q * g.dw;
                                if (yy >= 0 && yy < x.h && xx >= 0 && xx < x.w)
                                    sum += double(x.at(i, c, yy, xx)) * double(w.at(k, c, p, q));
                            }
                    if (mode == brannoxActivationRelu && sum < 0)
                        sum = 0;
                    if (mode == brannoxActivationLeakyRelu && sum < 0)
                        sum *= slope;
                    y.values[index++] = float(sum);
                }
    return y;
}

// Every value within 1e-4 relative (absolute near zero).
::testing::AssertionResult Close(const std::vector<float>& got, const std::vector<float>& expected)
{
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " values, expected " << expected.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(double(got[i]) - double(expected[i])) <= 1e-4 * std::max(1.0, std::fabs(double(expected[i])))))
            return ::testing::AssertionFailure() << "at " << i << ": " << got[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

class Desc
{
public:
    Desc(std::vector<int> dims, std::vector<int> strides = {})
    {
        if (strides.empty()) {
            strides.assign(dims.size(), 1);
            for (int i = int(dims.size()) - 2; i >= 0; --i)
                strides[i] = strides[i + 1] * dims[i + 1];
        }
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
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_handle = std::make_unique<Bnx::Handle>(static_cast<cl_command_queue>(m_queue));
        ASSERT_EQ(brannoxCreateConvolutionDescriptor(&m_conv), brannoxStatusSuccess);
    }
    void TearDown() override
    {
        brannoxDestroyConvolutionDescriptor(m_conv);
        m_handle.reset();
        DeviceTest::TearDown();
    }

    CL::Buffer Upload(const std::vector<float>& values)
    {
        CL::Buffer buffer(m_context, values.size() * sizeof(float));
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, buffer, CL_TRUE, 0, buffer.NumBytes(), values.data(), 0, nullptr,
                                       nullptr),
                  CL_SUCCESS);
        return buffer;
    }
    std::vector<float> Download(const CL::Buffer& buffer)
    {
        std::vector<float> values(buffer.NumBytes() / sizeof(float));
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, buffer, CL_TRUE, 0, buffer.NumBytes(), values.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        return values;
    }
    brannoxHandle* H() const { return *m_handle; }

    std::unique_ptr<Bnx::Handle> m_handle;
    brannoxConvolutionDescriptor* m_conv = nullptr;
};

struct ConvCase
{
    const char* name;
    int c, h, w, k, kh, kw;
    ConvGeometry g;
};

const ConvCase kConvCases[] = {
    {"3x3 s1 pad 1", 3, 7, 6, 4, 3, 3, {1, 1, 1, 1, 1, 1}},
    {"3x3 s2 pad 1", 3, 7, 6, 4, 3, 3, {1, 1, 2, 2, 1, 1}},
    {"3x3 dilation 2", 2, 9, 8, 3, 3, 3, {0, 0, 1, 1, 2, 2}},
    {"1x1", 5, 4, 5, 3, 1, 1, {0, 0, 1, 1, 1, 1}},
    {"2x3 pads (2, 1) strides (1, 2)", 2, 6, 7, 2, 2, 3, {2, 1, 1, 2, 1, 1}},
};

// Both algorithms, the plain and the exhaustive search, on two images.
TEST_F(QndSpatialPrimitives, ConvolutionMatchesTheReference)
{
    for (const ConvCase& c : kConvCases) {
        SCOPED_TRACE(c.name);
        const Host4 x = Pattern(2, c.c, c.h, c.w, 1.0f, 1), w = Pattern(c.k, c.c, c.kh, c.kw, 0.5f, 2);
        const Host4 expected = ConvReference(x, w, c.g);
        ASSERT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, c.g.pad_h, c.g.pad_w, c.g.u, c.g.v,
                                                   c.g.dh, c.g.dw),
                  brannoxStatusSuccess);
        Desc xd({2, c.c, c.h, c.w}), wd({c.k, c.c, c.kh, c.kw});
        int dims[4] = {};
        ASSERT_EQ(brannoxGetConvolutionForwardOutputDim(m_conv, xd, wd, &dims[0], &dims[1], &dims[2], &dims[3]),
                  brannoxStatusSuccess);
        ASSERT_EQ(std::vector<int>(dims, dims + 4), (std::vector<int>{2, c.k, expected.h, expected.w}));
        Desc yd({2, c.k, expected.h, expected.w});
        const CL::Buffer xb = Upload(x.values), wb = Upload(w.values);
        const CL::Buffer yb = Upload(std::vector<float>(expected.values.size(), std::nanf("")));
        size_t size = 0;
        ASSERT_EQ(brannoxConvolutionForwardGetWorkSpaceSize(H(), wd, xd, m_conv, yd, &size), brannoxStatusSuccess);
        EXPECT_EQ(size, size_t(c.c * c.kh * c.kw * expected.h * expected.w) * sizeof(float));
        const CL::Buffer workspace(m_context, size);
        for (const bool exhaustive : {false, true}) {
            brannoxConvAlgoPerf_t found{};
            int count = 0;
            ASSERT_EQ(brannoxFindConvolutionForwardAlgorithm(H(), xd, xb, wd, wb, m_conv, yd, yb, 1, &count, &found,
                                                             workspace, size, exhaustive),
                      brannoxStatusSuccess);
            EXPECT_EQ(count, 1);
            if (!exhaustive) {
                EXPECT_EQ(found.fwd_algo, brannoxConvolutionFwdAlgoIm2Col);
                EXPECT_EQ(found.memory, size);
            } else {
                EXPECT_GT(found.time, 0.0f);
            }
        }
        const float one = 1.0f, zero = 0.0f;
        for (const auto algo : {brannoxConvolutionFwdAlgoDirect, brannoxConvolutionFwdAlgoIm2Col}) {
            clEnqueueWriteBuffer(m_queue, yb, CL_TRUE, 0, yb.NumBytes(),
                                 std::vector<float>(expected.values.size(), std::nanf("")).data(), 0, nullptr, nullptr);
            ASSERT_EQ(brannoxConvolutionForward(H(), &one, xd, xb, wd, wb, m_conv, algo, &zero, yd, yb, workspace,
                                                size),
                      brannoxStatusSuccess);
            EXPECT_TRUE(Close(Download(yb), expected.values)) << "algorithm " << algo;
        }
        // A strided view of the input: every other column of a wider buffer.
        Host4 wide{2, c.c, c.h, 2 * c.w, std::vector<float>(x.values.size() * 2, 1e30f)};
        for (size_t i = 0; i < x.values.size(); ++i)
            wide.values[2 * i] = x.values[i];
        Desc strided({2, c.c, c.h, c.w}, {c.c * c.h * c.w * 2, c.h * c.w * 2, c.w * 2, 2});
        const CL::Buffer wideb = Upload(wide.values);
        ASSERT_EQ(brannoxConvolutionForward(H(), &one, strided, wideb, wd, wb, m_conv, brannoxConvolutionFwdAlgoDirect,
                                            &zero, yd, yb, nullptr, 0),
                  brannoxStatusSuccess);
        EXPECT_TRUE(Close(Download(yb), expected.values));
    }
}

TEST_F(QndSpatialPrimitives, ConvolutionRefusesWhatItCannotDo)
{
    EXPECT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, 0, 0, 0, 1, 1, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, 0, 0, 1, 1, 0, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, -1, 0, 1, 1, 1, 1), brannoxStatusBadParm);
    ASSERT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, 0, 0, 1, 1, 1, 1), brannoxStatusSuccess);
    int n, c, h, w;
    Desc x({1, 3, 4, 4}), big({2, 3, 5, 5}), other({2, 2, 3, 3}), w3({2, 3, 3, 3}), y({1, 2, 2, 2});
    EXPECT_EQ(brannoxGetConvolutionForwardOutputDim(m_conv, x, big, &n, &c, &h, &w), brannoxStatusBadParm)
        << "window larger than the input";
    EXPECT_EQ(brannoxGetConvolutionForwardOutputDim(m_conv, x, other, &n, &c, &h, &w), brannoxStatusBadParm)
        << "channels differ";
    Desc rank3({3, 4, 4});
    EXPECT_EQ(brannoxGetConvolutionForwardOutputDim(m_conv, rank3, w3, &n, &c, &h, &w), brannoxStatusBadParm);

    const CL::Buffer xb(m_context, 48 * 4), wb(m_context, 54 * 4), yb(m_context, 8 * 4), small(m_context, 4 * 4);
    const float one = 1.0f, zero = 0.0f;
    // A workspace short of the column algorithm's need, or an output too small.
    EXPECT_EQ(brannoxConvolutionForward(H(), &one, x, xb, w3, wb, m_conv, brannoxConvolutionFwdAlgoIm2Col, &zero, y,
                                        yb, small, small.NumBytes()),
              brannoxStatusBadParm);
    EXPECT_EQ(brannoxConvolutionForward(H(), &one, x, xb, w3, wb, m_conv, brannoxConvolutionFwdAlgoDirect, &zero, y,
                                        small, nullptr, 0),
              brannoxStatusBadParm);
    EXPECT_EQ(brannoxConvolutionForward(H(), &one, x, xb, w3, wb, m_conv, brannoxConvAlgoPerf_t{}.fwd_algo, &zero, x,
                                        xb, nullptr, 0),
              brannoxStatusBadParm)
        << "output of the wrong size";
    // Without a workspace the search offers the direct algorithm, needing none.
    brannoxConvAlgoPerf_t found{brannoxConvolutionFwdAlgoIm2Col, 0, 99};
    int count = 0;
    ASSERT_EQ(brannoxFindConvolutionForwardAlgorithm(H(), x, xb, w3, wb, m_conv, y, yb, 1, &count, &found, nullptr, 0,
                                                     false),
              brannoxStatusSuccess);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(found.fwd_algo, brannoxConvolutionFwdAlgoDirect);
    EXPECT_EQ(found.memory, 0u);
}

TEST_F(QndSpatialPrimitives, PoolingMaxAndAverage)
{
    brannoxPoolingDescriptor* pool = nullptr;
    ASSERT_EQ(brannoxCreatePoolingDescriptor(&pool), brannoxStatusSuccess);
    const Host4 x = Pattern(1, 2, 5, 5, 1.0f, 3);
    Desc xd({1, 2, 5, 5});
    const CL::Buffer xb = Upload(x.values);
    // 3x3 windows, stride 2, pad 1: (3, 3) outputs; the average counts the
    // cells inside the input only.
    for (const auto mode : {brannoxPoolingMax, brannoxPoolingAverage}) {
        ASSERT_EQ(brannoxSet2dPoolingDescriptor(pool, mode, 3, 3, 1, 1, 2, 2), brannoxStatusSuccess);
        int dims[4];
        ASSERT_EQ(brannoxGetPoolingForwardOutputDim(pool, xd, &dims[0], &dims[1], &dims[2], &dims[3]),
                  brannoxStatusSuccess);
        EXPECT_EQ(std::vector<int>(dims, dims + 4), (std::vector<int>{1, 2, 3, 3}));
        std::vector<float> expected;
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 3; ++r)
                for (int s = 0; s < 3; ++s) {
                    double best = -INFINITY, sum = 0;
                    int cells = 0;
                    for (int p = r * 2 - 1; p < r * 2 + 2; ++p)
                        for (int q = s * 2 - 1; q < s * 2 + 2; ++q)
                            if (p >= 0 && p < 5 && q >= 0 && q < 5) {
                                best = std::max(best, double(x.at(0, c, p, q)));
                                sum += x.at(0, c, p, q);
                                ++cells;
                            }
                    expected.push_back(float(mode == brannoxPoolingMax ? best : sum / cells));
                }
        Desc yd({1, 2, 3, 3});
        const CL::Buffer yb(m_context, 18 * 4);
        const float one = 1.0f, zero = 0.0f;
        ASSERT_EQ(brannoxPoolingForward(H(), pool, &one, xd, xb, &zero, yd, yb, false, nullptr, 0),
                  brannoxStatusSuccess);
        EXPECT_TRUE(Close(Download(yb), expected)) << mode;
    }
    EXPECT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMax, 0, 3, 0, 0, 1, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMax, 3, 3, 0, 0, 1, 0), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMax, 3, 3, 3, 0, 1, 1), brannoxStatusBadParm);
    EXPECT_EQ(brannoxSet2dPoolingDescriptor(pool, brannoxPoolingMode_t(2), 3, 3, 0, 0, 1, 1), brannoxStatusBadParm);
    brannoxDestroyPoolingDescriptor(pool);
}

// The plan's operators in order only; a plan runs act(conv + bias).
TEST_F(QndSpatialPrimitives, FusionPlanRunsConvolutionBiasAndActivation)
{
    ASSERT_EQ(brannoxInitConvolutionDescriptor(m_conv, brannoxConvolution, 1, 1, 1, 1, 1, 1), brannoxStatusSuccess);
    const Host4 x = Pattern(1, 3, 6, 5, 1.0f, 4), w = Pattern(4, 3, 3, 3, 0.5f, 5);
    const std::vector<float> bias = {0.5f, -0.25f, 2.0f, -3.0f};
    Desc xd({1, 3, 6, 5}), wd({4, 3, 3, 3}), bd({1, 4, 1, 1}), yd({1, 4, 6, 5});
    const CL::Buffer xb = Upload(x.values), wb = Upload(w.values), bb = Upload(bias), yb(m_context, 120 * 4);
    brannoxFusionPlanDescriptor* plan = nullptr;
    ASSERT_EQ(brannoxCreateFusionPlan(&plan, brannoxVerticalFusion, xd), brannoxStatusSuccess);
    brannoxFusionOpDescriptor *conv = nullptr, *biasOp = nullptr, *activ = nullptr, *extra = nullptr;
    EXPECT_EQ(brannoxCreateOpBiasForward(plan, &biasOp, bd), brannoxStatusBadParm) << "bias before convolution";
    EXPECT_EQ(brannoxCompileFusionPlan(H(), plan), brannoxStatusBadParm) << "no convolution";
    ASSERT_EQ(brannoxCreateOpConvForward(plan, &conv, m_conv, wd), brannoxStatusSuccess);
    ASSERT_EQ(brannoxCreateOpBiasForward(plan, &biasOp, bd), brannoxStatusSuccess);
    ASSERT_EQ(brannoxCreateOpActivationForward(plan, &activ, brannoxActivationLeakyRelu), brannoxStatusSuccess);
    EXPECT_EQ(brannoxCreateOpBiasForward(plan, &extra, bd), brannoxStatusBadParm) << "bias after activation";
    ASSERT_EQ(brannoxCompileFusionPlan(H(), plan), brannoxStatusSuccess);
    brannoxOperatorArgs* args = nullptr;
    ASSERT_EQ(brannoxCreateOperatorArgs(&args), brannoxStatusSuccess);
    const float one = 1.0f, zero = 0.0f;
    EXPECT_EQ(brannoxExecuteFusionPlan(H(), plan, xd, xb, yd, yb, args), brannoxStatusBadParm) << "no arguments";
    ASSERT_EQ(brannoxSetOpArgsConvForward(args, conv, &one, &zero, wb), brannoxStatusSuccess);
    ASSERT_EQ(brannoxSetOpArgsBiasForward(args, biasOp, &one, &zero, bb), brannoxStatusSuccess);
    EXPECT_EQ(brannoxSetOpArgsBiasForward(args, conv, &one, &zero, bb), brannoxStatusBadParm) << "not a bias step";
    ASSERT_EQ(brannoxSetOpArgsActivForward(args, activ, &one, &zero, 0.2, 0, 0), brannoxStatusSuccess);
    ASSERT_EQ(brannoxExecuteFusionPlan(H(), plan, xd, xb, yd, yb, args), brannoxStatusSuccess);
    EXPECT_TRUE(Close(Download(yb), ConvReference(x, w, {1, 1, 1, 1, 1, 1}, bias, brannoxActivationLeakyRelu, 0.2)
                                        .values));
    brannoxDestroyOperatorArgs(args);
    brannoxDestroyFusionPlan(plan);
}

} // namespace QndSpatialTest
