// The tables the library builds when it loads: the uber input map, the
// normalisation kernel's sources (and what the kernel computes on PoCL),
// and the device layer's cache folder before any engine sets it.
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KzrPlugin/UberInputMap.h"
#include "KvnTestSupport.h"
#include "kvn/Buffer.h"
#include "kvn/Launcher.h"
#include "kvn/KernelCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace nexttest
{
namespace
{
TEST(StartupTables, UberInputMapGivesEachParameterOnce)
{
    const auto& map = RendererTarnelNext::uberInputMap();
    ASSERT_EQ(map.size(), 46u);
    std::set<uint32_t> parameters;
    for (const auto& [input, parameter] : map)
        parameters.insert(parameter);
    // 46 distinct unsigned values with a maximum of 45 can only be 0 to 45 without a gap, so the
    // two checks together prove that no parameter is missing or given twice.
    EXPECT_EQ(parameters.size(), 46u);
    EXPECT_EQ(*parameters.rbegin(), 45u);
    EXPECT_EQ(RendererTarnelNext::uberParameter(0x910), 0u);
    EXPECT_EQ(RendererTarnelNext::uberParameter(0x919), 12u);
    EXPECT_EQ(RendererTarnelNext::uberParameter(0x929), 11u);
    EXPECT_EQ(RendererTarnelNext::uberParameter(0x93A), 38u);
    EXPECT_EQ(RendererTarnelNext::uberParameter(0x2C), 45u);
    // An input without an entry gives the marker value instead of a parameter number.
    EXPECT_EQ(RendererTarnelNext::uberParameter(0x93E), RendererTarnelNext::kNoUberParameter);
}

TEST(StartupTables, NormalizationSourcesInOrder)
{
    const TarnelNext::ClKernels::SourceList list = TarnelNext::ClKernels::normalizationSources();
    // Stops the test on a wrong count, since the lines below index three texts. Each text is
    // recognised by a string it contains: defines first, then the maths, then the kernel itself.
    ASSERT_EQ(list.m_count, 3);
    EXPECT_NE(std::strstr(list.m_texts[0], "KernelDefines.cl"), nullptr);
    EXPECT_NE(std::strstr(list.m_texts[1], "Math.cl"), nullptr);
    EXPECT_NE(std::strstr(list.m_texts[2], "NormalizationKernel"), nullptr);
}

TEST(StartupTables, KernelCacheFolderStartsAsCache)
{
    // The threadsafe style runs the binary afresh for the child, so the folder is read before
    // another test can have set it. The answer comes back as the exit code, 0 for a match.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(kvn::getCacheDirectory() == "cache" ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

class NormalizationKernelCl : public kvntest::ClFixture
{
};

TEST_F(NormalizationKernelCl, DividesByWeightAndRaisesToGamma)
{
    // A 3 x 2 image launched over 8 x 8: the items outside do nothing.
    const int width = 3, height = 2;
    const float gamma = 1.0f / 2.2f;
    std::vector<float> source;
    for (int i = 0; i < width * height; ++i)
    {
        // Colours are stored multiplied by their weight, 1 to 6, so the division must bring back
        // 0.5, 0.25 and 0.1 * i. Pixel 5 is stored as (3, 1.5, 3, 6).
        const float w = 1.0f + i;
        source.insert(source.end(), {0.5f * w, 0.25f * w, (0.1f * i) * w, w});
    }
    kvn::Buffer<float> src, dst;
    // Buffers are allocated in floats, but the copies below take bytes, hence the factor 4.
    src.allocate(m_device.get(), int64_t(source.size()));
    dst.allocate(m_device.get(), int64_t(source.size()));
    m_device->copyH2D(&src, source.data(), int64_t(source.size() * 4), 0, nullptr);
    // No expected result is -7, so a pixel the kernel leaves unwritten shows up as a failure.
    const std::vector<float> marker(source.size(), -7.0f);
    m_device->copyH2D(&dst, marker.data(), int64_t(marker.size() * 4), 0, nullptr);

    const TarnelNext::ClKernels::SourceList list = TarnelNext::ClKernels::normalizationSources();
    const std::string file = TarnelNext::ClKernels::kernelPrefixPath().getSourcePath("NormalizationKernel", 0);
    const kvn::Kernel* kernel =
        m_device->getKernel(file.c_str(), "NormalizationKernel", "-I ../", list.m_texts, list.m_count, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&src, 0}, {&dst, 0}};
    // Arguments go in by position, the two buffers first and then the constants, so the order of
    // these calls matters.
    launcher.setBuffers(buffers, 2);
    launcher.setConst(width);
    launcher.setConst(height);
    launcher.setConst(width);
    launcher.setConst(gamma);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(8, 8, 8, 8, nullptr, ms), 0);
    std::vector<float> out(source.size());
    m_device->copyD2H(out.data(), &dst, int64_t(out.size() * 4), 0, nullptr);
    // The copy back may still be running until this returns, so out is compared only afterwards.
    m_device->waitForCompletion();
    for (int i = 0; i < width * height; ++i)
    {
        // The exponent is applied as given: 0.5 to the power 1 / 2.2 is about 0.73. Alpha comes
        // out as 1, not as the weight.
        EXPECT_NEAR(out[4 * i + 0], std::pow(0.5f, gamma), 1e-5f) << i;
        EXPECT_NEAR(out[4 * i + 1], std::pow(0.25f, gamma), 1e-5f) << i;
        EXPECT_NEAR(out[4 * i + 2], std::pow(0.1f * i, gamma), 1e-5f) << i;
        EXPECT_EQ(out[4 * i + 3], 1.0f) << i;
    }
}
} // namespace
} // namespace nexttest
