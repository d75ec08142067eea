// The sky model's radiance function compiled as OpenCL C on the device gives
// the results of its C++ build for the same cooked states and angles,
// including angles beyond the limits.
#include "Light/SkyModel.h"

#include "ClKernels/EmbeddedSources.h"
#include "TarnelTestSupport.h"
#include "kvn/Launcher.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr const char* kSkyParityKernel = R"CL(
__kernel void skyParity(__global const float* configs, __global const float* angles, __global float* results, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float c[9];
    for (int k = 0; k < 9; ++k) c[k] = configs[10 * i + k];
    results[i] = skyModelRadiance(c, configs[10 * i + 9], angles[2 * i], angles[2 * i + 1]);
}
)CL";

using SkyModelDeviceParity = kvntest::ClFixture;

TEST_F(SkyModelDeviceParity, DeviceBuildMatchesTheCpuBuild)
{
    const std::string text = Tarnel::ClKernels::program({"ClCompat.h", "SkyModelRadiance.h"}) + kSkyParityKernel;
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/SkyParity", "skyParity", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    // States over the data sets' range; per case one channel's configuration
    // and radiance, and a pair of angles reaching past the limits.
    std::vector<float> configs, angles, host;
    const float thetas[] = {-0.2f, 0.f, 0.3f, 0.9f, 1.f, 1.4f, 3.f};
    const float gammas[] = {-1.5f, -0.4f, 0.f, 0.2f, 0.7f, 1.f, 2.5f};
    for (const float t : {1.f, 2.2f, 6.7f, 10.f})
        for (const float elevation : {0.f, 0.35f, 1.2f})
        {
            const auto state = Tarnel::arhosek_rgb_skymodelstate_alloc_init(t, t / 10.f, elevation);
            for (int ch = 0; ch < 3; ++ch)
                for (size_t a = 0; a < 7; ++a)
                {
                    configs.insert(configs.end(), state->configs[ch], state->configs[ch] + 9);
                    configs.push_back(state->radiances[ch]);
                    const float theta = thetas[a], gamma = gammas[(a + static_cast<size_t>(ch)) % 7];
                    angles.insert(angles.end(), {theta, gamma});
                    host.push_back(Tarnel::arhosek_tristim_skymodel_radiance(state.get(), theta, gamma, ch));
                }
        }
    const int n = static_cast<int>(host.size());
    kvn::Buffer<float> configBuf, angleBuf, resBuf;
    configBuf.allocate(m_device.get(), configs.size());
    angleBuf.allocate(m_device.get(), angles.size());
    resBuf.allocate(m_device.get(), host.size());
    m_device->copyH2D(&configBuf, configs.data(), static_cast<int64_t>(configs.size() * 4), 0, nullptr);
    m_device->copyH2D(&angleBuf, angles.data(), static_cast<int64_t>(angles.size() * 4), 0, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&configBuf, 0}, {&angleBuf, 0}, {&resBuf, 0}};
    launcher.setBuffers(buffers, 3);
    launcher.setConst(n);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<float> got(host.size());
    m_device->copyD2H(got.data(), &resBuf, static_cast<int64_t>(got.size() * 4), 0, nullptr);
    m_device->waitForCompletion();
    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE(std::isfinite(host[static_cast<size_t>(i)]));
        EXPECT_NEAR(got[static_cast<size_t>(i)], host[static_cast<size_t>(i)],
                    1e-4f * std::fabs(host[static_cast<size_t>(i)]) + 1e-6f)
            << "case " << i;
    }
}
} // namespace
