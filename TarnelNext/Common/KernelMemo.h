// Kernels a device returned, kept by kernel name and option text while the
// device keeps the kernels it built (Device::kernelGeneration). The device's
// own look-up checksums the program texts on every call, and a pass asks for
// the same kernels many times. One memo per owner, used from one thread.
#ifndef TNN_COMMON_KERNEL_MEMO_H
#define TNN_COMMON_KERNEL_MEMO_H

#include <kvn/Device.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace TarnelNext
{
class KernelMemo
{
public:
    // The kernel kept for (device, name, options) under the device's current
    // kernel generation, else build()'s, kept when not null.
    template <class Build>
    const kvn::Kernel* get(const kvn::Device* device, const char* name, const std::string& options, Build&& build)
    {
        // Read before the look-up: a release meanwhile leaves a stale entry.
        const uint64_t generation = device->kernelGeneration();
        auto same = [&](const Entry& e) { return e.m_device == device && e.m_name == name && e.m_options == options; };
        auto it = std::find_if(m_entries.begin(), m_entries.end(), same);
        if (generation != 0 && it != m_entries.end() && it->m_generation == generation) return it->m_kernel;
        const kvn::Kernel* found = build();
        if (!found || generation == 0) return found;
        if (it != m_entries.end())
        {
            it->m_generation = generation;
            it->m_kernel = found;
        }
        else
            m_entries.push_back({device, name, options, generation, found});
        return found;
    }

private:
    struct Entry
    {
        const kvn::Device* m_device;
        std::string m_name;
        std::string m_options;
        uint64_t m_generation;
        const kvn::Kernel* m_kernel;
    };
    std::vector<Entry> m_entries;
};
} // namespace TarnelNext

#endif
