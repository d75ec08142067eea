/*
 * Merges two frame buffers into one caller-owned float array. Both shapes are queried and compared
 * first, then both pixel blocks are read into temporary vectors, and the output is touched only
 * after the last query has succeeded. Core errors are passed on as they come.
 */
#include "FrameBufferAlphaCombine.h"

#include <cstdint>
#include <vector>

namespace {

constexpr size_t kPixelBytes = 4 * sizeof(float);

struct FrameBufferShape
{
    kzr_framebuffer_desc desc{};
    size_t dataSize = 0;
};

kzr_status QueryShape(MaterialToolCoreCalls& core, kzr_framebuffer_t frameBuffer, FrameBufferShape& shape)
{
    if (const kzr_status s =
            core.FrameBufferGetInfo(frameBuffer, KZR_FRAMEBUFFER_DESC, sizeof shape.desc, &shape.desc, nullptr))
        return s;
    // Size 0 with a null data pointer asks only for the byte count, returned through the last
    // argument.
    return core.FrameBufferGetInfo(frameBuffer, KZR_FRAMEBUFFER_DATA, 0, nullptr, &shape.dataSize);
}

// width × height × 16 without overflow; false when the product does not fit.
bool PixelBytes(const kzr_framebuffer_desc& desc, size_t& bytes)
{
    return !__builtin_mul_overflow(size_t(desc.fb_width), size_t(desc.fb_height), &bytes) &&
           !__builtin_mul_overflow(bytes, kPixelBytes, &bytes);
}

kzr_status Combine(MaterialToolCoreCalls& core, kzr_framebuffer_t color, kzr_framebuffer_t alpha, float* output,
                   size_t outputSize)
{
    FrameBufferShape colorShape, alphaShape;
    if (const kzr_status s = QueryShape(core, color, colorShape))
        return s;
    if (const kzr_status s = QueryShape(core, alpha, alphaShape))
        return s;

    size_t expected = 0;
    // The byte count must also agree with the dimensions: 2 × 2 pixels need 2 × 2 × 16 = 64 bytes.
    // That makes the float count a multiple of four, so i + 3 in the copy loop stays in range.
    if (colorShape.desc.fb_height != alphaShape.desc.fb_height ||
        colorShape.desc.fb_width != alphaShape.desc.fb_width || colorShape.dataSize != alphaShape.dataSize ||
        colorShape.dataSize != outputSize || colorShape.dataSize % 4 != 0 ||
        !PixelBytes(colorShape.desc, expected) || colorShape.dataSize != expected)
        return KZR_ERROR_INVALID_PARAMETER;
    // A null output passes only for an empty image, where the loop runs zero times.
    if (!output && outputSize != 0)
        return KZR_ERROR_INVALID_PARAMETER;

    const size_t floats = colorShape.dataSize / sizeof(float);
    std::vector<float> colorData(floats), alphaData(floats);
    if (const kzr_status s =
            core.FrameBufferGetInfo(color, KZR_FRAMEBUFFER_DATA, colorShape.dataSize, colorData.data(), nullptr))
        return s;
    if (const kzr_status s =
            core.FrameBufferGetInfo(alpha, KZR_FRAMEBUFFER_DATA, alphaShape.dataSize, alphaData.data(), nullptr))
        return s;

    // For the second pixel i is 4, so output[7] takes alphaData[4], not alphaData[7].
    for (size_t i = 0; i < floats; i += 4) {
        output[i] = colorData[i];
        output[i + 1] = colorData[i + 1];
        output[i + 2] = colorData[i + 2];
        output[i + 3] = alphaData[i];
    }
    return KZR_SUCCESS;
}

} // namespace

kzr_status CombineFrameBufferRGBAlpha(MaterialToolCoreCalls& core, kzr_framebuffer_t color, kzr_framebuffer_t alpha,
                                      float* output, size_t outputSize)
{
    // The vectors can throw when memory runs out; callers get a status instead of an exception.
    try {
        return Combine(core, color, alpha, output, outputSize);
    } catch (...) {
        return KZR_ERROR_INTERNAL_ERROR;
    }
}
