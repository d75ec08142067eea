/*
 * Checks how launch sizes are rounded, how kernel arguments are bound or refused, and how compile
 * options and source paths become strings. The device tests use one small kernel that stores a
 * value computed from each work-item's position, so reading the buffer back shows which work-items
 * wrote. Each of them gets the kernel, fills its buffers with a marker, binds buffers before
 * constants because arguments go by position, launches, and then reads back. The tests of sizes,
 * options and paths compare plain results and need no device.
 */
#include "KvnTestSupport.h"

#include "kvn/CompileOptions.h"
#include "kvn/KernelPrefixPath.h"
#include "kvn/Launcher.h"

#include <vector>

namespace
{
using kvn::LauncherCL;
using kvntest::ClFixture;

TEST(LaunchSize, RoundsUpToWholeGroupsAndCapsTheGroup)
{
    // 1000 items need 15.6 groups of 64, so the size goes up to 16 groups, 1024. A count of zero
    // or below still gives one whole group, and an exact multiple such as 1024 stays as it is.
    EXPECT_EQ(LauncherCL::globalSize(1000, 64), 1024u);
    EXPECT_EQ(LauncherCL::globalSize(0, 64), 64u);
    EXPECT_EQ(LauncherCL::globalSize(-3, 64), 64u);
    EXPECT_EQ(LauncherCL::globalSize(1024, 64), 1024u);
    EXPECT_EQ(LauncherCL::globalSize(1, 1), 1u);
    // The second argument caps the first: 512 becomes 256 while 64 fits. A first argument of 0 is
    // raised to 1, and a second argument of 0 sets no cap.
    EXPECT_EQ(LauncherCL::groupSize(512, 256), 256u);
    EXPECT_EQ(LauncherCL::groupSize(64, 256), 64u);
    EXPECT_EQ(LauncherCL::groupSize(0, 256), 1u);
    EXPECT_EQ(LauncherCL::groupSize(64, 0), 64u);
}

// Both guards matter once the range is rounded up. With a width of 100 and groups of 64, x runs to
// 127, and without the first guard x = 100 in row 0 would write index 100, which belongs to x = 0
// in row 1. The second guard stops rows past the count.
constexpr const char* kStrided = "__kernel void strided(__global int* out, int n, int width)\n"
                                 "{\n"
                                 "    int x = get_global_id(0), y = get_global_id(1);\n"
                                 "    if (x < width && y * width + x < n) out[y * width + x] = y * 1000 + x;\n"
                                 "}\n";

using LauncherTest = ClFixture;

TEST_F(LauncherTest, LaunchCoversTheRangeAndKernelsStopAtTheirCount)
{
    const char* sources[] = {kStrided};
    const kvn::Kernel* kernel = m_device->getKernel("kvntest/Launcher", "strided", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    // Groups of 64 by 2 round the 100 by 3 range to 128 by 4. Row 3 would start at index 300,
    // which equals n, so the kernel must drop it; the 8 spare elements after n keep the marker and
    // reveal a write past the end.
    const int width = 100, height = 3, n = width * height;
    kvn::Buffer<int> out;
    out.allocate(m_device.get(), n + 8);
    const int marker = -7;
    m_device->fill(&out, &marker, 4);

    for (uint32_t profile : {0u, 1u, 2u})
    {
        // Of the three values only 2 yields a measured time. The others must set ms to 0, which
        // shows because it starts at -1.
        m_device->m_profileFlags = profile;
        kvn::Launcher launcher(m_device.get(), kernel);
        const kvn::BufferInfo buffers[] = {{&out, 0}};
        launcher.setBuffers(buffers, 1);
        launcher.setConst(n);
        launcher.setConst(width);
        // One buffer and two constants make three arguments.
        EXPECT_EQ(launcher.m_impl->m_nArgs, 3);
        float ms = -1;
        EXPECT_EQ(launcher.launch2D(width, height, 64, 2, nullptr, ms), CL_SUCCESS);
        if (profile == 2)
            EXPECT_GE(ms, 0.0f);
        else
            EXPECT_EQ(ms, 0.0f);
    }
    m_device->m_profileFlags = 0;

    std::vector<int> host(static_cast<size_t>(n + 8));
    m_device->copyD2H(host.data(), &out, static_cast<int64_t>(host.size() * 4), 0, nullptr);
    m_device->waitForCompletion();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(host[static_cast<size_t>(y * width + x)], y * 1000 + x) << x << "," << y;
    for (int i = n; i < n + 8; ++i) EXPECT_EQ(host[static_cast<size_t>(i)], marker);

    // A launch with a sync object leaves its event in the slot.
    kvn::SyncObject sync(m_device.get());
    kvn::Launcher again(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&out, 0}};
    again.setBuffers(buffers, 1);
    again.setConst(n);
    again.setConst(width);
    // The same kernel now runs as a single row of 300 items, of which only those with x below 100
    // write.
    kvn::ThreadsToExec threads{static_cast<uint32_t>(n), 1, 64, 1};
    float ms = 0;
    EXPECT_EQ(again.launch2D(threads, &sync, ms), CL_SUCCESS);
    EXPECT_NE(*static_cast<cl_event*>(sync.m_ptr), nullptr);
    // The launch may still be using the buffer, so it is waited for before the locals are
    // destroyed.
    kvn::DeviceUtils::waitForCompletion(&sync);
}

TEST_F(LauncherTest, LaunchWithoutKernelIsRefused)
{
    // A program that cannot be found still gives a launcher with an implementation, but with a
    // null kernel. Binding buffers to it must do no harm, and the launch reports the missing
    // kernel and resets ms from 1 to 0.
    kvn::Launcher missing(m_device.get(), "kvntest/NoSuchProgram", "nothing", nullptr);
    ASSERT_NE(missing.m_impl, nullptr);
    EXPECT_EQ(missing.m_impl->m_kernel, nullptr);
    kvn::Buffer<int> buffer;
    buffer.allocate(m_device.get(), 4);
    const kvn::BufferInfo buffers[] = {{&buffer, 0}};
    missing.setBuffers(buffers, 1);
    float ms = 1;
    EXPECT_EQ(missing.launch2D(16, 1, 16, 1, nullptr, ms), CL_INVALID_KERNEL);
    EXPECT_EQ(ms, 0.0f);

    kvntest::DevicePtr host(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {}));
    // On a host device there is no implementation object at all, so the launch has to answer with
    // an error without using one.
    kvn::Launcher onHost(host.get(), nullptr);
    EXPECT_EQ(onHost.m_impl, nullptr);
    EXPECT_NE(onHost.launch2D(16, 1, 16, 1, nullptr, ms), CL_SUCCESS);
}

TEST_F(LauncherTest, RefusedArgumentRefusesTheLaunch)
{
    const char* sources[] = {kStrided};
    const kvn::Kernel* kernel = m_device->getKernel("kvntest/Launcher", "strided", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);
    const int n = 64;
    kvn::Buffer<int> first, second;
    first.allocate(m_device.get(), n);
    second.allocate(m_device.get(), n);
    const int marker = -7;
    m_device->fill(&first, &marker, 4);
    m_device->fill(&second, &marker, 4);
    {
        kvn::Launcher launcher(m_device.get(), kernel);
        const kvn::BufferInfo buffers[] = {{&first, 0}};
        launcher.setBuffers(buffers, 1);
        launcher.setConst(n);
        launcher.setConst(n);
        float ms = 0;
        ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    }
    // Puts the marker back over the first launch's output, so that a later launch running on the
    // old binding would show in this buffer.
    m_device->fill(&first, &marker, 4);

    // The shared kernel still holds the first launch's buffer and counts: a
    // launch whose argument was refused must not run on them.
    {
        kvn::Launcher launcher(m_device.get(), kernel);
        const kvn::BufferInfo buffers[] = {{&second, 0}};
        launcher.setBuffers(buffers, 1);
        // Two bytes are offered for the kernel's four-byte int n, which OpenCL refuses. The valid
        // constant set next must not clear the recorded error.
        const int16_t shortCount = n;
        launcher.setConst(shortCount);
        launcher.setConst(n);
        EXPECT_EQ(launcher.m_impl->m_argumentStatus, CL_INVALID_ARG_SIZE);
        float ms = 1;
        EXPECT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_INVALID_ARG_SIZE);
        EXPECT_EQ(ms, 0.0f);
    }
    const std::vector<int> untouched(static_cast<size_t>(n), marker);
    EXPECT_EQ(download(first, n), untouched);
    EXPECT_EQ(download(second, n), untouched);

    // Arguments past the kernel's last parameter leave every parameter it
    // has freshly bound: the launch runs.
    kvn::Launcher extra(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&second, 0}};
    extra.setBuffers(buffers, 1);
    extra.setConst(n);
    extra.setConst(n);
    // The kernel has parameters 0 to 2, so this constant lands on index 3. The status must stay at
    // success all the same.
    extra.setConst(n);
    EXPECT_EQ(extra.m_impl->m_argumentStatus, CL_SUCCESS);
    float ms = 0;
    EXPECT_EQ(extra.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    EXPECT_EQ(download(first, n), untouched);
    std::vector<int> written(static_cast<size_t>(n));
    // With a single row y is 0, so element i receives just i.
    for (int i = 0; i < n; ++i) written[static_cast<size_t>(i)] = i;
    EXPECT_EQ(download(second, n), written);
}

TEST(CompileOptions, Flattening)
{
    kvn::CompileOptions options;
    options.addIncludePath("inc");
    options.addCompilationFlag("-cl-denorms-are-zero");
    options.addDefinition("A=1");
    // Include paths come first, then definitions, then flags, whatever order they were added in:
    // the flag went in before the definition but comes out after it. Type 0 ends each option with
    // a space, type 3 with a semicolon.
    EXPECT_EQ(kvn::CompileOptions::getCompileOptions(options, 0), "-I inc -D A=1 -cl-denorms-are-zero ");
    EXPECT_EQ(kvn::CompileOptions::getCompileOptions(options, 3), "-I inc;-D A=1;-cl-denorms-are-zero;");
    // The first string joins a switch to its value and the second ends each option; a plain flag
    // has no value and so gets no joining string.
    EXPECT_EQ(options.getOptions("=", "!"), (std::vector<std::string>{"-I=inc!", "-D=A=1!", "-cl-denorms-are-zero!"}));

    kvn::CompileOptions order;
    order.addDefinition("B");
    order.addDefinition("A");
    order.addDefinition("B");
    // Definitions keep their order and their duplicates, here B, A, B, and a copy of the options
    // gives the same text.
    EXPECT_EQ(kvn::CompileOptions::getCompileOptions(order, 0), "-D B -D A -D B ");
    const kvn::CompileOptions copy = order;
    EXPECT_EQ(kvn::CompileOptions::getCompileOptions(copy, 10), "-D B -D A -D B ");

    for (int32_t type : {0, 3, 10}) EXPECT_EQ(kvn::CompileOptions::getCompileOptions(kvn::CompileOptions(), type), "");
}

TEST(KernelPrefixPath, PrefixPerDeviceType)
{
    const kvn::KernelPrefixPath paths({{kvn::DEVICE_TYPE_CL, "../src/"}});
    EXPECT_EQ(paths.getSourcePath("Kernels", kvn::DEVICE_TYPE_CL), "../src/Kernels");
    // A device type without a prefix gives an empty path, not the bare name.
    EXPECT_EQ(paths.getSourcePath("Kernels", kvn::DEVICE_TYPE_HOST), "");
    EXPECT_EQ(paths.getSourcePath(kvn::DEVICE_TYPE_CL), "../src/");
    EXPECT_EQ(paths.getSourcePath(kvn::DEVICE_TYPE_HOST), "");
}
} // namespace
