#pragma once

// What the image descriptor means to storage: the texel formats of the
// device layer, the storage kinds with their row alignment, and the checks
// that two descriptors may serve as input and output of one filter.
#include <Ferrow.h>
#include <kvn/BufferBase.h>

#include <cstdint>

namespace fwx
{
// The kind of an image's storage. 0 and 1 wrap OpenCL buffers and images, 4
// an OpenCL image made from an OpenGL texture; 2, 3 and 5 to 7 belong to
// back ends this library does not have.
enum class Storage : uint32_t
{
    ClBuffer = 0,
    ClImage = 1,
    Buffer = 2,
    Texture = 3,
    ClGlImage = 4,
    Buffer5 = 5,
    Buffer6 = 6,
    Texture7 = 7,
};

// True for the texture kinds 1, 3, 4 and 7 (false above 7).
bool IsTextureStorage(Storage storage);
// The row alignment in bytes of texture storage of the kind: 1, 4 for 4 and
// 256 for 7; FWX_ERROR_INTERNAL_ERROR "Unsupported image storage type: %u"
// above 7.
uint32_t GetTextureAlignment(Storage storage);
// The row pitch the alignment rule gives texture storage of the kind: the
// packed row bytes (components x width x component size) rounded up to the
// kind's alignment.
uint64_t AlignedRowPitch(const fwx_image_desc& desc, Storage storage);

// The device layer's texel format of `components` channels of component type
// `type`: 4 x (type - 1) + components - 1. FWX_ERROR_INTERNAL_ERROR with
// "Unexpected number of components: %u" for a count outside 1 to 4, or
// "Unexpected component type: %u" for a type outside 1 to 3.
kvn::BufferBase::ComponentType Convert(uint32_t type, uint32_t components);
kvn::BufferBase::ComponentType Convert(const fwx_image_desc& desc);

// The bytes of one packed row: components x width x component size (0 for a
// type outside 1 to 3).
uint64_t PackedRowBytes(const fwx_image_desc& desc);
// The descriptor's byte size, the row pitch (or the packed row) times the
// height; FWX_ERROR_INVALID_PARAMETER when it does not fit 64 bits or when a
// row pitch other than 0 is shorter than a packed row.
uint64_t CheckedByteSize(const fwx_image_desc& desc);
// Refuses a descriptor that no image of this library can have, naming the
// field and its value: FWX_ERROR_INVALID_PARAMETER with "Unexpected value of
// image_desc->FIELD: VALUE" for a width or height of 0, a depth other than
// 0 or 1, a channel count outside 1 to 4 or a component type outside 1 to 3;
// then the row pitch and size checks of CheckedByteSize.
void CheckImageDesc(const fwx_image_desc& desc);
} // namespace fwx

namespace Helper
{
// Width, height, depth (0 counted as 1), row pitch (0 counted as the width)
// and slice pitch (0 counted as height x row pitch) equal; channels and type
// are not compared.
bool AreBufferDescriptorsEqual(const fwx_image_desc& a, const fwx_image_desc& b);
// Width, height and depth (0 counted as 1) equal.
bool AreTexturesDescriptorsEqual(const fwx_image_desc& a, const fwx_image_desc& b);
// As AreTexturesDescriptorsEqual, and a buffer row pitch other than 0 equal
// to the texture's.
bool AreBufferAndTextureDescriptorsEqual(const fwx_image_desc& buffer, const fwx_image_desc& texture);
} // namespace Helper
