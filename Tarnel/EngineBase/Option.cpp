/*
 * Implements the option records: pixel filter defaults, the colour table, the sampler name and the
 * out-of-core cache path. The GlobalOption constructor fills the table once, and later reads and
 * writes go through colorSlot, which wraps every index into range. The accessors compare the table
 * size first, because its allocation can fail and leave the object without a table.
 */
#include "EngineBase/Option.h"

#include <cstdlib>
#include <cstring>

#include "EngineBase/DeviceLayer.h"

namespace Tarnel
{
namespace
{
// Radius and shape parameters each pixel filter starts with; a negative
// entry leaves the parameter as it is.
struct PixelFilterDefaults
{
    float params[3];
};

// Works as a marker because no default parameter is negative.
constexpr float kKeep = -1.0f;
constexpr PixelFilterDefaults kPixelFilterDefaults[kPixelFilterLast + 1] = {
    {{kKeep, kKeep, kKeep}},             // none
    {{1.0f, kKeep, kKeep}},              // box
    {{1.5f, kKeep, kKeep}},              // triangle
    {{2.0f, 2.0f, kKeep}},               // Gaussian: alpha
    {{2.0f, 1.0f / 3.0f, 1.0f / 3.0f}},  // Mitchell: B, C
    {{2.0f, 3.0f, kKeep}},               // Lanczos: tau
    {{2.0f, kKeep, kKeep}},              // Blackman-Harris
};

// One channel of the colour table: draws at the top of rand()'s range
// give exactly 1.
float colorDraw()
{
    const int draw = std::rand();
    return draw > 2147483646 ? 1.0f : static_cast<float>(static_cast<double>(draw) / 2147483647.0);
}
} // namespace

bool Option::hasAov() const
{
    for (const FrameBufferBase* aov : m_aovs)
        if (aov)
            return true;
    return false;
}

bool Option::setPixelFilterType(uint32_t type)
{
    m_filterType = type;
    if (type > kPixelFilterLast)
        return false;
    // Kept slots hold whatever the previous filter left: going from Gaussian to box changes the
    // radius from 2 to 1, while the first shape parameter stays 2.
    for (int i = 0; i < 3; ++i)
        if (kPixelFilterDefaults[type].params[i] != kKeep)
            m_filterParams[i] = kPixelFilterDefaults[type].params[i];
    return true;
}

GlobalOption::GlobalOption() : m_oocCachePath(DeviceLayer::cacheDirectory())
{
    if (!m_colorTable.setSize(kColorTableSize, false))
        return;
    // The fixed seed makes the table repeatable with a given C library, but it also restarts the
    // process-wide rand() sequence.
    std::srand(123);
    for (half4& entry : m_colorTable)
    {
        // Separate statements fix the draw order as r, g, b; as function arguments the order would
        // be unspecified.
        const float r = colorDraw();
        const float g = colorDraw();
        const float b = colorDraw();
        entry = make_half4(r, g, b, 0.0f);
    }
}

uint64_t GlobalOption::colorSlot(int index)
{
    // Sign extension turns -1 into 2^64 - 1, whose remainder modulo 65536 is 65535. Negative
    // indices wrap evenly because the table size divides 2^64.
    return static_cast<uint64_t>(static_cast<int64_t>(index)) % kColorTableSize;
}

void GlobalOption::setColorOnTable(int index, const float4& colour)
{
    if (m_colorTable.getSize() == kColorTableSize)
        m_colorTable[colorSlot(index)] = make_half4(colour.x, colour.y, colour.z, colour.w);
    m_colorTableChanged = 1;
}

float4 GlobalOption::lookupColorTable(int index) const
{
    if (m_colorTable.getSize() != kColorTableSize)
        return float4{0.0f, 0.0f, 0.0f, 0.0f};
    const half4& entry = m_colorTable[colorSlot(index)];
    return float4{float(entry.x), float(entry.y), float(entry.z), float(entry.w)};
}

bool GlobalOption::setSamplerName(const char* name)
{
    if (!name)
        return false;
    for (const char* known : {"sobol", "random", "cmj"})
        if (std::strcmp(name, known) == 0)
        {
            std::strcpy(m_samplerName, known);
            return true;
        }
    return false;
}

void GlobalOption::setOocCachePath(const char* path)
{
    // Null counts as an empty path and so clears the disk flag.
    m_oocCachePath = path ? path : "";
    m_oocCacheOnDisk = m_oocCachePath.empty() ? 0 : 1;
}
} // namespace Tarnel
