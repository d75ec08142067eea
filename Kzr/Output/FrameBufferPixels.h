#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <KaltorTypes.h>

// The pixels of one frame buffer as the engine hands them over for saving:
// width x height pixels of four 32-bit floats R, G, B, A, row after row, the
// engine's first row on top. The buffer starts zero-filled, so pixels that the
// engine leaves alone save as zero whatever the frame buffer's own format.
class FrameBufferPixels
{
public:
    static constexpr size_t kChannels = 4;

    // Throws std::bad_alloc when the byte size does not fit in 64 bits or
    // the memory is not there.
    FrameBufferPixels(uint32_t width, uint32_t height);
    explicit FrameBufferPixels(const kzr_framebuffer_desc& desc)
        : FrameBufferPixels(desc.fb_width, desc.fb_height)
    {
    }

    uint32_t Width() const noexcept { return m_width; }
    uint32_t Height() const noexcept { return m_height; }
    size_t PixelCount() const noexcept { return m_pixelCount; }
    size_t ByteSize() const noexcept { return m_pixelCount * kChannels * sizeof(float); }

    // Where the engine writes (ObRenderer::FrameBufferGetData).
    float* Data() noexcept { return m_data.get(); }
    const float* Data() const noexcept { return m_data.get(); }

    // Pixel `index` in row order: its four floats.
    float* Pixel(size_t index) noexcept { return m_data.get() + index * kChannels; }
    const float* Pixel(size_t index) const noexcept { return m_data.get() + index * kChannels; }

private:
    struct FreeDeleter
    {
        void operator()(float* p) const noexcept;
    };

    uint32_t m_width;
    uint32_t m_height;
    size_t m_pixelCount;
    std::unique_ptr<float[], FreeDeleter> m_data;
};
