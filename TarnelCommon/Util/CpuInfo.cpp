#include "Util/CpuInfo.h"

#include <cpuid.h>
#include <cstring>

namespace Tarnel
{
void CpuInfo::getCpuInfo(char* out, Type)
{
    // Leaves 0x80000002..4 each give 16 characters in EAX, EBX, ECX, EDX.
    char brand[kBrandStringSize] = {};
    const unsigned int maxLeaf = __get_cpuid_max(0x80000000u, nullptr);
    if (maxLeaf >= 0x80000004u)
    {
        for (unsigned int i = 0; i < 3; ++i)
        {
            unsigned int regs[4] = {};
            __cpuid(0x80000002u + i, regs[0], regs[1], regs[2], regs[3]);
            std::memcpy(brand + 16 * i, regs, sizeof(regs));
        }
    }
    brand[kBrandStringSize - 1] = '\0';
    // Copy up to the first zero, as the processor may pad with zeros.
    std::strcpy(out, brand);
}
} // namespace Tarnel
