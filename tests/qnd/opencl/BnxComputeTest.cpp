// The primitives layer's compute calls on PoCL against a host reference in
// double precision: every activation mode with its coefficients, the two
// tensor operations, in-place scaling and the per-channel bias, over values
// that include NaN, infinities and signed zeros, dense and strided; then
// the calls' refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "brannox/bnx/ActivationDesc.h"
#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Handle.h"
#include "brannox/cl/Buffer.h"
#include "brannox/primitives/Brannox.h"
#include "ClTestSupport.h"

namespace {

namespace Bnx = QND::Brannox::Bnx;
namespace CL = QND::Brannox::CL;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The values every element-wise case runs over.
std::vector<float> Inputs()
{
    // Twelve special values plus the 84 below give 96, which must equal the element count of the
    // {2, 3, 4, 4} descriptors (2 * 3 * 4 * 4). 88 and 89 lie on either side of the point where
    // exp overflows a float, and exp(-104) rounds to zero.
    std::vector<float> values = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1e-4f, -1e-4f, 1.0f, -1.0f, 88.0f, 89.0f, -104.0f};
    for (int i = 0; i < 84; ++i)
        values.push_back(-20.0f + 0.4817f * float(i));
    // The ramp runs in steps of 0.4817 from -20 to about 19.98 and passes zero without hitting it:
    // i = 41 gives about -0.25 and i = 42 about 0.23.
    return values; // 96 values
}

// Matches within 1e-6 of the reference, or is the same NaN or infinity.
::testing::AssertionResult Near(float got, double reference)
{
    // The reference is narrowed first, so that a double beyond float range, such as exp(89), is
    // expected as the infinity a float result would be.
    const float expected = float(reference);
    // Equality covers infinities, where a difference would be NaN. It also takes 0.0 and -0.0 as
    // equal, so the sign of a zero is not checked here.
    if (std::isnan(expected) ? std::isnan(got) : got == expected)
        return ::testing::AssertionSuccess();
    // The tolerance is relative, so an expected zero leaves no margin at all. A NaN result where a
    // finite one is expected fails the comparison and falls through to the failure.
    if (std::isfinite(expected) && std::fabs(double(got) - double(expected)) <= 1e-6 * std::fabs(double(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", expected " << expected;
}

// Owns one tensor descriptor for the length of a scope. Strides count elements, not bytes; leaving
// them out means a dense layout with the last dimension contiguous.
class Desc
{
public:
    Desc(std::vector<int> dims, std::vector<int> strides = {}, brannoxDataType_t type = brannoxFloat)
    {
        if (strides.empty()) {
            strides.assign(dims.size(), 1);
            // Runs from the back because each stride needs the one after it: {2, 3, 4, 4} gives
            // {48, 16, 4, 1}. The signed index lets the loop end below zero, and a single
            // dimension such as {2} skips it and keeps stride 1.
            for (int i = int(dims.size()) - 2; i >= 0; --i)
                strides[i] = strides[i + 1] * dims[i + 1];
        }
        // Non-fatal checks, since the fatal ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(brannoxCreateTensorDescriptor(&m_desc), brannoxStatusSuccess);
        EXPECT_EQ(brannoxSetTensorDescriptor(m_desc, type, int(dims.size()), dims.data(), strides.data()),
                  brannoxStatusSuccess);
    }
    ~Desc() { brannoxDestroyTensorDescriptor(m_desc); }
    // Lets a Desc stand directly in an argument list. The pointer stays owned by the Desc, so it
    // must not be used after that object is gone.
    operator brannoxTensorDescriptor*() const { return m_desc; }

private:
    brannoxTensorDescriptor* m_desc = nullptr;
};

class QndBnxCompute : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Without a usable device there is no queue to build a handle on. GoogleTest then leaves
        // out the test body too, so H() is not reached with an empty m_handle.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_handle = std::make_unique<Bnx::Handle>(m_queue);
    }

    template <class T>
    CL::Buffer Device(const std::vector<T>& values)
    {
        CL::Buffer buffer(m_context, values.size() * sizeof(T));
        // The write is blocking, so the vector may be a temporary that dies as soon as the call to
        // Device ends.
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, buffer, CL_TRUE, 0, buffer.NumBytes(), values.data(), 0, nullptr,
                                       nullptr),
                  CL_SUCCESS);
        return buffer;
    }

    template <class T = float>
    std::vector<T> Host(const CL::Buffer& buffer)
    {
        // The element count comes from the buffer's byte size, so T must be the type the buffer
        // was filled with; half data needs an explicit Host<uint16_t>.
        std::vector<T> values(buffer.NumBytes() / sizeof(T));
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, buffer, CL_TRUE, 0, buffer.NumBytes(), values.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        return values;
    }

    brannoxHandle* H() const { return *m_handle; }

    std::unique_ptr<Bnx::Handle> m_handle;
};

struct ActivationCase
{
    const char* name;
    brannoxActivationMode_t mode;
    float alpha;
    float beta;
    // The float coefficients are widened when passed here, so the reference works with the same
    // rounded 0.1f or 0.3f that the descriptor was given, not with the decimal value.
    std::function<double(double, double, double)> reference; // (x, alpha, beta)
};

TEST_F(QndBnxCompute, ActivationsMatchTheReference)
{
    // The x < 0 tests are false for NaN, so NaN passes through relu, leaky relu and elu as x
    // itself. Elu uses expm1 because subtracting 1 from exp loses digits near zero: at -1e-4 a
    // float exp(x) - 1 could be off by far more than the 1e-6 that Near allows.
    const std::vector<ActivationCase> cases = {
        {"sigmoid", brannoxActivationLogistic, 0, 0, [](double x, double, double) { return 1 / (1 + std::exp(-x)); }},
        {"tanh", brannoxActivationTanh, 1, 1, [](double x, double a, double b) { return b * std::tanh(a * x); }},
        {"scaled tanh", brannoxActivationTanh, 0.5f, 2, [](double x, double a, double b) { return b * std::tanh(a * x); }},
        {"relu", brannoxActivationRelu, 0, 0, [](double x, double, double) { return x < 0 ? 0.0 : x; }},
        {"abs", brannoxActivationAbs, 0, 0, [](double x, double, double) { return std::fabs(x); }},
        {"leaky relu", brannoxActivationLeakyRelu, 0.1f, 0, [](double x, double a, double) { return x < 0 ? a * x : x; }},
        {"leaky relu 3", brannoxActivationLeakyRelu, 3.0f, 0, [](double x, double a, double) { return x < 0 ? a * x : x; }},
        {"elu", brannoxActivationElu, 1.0f, 0, [](double x, double a, double) { return x < 0 ? a * std::expm1(x) : x; }},
        {"elu 0.3", brannoxActivationElu, 0.3f, 0, [](double x, double a, double) { return x < 0 ? a * std::expm1(x) : x; }},
    };
    const std::vector<float> inputs = Inputs();
    const Desc desc({2, 3, 4, 4});
    const float one = 1.0f, zero = 0.0f;
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bnx::ActivationDesc activation(c.mode, c.alpha, c.beta);
        const CL::Buffer x = Device(inputs);
        // The old output is NaN: with beta 0 it must not be read.
        const CL::Buffer y = Device(std::vector<float>(inputs.size(), kNaN));
        ASSERT_EQ(brannoxActivationForward(H(), activation, &one, desc, x, &zero, desc, y), brannoxStatusSuccess);
        const std::vector<float> got = Host(y);
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(Near(got[i], c.reference(inputs[i], c.alpha, c.beta))) << "x = " << inputs[i];
    }
}

TEST_F(QndBnxCompute, ActivationScalesBlendsAndFollowsStrides)
{
    // x is channel-last in memory (N, C, H, W) = (1, 2, 3, 4): strides
    // (24, 1, 8, 2); y is dense and starts at 1.
    const std::vector<float> inputs = Inputs();
    std::vector<float> x_values(inputs.begin(), inputs.begin() + 24);
    const Desc xdesc({1, 2, 3, 4}, {24, 1, 8, 2});
    const Desc ydesc({1, 2, 3, 4});
    const CL::Buffer x = Device(x_values);
    const CL::Buffer y = Device(std::vector<float>(24, 1.0f));
    const Bnx::ActivationDesc relu(brannoxActivationRelu, 0, 0);
    const float alpha = 2.0f, beta = 0.5f;
    ASSERT_EQ(brannoxActivationForward(H(), relu, &alpha, xdesc, x, &beta, ydesc, y), brannoxStatusSuccess);
    const std::vector<float> got = Host(y);
    for (int c = 0; c < 2; ++c)
        for (int h = 0; h < 3; ++h)
            for (int w = 0; w < 4; ++w) {
                // Applies the strides of xdesc by hand. For c = 1, h = 0, w = 3 the input is
                // x_values[7] = 1, while the dense output sits at index 15 and must be 2 * 1 + 0.5
                // * 1 = 2.5.
                const double v = x_values[c + 8 * h + 2 * w];
                EXPECT_TRUE(Near(got[c * 12 + h * 4 + w], 2 * (v < 0 ? 0.0 : v) + 0.5)) << c << h << w;
            }
}

// Dense tensors go four elements at a time: sizes that are no multiple of
// four end in a partial group, and a bias whose channel plane is no
// multiple of four changes channel inside a group.
TEST_F(QndBnxCompute, DenseTensorsOfOddSizes)
{
    const float one = 1.0f, zero = 0.0f;
    // Nine values make two groups of four and one left over. Every expected result built from them
    // by halving, doubling or adding a bias is exact in float, which is why those checks use plain
    // equality.
    const std::vector<float> values = {-3.0f, -1.0f, 0.5f, 2.0f, -0.25f, 7.0f, -8.0f, 9.0f, -10.0f};
    const Desc odd({1, 3, 1, 3});
    const Bnx::ActivationDesc leaky(brannoxActivationLeakyRelu, 0.5f, 0);
    const CL::Buffer x = Device(values);
    const CL::Buffer y = Device(std::vector<float>(9, kNaN));
    ASSERT_EQ(brannoxActivationForward(H(), leaky, &one, odd, x, &zero, odd, y), brannoxStatusSuccess);
    std::vector<float> got = Host(y);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(got[i], values[i] < 0 ? 0.5f * values[i] : values[i]) << i;

    const CL::Buffer b = Device(std::vector<float>{100.0f, 200.0f, 300.0f});
    const Desc bias({1, 3, 1, 1});
    // The bias is added in place to x, which still holds the original values after the activation.
    // Old contents survive although beta is zero. Elements 2 and 3 share a group but belong to
    // channels 0 and 1, so they get 100 and 200: 0.5 becomes 100.5 and 2 becomes 202.
    ASSERT_EQ(brannoxConvolutionForwardBias(H(), &one, bias, b, &zero, odd, x), brannoxStatusSuccess);
    got = Host(x);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(got[i], values[i] + 100.0f * float(i / 3 + 1)) << i;

    const float factor = 2.0f;
    const Desc seven({1, 1, 1, 7});
    const CL::Buffer s = Device(std::vector<float>(values.begin(), values.begin() + 7));
    // Seven elements are one full group and three left over. The scaling overwrites s, so the
    // exponential below reads doubled values and its reference is exp(2 * value).
    ASSERT_EQ(brannoxScaleTensor(H(), seven, s, &factor), brannoxStatusSuccess);
    got = Host(s);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(got[i], 2.0f * values[i]) << i;
    const CL::Buffer e = Device(std::vector<float>(7, kNaN));
    ASSERT_EQ(brannoxOpTensor(H(), brannoxTensorOpExp, &one, seven, s, &zero, seven, s, &zero, seven, e),
              brannoxStatusSuccess);
    got = Host(e);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_TRUE(Near(got[i], std::exp(2.0 * values[i]))) << i;
}

TEST_F(QndBnxCompute, TensorOperationsScalingAndBias)
{
    const std::vector<float> inputs = Inputs();
    const Desc desc({2, 3, 4, 4});
    const float one = 1.0f, zero = 0.0f;
    const struct
    {
        brannoxTensorOp_t op;
        // A plain function pointer is enough because the lambdas capture nothing. For log, the
        // negative inputs give NaN and both zeros give negative infinity.
        double (*reference)(double);
    } ops[] = {{brannoxTensorOpExp, [](double x) { return std::exp(x); }},
               {brannoxTensorOpLog, [](double x) { return std::log(x); }}};
    for (const auto& op : ops) {
        SCOPED_TRACE(int(op.op));
        const CL::Buffer a = Device(inputs);
        // The old output is infinite, and infinity times zero is NaN, so multiplying it by the
        // zero beta instead of ignoring it would spoil the finite results.
        const CL::Buffer c = Device(std::vector<float>(inputs.size(), kInf));
        ASSERT_EQ(brannoxOpTensor(H(), op.op, &one, desc, a, &zero, desc, a, &zero, desc, c), brannoxStatusSuccess);
        const std::vector<float> got = Host(c);
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(Near(got[i], op.reference(inputs[i]))) << "x = " << inputs[i];
    }

    const CL::Buffer y = Device(inputs);
    const float factor = -2.5f;
    ASSERT_EQ(brannoxScaleTensor(H(), desc, y, &factor), brannoxStatusSuccess);
    std::vector<float> got = Host(y);
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_TRUE(Near(got[i], -2.5 * inputs[i])) << "x = " << inputs[i];

    // The bias of channel c reaches every element of channel c, nothing else.
    const std::vector<float> bias = {10.0f, -kInf, 0.25f};
    // The infinite middle value makes a leak easy to see: any finite element of channel 0 or 2
    // that received it would turn infinite. A channel plane has 4 * 4 = 16 elements, so i / 16
    // counts planes and the remainder by 3 starts again at the second batch item: i = 48 is
    // channel 0.
    const CL::Buffer b = Device(bias);
    const CL::Buffer out = Device(inputs);
    const Desc bdesc({1, 3, 1, 1});
    ASSERT_EQ(brannoxConvolutionForwardBias(H(), &one, bdesc, b, &zero, desc, out), brannoxStatusSuccess);
    got = Host(out);
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_TRUE(Near(got[i], double(inputs[i]) + bias[(i / 16) % 3])) << i;
}

TEST_F(QndBnxCompute, HalfDataIsScaledThroughItsOwnFactor)
{
    const std::vector<uint16_t> halves = {0x3C00, 0xC000, 0x0000, 0x7C00, 0x3555, 0x8001};
    const Desc desc({1, 1, 2, 3}, {}, brannoxHalf);
    const CL::Buffer y = Device(halves);
    // The factor is passed by address and must have the element type of the tensor, here 16 bits
    // wide; a pointer to a float would be read wrongly.
    const uint16_t minus_one = 0xBC00;
    ASSERT_EQ(brannoxScaleTensor(H(), desc, y, &minus_one), brannoxStatusSuccess);
    const std::vector<uint16_t> got = Host<uint16_t>(y);
    // Multiplying by minus one only flips the sign bit, so bit patterns are compared: 0x3C00 must
    // become 0xBC00. Unlike Near, this also tells a negative zero from a positive one, as 0x0000
    // must become 0x8000.
    for (size_t i = 0; i < halves.size(); ++i)
        EXPECT_EQ(got[i], uint16_t(halves[i] ^ 0x8000)) << i;
}

TEST_F(QndBnxCompute, CallsRefuseWhatTheyCannotDo)
{
    const Desc desc({1, 2, 2, 2}), other({1, 2, 2, 3}), ints({1, 2, 2, 2}, {}, brannoxInt32);
    const Desc bias({1, 3, 1, 1}), flat({2});
    const CL::Buffer x = Device(std::vector<float>(8, 1.0f));
    // One float short of the eight that desc describes, 28 bytes against 32, so only the size of
    // the buffer can be the reason for refusal.
    const CL::Buffer small = Device(std::vector<float>(7, 1.0f));
    const Bnx::ActivationDesc relu(brannoxActivationRelu, 0, 0);
    const float one = 1.0f, zero = 0.0f;
    EXPECT_EQ(brannoxActivationForward(H(), relu, &one, desc, x, &zero, other, x), brannoxStatusBadParm);
    // Both descriptors agree in shape and the buffer is large enough, which leaves the integer
    // type as the only thing wrong.
    EXPECT_EQ(brannoxActivationForward(H(), relu, &one, ints, x, &zero, ints, x), brannoxStatusBadParm);
    EXPECT_EQ(brannoxActivationForward(H(), relu, &one, desc, x, &zero, desc, small), brannoxStatusBadParm);
    EXPECT_EQ(brannoxActivationForward(H(), relu, &one, desc, x, nullptr, desc, x), brannoxStatusBadParm);
    EXPECT_EQ(brannoxActivationForward(nullptr, relu, &one, desc, x, &zero, desc, x), brannoxStatusBadParm);
    // An unknown operation has a status of its own, distinct from the bad-parameter status of the
    // other refusals.
    EXPECT_EQ(brannoxOpTensor(H(), brannoxTensorOp_t(0), &one, desc, x, &zero, desc, x, &zero, desc, x),
              brannoxStatusNotImplemented);
    EXPECT_EQ(brannoxOpTensor(H(), brannoxTensorOpExp, &one, desc, x, &zero, other, x, &zero, desc, x),
              brannoxStatusBadParm);
    EXPECT_EQ(brannoxScaleTensor(H(), ints, x, &one), brannoxStatusBadParm);
    // Three bias channels do not fit a tensor with two; the next call fails on a bias with a
    // single dimension.
    EXPECT_EQ(brannoxConvolutionForwardBias(H(), &one, bias, x, &zero, desc, x), brannoxStatusBadParm);
    EXPECT_EQ(brannoxConvolutionForwardBias(H(), &one, flat, x, &zero, desc, x), brannoxStatusBadParm);

    brannoxActivationDescriptor* activation = nullptr;
    ASSERT_EQ(brannoxCreateActivationDescriptor(&activation), brannoxStatusSuccess);
    EXPECT_EQ(brannoxSetActivationDescriptor(activation, brannoxActivationMode_t(4), 0, 0, 0), brannoxStatusBadParm);
    // The same descriptor is set again after the refused mode, so a failed set must leave it
    // usable. The three coefficients differ, which would expose a swap when they are read back,
    // and they are exact in binary, so equality holds.
    EXPECT_EQ(brannoxSetActivationDescriptor(activation, brannoxActivationElu, 0.5, 0.25, 2), brannoxStatusSuccess);
    brannoxActivationMode_t mode{};
    double a = 0, b = 0, g = 0;
    ASSERT_EQ(brannoxGetActivationDescriptor(activation, &mode, &a, &b, &g), brannoxStatusSuccess);
    EXPECT_EQ(mode, brannoxActivationElu);
    EXPECT_EQ(a, 0.5);
    EXPECT_EQ(b, 0.25);
    EXPECT_EQ(g, 2.0);
    EXPECT_EQ(brannoxDestroyActivationDescriptor(activation), brannoxStatusSuccess);

    // The wrapper's failures name the call and leave nothing behind.
    Bnx::Calls::Reset();
    Bnx::Calls::InjectFailure(Bnx::Call::brannoxSetActivationDescriptor, brannoxStatusBadParm);
    EXPECT_EQ(QndClTest::RuntimeError([] { Bnx::ActivationDesc(brannoxActivationRelu, 0, 0); }),
              "brannoxSetActivationDescriptor failed, status: brannoxStatusBadParm (3)");
    // The constructor throws after the descriptor was created, so the destructor of ActivationDesc
    // does not run and the constructor has to destroy the descriptor itself. The count is exact
    // because the manual destroy above came before the reset.
    EXPECT_EQ(Bnx::Calls::Count(Bnx::Call::brannoxDestroyActivationDescriptor), 1u);
    Bnx::Calls::Reset();
}

} // namespace
