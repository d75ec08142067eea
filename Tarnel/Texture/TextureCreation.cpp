// Texture creation from pixel data: the choice of class from the input type,
// the channel count and the requested kind, and the value conversions.
#include "Texture/Texture.h"
#include "Texture/TextureBc.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr const char* kSource = "Texture/Texture";
constexpr float kHalfMax = 65504.f;

enum class Build
{
    Null,      // refused: null
    NullBit4,  // refused: null, status bit 4
    Half,      // one-channel half texture
    Byte,      // one-channel byte texture
    Float4,    // float4 texture
    Half4,     // half4 texture
    ViaBytes,  // converted to bytes, then as byte pixels
    Rgba8,     // RGBA8 texture from bytes
    Compressed,// block-compressed texture from bytes
    Fail,      // channel count that the kind cannot hold: code 4
};

enum Input
{
    kFloat,
    kHalf,
    kBytes,
};

// [input][one channel / more][requested kind 0..5]
constexpr Build kChoice[3][2][6] = {
    {{Build::Half, Build::Half, Build::Byte, Build::Byte, Build::Byte, Build::Half},
     {Build::Float4, Build::Half4, Build::ViaBytes, Build::ViaBytes, Build::Null, Build::Null}},
    {{Build::Half, Build::Half, Build::Byte, Build::Byte, Build::Byte, Build::Half},
     {Build::NullBit4, Build::Half4, Build::ViaBytes, Build::ViaBytes, Build::Null, Build::Null}},
    {{Build::Byte, Build::Byte, Build::Byte, Build::Byte, Build::Byte, Build::Byte},
     {Build::Null, Build::Null, Build::Rgba8, Build::Compressed, Build::Fail, Build::Null}},
};

Build choose(Input input, TextureBase::Type type, int nChannels)
{
    const int row = nChannels == 1 ? 0 : 1;
    // An unknown kind behaves like the single-channel byte kind for one
    // channel and is refused otherwise.
    if (type < 0 || type > 5) return row == 0 ? Build::Byte : Build::Null;
    return kChoice[input][row][type];
}

[[noreturn]] void channelError(const char* condition)
{
    ErrorStruct::processError(kSource, 0, condition, "n of channels is wrong", 4);
}

void logLoaded(const char* kind, int2 size)
{
    LogWriter::getInstance().print(LOG_IO, "Texture loaded in %s(%dx%d)\n", kind, size.x, size.y);
}

// Pixels of a size, or 0 for an empty or unusable size (the texture's load
// then reports it).
uint64_t pixelCount(const void* pixels, int2 size)
{
    if (!pixels || size.x <= 0 || size.y <= 0) return 0;
    const uint64_t n = static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y);
    return n <= std::numeric_limits<uint32_t>::max() ? n : 0;
}

float toFloat(float v) { return v; }
float toFloat(half v) { return float(v); }
half toHalf(float v) { return half(v); }
half toHalf(half v) { return v; }

// value * 255 in single precision, truncated to a 32-bit integer (NaN and
// products beyond its range give the most negative one), kept in 0..255.
unsigned char toByte(float value)
{
    const float p = value * 255.f;
    const int32_t i = p > -2147483648.f && p < 2147483648.f ? static_cast<int32_t>(p)
                                                            : std::numeric_limits<int32_t>::min();
    return static_cast<unsigned char>(std::clamp(i, 0, 255));
}

// Largest finite half at most; NaN and negative values stay.
half limitHalf(half h) { return float(h) > kHalfMax ? half(kHalfMax) : h; }

template <typename Tex, typename T>
TextureBase* makeLoaded(const std::vector<T>& texels, int2 size, const char* kind, uint32_t* status)
{
    std::unique_ptr<Tex> texture(new Tex);
    const int r = texture->load(texels.empty() ? nullptr : texels.data(), size);
    if (status) *status |= static_cast<uint32_t>(r);
    logLoaded(kind, size);
    return texture.release();
}

template <typename T>
std::vector<unsigned char> toBytes(const T* pixels, uint64_t values)
{
    std::vector<unsigned char> bytes(values);
    for (uint64_t i = 0; i < values; ++i)
        bytes[i] = toByte(toFloat(pixels[i]));
    return bytes;
}
} // namespace

TextureBase* TextureBase::loadLdr(Type type, const unsigned char* pixels, int2 size, int nChannels,
                                  uint32_t&)
{
    if (nChannels < 1) channelError("nChannels > 0");
    const uint64_t count = pixelCount(pixels, size);
    const uint64_t stride = static_cast<uint64_t>(nChannels);
    switch (choose(kBytes, type, nChannels))
    {
    case Build::Byte:
        return makeLoaded<Texture2DR8>(std::vector<unsigned char>(pixels, pixels + count), size, "u8 ", nullptr);
    case Build::Rgba8:
    case Build::Compressed:
    {
        std::vector<u8x4> rgba(count);
        for (uint64_t i = 0; i < count; ++i)
        {
            const unsigned char* p = pixels + i * stride;
            rgba[i] = {p[0], p[1], nChannels >= 3 ? p[2] : uint8_t(0), nChannels >= 4 ? p[3] : uint8_t(255)};
        }
        if (type == TEX_RGBA8) return makeLoaded<Texture2DRgba8>(rgba, size, "rgba8 ", nullptr);
        return makeLoaded<TextureBc>(rgba, size, "rgba8bc ", nullptr);
    }
    case Build::Fail:
        channelError("nChannels == 1");
    default:
        return nullptr;
    }
}

template <typename T>
TextureBase* TextureBase::load(Type type, const T* pixels, int2 size, int nChannels, uint32_t& status)
{
    if (nChannels < 1) channelError("nChannels > 0");
    const uint64_t count = pixelCount(pixels, size);
    const uint64_t stride = static_cast<uint64_t>(nChannels);
    const Input input = std::is_same_v<T, float> ? kFloat : kHalf;
    switch (choose(input, type, nChannels))
    {
    case Build::Half:
    {
        std::vector<half> values(count);
        for (uint64_t i = 0; i < count; ++i)
            values[i] = toHalf(pixels[i]);
        return makeLoaded<Texture2DHalf>(values, size, "half ", &status);
    }
    case Build::Byte:
    {
        const std::vector<unsigned char> bytes = toBytes(pixels, count);
        logLoaded("r8", size);
        return loadLdr(type, bytes.empty() ? nullptr : bytes.data(), size, 1, status);
    }
    case Build::Float4:
    {
        if (nChannels > 4) channelError("nChannels < 4");
        std::vector<float4> texels(count);
        for (uint64_t i = 0; i < count; ++i)
        {
            float c[4] = {0.f, 0.f, 0.f, 0.f};
            for (int k = 0; k < nChannels; ++k)
                c[k] = toFloat(pixels[i * stride + static_cast<uint64_t>(k)]);
            texels[i] = {c[0], c[1], c[2], c[3]};
        }
        return makeLoaded<Texture2DFloat4>(texels, size, "rgba4 ", &status);
    }
    case Build::Half4:
    {
        const int n = std::min(nChannels, 4);
        std::vector<half4> texels(count);
        for (uint64_t i = 0; i < count; ++i)
        {
            half c[4] = {half(0.f), half(0.f), half(0.f), half(0.f)};
            for (int k = 0; k < n; ++k)
                c[k] = limitHalf(toHalf(pixels[i * stride + static_cast<uint64_t>(k)]));
            texels[i] = {c[0], c[1], c[2], c[3]};
        }
        return makeLoaded<Texture2DHalf4>(texels, size, "half4 ", &status);
    }
    case Build::ViaBytes:
    {
        const std::vector<unsigned char> bytes = toBytes(pixels, count * stride);
        return loadLdr(type, bytes.empty() ? nullptr : bytes.data(), size, nChannels, status);
    }
    case Build::NullBit4:
        status |= 4;
        return nullptr;
    default:
        return nullptr;
    }
}

template TextureBase* TextureBase::load<float>(Type, const float*, int2, int, uint32_t&);
template TextureBase* TextureBase::load<half>(Type, const half*, int2, int, uint32_t&);
} // namespace Tarnel
