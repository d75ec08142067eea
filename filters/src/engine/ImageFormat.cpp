/*
 * Turns image descriptors into row pitches, byte sizes and device texel formats, and compares
 * descriptors. The sizes build on one another: PackedRowBytes gives the smallest row,
 * AlignedRowPitch rounds it up for a storage kind, and CheckedByteSize multiplies the row in use
 * by the height. Nothing is stored between calls, and the storage rules come from one constant
 * table.
 */
#include "engine/ImageFormat.h"

#include "interface/Exception.h"
#include "tools/ImageTools.h"

namespace fwx
{
namespace
{
struct StorageKind
{
    bool texture;
    uint32_t alignment;
};
// Indexed by the numeric value of Storage, so entries must keep the order of that enum. An
// alignment must never be 0, because AlignedRowPitch divides by it.
constexpr StorageKind kStorageKinds[] = {
    {false, 1}, {true, 1}, {false, 1}, {true, 1}, {true, 4}, {false, 1}, {false, 1}, {true, 256},
};
constexpr uint32_t kStorageKindCount = sizeof(kStorageKinds) / sizeof(kStorageKinds[0]);

uint64_t DepthOf(const fwx_image_desc& desc) { return desc.depth == 0 ? 1 : desc.depth; }

bool SameSize(const fwx_image_desc& a, const fwx_image_desc& b)
{
    return a.width == b.width && a.height == b.height && DepthOf(a) == DepthOf(b);
}

uint64_t RowPitchOf(const fwx_image_desc& desc) { return desc.row_pitch == 0 ? desc.width : desc.row_pitch; }

uint64_t SlicePitchOf(const fwx_image_desc& desc)
{
    return desc.slice_pitch == 0 ? uint64_t(desc.height) * RowPitchOf(desc) : desc.slice_pitch;
}
} // namespace

bool IsTextureStorage(Storage storage)
{
    const auto index = static_cast<uint32_t>(storage);
    // The bounds test comes first, so an unknown kind counts as no texture instead of reading past
    // the table.
    return index < kStorageKindCount && kStorageKinds[index].texture;
}

uint32_t GetTextureAlignment(Storage storage)
{
    const auto index = static_cast<uint32_t>(storage);
    if (index >= kStorageKindCount)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unsupported image storage type: %u", index);
    return kStorageKinds[index].alignment;
}

uint64_t AlignedRowPitch(const fwx_image_desc& desc, Storage storage)
{
    const uint64_t alignment = GetTextureAlignment(storage);
    // Integer division drops the remainder after alignment - 1 was added. With 15 packed bytes and
    // alignment 4, 18 / 4 * 4 gives 16; with 16 bytes, 19 / 4 * 4 stays 16.
    return (PackedRowBytes(desc) + alignment - 1) / alignment * alignment;
}

kvn::BufferBase::ComponentType Convert(uint32_t type, uint32_t components)
{
    // Both ranges are checked before the arithmetic, since a type of 0 would wrap around in type -
    // 1.
    if (components < 1 || components > 4)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected number of components: %u", components);
    if (type < FWX_COMPONENT_TYPE_UINT8 || type > FWX_COMPONENT_TYPE_FLOAT32)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected component type: %u", type);
    // Type 1 with 1 channel gives 0, and type 3 with 4 channels gives 4 * 2 + 3 = 11, so the
    // results run from 0 to 11 without gaps.
    return static_cast<kvn::BufferBase::ComponentType>(4 * (type - 1) + (components - 1));
}

kvn::BufferBase::ComponentType Convert(const fwx_image_desc& desc) { return Convert(desc.type, desc.num_components); }

uint64_t PackedRowBytes(const fwx_image_desc& desc)
{
    // At most 2^32 x 2^32 x 4: fits.
    return uint64_t(desc.num_components) * desc.width * ImageTools::GetDataTypeByteCount(desc.type);
}

// The last row counts with its full pitch: 10 rows of 15 packed bytes at pitch 16 make 160 bytes,
// not 159. A height of 0 gives 0 bytes without a raise.
uint64_t CheckedByteSize(const fwx_image_desc& desc)
{
    const uint64_t packed = PackedRowBytes(desc);
    if (desc.row_pitch != 0 && desc.row_pitch < packed)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Row pitch of %u bytes is shorter than a row of %llu bytes",
                  desc.row_pitch, static_cast<unsigned long long>(packed));
    const uint64_t row = desc.row_pitch != 0 ? desc.row_pitch : packed;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(row, uint64_t(desc.height), &bytes))
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Image of %u x %u is too large", desc.width, desc.height);
    return bytes;
}
void CheckImageDesc(const fwx_image_desc& desc)
{
    struct Field
    {
        const char* name;
        uint32_t value;
        uint32_t lowest;
        uint32_t highest;
    };
    // Checked in this order, so a descriptor with several bad fields is reported by the first one
    // only.
    const Field fields[] = {
        {"width", desc.width, 1, UINT32_MAX},
        {"height", desc.height, 1, UINT32_MAX},
        {"depth", desc.depth, 0, 1},
        {"num_components", desc.num_components, 1, 4},
        {"type", desc.type, FWX_COMPONENT_TYPE_UINT8, FWX_COMPONENT_TYPE_FLOAT32},
    };
    for (const Field& field : fields)
        if (field.value < field.lowest || field.value > field.highest)
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected value of image_desc->%s: %u", field.name, field.value);
    // Called for its checks alone; the size is dropped. It runs last, when the type and channel
    // count are known to be in range.
    CheckedByteSize(desc);
}
} // namespace fwx

namespace Helper
{
bool AreBufferDescriptorsEqual(const fwx_image_desc& a, const fwx_image_desc& b)
{
    return fwx::SameSize(a, b) && fwx::RowPitchOf(a) == fwx::RowPitchOf(b) &&
           fwx::SlicePitchOf(a) == fwx::SlicePitchOf(b);
}

bool AreTexturesDescriptorsEqual(const fwx_image_desc& a, const fwx_image_desc& b) { return fwx::SameSize(a, b); }

bool AreBufferAndTextureDescriptorsEqual(const fwx_image_desc& buffer, const fwx_image_desc& texture)
{
    // A buffer pitch of 0 matches whatever pitch the texture has, while the texture's own 0 is not
    // treated that way.
    return fwx::SameSize(buffer, texture) && (buffer.row_pitch == 0 || buffer.row_pitch == texture.row_pitch);
}
} // namespace Helper
