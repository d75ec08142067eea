// Programs built through the engine's helper: the normalisation resolve on
// PoCL, program files on disk read only under the developer's kernel root,
// and a program that does not build reported as a failure.
#include "Common/ParallelPrimitives/PrefixScan.h"
#include "Core/ClKernels/ProgramBuilder.h"
#include "KvnTestSupport.h"
#include "NextTestSupport.h"
#include "kvn/Buffer.h"
#include "kvn/KernelCache.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace nexttest
{
namespace
{
using TarnelNext::ClKernels::BuildStatus;
using TarnelNext::ClKernels::Program;

class ProgramBuilderCl : public kvntest::ClFixture
{
protected:
    void TearDown() override { TarnelNext::ClKernels::setDeveloperKernelRoot(nullptr); }

    // Resolves a width x height accumulation into a destination dstWidth x
    // dstHeight filled with -7, launched over 8 x 8; returns the destination.
    std::vector<float> normalize(const std::vector<float>& source, int width, int height, int dstWidth,
                                 int dstHeight, float gamma)
    {
        const kvn::Kernel* kernel = nullptr;
        EXPECT_EQ(TarnelNext::ClKernels::getProgramKernel(m_device.get(), Program::Normalization,
                                                          "NormalizationKernel", "-I ../", kernel),
                  BuildStatus::Ok);
        if (!kernel)
            return {};
        kvn::Buffer<float> src, dst;
        src.allocate(m_device.get(), int64_t(source.size()));
        const std::vector<float> marker(size_t(dstWidth) * dstHeight * 4, -7.0f);
        dst.allocate(m_device.get(), int64_t(marker.size()));
        m_device->copyH2D(&src, source.data(), int64_t(source.size() * 4), 0, nullptr);
        m_device->copyH2D(&dst, marker.data(), int64_t(marker.size() * 4), 0, nullptr);
        kvn::Launcher launcher(m_device.get(), kernel);
        const kvn::BufferInfo buffers[] = {{&src, 0}, {&dst, 0}};
        launcher.setBuffers(buffers, 2);
        launcher.setConst(width);
        launcher.setConst(height);
        launcher.setConst(dstWidth);
        launcher.setConst(gamma);
        float ms = 0;
        EXPECT_EQ(launcher.launch2D(8, 8, 8, 8, nullptr, ms), 0);
        std::vector<float> out(marker.size());
        m_device->copyD2H(out.data(), &dst, int64_t(out.size() * 4), 0, nullptr);
        m_device->waitForCompletion();
        return out;
    }
};

TEST_F(ProgramBuilderCl, NormalizationWeightsAndBounds)
{
    // 2 x 1 pixels: weight 1, weight 0 (colour left in the sum); destination 3 x 2.
    const std::vector<float> source = {0.25f, 0.5f, 1.0f, 1.0f, 3.0f, 2.0f, 1.0f, 0.0f};
    const float gamma = 0.5f;
    const std::vector<float> out = normalize(source, 2, 1, 3, 2, gamma);
    ASSERT_EQ(out.size(), 24u);
    EXPECT_FLOAT_EQ(out[0], std::pow(0.25f, gamma));
    EXPECT_FLOAT_EQ(out[1], std::pow(0.5f, gamma));
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 1.0f);
    // Weight 0: no NaN, a black pixel.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(out[4 + c], 0.0f) << c;
    EXPECT_EQ(out[7], 1.0f);
    // Outside the resolution: untouched.
    for (size_t i = 8; i < out.size(); ++i)
        EXPECT_EQ(out[i], -7.0f) << i;
}

TEST_F(ProgramBuilderCl, DiskFilesOnlyUnderTheDeveloperRoot)
{
    TempDir tree;
    ASSERT_FALSE(tree.path().empty());
    const std::string folder = tree.path() + "/TarnelNext/Core/ClKernels";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(tree.path() + "/work");
    // Same arguments; writes 42 everywhere it writes.
    writeFile(folder + "/NormalizationKernel.cl",
              "__kernel void NormalizationKernel(__global const float4* s, __global float4* d, int w, int h, int dw,"
              " float g) { const int x = get_global_id(0), y = get_global_id(1); if (x < w && y < h)"
              " d[x + y * dw] = (float4)(42.0f); }\n");
    const std::vector<float> source = {1.0f, 1.0f, 1.0f, 1.0f};

    // The program path "../TarnelNext/Core/ClKernels/NormalizationKernel"
    // names that file from the working folder: ignored.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(tree.path() + "/work");
    std::vector<float> out = normalize(source, 1, 1, 1, 1, 1.0f);
    std::filesystem::current_path(before);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 1.0f);

    // Relative and missing folders are refused and change nothing.
    EXPECT_FALSE(TarnelNext::ClKernels::setDeveloperKernelRoot("work"));
    EXPECT_FALSE(TarnelNext::ClKernels::setDeveloperKernelRoot((tree.path() + "/missing").c_str()));
    EXPECT_EQ(kvn::getKernelRoot(), "");

    ASSERT_TRUE(TarnelNext::ClKernels::setDeveloperKernelRoot(tree.path().c_str()));
    out = normalize(source, 1, 1, 1, 1, 1.0f);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 42.0f);

    ASSERT_TRUE(TarnelNext::ClKernels::setDeveloperKernelRoot(nullptr));
    EXPECT_EQ(kvn::getKernelRoot(), "");
}

TEST_F(ProgramBuilderCl, ProgramThatDoesNotBuildIsAFailure)
{
    TempDir tree;
    const std::string folder = tree.path() + "/TarnelNext/Core/ClKernels";
    std::filesystem::create_directories(folder);
    writeFile(folder + "/PrefixScanKernels.cl", "__kernel void SinglePassPrefixSum( this does not compile\n");
    ASSERT_TRUE(TarnelNext::ClKernels::setDeveloperKernelRoot(tree.path().c_str()));

    const kvn::Kernel* kernel = reinterpret_cast<const kvn::Kernel*>(this);
    EXPECT_EQ(TarnelNext::ClKernels::getProgramKernel(m_device.get(), Program::PrefixScan, "SinglePassPrefixSum",
                                                      "-I ../", kernel),
              BuildStatus::BuildFailed);
    EXPECT_EQ(kernel, nullptr);

    // The scan that needs it reports failure instead of launching nothing.
    kvn::Buffer<uint32_t> src, dst, total;
    src.allocate(m_device.get(), 64);
    dst.allocate(m_device.get(), 64);
    TarnelNext::PrefixScan scan(m_device.get());
    EXPECT_FALSE(scan.scan(src, dst, 64, &total));

    // A kernel name the program lacks fails the same way.
    TarnelNext::ClKernels::setDeveloperKernelRoot(nullptr);
    EXPECT_EQ(TarnelNext::ClKernels::getProgramKernel(m_device.get(), Program::PrefixScan, "NoSuchKernel", "-I ../",
                                                      kernel),
              BuildStatus::BuildFailed);
    EXPECT_EQ(kernel, nullptr);
}

TEST(ProgramBuilder, NoDevice)
{
    const kvn::Kernel* kernel = nullptr;
    EXPECT_EQ(TarnelNext::ClKernels::getProgramKernel(nullptr, Program::Normalization, "NormalizationKernel", "",
                                                      kernel),
              BuildStatus::NoDevice);
    EXPECT_EQ(TarnelNext::ClKernels::programPath(Program::RayCastOoc, 0),
              "../TarnelNext/Core/ClKernels/RayCastOocKernels");
}
} // namespace
} // namespace nexttest
