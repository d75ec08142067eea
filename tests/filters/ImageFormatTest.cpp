// What an image descriptor means to storage: texel formats, storage kinds and
// their row alignment, byte sizes and the descriptor checks of filters.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include <engine/ImageFormat.h>
#include <interface/Exception.h>

#include <Ferrow.h>

#include <string>

namespace {

// The formats run in blocks of four, one block per component type, with the channel count choosing
// the place inside the block: type 2 with 3 channels gives 4 * 1 + 2 = 6.
TEST(FerrowImageFormat, TexelFormatOfEveryTypeAndChannelCount)
{
    for (uint32_t type = 1; type <= 3; ++type)
        for (uint32_t components = 1; components <= 4; ++components)
            EXPECT_EQ(fwx::Convert(type, components), int(4 * (type - 1) + components - 1));
    EXPECT_EQ(fwx::Convert(3, 4), kvn::BufferBase::COMPONENT_F32_RGBA);
    EXPECT_EQ(fwx::Convert(3, 4), 11);
    // The count has to be checked before the arithmetic: 5 channels of type 1 would come out as 4,
    // which is the format of type 2 with one channel.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [] { fwx::Convert(1, 5); }),
              "Unexpected number of components: 5");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [] { fwx::Convert(1, 0); }),
              "Unexpected number of components: 0");
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [] { fwx::Convert(4, 1); }), "Unexpected component type: 4");
    // The overload that takes a descriptor; its channel count of 4 is valid, so the type 0 is what
    // gets refused.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [] { fwx::Convert(Desc(1, 1, 4, 0)); }),
              "Unexpected component type: 0");
}

TEST(FerrowImageFormat, StorageKinds)
{
    // The raw storage numbers with what both queries must answer. Kinds 1 and 3 are textures with
    // an alignment of 1, so being a texture does not by itself imply padding.
    const struct {
        uint32_t storage;
        bool texture;
        uint32_t alignment;
    } kinds[] = {{0, false, 1}, {1, true, 1}, {2, false, 1}, {3, true, 1},
                 {4, true, 4},  {5, false, 1}, {6, false, 1}, {7, true, 256}};
    for (const auto& k : kinds) {
        EXPECT_EQ(fwx::IsTextureStorage(fwx::Storage(k.storage)), k.texture) << k.storage;
        EXPECT_EQ(fwx::GetTextureAlignment(fwx::Storage(k.storage)), k.alignment) << k.storage;
    }
    // For a number outside the kinds the two queries part: the texture question answers false,
    // while the alignment question raises.
    EXPECT_FALSE(fwx::IsTextureStorage(fwx::Storage(8)));
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [] { fwx::GetTextureAlignment(fwx::Storage(8)); }),
              "Unsupported image storage type: 8");
}

TEST(FerrowImageFormat, RowAlignmentCountsTheComponentSize)
{
    // The packed row is rounded up to the kind's alignment. Three RGB pixels take 9 bytes as UINT8
    // and become 12, take 18 as FLOAT16 and become 20, and take 36 as FLOAT32, already a multiple
    // of 4. For kind 7, 300 bytes become 512.
    const struct {
        fwx_image_desc desc;
        uint32_t storage;
        uint64_t pitch;
    } cases[] = {
        {Desc(3, 3, 3, FWX_COMPONENT_TYPE_UINT8), 4, 12},
        {Desc(3, 3, 3, FWX_COMPONENT_TYPE_FLOAT16), 4, 20},
        {Desc(3, 3, 3, FWX_COMPONENT_TYPE_FLOAT32), 4, 36},
        {Desc(640, 1, 4, FWX_COMPONENT_TYPE_FLOAT32), 1, 10240},
        {Desc(5, 1, 1, FWX_COMPONENT_TYPE_UINT8), 7, 256},
        {Desc(300, 1, 1, FWX_COMPONENT_TYPE_UINT8), 7, 512},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fwx::AlignedRowPitch(c.desc, fwx::Storage(c.storage)), c.pitch)
            << c.desc.width << " x " << c.desc.num_components << " of type " << c.desc.type;
}

TEST(FerrowImageFormat, ByteSizes)
{
    EXPECT_EQ(fwx::CheckedByteSize(Desc(640, 480, 4, FWX_COMPONENT_TYPE_FLOAT32)), 4915200u);
    EXPECT_EQ(fwx::CheckedByteSize(Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8)), 1228800u);
    // A given pitch replaces the packed row of 2560 bytes: 4096 * 480 = 1966080.
    EXPECT_EQ(fwx::CheckedByteSize(Desc(640, 480, 4, FWX_COMPONENT_TYPE_UINT8, 4096)), 1966080u);
    // An unknown type yields zero here and raises nothing.
    EXPECT_EQ(fwx::CheckedByteSize(Desc(640, 480, 4, 0)), 0u);
    // Sizes beyond 64 bits and pitches shorter than a row are refused.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER,
                            [] { fwx::CheckedByteSize(Desc(0xFFFFFFFFu, 0xFFFFFFFFu, 4, 3)); }),
              "Image of 4294967295 x 4294967295 is too large");
    // 2560 bytes would hold 640 RGBA pixels of UINT8, but as FLOAT32 they need 640 * 16 = 10240.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER,
                            [] { fwx::CheckedByteSize(Desc(640, 480, 4, FWX_COMPONENT_TYPE_FLOAT32, 2560)); }),
              "Row pitch of 2560 bytes is shorter than a row of 10240 bytes");
}

TEST(FerrowImageFormat, DescriptorChecksOfFilters)
{
    const fwx_image_desc base = Desc(8, 4, 1, 1);
    fwx_image_desc pitchWidth = base;
    // 8 pixels of one byte make a packed row of 8 bytes, so this pitch spells out what a pitch of
    // 0 stands for.
    pitchWidth.row_pitch = 8;
    fwx_image_desc depthZero = base;
    depthZero.depth = 0;
    // Same width and height but another channel count and type: the buffer comparison looks at
    // neither.
    fwx_image_desc otherFormat = Desc(8, 4, 4, 3);
    fwx_image_desc slice = base;
    // 8 bytes * 4 rows = 32, the slice pitch that 0 stands for; the 64 below is a real difference.
    slice.slice_pitch = 32;
    fwx_image_desc otherSlice = base;
    otherSlice.slice_pitch = 64;
    fwx_image_desc wider = Desc(9, 4, 1, 1);
    fwx_image_desc pitched = base;
    pitched.row_pitch = 16;

    EXPECT_TRUE(Helper::AreBufferDescriptorsEqual(base, pitchWidth));
    EXPECT_TRUE(Helper::AreBufferDescriptorsEqual(base, depthZero));
    EXPECT_TRUE(Helper::AreBufferDescriptorsEqual(base, otherFormat));
    EXPECT_TRUE(Helper::AreBufferDescriptorsEqual(base, slice));
    EXPECT_FALSE(Helper::AreBufferDescriptorsEqual(base, otherSlice));
    EXPECT_FALSE(Helper::AreBufferDescriptorsEqual(base, wider));
    EXPECT_FALSE(Helper::AreBufferDescriptorsEqual(base, pitched));

    // A row pitch of 16 sets two buffers apart but not two textures.
    EXPECT_TRUE(Helper::AreTexturesDescriptorsEqual(base, pitched));
    EXPECT_TRUE(Helper::AreTexturesDescriptorsEqual(base, depthZero));
    EXPECT_FALSE(Helper::AreTexturesDescriptorsEqual(base, wider));

    // The texture's pitch counts only when the buffer gives one.
    EXPECT_TRUE(Helper::AreBufferAndTextureDescriptorsEqual(base, pitched));
    // The buffer's descriptor comes first, the texture's second. 16 against 16 matches, and 8
    // against 16 on the next line does not.
    EXPECT_TRUE(Helper::AreBufferAndTextureDescriptorsEqual(pitched, pitched));
    EXPECT_FALSE(Helper::AreBufferAndTextureDescriptorsEqual(pitchWidth, pitched));
    EXPECT_FALSE(Helper::AreBufferAndTextureDescriptorsEqual(base, wider));
}

} // namespace
