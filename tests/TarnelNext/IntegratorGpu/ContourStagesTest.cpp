// Every contour stage table against the kernel the device builds from the
// contour program: argument count, names, and whether each is a global
// buffer or a constant of the table's kind.
#include "Integrator/IntegratorGpu/IntegratorGpuContourStages.h"
#include "StageArgCheck.h"

#include <string>
#include <vector>

namespace nexttest::contourstages
{
namespace
{
using namespace TarnelNext;
using namespace nexttest::stageargs;

class ContourStageTables : public StageTableFixture
{
};

TEST_F(ContourStageTables, EveryTableMatchesItsKernelOnTheDevice)
{
    const ArgInfoFn info = argInfoEntry();
    ASSERT_NE(info, nullptr);
    const std::string options =
        "-cl-kernel-arg-info -D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6 -D MAX_MAT_BIN_COUNT=64";
    const ClKernels::SourceList src = ClKernels::programSources(ClKernels::Program::Contour);
    for (int32_t k = 0; k < ContourStages::kKernelCount; ++k)
    {
        const WavefrontStages::KernelTable& t = ContourStages::table(ContourStages::Kernel(k));
        SCOPED_TRACE(t.m_name);
        const kvn::Kernel* kernel = m_device->getKernel("TarnelNextTest/ContourStages", t.m_name, options.c_str(),
                                                        src.m_texts, src.m_count, nullptr, 0, true);
        ASSERT_NE(kernel, nullptr);
        // Contour tables carry no arguments kept for light path expressions.
        expectArgsFollow(deviceArgs(info, kernel->m_kernel), expanded(t, true));
    }
}
} // namespace
} // namespace nexttest::contourstages
