#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class FrameBufferPixels;

// The 8-bit image that the PNG, BMP, TGA and JPEG files are written from:
// three bytes R, G, B per pixel, rows of width x 3 bytes, no alpha.
class Rgb8Image
{
public:
    // Converts every pixel: colour divided by alpha, scaled to 0..255 and
    // truncated (see ToByte). Throws std::bad_alloc when out of memory.
    explicit Rgb8Image(const FrameBufferPixels& pixels);

    uint32_t Width() const noexcept { return m_width; }
    uint32_t Height() const noexcept { return m_height; }
    const uint8_t* Data() const noexcept { return m_data.get(); }

    // One channel of one pixel: v = channel x (1 / alpha) in float, then the
    // truncation of v x 255 clamped to 0..255. A value that is not a number
    // gives 0 (so does a pixel whose colour and alpha are all 0), and every
    // value above 255 gives 255, infinities included. No gamma is applied.
    static uint8_t ToByte(float channel, float reciprocalAlpha) noexcept
    {
        const float scaled = channel * reciprocalAlpha * 255.0f;
        if (!(scaled > 0.0f)) // negative, zero or not a number
            return 0;
        if (scaled >= 255.0f)
            return 255;
        return static_cast<uint8_t>(scaled);
    }

private:
    uint32_t m_width;
    uint32_t m_height;
    std::unique_ptr<uint8_t[]> m_data;
};
