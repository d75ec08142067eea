/*
 * Packs the scattered creation flags into a contiguous device mask, and finds the device bit of a
 * name key by running its table flag through the same conversion.
 */
#include <Plugin/CreationFlags.h>

#include <cstdlib>

namespace Tarnel
{
uint32_t applyMetalFlag(uint32_t creationFlags, bool replaceWithMetal)
{
    if (replaceWithMetal && (creationFlags & kGpuCreationFlags))
        creationFlags |= kMetalCreationFlag;
    return creationFlags;
}

bool replaceClWithMetal()
{
    static const bool present = std::getenv("REPLACE_CL_WITH_METAL") != nullptr;
    return present;
}

uint32_t deviceMaskFromCreationFlags(uint32_t flags)
{
    uint32_t mask = flags & 0xFu;
    // GPU4: 0x40 >> 6 is 1, and 1 << 4 gives 0x10.
    mask |= ((flags >> 6) & 0xFu) << 4;
    mask |= ((flags >> 11) & 0xFFu) << 8;
    if (flags & 0x10u)
        mask |= kCpuDeviceBit;
    if (flags & kMetalCreationFlag)
        mask |= kMetalDeviceBit;
    return mask;
}

uint32_t deviceBitOfNameKey(uint32_t key, uint32_t creationFlags)
{
    uint32_t bit = 0;
    for (const DeviceNameKey& entry : kDeviceNameKeys)
        if (entry.key == key)
            bit = deviceMaskFromCreationFlags(entry.creationFlag);
    // An unknown key has left bit at 0, which must not gain the Metal bit.
    if (bit && (creationFlags & kMetalCreationFlag))
        bit |= kMetalDeviceBit;
    return bit;
}
} // namespace Tarnel
