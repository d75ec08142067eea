// Kernel fusion on the OpenCL device: a blur joined into a gain compiles
// and computes what the two separate kernels compute, also one level
// deeper; and the defines of images in texture storage.
#include <gtest/gtest.h>

#include "FilterDeviceSupport.h"
#include "FusionRunner.h"

#include <engine/Define.h>
#include <engine/Image.h>

#include <cmath>
#include <vector>

namespace {

class FerrowFusionCl : public FerrowClFixture {
protected:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 48;
    static constexpr uint32_t kRadius = 2;

    std::vector<float> Pattern() const
    {
        // 7919 and 1000 share no factor, so the values from 0 to 0.999 all occur before the
        // pattern repeats: 0, 0.919, 0.838 and so on. Neighbours differ a lot, which a blur must
        // visibly change.
        std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = float((i * 7919) % 1000) / 1000.0f;
        return pixels;
    }

    // Largest difference over the pixels at least the blur radius from
    // every border.
    static float InteriorDifference(const std::vector<float>& a, const std::vector<float>& b)
    {
        float worst = 0;
        // With radius 2 this covers x from 2 to 61 and y from 2 to 45. Nearer the border the blur
        // window would reach outside the image, so pixels there are not compared.
        for (uint32_t y = kRadius; y < kHeight - kRadius; ++y)
            for (uint32_t x = kRadius; x < kWidth - kRadius; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    const size_t i = (size_t(y) * kWidth + x) * 4 + c;
                    worst = std::max(worst, std::fabs(a[i] - b[i]));
                }
        return worst;
    }
};

TEST_F(FerrowFusionCl, JoinedBlurAndGainEqualTheSeparateKernels)
{
    fusion::Runner runner(device(), kWidth, kHeight, kRadius);
    runner.Upload(Pattern());
    const kvn::Kernel* blur = runner.SeparateBlur();
    const kvn::Kernel* gain = runner.SeparateGain();
    ASSERT_NE(blur, nullptr);
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(runner.RunSeparate(blur, gain, 1.75f), 0);
    // Both ways are read back through the same Download(), so the separate result is fetched
    // before the joined kernel runs.
    const std::vector<float> separate = runner.Download();

    std::string program;
    const kvn::Kernel* joined = runner.Joined(1, &program);
    ASSERT_NE(joined, nullptr) << program;
    ASSERT_EQ(runner.RunJoined(joined, 1.75f), 0);
    const std::vector<float> fused = runner.Download();
    EXPECT_LE(InteriorDifference(separate, fused), 1e-6f);
    // The result is a real blur, not a copy of the input.
    EXPECT_GT(InteriorDifference(separate, Pattern()), 0.05f);
}

TEST_F(FerrowFusionCl, AJoinedKernelWithAJoinedInputCarriesTheInnerSuffix)
{
    fusion::Runner runner(device(), kWidth, kHeight, kRadius);
    runner.Upload(Pattern());
    // The reference blurs once and applies both gains as one factor, 0.5 * 3.0 = 1.5. The joined
    // kernel below takes them apart: 3.0 for its own gain and 0.5 for gain1.
    ASSERT_EQ(runner.RunSeparate(runner.SeparateBlur(), runner.SeparateGain(), 0.5f * 3.0f), 0);
    const std::vector<float> separate = runner.Download();

    const fwx::KernelCode code = runner.JoinedCode(2);
    // gain(input) <- gain1 <- blur2: the inner kernel's function comes first
    // and its names carry the inner suffix.
    const size_t inner = code.functions.find("inline vec4 Blur2(");
    const size_t outer = code.functions.find("inline vec4 Gain1(");
    ASSERT_NE(inner, std::string::npos);
    ASSERT_NE(outer, std::string::npos);
    EXPECT_LT(inner, outer);
    EXPECT_NE(code.functions.find("srcBufferType(input2)"), std::string::npos);
    bool radius2 = false;
    // The two 2s are unrelated: in RADIUS2 it is the suffix of the inner kernel, in the value it
    // is kRadius.
    for (const auto& define : code.defines)
        radius2 = radius2 || (define.first == "RADIUS2" && define.second == "2");
    EXPECT_TRUE(radius2);
    // The innermost input comes first, then the gain of the middle kernel. The outputs of the
    // joined kernels are gone, and only the outer dstBuffer remains.
    EXPECT_EQ(code.GetArgNames(), "input2, gain1, dstBuffer, gain");

    std::string program;
    const kvn::Kernel* joined = runner.Joined(2, &program);
    ASSERT_NE(joined, nullptr) << program;
    ASSERT_EQ(runner.RunJoined(joined, 3.0f, 0.5f, 2), 0);
    EXPECT_LE(InteriorDifference(separate, runner.Download()), 1e-6f);
}

TEST_F(FerrowFusionCl, TextureStorageDefinesFourSampledChannels)
{
    cl_image_format format = {CL_R, CL_UNSIGNED_INT8};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 16;
    desc.image_height = 8;
    cl_int status = 0;
    cl_mem mem = __clewCreateImage(cl().m_context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    fwx_image_desc one = Desc(16, 8, 1, 1);
    auto image = fwx::Image::CreateFromOpenClMemory(device(), &one, mem);
    // The test gives up its own reference here, so mem must not be used below.
    __clewReleaseMemObject(mem);
    ASSERT_TRUE(image->IsTexture());
    // The image has a single channel, CL_R, yet COMP_NUM is 4, because an OpenCL image read
    // returns four components whatever the format.
    EXPECT_EQ(fwx::GetImageTypeDefs("mask", image.get()),
              " -D mask_Res=make_int2(16,8) -D mask_COMP_NUM=4 -D mask_COMP_TYPE=sampler");
}

} // namespace
