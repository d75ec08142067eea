/*
 * Compiles the kernels of each non-null device in the interface's list and returns the sum of the
 * per-device results, or 0 without an implementation.
 */
#include "Tarnel/Api.h"
#include "Tarnel/ApiImpl.h"

#include "World/gpu/WorldRTGpu.h"

namespace Tarnel
{
int Api::compileKernel(bool build)
{
    if (!m_impl) return 0;
    int total = 0;
    const DeviceList& devices = m_impl->getDevices();
    for (uint64_t i = 0; i < devices.getSize(); ++i)
        if (devices[i]) total += WorldRTGpu::compileKernels(devices[i], build, m_impl->getThreadPool());
    return total;
}
} // namespace Tarnel
