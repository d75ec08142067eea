// The OpenCL world against the CPU world: the same scene rendered by both
// through the public interface must agree within the noise of the two
// estimates. Each image is rendered in independent batches; the spread of the
// batch means of a 16x16 block gives the standard error of that block's mean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "SampleContext.h"

namespace
{
constexpr uint32_t kParitySide = 64;
constexpr uint32_t kParityBlock = 16;
constexpr uint32_t kParityBatches = 8;
constexpr uint32_t kParityBatchSamples = 32; // 256 samples per pixel in all

// Per block and channel, the mean over the batches and the variance of that
// mean.
struct BlockStats
{
    std::vector<double> mean;
    std::vector<double> varianceOfMean;
};

// Renders the box scene in batches on one world and returns the statistics of
// every 16x16 block (three channels each).
BlockStats renderBoxInBatches(bool opencl)
{
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    EXPECT_GE(plugin, 0);
    sample::SampleContext owner(plugin, 4, opencl);
    const kzr_context_t context = owner.get();
    sample::buildBoxScene(owner, kParitySide, kParitySide);
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {kParitySide, kParitySide};
    kzr_framebuffer_t colour = nullptr, resolved = nullptr;
    KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &colour));
    owner.keep(colour);
    KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &resolved));
    owner.keep(resolved);
    KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, colour));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, kParityBatchSamples));

    const uint32_t blocksPerSide = kParitySide / kParityBlock;
    const size_t values = size_t{blocksPerSide} * blocksPerSide * 3;
    std::vector<std::vector<double>> batchMeans(kParityBatches, std::vector<double>(values, 0.0));
    std::vector<float> pixels(size_t{kParitySide} * kParitySide * 4);
    for (uint32_t batch = 0; batch < kParityBatches; ++batch)
    {
        KZR_CHECK(context, kzrFrameBufferClear(colour));
        KZR_CHECK(context, kzrContextRender(context));
        KZR_CHECK(context, kzrContextResolveFrameBuffer(context, colour, resolved, 1));
        size_t size = 0;
        KZR_CHECK(context, kzrFrameBufferGetInfo(resolved, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                                 pixels.data(), &size));
        for (uint32_t y = 0; y < kParitySide; ++y)
            for (uint32_t x = 0; x < kParitySide; ++x)
            {
                const size_t block = size_t{y / kParityBlock} * blocksPerSide + x / kParityBlock;
                for (int c = 0; c < 3; ++c)
                    batchMeans[batch][block * 3 + c] +=
                        pixels[(size_t{y} * kParitySide + x) * 4 + c] / double(kParityBlock * kParityBlock);
            }
    }
    KZR_CHECK(nullptr, owner.release());

    BlockStats stats{std::vector<double>(values, 0.0), std::vector<double>(values, 0.0)};
    for (size_t v = 0; v < values; ++v)
    {
        for (const auto& means : batchMeans)
            stats.mean[v] += means[v] / kParityBatches;
        double squares = 0;
        for (const auto& means : batchMeans)
            squares += (means[v] - stats.mean[v]) * (means[v] - stats.mean[v]);
        stats.varianceOfMean[v] = squares / (kParityBatches - 1) / kParityBatches;
    }
    return stats;
}

TEST(OpenClParity, ClosedBoxMatchesTheCpuWorldPerBlock)
{
    // PoCL's CPU device stands in for a GPU (the test script sets this).
    const char* cpuAsGpu = std::getenv("KVN_CPU_AS_GPU");
    if (!cpuAsGpu || std::string(cpuAsGpu) != "1")
        GTEST_SKIP() << "no OpenCL device is offered as a GPU";

    BlockStats cpu, gpu;
    ASSERT_NO_THROW(cpu = renderBoxInBatches(false));
    ASSERT_NO_THROW(gpu = renderBoxInBatches(true));
    ASSERT_EQ(cpu.mean.size(), gpu.mean.size());

    double brightest = 0;
    for (size_t v = 0; v < cpu.mean.size(); ++v)
    {
        brightest = std::max(brightest, gpu.mean[v]);
        // Both estimates are noisy: their difference has the sum of the two
        // variances. A small floor keeps noiseless blocks (both black) exact.
        const double sigma = std::sqrt(cpu.varianceOfMean[v] + gpu.varianceOfMean[v]) + 1e-4;
        EXPECT_LE(std::abs(cpu.mean[v] - gpu.mean[v]), 3 * sigma)
            << "block " << v / 3 << " channel " << v % 3 << ": cpu " << cpu.mean[v] << ", opencl " << gpu.mean[v];
        // Batches that repeat each other would make every block look exact.
        EXPECT_GT(gpu.varianceOfMean[v] + cpu.varianceOfMean[v], 0.0) << "block " << v / 3;
    }
    EXPECT_GT(brightest, 0.05);
}
} // namespace
