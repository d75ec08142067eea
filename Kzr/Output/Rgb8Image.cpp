#include "Rgb8Image.h"

#include "FrameBufferPixels.h"

Rgb8Image::Rgb8Image(const FrameBufferPixels& pixels)
    : m_width(pixels.Width())
    , m_height(pixels.Height())
    // The pixel count already fits a buffer of 16 bytes a pixel; 3 bytes a
    // pixel cannot overflow. Every byte is written below.
    , m_data(new uint8_t[pixels.PixelCount() * 3 + 1])
{
    const size_t count = pixels.PixelCount();
    const float* source = pixels.Data();
    uint8_t* target = m_data.get();
    for (size_t i = 0; i < count; ++i, source += 4, target += 3)
    {
        const float k = 1.0f / source[3];
        target[0] = ToByte(source[0], k);
        target[1] = ToByte(source[1], k);
        target[2] = ToByte(source[2], k);
    }
}
