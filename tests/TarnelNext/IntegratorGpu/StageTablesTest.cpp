// Every stage table of the wavefront integrator against the kernel the
// device builds: the argument count, each argument's name, and whether it is
// a global buffer or a constant of the table's kind, for programs built with
// and without light path expressions.
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"
#include "StageArgCheck.h"

#include <kvn/DeviceHost.h>
#include <kvn/Kernel.h>

#include <string>
#include <vector>

namespace nexttest::stagetables
{
namespace
{
using namespace TarnelNext;
using namespace TarnelNext::WavefrontStages;
using namespace nexttest::stageargs;

class StageTables : public StageTableFixture
{
};

TEST_F(StageTables, EveryTableMatchesItsKernelOnTheDevice)
{
    const ArgInfoFn info = argInfoEntry();
    ASSERT_NE(info, nullptr);
    // The first-hit program needs one render mode; argument names are kept
    // only on request.
    const std::string base = "-cl-kernel-arg-info -D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6 -D MAX_MAT_BIN_COUNT=64 "
                             "-D RENDER_MODE_FIRST_HIT_UV=1";
    for (bool lpe : {false, true})
    {
        const std::string options = lpe ? base + " -D TNN_ENABLE_LPE -D AOV_BUFFER_SIZE=2" : base;
        for (int32_t k = 0; k < kKernelCount; ++k)
        {
            const KernelTable& t = table(Kernel(k));
            SCOPED_TRACE(std::string(t.m_name) + (lpe ? " with LPE" : ""));
            const ClKernels::SourceList src = ClKernels::programSources(t.m_program);
            const std::string file = std::string("TarnelNextTest/Stages") + ClKernels::programName(t.m_program);
            const kvn::Kernel* kernel = m_device->getKernel(file.c_str(), t.m_name, options.c_str(), src.m_texts,
                                                            src.m_count, nullptr, 0, true);
            ASSERT_NE(kernel, nullptr);
            expectArgsFollow(deviceArgs(info, kernel->m_kernel), expanded(t, lpe));
        }
    }
}

// The binder refuses values that do not follow the table.
TEST(StageArgs, ValuesMustFollowTheTableKinds)
{
    const KernelTable& t = table(Kernel::StoreToStorage);
    ArgList good;
    good.buffer(nullptr).buffer(nullptr).i32(1).i32(8).i32(0);
    EXPECT_TRUE(matches(t, good));
    ArgList swapped;
    swapped.buffer(nullptr).i32(1).buffer(nullptr).i32(8).i32(0);
    EXPECT_FALSE(matches(t, swapped));
    ArgList short_;
    short_.buffer(nullptr).buffer(nullptr).i32(1).i32(8);
    EXPECT_FALSE(matches(t, short_));
    ArgList wrongKind;
    wrongKind.buffer(nullptr).buffer(nullptr).i32(1).f32(8.f).i32(0);
    EXPECT_FALSE(matches(t, wrongKind));
    ArgList overfull;
    for (int i = 0; i < ArgList::kCapacity + 1; ++i) overfull.i32(i);
    EXPECT_TRUE(overfull.overflowed());
    EXPECT_FALSE(matches(table(Kernel::FillMiss), overfull));
}

TEST(StageArgs, AStageThatDoesNotMatchIsNotLaunched)
{
    ArgList wrong;
    wrong.i32(0);
    const std::string options;
    StageLauncher launcher;
    const Launch l{Kernel::StoreToStorage, &options, &wrong, 64, 64, false, nullptr};
    EXPECT_EQ(launcher.launch(nullptr, l), kStatusBadArguments);
    ArgList right;
    right.buffer(nullptr).buffer(nullptr).i32(1).i32(8).i32(0);
    const Launch r{Kernel::StoreToStorage, &options, &right, 64, 64, false, nullptr};
    EXPECT_EQ(launcher.launch(nullptr, r), kStatusKernelNotBuilt);
}

// Answers every kernel request with one kernel and counts the requests; its
// kernel generation is set by the test.
class CountingKernelDevice : public kvn::DeviceHost
{
public:
    const kvn::Kernel* getKernel(const char*, const char*, const char*, const char* const*, int32_t,
                                 const char* const*, int32_t, bool) const override
    {
        ++m_requests;
        return &m_kernel;
    }
    uint64_t kernelGeneration() const override { return m_generation; }

    mutable int m_requests = 0;
    uint64_t m_generation = 7;
    kvn::Kernel m_kernel{nullptr, "StoreToStorageKernel"};
};

// A stage asks the device for its kernel once per options while the device
// keeps its kernels; a release (new generation) or a device that keeps no
// generation (0) makes the next launch ask again.
TEST(StageArgs, TheKernelOfAStageIsAskedForOncePerGeneration)
{
    CountingKernelDevice device;
    StageLauncher launcher;
    ArgList args;
    args.buffer(nullptr).buffer(nullptr).i32(1).i32(8).i32(0);
    const std::string a = "-D A=1", b = "-D B=1";
    auto launch = [&](const std::string& options) {
        const Launch l{Kernel::StoreToStorage, &options, &args, 64, 64, false, nullptr};
        // The host device runs no OpenCL kernel: the launch itself fails.
        EXPECT_NE(launcher.launch(&device, l), 0);
    };
    launch(a);
    launch(a);
    EXPECT_EQ(device.m_requests, 1);
    launch(b);
    launch(a);
    launch(b);
    EXPECT_EQ(device.m_requests, 2);
    device.m_generation = 8;
    launch(a);
    launch(a);
    EXPECT_EQ(device.m_requests, 3);
    device.m_generation = 0;
    launch(a);
    launch(a);
    EXPECT_EQ(device.m_requests, 5);
}
} // namespace
} // namespace nexttest::stagetables
