#pragma once
// Raises each channel to a fixed exponent. Its context is a 256-entry table
// that makes an 8-bit conversion one look-up per channel.
#include "Common/Image/PixelPassBase.h"

namespace TarnelNext
{
class PixelPassGamma final : public PixelPassBase
{
public:
    explicit PixelPassGamma(float exponent = 1.0f) : m_exponent(exponent) {}

    void setExponent(float exponent) { m_exponent = exponent; }
    float getExponent() const { return m_exponent; }

    // rgb[k] = powf(rgb[k], exponent); the table is not used.
    void applyRgb(float* rgb, void* context) const override;
    // rgb[k] = table[rgb[k]].
    void applyRgbU(unsigned char* rgb, void* context) const override;
    // The names are ignored; entry i = f2u(powf(u2f(i), exponent)). Throws
    // std::bad_alloc when the table cannot be had.
    void* createContext(const char* srcSpace, const char* dstSpace) const override;
    void deleteContext(void* context) const override;
    // The exponent is exactly 1.
    bool canSkip(void* context) const override;

private:
    float m_exponent;
};
} // namespace TarnelNext
