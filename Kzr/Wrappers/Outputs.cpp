// The wrappers of images, frame buffers, post effects, composites and lookup
// tables.

#include "WrapperCalls.h"

namespace kzr {

using detail::LockAndForward;

// ---- Image ---------------------------------------------------------------------------------

Image::Image(Context& context, kzr_image_t image)
    : ContextObject(context, image)
{
}

// Empty because the base class deletes the handle; the same holds for the other wrappers below.
Image::~Image() = default;

kzr_status Image::GetInfo(kzr_image_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrImageGetInfo, this, key, size, data, size_ret);
}

kzr_status Image::SetWrap(kzr_image_wrap_type wrap)
{
    return LockAndForward(*this, kzrImageSetWrap, this, wrap);
}

kzr_status Image::SetFilter(kzr_image_filter_type filter)
{
    return LockAndForward(*this, kzrImageSetFilter, this, filter);
}

kzr_status Image::SetGamma(float gamma)
{
    return LockAndForward(*this, kzrImageSetGamma, this, gamma);
}

// The switch is an int, as the C entry takes it, not a bool.
kzr_status Image::SetMipmapEnabled(int enabled)
{
    return LockAndForward(*this, kzrImageSetMipmapEnabled, this, enabled);
}

// This image is the one that gathers the tiles, and tile_image supplies one of them. In the usual
// UDIM numbering a tile is 1001 + column + 10 * row, so column 2 of row 1 is 1013. The number is
// not checked here.
kzr_status Image::SetUDIM(unsigned tile, Image* tile_image)
{
    return LockAndForward(*this, kzrImageSetUDIM, this, tile, tile_image);
}

// ---- FrameBuffer ---------------------------------------------------------------------------

FrameBuffer::FrameBuffer(Context& context, kzr_framebuffer_t frame_buffer)
    : ContextObject(context, frame_buffer)
{
}

FrameBuffer::~FrameBuffer() = default;

// The key decides what is written to data, so the buffer's type and size have to be chosen to
// match it.
kzr_status FrameBuffer::GetInfo(kzr_framebuffer_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrFrameBufferGetInfo, this, key, size, data, size_ret);
}

kzr_status FrameBuffer::Clear()
{
    return LockAndForward(*this, kzrFrameBufferClear, this);
}

kzr_status FrameBuffer::FillWithColor(float r, float g, float b, float a)
{
    return LockAndForward(*this, kzrFrameBufferFillWithColor, this, r, g, b, a);
}

// The core writes this file itself from the path; it does not pass through the CheckedFile that
// WriteRgbaExrFile uses.
kzr_status FrameBuffer::SaveToFile(const char* path)
{
    return LockAndForward(*this, kzrFrameBufferSaveToFile, this, path);
}

// The expression is forwarded as text and not parsed here, so a mistake in it can show only in the
// returned status or later.
kzr_status FrameBuffer::SetLPE(const char* lpe)
{
    return LockAndForward(*this, kzrFrameBufferSetLPE, this, lpe);
}

// ---- PostEffect ----------------------------------------------------------------------------

PostEffect::PostEffect(Context& context, kzr_post_effect_t effect)
    : ContextObject(context, effect)
{
}

PostEffect::~PostEffect() = default;

// Parameters are found by name, and the value's type picks the entry. The int literal 1 fits
// unsigned and float equally well and will not compile: use 1u or 1.0f.
kzr_status PostEffect::SetParameter(const char* name, unsigned x)
{
    return LockAndForward(*this, kzrPostEffectSetParameter1u, this, name, x);
}

kzr_status PostEffect::SetParameter(const char* name, float x)
{
    return LockAndForward(*this, kzrPostEffectSetParameter1f, this, name, x);
}

kzr_status PostEffect::SetParameter(const char* name, float x, float y, float z)
{
    return LockAndForward(*this, kzrPostEffectSetParameter3f, this, name, x, y, z);
}

kzr_status PostEffect::SetParameter(const char* name, float x, float y, float z, float w)
{
    return LockAndForward(*this, kzrPostEffectSetParameter4f, this, name, x, y, z, w);
}

kzr_status PostEffect::GetInfo(kzr_post_effect_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrPostEffectGetInfo, this, key, size, data, size_ret);
}

// ---- Composite -----------------------------------------------------------------------------

Composite::Composite(Context& context, kzr_composite_t composite)
    : ContextObject(context, composite)
{
}

Composite::~Composite() = default;

// One overload for each kind of input, each with its own C entry; the static type of the argument
// alone selects it.
kzr_status Composite::SetInput(const char* input_name, FrameBuffer* input)
{
    return LockAndForward(*this, kzrCompositeSetInputFb, this, input_name, input);
}

// Lets one composite feed another, so larger operations can be built as a graph.
kzr_status Composite::SetInput(const char* input_name, Composite* input)
{
    return LockAndForward(*this, kzrCompositeSetInputC, this, input_name, input);
}

kzr_status Composite::SetInput(const char* input_name, Lut* input)
{
    return LockAndForward(*this, kzrCompositeSetInputLUT, this, input_name, input);
}

kzr_status Composite::SetInput(const char* input_name, float x, float y, float z, float w)
{
    return LockAndForward(*this, kzrCompositeSetInput4f, this, input_name, x, y, z, w);
}

// A literal 0 is ambiguous, since it could also be a null pointer for the wrapper overloads; 0u
// matches exactly and lands here.
kzr_status Composite::SetInput(const char* input_name, unsigned value)
{
    return LockAndForward(*this, kzrCompositeSetInput1u, this, input_name, value);
}

// Kept apart from the unsigned overload: casting the operation to unsigned would send it to
// kzrCompositeSetInput1u instead.
kzr_status Composite::SetInput(const char* input_name, kzr_material_node_arithmetic_operation op)
{
    return LockAndForward(*this, kzrCompositeSetInputOp, this, input_name, op);
}

// The frame buffer is named for each computation and is not an input, so one composite can be
// computed into different buffers.
kzr_status Composite::Compute(FrameBuffer* frame_buffer)
{
    return LockAndForward(*this, kzrCompositeCompute, this, frame_buffer);
}

kzr_status Composite::GetInfo(kzr_composite_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrCompositeGetInfo, this, key, size, data, size_ret);
}

// ---- Lut -----------------------------------------------------------------------------------

Lut::Lut(Context& context, kzr_lut_t lut)
    : ContextObject(context, lut)
{
}

// A table has no operations of its own here; it is created from a file and then used through
// Composite::SetInput.
Lut::~Lut() = default;

} // namespace kzr
