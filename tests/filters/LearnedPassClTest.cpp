// The learned pass over the inference library itself on the OpenCL device:
// a 1 x 1 convolution written as an ONNX file runs straight from the
// filter's device buffers, against the same sums computed here.
#include "LearnedPassSupport.h"
#include "OnnxWire.h"

#include "ai/AICustomModelFilterPass.h"
#include "ai/QndLoader.h"

#include <kvn/Buffer.h>

#include <Ferrow.h>

#include <cmath>

namespace {
using namespace learned;

// These tests need the real library, so the suite skips unless FERROW_QND_LIB is "real". Its skip
// comes from SetUpUnder, and nothing follows that call here, so no further check is needed.
class FerrowLearnedReal : public LearnedPassFixture
{
protected:
    void SetUp() override { SetUpUnder("real"); }
};

constexpr uint32_t kIn = 3, kOut = 2, kWidth = 64, kHeight = 48;
// One row of kIn weights per output channel: the first three give output 0, the last three output
// 1. The check below indexes them as o * kIn + i, so changing kIn or kOut means resizing this list
// and kBias.
const std::vector<float> kWeights = {0.5f, -1.0f, 0.25f, 2.0f, 0.125f, -0.75f};
const std::vector<float> kBias = {0.1f, -0.3f};

TEST_F(FerrowLearnedReal, PointwiseNetworkEqualsItsSumsWithoutAHostCopy)
{
    // The two -1 sizes leave height and width open, which lets Update below settle on 48 by 64.
    const std::string file =
        WriteFile("pointwise.onnx", onnxwire::PointwiseConvModel(kIn, kOut, kWeights, kBias, {1, kIn, -1, -1}));
    auto path = Text("modelPath", file);
    auto pass = std::static_pointer_cast<fwx::ai::AIFilterPass>(
        fwx::ai::CreateCustomModelFilterPass(m_context.get(), path));
    auto input = ImageParameter("srcImg", kWidth, kHeight);
    // Update must come before the component queries and before Enqueue, since they work on the
    // prepared model.
    pass->Update(input, {path});
    ASSERT_EQ(pass->GetInputComponentsNumber(), kIn);
    ASSERT_EQ(pass->GetOutputComponentsNumber(), kOut);
    ASSERT_EQ(pass->GetInputComponentsType(), unsigned(FWX_COMPONENT_TYPE_FLOAT32));

    const size_t plane = size_t(kWidth) * kHeight;
    std::vector<float> pixels(kIn * plane);
    // The remainder is turned into an int before 50 is taken off, because size_t would wrap below
    // zero. Values run from -3.125 to 3.125 in steps of 1/16, which float holds exactly: i = 1
    // gives (37 - 50) / 16 = -0.8125.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(int(i * 37 % 101) - 50) / 16.0f;
    kvn::Device* device = m_context->GetDevice();
    kvn::Buffer<char> in, out;
    in.allocate(device, int64_t(pixels.size() * sizeof(float)));
    out.allocate(device, int64_t(kOut * plane * sizeof(float)));
    ASSERT_TRUE(in.isAllocated() && out.isAllocated());
    device->copyH2D(&in, pixels.data(), in.getByteSize(), 0, nullptr);
    // No sum here can exceed about 10 in size, so an element the run left unwritten misses the
    // tolerance by thousands.
    const float poison = -12345.0f;
    device->fill(&out, &poison, sizeof(poison));
    // The order of attachment tells the buffers apart: input first, output second.
    pass->AttachBuffer(&in, FWX_COMPONENT_TYPE_FLOAT32, 1);
    pass->AttachBuffer(&out, FWX_COMPONENT_TYPE_FLOAT32, 1);
    Math::Rect rect{0, 0, 7, 7}; // smaller than the image: the whole image still runs
    pass->Enqueue(rect, false, nullptr);
    device->waitForCompletion();

    std::vector<float> result(kOut * plane);
    device->copyD2H(result.data(), &out, out.getByteSize(), 0, nullptr);
    device->waitForCompletion();
    // Keeps the largest deviation over both channels. For o = 0, p = 0 the three inputs are
    // -3.125, -0.6875 and 1.75, so the expected value is 0.1 - 1.5625 + 0.6875 + 0.4375 = -0.3375.
    double worst = 0;
    for (uint32_t o = 0; o < kOut; ++o)
        for (size_t p = 0; p < plane; ++p) {
            double expected = kBias[o];
            for (uint32_t i = 0; i < kIn; ++i)
                expected += double(kWeights[o * kIn + i]) * pixels[i * plane + p];
            worst = std::max(worst, std::fabs(expected - result[o * plane + p]));
        }
    EXPECT_LT(worst, 1e-4);
}

TEST_F(FerrowLearnedReal, FixedInputSizeRefusesAnotherAndIsTriedAgain)
{
    const std::string file =
        WriteFile("fixed.onnx", onnxwire::PointwiseConvModel(kIn, kOut, kWeights, kBias, {1, kIn, 8, 8}));
    auto path = Text("modelPath", file);
    auto pass = std::static_pointer_cast<fwx::ai::AIFilterPass>(
        fwx::ai::CreateCustomModelFilterPass(m_context.get(), path));
    // The model is fixed at 8 x 8, so a 64 x 48 image cannot be set as its input size.
    auto wrong = ImageParameter("srcImg", kWidth, kHeight);
    const fwx::Exception e = Raised([&] { pass->Update(wrong, {path}); });
    EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // rest of the library's text open.
    EXPECT_EQ(e.message.rfind("Cannot override input ", 0), 0u) << e.message;
    EXPECT_TRUE(pass->NeedsPrepare());
    // The same pass is used again: the refusal must leave it able to prepare once a fitting size
    // arrives.
    pass->Update(ImageParameter("srcImg", 8, 8), {path});
    EXPECT_FALSE(pass->NeedsPrepare());
    EXPECT_EQ(pass->GetOutputComponentsNumber(), kOut);
}

TEST_F(FerrowLearnedReal, TooSmallABufferIsRefusedByTheLibrary)
{
    const std::string file =
        WriteFile("pointwise.onnx", onnxwire::PointwiseConvModel(kIn, kOut, kWeights, kBias, {1, kIn, -1, -1}));
    auto path = Text("modelPath", file);
    auto pass = std::static_pointer_cast<fwx::ai::AIFilterPass>(
        fwx::ai::CreateCustomModelFilterPass(m_context.get(), path));
    pass->Update(ImageParameter("srcImg", kWidth, kHeight), {path});
    kvn::Device* device = m_context->GetDevice();
    kvn::Buffer<char> in, out;
    // The input needs 3 * 64 * 48 * 4 = 36864 bytes and gets 16. The output has its full 24576, so
    // only the input can cause the refusal.
    in.allocate(device, 16);
    out.allocate(device, int64_t(kOut) * kWidth * kHeight * 4);
    pass->AttachBuffer(&in, FWX_COMPONENT_TYPE_FLOAT32, 1);
    pass->AttachBuffer(&out, FWX_COMPONENT_TYPE_FLOAT32, 1);
    Math::Rect rect{};
    const fwx::Exception e = Raised([&] { pass->Enqueue(rect, false, nullptr); });
    EXPECT_EQ(e.code, FWX_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(e.message.rfind("Buffer is size not enough, tensor: ", 0), 0u) << e.message;
}
} // namespace
