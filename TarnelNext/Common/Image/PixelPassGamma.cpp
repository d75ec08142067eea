/*
 * Applies a power curve, computed directly for floats and looked up in a context table for bytes.
 * The table freezes the exponent at createContext, so after setExponent a new context is needed
 * for the two forms to agree.
 */
#include "Common/Image/PixelPassGamma.h"

#include <cmath>

namespace TarnelNext
{
void PixelPassGamma::applyRgb(float* rgb, void*) const
{
    for (int k = 0; k < 3; ++k)
        rgb[k] = std::pow(rgb[k], m_exponent);
}

void PixelPassGamma::applyRgbU(unsigned char* rgb, void* context) const
{
    const unsigned char* table = static_cast<const unsigned char*>(context);
    if (table == nullptr)
        return;
    for (int k = 0; k < 3; ++k)
        rgb[k] = table[rgb[k]];
}

void* PixelPassGamma::createContext(const char*, const char*) const
{
    unsigned char* table = new unsigned char[256];
    // With exponent 2, entry 128 is 0.502 squared, about 0.252, times 255 and truncated: 64.
    for (int i = 0; i < 256; ++i)
        table[i] = f2u(std::pow(u2f(static_cast<unsigned char>(i)), m_exponent));
    return table;
}

void PixelPassGamma::deleteContext(void* context) const
{
    delete[] static_cast<unsigned char*>(context);
}

bool PixelPassGamma::canSkip(void*) const
{
    return m_exponent == 1.0f;
}
} // namespace TarnelNext
