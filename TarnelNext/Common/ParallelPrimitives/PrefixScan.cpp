/*
 * Runs one kernel launch that turns counts into running offsets, with scratch memory that the
 * object owns and reuses from scan to scan. scan checks its arguments, sizes total and the
 * scratch, fetches the kernel, then resets the shared words and launches. Because the scratch is
 * reused, the resets must be enqueued before the launch.
 */
#include "Common/ParallelPrimitives/PrefixScan.h"

#include "Common/LogWriter.h"
#include "Core/ClKernels/ProgramBuilder.h"

#include <Base/Error.h>

#include "kvn/Launcher.h"

#include <algorithm>

namespace TarnelNext
{
PrefixScan::PrefixScan(kvn::Device* device) : m_device(device)
{
    m_groupSums.allocate(device, 0);
    m_groupCounter.allocate(device, 4);
}

const kvn::Kernel* PrefixScan::kernel()
{
    static const std::string kOptions = "-I ../";
    return m_kernels.get(m_device, "SinglePassPrefixSum", kOptions, [&] {
        const kvn::Kernel* found = nullptr;
        return ClKernels::getProgramKernel(m_device, ClKernels::Program::PrefixScan, "SinglePassPrefixSum",
                                           kOptions.c_str(), found) == ClKernels::BuildStatus::Ok
                   ? found
                   : nullptr;
    });
}

bool PrefixScan::scan(kvn::Buffer<uint32_t>& src, kvn::Buffer<uint32_t>& dst, int n, kvn::Buffer<uint32_t>* total)
{
    TN_ASSERT(m_device && m_device->m_type == kvn::DEVICE_TYPE_CL, "not implemented", 5);
    if (n < 0 || !total || src.getSize() < n || dst.getSize() < n) return false;

    // Make sure total holds 16 bytes.
    if (!total->isAllocated()) total->allocate(m_device, 0);
    if (!total->grow(4, true)) return false;
    if (n == 0)
    {
        m_device->clear(total);
        return true;
    }

    // Widened to 64 bits because n + 31 could overflow an int. For n = 10000 this gives 313
    // work-items in 3 groups.
    const int64_t items = (int64_t(n) + kItemsPerWorkItem - 1) / kItemsPerWorkItem;
    const int64_t groups = groupCount(n);
    // Four words per group exceed the item count only for n up to 96; for n = 1 the scratch needs
    // 4 words, not 1.
    if (!m_groupSums.grow(std::max(items, 4 * groups), false) || !m_groupCounter.grow(4, false)) return false;

    const kvn::Kernel* kernel = this->kernel();
    if (!kernel)
    {
        LogWriter::getInstance().print(LOG_ERROR, "PrefixScan: SinglePassPrefixSum is not available\n");
        return false;
    }

    // State words left by the previous scan would read as published, so they are set back to -1
    // before the launch.
    m_device->fill(&m_groupSums, &m_notReady, 4);
    m_device->clear(total);
    m_device->clear(&m_groupCounter);

    kvn::Launcher launcher(m_device, kernel);
    const kvn::BufferInfo buffers[] = {{&src, 0}, {&dst, 0}, {&m_groupSums, 0}, {total, 0}, {&m_groupCounter, 0}};
    launcher.setBuffers(buffers, 5);
    launcher.setConst(n);
    float ms = 0;
    const int32_t status = launcher.launch2D(static_cast<int32_t>(items), 1, kGroupSize, 1, nullptr, ms);
    if (status != 0)
    {
        LogWriter::getInstance().print(LOG_ERROR, "PrefixScan: launch failed (%d)\n", status);
        return false;
    }
    return true;
}
} // namespace TarnelNext
