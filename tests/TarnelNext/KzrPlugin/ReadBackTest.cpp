// Read-back and info queries of the renderer: the AOV channel table and its
// refusals, context info sizes, image and mesh node info with the caller's
// buffer size checked, and the frame buffer's refused memory object.
#include "MadeNodesFixture.h"

#include <Kaltor.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace nexttest
{
namespace readback
{
using RendererTarnelNext::handleOf;
using RendererTarnelNext::RendererNext;

class ReadBackTest : public MadeNodesFixture
{
protected:
    // The flag 0x10 is the one RendererNextTest names kCpuFlag; there it leaves a single host
    // device, so these queries need no GPU.
    void SetUp() override { initialize(0x10, 2); }
};

// ObrinRenderToTarnelAOV is called through the class, so this test needs neither the fixture nor
// an initialized renderer.
TEST(AovChannels, EveryCoreAovAndTheRefusals)
{
    // The index is the AOV number and the entry is the channel expected for it. Two negative
    // entries mark refusals: -1 at index 29 expects the shading normal message, -2 at index 31 the
    // "no Tarnel key" message. Channels may repeat: 12, 14 and 15 all expect 29.
    const std::array<int, 41> channel = {35, 0,  1,  2,  3,  5,  6,  7,  8,  9,  11, 13, 29, 14,
                                         29, 29, 10, 29, 29, 29, 29, 29, 24, 25, 26, 27, 28, 4,
                                         15, -1, 12, -2, 29, 29, 29, 29, 29, 29, 29, 29, 29};
    // The loop runs two past the 41 entries, so 41 and 42 check that numbers beyond the table are
    // refused with their own number in the text.
    for (int aov = 0; aov <= 42; ++aov)
    {
        SCOPED_TRACE(aov);
        const int want = aov <= 40 ? channel[size_t(aov)] : -2;
        // This call only captures the error code and message; the channel it returns is dropped,
        // which is why the success branch calls again.
        const auto result = obFailure([&] { return RendererNext::ObrinRenderToTarnelAOV(kzr_aov(aov)); });
        if (want >= 0)
        {
            EXPECT_EQ(result.first, 0);
            EXPECT_EQ(RendererNext::ObrinRenderToTarnelAOV(kzr_aov(aov)), uint32_t(want));
        }
        else if (want == -1)
            EXPECT_EQ(result, failure(KZR_ERROR_INTERNAL_ERROR, "VIEW_SHADING_NORMAL is not supported by Tarnel"));
        else
            EXPECT_EQ(result, failure(KZR_ERROR_INTERNAL_ERROR,
                                      ("no Tarnel key for aov " + std::to_string(aov) + ".").c_str()));
    }
}

TEST_F(ReadBackTest, ContextInfoSizesAndActivePixels)
{
    EXPECT_EQ(renderer->GetInfoSize(kzr_context_info(0x3001)), 8u);
    EXPECT_EQ(obFailure([&] { renderer->GetInfoSize(kzr_context_info(0x3004)); }),
              failure(KZR_ERROR_INVALID_PARAMETER, "Invalid context info requested"));
    // The 77 makes the write visible: the query sets the count to 0 and still ends as
    // unimplemented, so a caller that ignores the error reads 0 and not its old value.
    uint32_t pixels = 77;
    EXPECT_EQ(obFailure([&] { renderer->GetInfo(KZR_CONTEXT_ACTIVE_PIXEL_COUNT, &pixels, 4); }),
              failure(KZR_ERROR_UNIMPLEMENTED, "feature not implemented"));
    EXPECT_EQ(pixels, 0u);
    // With two bytes where four are needed the answer is the size error, not the unimplemented
    // one, and the 5 survives. The size check therefore comes before the write seen above.
    uint16_t small = 5;
    EXPECT_EQ(obFailure([&] { renderer->GetInfo(KZR_CONTEXT_ACTIVE_PIXEL_COUNT, &small, 2); }),
              failure(KZR_ERROR_INVALID_PARAMETER, "Invalid info size"));
    EXPECT_EQ(small, 5u);
    void* queue = nullptr;
    // The receiving variable is a pointer, and four bytes are too few for this query.
    EXPECT_EQ(obFailure([&] { renderer->GetInfo(kzr_context_info(0x3003), &queue, 4); }),
              failure(KZR_ERROR_INVALID_PARAMETER, "Invalid info size"));
}

TEST_F(ReadBackTest, ImageInfoOfThreeByTwo)
{
    // Rows 0 and 1 of a 3 x 2 float image; channel 0 holds 10 row + column.
    std::vector<float> pixels;
    // The first channel becomes 0, 1, 2 for row 0 and 10, 11, 12 for row 1, so a swapped row or
    // column shows up in the comparison below.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            pixels.insert(pixels.end(), {float(10 * y + x), 0.5f, 0.25f, 1.0f});
    SGNode* image = create(NodeTypes::Image, SGraph::InitFunction([&](SGNode* n) {
                               put(n, KZR_IMAGE_FORMAT, kzr_image_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                               put(n, KZR_IMAGE_DESC, kzr_image_desc{3, 2, 1, 0, 0});
                               SGByteArray data(new unsigned char[pixels.size() * 4]);
                               std::memcpy(data.get(), pixels.data(), pixels.size() * 4);
                               put(n, KZR_IMAGE_DATA, data);
                               put(n, KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(pixels.size() * 4));
                               put(n, KZR_NODE_IMAGE_COMPRESSED_FORMAT, SGUInt(0));
                               put(n, KZR_IMAGE_MIP_LEVEL_COUNT, SGUInt(1));
                           }));
    EXPECT_EQ(renderer->GetInfoSize(image, 0x301), 8u);
    EXPECT_EQ(renderer->GetInfoSize(image, 0x302), 20u);
    // Six pixels of four 4-byte floats give 3 * 2 * 4 * 4 = 96 bytes, the same figure the 0x304
    // query returns as a value.
    EXPECT_EQ(renderer->GetInfoSize(image, 0x303), 96u);
    EXPECT_EQ(renderer->GetInfoSize(image, 0x304), 8u);
    EXPECT_EQ(renderer->GetInfoSize(image, 0x305), 0u);
    std::array<uint32_t, 2> format{};
    renderer->GetInfo(image, 0x301, format.data(), 8);
    EXPECT_EQ(format, (std::array<uint32_t, 2>{4, KZR_COMPONENT_TYPE_FLOAT32}));
    std::array<uint32_t, 5> desc{};
    renderer->GetInfo(image, 0x302, desc.data(), 20);
    // Width and height come back as given, but the third word was put on the node as 1 and is read
    // back as 0, so the answer is no plain copy of the node's descriptor.
    EXPECT_EQ(desc, (std::array<uint32_t, 5>{3, 2, 0, 0, 0}));
    uint64_t bytes = 0;
    renderer->GetInfo(image, 0x304, &bytes, 8);
    EXPECT_EQ(bytes, 96u);

    // The 24 floats are exactly the 96 bytes asked for. The loop compares the first three channels
    // of each pixel and leaves the fourth unchecked.
    std::vector<float> out(24, -1.0f);
    renderer->GetInfo(image, 0x303, out.data(), 96);
    // Output row 0 is the texture's last row, which holds the node's first.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ((std::array<float, 3>{out[4 * i], out[4 * i + 1], out[4 * i + 2]}),
                  (std::array<float, 3>{pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]}))
            << i;
    // A buffer one byte short is refused and left alone.
    std::vector<float> shortBuffer(24, -1.0f);
    EXPECT_EQ(obFailure([&] { renderer->GetInfo(image, 0x303, shortBuffer.data(), 95); }),
              failure(KZR_ERROR_INVALID_PARAMETER, "Invalid info size"));
    EXPECT_EQ(shortBuffer, std::vector<float>(24, -1.0f));
    // The descriptor needs 20 bytes, so 19 is the largest size that must be refused. Only the code
    // is compared here.
    EXPECT_EQ(obFailure([&] { renderer->GetInfo(image, 0x302, desc.data(), 19); }).first, KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(ReadBackTest, MeshArraysAndFrameBufferMemory)
{
    // Two triangles over five vertices, ten two-float texture coordinates.
    const std::array<float, 15> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    // The values run from 0 to 0.95 in steps of 0.05, all different, so a shifted or reordered
    // read back is noticed.
    std::array<float, 20> uvs{};
    for (size_t i = 0; i < uvs.size(); ++i)
        uvs[i] = float(i) / 20.0f;
    const float* layers[1] = {uvs.data()};
    const size_t uvCounts[1] = {10};
    const int32_t uvStrides[1] = {8};
    const std::array<int32_t, 6> indices = {0, 1, 2, 1, 3, 4};
    // The texture coordinate indices differ from the vertex indices and reach 9, beyond the five
    // vertices, so the two index sets cannot be swapped unnoticed.
    const std::array<int32_t, 6> uvIndices = {0, 1, 2, 7, 8, 9};
    const int32_t* uvIndexLayers[1] = {uvIndices.data()};
    const int32_t uvIndexStrides[1] = {4};
    const std::array<int32_t, 2> faces = {3, 3};
    SGNode* mesh = renderer->CreateMesh(positions.data(), 5, 12, nullptr, 0, 0, nullptr, 0, 0, 1, layers, uvCounts,
                                        uvStrides, indices.data(), 4, nullptr, 0, uvIndexLayers, uvIndexStrides,
                                        faces.data(), 2, nullptr);
    ASSERT_NE(mesh, nullptr);
    // The mesh comes from the renderer and not from the fixture's create, so it is added to the
    // fixture's list by hand.
    made.push_back(mesh);
    // This property sets how many floats of each texture coordinate are reported: with 2 the size
    // is 10 * 2 * 4 = 80 bytes, with 3, as set further down, 10 * 3 * 4 = 120.
    put(mesh, 0x518, SGUInt(2));
    // Positions are five vertices of three floats, 5 * 3 * 4 = 60 bytes. By the same count six
    // indices give 24 and two face sizes give 8.
    EXPECT_EQ(renderer->GetInfoSize(mesh, 0x505), 60u);
    EXPECT_EQ(renderer->GetInfoSize(mesh, 0x507), 80u);
    EXPECT_EQ(renderer->GetInfoSize(mesh, 0x508), 24u);
    EXPECT_EQ(renderer->GetInfoSize(mesh, 0x512), 8u);
    EXPECT_EQ(renderer->GetInfoSize(mesh, 0x515), 0u);
    std::array<float, 20> uvOut{};
    renderer->GetInfo(mesh, 0x507, uvOut.data(), 80);
    // Texture coordinates need only agree within 0.001, while the indices below must match
    // exactly.
    for (size_t i = 0; i < uvs.size(); ++i)
        EXPECT_NEAR(uvOut[i], uvs[i], 1e-3f) << i;
    std::array<int32_t, 6> indexOut{};
    // Twenty bytes would hold five of the six indices; the query refuses and does not return a
    // shortened list.
    EXPECT_EQ(obFailure([&] { renderer->GetInfo(mesh, 0x508, indexOut.data(), 20); }),
              failure(KZR_ERROR_INVALID_PARAMETER, "Invalid info size"));
    renderer->GetInfo(mesh, 0x508, indexOut.data(), 24);
    EXPECT_EQ(indexOut, indices);
    put(mesh, 0x518, SGUInt(3));
    EXPECT_EQ(renderer->GetInfoSize(mesh, 0x507), 120u);

    SGNode* fb = create(NodeTypes::FrameBuffer, SGraph::InitFunction([](SGNode* n) {
                            put(n, KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                            put(n, KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{4, 4});
                        }));
    const auto clMem = failure(KZR_ERROR_INVALID_PARAMETER_TYPE, "Zephane doesn t have cl_mem for framebuffers.");
    // Both the size query and the value query refuse 0x4001 with the same failure, whereas 0x1302
    // is answered with size 0 and no error.
    EXPECT_EQ(obFailure([&] { renderer->GetInfoSize(fb, 0x4001); }), clMem);
    void* mem = nullptr;
    EXPECT_EQ(obFailure([&] { renderer->GetInfo(fb, 0x4001, &mem, 8); }), clMem);
    EXPECT_EQ(renderer->GetInfoSize(fb, 0x1302), 0u);
}

TEST_F(ReadBackTest, ColourTableEntriesAndClearWithColour)
{
    renderer->SetAOVindexLookup(7, Kaltor::float3(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(options().getColorTableEntry(7).y, 0.2f);
    // The index keeps its low 16 bits.
    renderer->SetAOVindexLookup(-1, Kaltor::float3(0.5f, 0.6f, 0.7f, 1.0f));
    // -1 has all bits set, so its low half is 0xFFFF; 0x10003 below loses its upper bit and lands
    // on entry 3.
    EXPECT_FLOAT_EQ(options().getColorTableEntry(0xFFFF).x, 0.5f);
    renderer->SetAOVindexLookup(0x10003, Kaltor::float3(0.9f, 0.8f, 0.7f, 1.0f));
    EXPECT_FLOAT_EQ(options().getColorTableEntry(3).x, 0.9f);

    SGNode* fb = create(NodeTypes::FrameBuffer, SGraph::InitFunction([](SGNode* n) {
                            put(n, KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{2, 2});
                            put(n, KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                        }));
    renderer->FrameBufferClearWithColor(fb, Kaltor::float3(1.0f, 0.0f, 0.0f, 1.0f));
    // Four pixels of four floats make 16 values. Starting from -1 proves that the read back wrote
    // them all, and the expected result is zero in every channel although the clear was given red.
    std::vector<float> pixels(16, -1.0f);
    renderer->FrameBufferGetData(fb, pixels.data());
    EXPECT_EQ(pixels, std::vector<float>(16, 0.0f));
}
} // namespace readback
} // namespace nexttest
