// The two render engines against each other: the sample host's closed box,
// built with the host's own kzr* calls and rendered on the CPU by the first
// engine and by the second engine's path tracer, both loaded as shipped
// plug-ins. Each picture is rendered in independent batches; the spread of
// a 16 x 16 block's batch means gives the standard error of its mean, and
// the two engines must agree within three standard errors of their
// difference in every block and channel. The whole-image mean, whose noise
// is far smaller, catches an error spread thinly over every block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "SampleContext.h"

namespace engineagreement
{
constexpr uint32_t kSide = 32;
constexpr uint32_t kBlock = 16;
constexpr uint32_t kBatches = 16;
constexpr uint32_t kBatchSamples = 16; // 256 samples per pixel in all
// The sample host's path depth.
constexpr uint32_t kPathDepth = 8;

// Per block and channel: the mean over the batches and the variance of that
// mean.
struct BoxBlocks
{
    std::vector<double> mean;
    std::vector<double> varianceOfMean;
};

kzr_framebuffer_t makeFrameBuffer(sample::SampleContext& owner)
{
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {kSide, kSide};
    kzr_framebuffer_t fb = nullptr;
    KZR_CHECK(owner.get(), kzrContextCreateFrameBuffer(owner.get(), format, &desc, &fb));
    return owner.keep(fb);
}

BoxBlocks renderBox(const char* pluginPath)
{
    const int plugin = kzrRegisterPlugin(pluginPath);
    EXPECT_GE(plugin, 0) << pluginPath;
    sample::SampleContext owner(plugin, 4, false);
    const kzr_context_t context = owner.get();
    sample::buildBoxScene(owner, kSide, kSide);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, kPathDepth));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, kBatchSamples));
    const kzr_framebuffer_t colour = makeFrameBuffer(owner);
    const kzr_framebuffer_t resolved = makeFrameBuffer(owner);
    KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, colour));

    constexpr uint32_t perSide = kSide / kBlock;
    constexpr size_t values = size_t{perSide} * perSide * 3;
    std::vector<std::vector<double>> batchMeans(kBatches, std::vector<double>(values, 0.0));
    std::vector<float> pixels(size_t{kSide} * kSide * 4);
    for (auto& means : batchMeans)
    {
        KZR_CHECK(context, kzrFrameBufferClear(colour));
        KZR_CHECK(context, kzrContextRender(context));
        KZR_CHECK(context, kzrContextResolveFrameBuffer(context, colour, resolved, 1));
        size_t size = 0;
        KZR_CHECK(context, kzrFrameBufferGetInfo(resolved, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                                 pixels.data(), &size));
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                for (int c = 0; c < 3; ++c)
                    means[(size_t{y / kBlock} * perSide + x / kBlock) * 3 + c] +=
                        pixels[(size_t{y} * kSide + x) * 4 + c] / double(kBlock * kBlock);
    }
    KZR_CHECK(nullptr, owner.release());

    BoxBlocks blocks{std::vector<double>(values, 0.0), std::vector<double>(values, 0.0)};
    for (size_t v = 0; v < values; ++v)
    {
        for (const auto& means : batchMeans)
            blocks.mean[v] += means[v] / kBatches;
        double squares = 0;
        for (const auto& means : batchMeans)
            squares += (means[v] - blocks.mean[v]) * (means[v] - blocks.mean[v]);
        blocks.varianceOfMean[v] = squares / (kBatches - 1) / kBatches;
    }
    return blocks;
}
} // namespace engineagreement

TEST(EngineAgreement, SecondEngineCpuBoxMatchesTheFirstEnginePerBlock)
{
    using namespace engineagreement;
    BoxBlocks first, second;
    ASSERT_NO_THROW(first = renderBox(TARNEL64_PATH));
    ASSERT_NO_THROW(second = renderBox(ZEPHANE64_PATH));
    ASSERT_EQ(first.mean.size(), second.mean.size());

    const double blocks = double(first.mean.size() / 3);
    double firstImage[3] = {}, secondImage[3] = {}, imageVariance[3] = {};
    for (size_t v = 0; v < first.mean.size(); ++v)
    {
        // Both estimates are noisy: their difference has the sum of the two
        // variances. A small floor keeps noiseless blocks exact.
        const double variance = first.varianceOfMean[v] + second.varianceOfMean[v];
        const double sigma = std::sqrt(variance) + 1e-4;
        EXPECT_LE(std::abs(first.mean[v] - second.mean[v]), 3 * sigma)
            << "block " << v / 3 << " channel " << v % 3 << ": first engine " << first.mean[v] << ", second "
            << second.mean[v] << ", sigma " << sigma;
        // The box is lit everywhere the camera looks.
        EXPECT_GT(first.mean[v], 0.01) << "block " << v / 3 << " channel " << v % 3;
        firstImage[v % 3] += first.mean[v] / blocks;
        secondImage[v % 3] += second.mean[v] / blocks;
        imageVariance[v % 3] += variance / (blocks * blocks);
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(firstImage[c] - secondImage[c]), 3 * std::sqrt(imageVariance[c]) + 1e-4)
            << "image channel " << c << ": first engine " << firstImage[c] << ", second " << secondImage[c];
}
