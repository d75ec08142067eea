#pragma once
// A colour pass converts pixel colours from one colour space to another in
// place, through a context made for one pair of spaces: the caller makes the
// context, asks whether the pass would change anything, applies it to every
// pixel and deletes the context. Contexts are per call, so several threads
// may convert with one pass at once.
namespace TarnelNext
{
class PixelPassBase
{
public:
    // Three floats in place.
    virtual void applyRgb(float* rgb, void* context) const = 0;
    // Three 8-bit channels in place; a fourth byte is never touched.
    virtual void applyRgbU(unsigned char* rgb, void* context) const = 0;
    // A new context for converting `srcSpace` to `dstSpace`.
    virtual void* createContext(const char* srcSpace, const char* dstSpace) const = 0;
    virtual void deleteContext(void* context) const = 0;
    // True when applying the pass would change nothing.
    virtual bool canSkip(void* context) const = 0;

    // value / 255.
    static float u2f(unsigned char value) { return static_cast<float>(value) / 255.0f; }
    // trunc(x * 255) clamped to 0..255; a negative or not-a-number product
    // gives 0.
    static unsigned char f2u(float x)
    {
        const float scaled = x * 255.0f;
        if (!(scaled > 0.0f))
            return 0;
        if (scaled >= 255.0f)
            return 255;
        return static_cast<unsigned char>(scaled);
    }

protected:
    // Passes are owned and destroyed as their own type, never through this
    // base.
    ~PixelPassBase() = default;
};
} // namespace TarnelNext
