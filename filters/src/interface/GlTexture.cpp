/*
 * Turns what OpenGL reports about one texture level into an image descriptor. DescribeGlTexture
 * makes all its OpenGL calls first, then reads the error flag, and only then interprets the
 * numbers: the internal format gives the channel count, the red channel's size and type give the
 * component type, and both give the pitches. What cannot be described raises, so a returned
 * descriptor is complete.
 */
#include "interface/GlTexture.h"

#include "interface/Exception.h"
#include "tools/ImageTools.h"

#include <cstdint>

namespace fwx::api
{
namespace
{
// Values of the published OpenGL standard.
constexpr unsigned kGlTextureWidth = 0x1000;
constexpr unsigned kGlTextureHeight = 0x1001;
constexpr unsigned kGlTextureInternalFormat = 0x1003;
constexpr unsigned kGlTextureRedSize = 0x805C;
constexpr unsigned kGlTextureRedType = 0x8C10;
constexpr int kGlUnsignedInt = 0x1405;
constexpr int kGlFloat = 0x1406;
constexpr int kGlUnsignedNormalized = 0x8C17;

struct FormatChannels
{
    int internalFormat;
    uint32_t channels;
};
constexpr FormatChannels kFormats[] = {
    {0x1907, 3}, {0x8051, 3}, {0x881B, 3}, {0x8815, 3}, // RGB, RGB8, RGB16F, RGB32F
    {0x1908, 4}, {0x8058, 4}, {0x881A, 4}, {0x8814, 4}, // RGBA, RGBA8, RGBA16F, RGBA32F
};

// Only the listed RGB and RGBA formats pass: 0x8058 gives 4, while a one-channel format raises. A
// new format needs a row in the table, and its component type must pass ComponentTypeOf as well.
uint32_t ChannelsOf(int internalFormat)
{
    for (const FormatChannels& format : kFormats)
        if (format.internalFormat == internalFormat)
            return format.channels;
    FWX_RAISE(FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Texture format %d not supported", internalFormat);
}

// Size and type must match as a pair: 16 bits with float gives FLOAT16, but 16 bits normalized
// raises. Only the red channel is judged and stands for the others.
uint32_t ComponentTypeOf(int redSize, int redType)
{
    if (redSize == 8 && (redType == kGlUnsignedInt || redType == kGlUnsignedNormalized))
        return FWX_COMPONENT_TYPE_UINT8;
    if (redSize == 16 && redType == kGlFloat)
        return FWX_COMPONENT_TYPE_FLOAT16;
    if (redSize == 32 && redType == kGlFloat)
        return FWX_COMPONENT_TYPE_FLOAT32;
    FWX_RAISE(FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Texture (channel size %d, type %d) not supported", redSize,
              redType);
}
} // namespace

fwx_image_desc DescribeGlTexture(const GlFunctions& gl, uint32_t target, int32_t miplevel, uint32_t texture)
{
    if (!gl.bindTexture || !gl.getTexLevelParameteriv || !gl.getError)
        FWX_RAISE(FWX_ERROR_INVALID_GL_TEXTURE, "OpenGL functions not available");
    // Zeros to start with, because an OpenGL query that fails leaves its output unwritten.
    int width = 0;
    int height = 0;
    int internalFormat = 0;
    int redSize = 0;
    int redType = 0;
    gl.bindTexture(target, texture);
    gl.getTexLevelParameteriv(target, miplevel, kGlTextureWidth, &width);
    gl.getTexLevelParameteriv(target, miplevel, kGlTextureHeight, &height);
    gl.getTexLevelParameteriv(target, miplevel, kGlTextureInternalFormat, &internalFormat);
    gl.getTexLevelParameteriv(target, miplevel, kGlTextureRedSize, &redSize);
    gl.getTexLevelParameteriv(target, miplevel, kGlTextureRedType, &redType);
    // Left unbound, not restored: whatever fails below, the binding is 0.
    gl.bindTexture(target, 0);
    // OpenGL keeps an error flag set until it is read, so one read here covers the bind and all
    // five queries.
    const unsigned error = gl.getError();
    if (error != 0)
        FWX_RAISE(FWX_ERROR_INVALID_GL_TEXTURE, "Binding texture failed with GL error %d", static_cast<int>(error));

    fwx_image_desc desc{};
    desc.num_components = ChannelsOf(internalFormat);
    desc.type = ComponentTypeOf(redSize, redType);
    // Refused before the casts, which would turn -1 into 4294967295.
    if (width < 0 || height < 0)
        FWX_RAISE(FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Texture size %d x %d not supported", width, height);
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    desc.depth = 1;
    // Pitches in 64 bits first: a size whose pitches overflow 32 bits is refused.
    const uint64_t rowPitch =
        uint64_t(desc.width) * desc.num_components * ImageTools::GetDataTypeByteCount(desc.type);
    // For 16384 x 16384 RGBA32F the row pitch is 16384 * 4 * 4 = 262144 and the slice pitch
    // 4294967296, one more than 32 bits hold, so it is refused. The same size in RGBA8 needs
    // 1073741824 and passes.
    const uint64_t slicePitch = rowPitch * desc.height;
    if (slicePitch > UINT32_MAX)
        FWX_RAISE(FWX_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Texture size %d x %d not supported", width, height);
    desc.row_pitch = static_cast<uint32_t>(rowPitch);
    desc.slice_pitch = static_cast<uint32_t>(slicePitch);
    return desc;
}
} // namespace fwx::api
