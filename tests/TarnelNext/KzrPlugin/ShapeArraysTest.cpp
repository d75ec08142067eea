// Mesh arrays through the facade and back: face sizes and packed indices of
// mixed faces, the texture-coordinate forms, the winding check, texel reads
// as bytes, and node names at the length limit.
#include "Common/LogWriter.h"
#include "Core/CurveShape.h"
#include "Core/KzrBackendException.h"
#include "NextTestSupport.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/PolygonMesh.h"
#include "Material/MaterialSystem/PrincipledMaterial.h"
#include "Material/Texture/UdimTexture.h"

#include <Base/Node.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nexttest
{
namespace shapearrays
{
using TarnelNext::KzrBackendException;
using TarnelNext::KzrBackendTarnelNext;

// A triangle (0, 1, 2) and a quad (1, 3, 4, 2) in the plane z = 0, wound
// counter-clockwise seen from +z, with one normal per vertex.
struct MeshFixture
{
    // Byte strides: 12 for the three-float positions and normals, 8 for the two-float uv2.
    // ThreeFloatCoordinatesWin raises entry 2 to 12 to space uv2 differently.
    std::array<int32_t, 6> strides{12, 12, 8, 4, 4, 4};
    std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};
    std::vector<float> normals;
    std::vector<int32_t> vertexIndices{0, 1, 2, 1, 3, 4, 2};
    std::vector<int32_t> faceSizes{3, 4};
    std::vector<float> uv2{0.1f, 0.2f, 0.3f, 0.4f};
    std::vector<float> uv3{0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};

    // The sign of normalZ decides whether the normals agree with the winding: 1 matches the
    // counter-clockwise faces, -1 opposes them and makes the mesh flip.
    explicit MeshFixture(float normalZ)
    {
        for (int i = 0; i < 5; ++i)
            normals.insert(normals.end(), {0.0f, 0.0f, normalZ});
    }
    // Sends the arrays in one call, each by its fixed slot. The vertex index array also serves as
    // the normal indices in slot 8, which is why tests compare both reads with the same vector.
    void send(KzrBackendTarnelNext& backend, void* mesh, bool withUvs)
    {
        const void* items[11] = {strides.data(),       positions.data(), normals.data(),
                                 withUvs ? uv2.data() : nullptr,
                                 withUvs ? uv3.data() : nullptr,
                                 nullptr,              nullptr,          vertexIndices.data(),
                                 vertexIndices.data(), nullptr,          faceSizes.data()};
        // Float arrays are counted in floats, so five positions count as 15. The 7 in slot 8 is
        // the sum of the face sizes, 3 + 4. The uv counts stay non-zero even when withUvs leaves
        // their pointers null.
        const int counts[11] = {0, int(positions.size()), int(normals.size()), int(uv2.size()), int(uv3.size()),
                                0, 0, 0, 7, 0, 2};
        backend.onSetPtrSet(mesh, "NO_KEY_??????", items, counts);
    }
};

// Gives each test its own backend and one polygon mesh. Tests that want to look behind the facade
// cast the mesh handle back to the class it stands for.
class ShapeArraysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend = std::make_unique<KzrBackendTarnelNext>(KzrBackend::DeviceBackendType::OpenCL, 1);
        backend->init(0);
        mesh = backend->onCreate(KzrBackend::Shape, 0);
        ASSERT_NE(mesh, nullptr);
    }
    // Deletes whatever handle mesh holds at that point, while the backend still exists. A test
    // that deletes the mesh itself has to put a live one in its place.
    void TearDown() override { backend->onDelete(mesh); }
    // Reads an integer array in two calls: a null destination asks for the count alone, then the
    // second call fills a vector of that size. If the count stays at -1 or is 0, the result is
    // empty.
    std::vector<int32_t> read(const char* key)
    {
        int count = -1;
        backend->onGetPtrSet(mesh, key, nullptr, &count);
        std::vector<int32_t> out(size_t(count > 0 ? count : 0));
        backend->onGetPtrSet(mesh, key, out.data(), &count);
        return out;
    }

    std::unique_ptr<KzrBackendTarnelNext> backend;
    void* mesh = nullptr;
};

TEST_F(ShapeArraysTest, MixedFacesReadBackPacked)
{
    MeshFixture fixture(1.0f);
    fixture.send(*backend, mesh, false);
    EXPECT_EQ(read("POLYGONMESH_NVTX_PER_FACE_I"), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(read("POLYGONMESH_VTX_IDX_I4"), fixture.vertexIndices);
    EXPECT_EQ(read("POLYGONMESH_N_IDX_I4"), fixture.vertexIndices);
    // The count comes back in vertices, not floats: 15 floats give 5. The buffer is therefore
    // sized by hand as 5 * 3.
    int count = 0;
    std::vector<float> vertices(15);
    backend->onGetPtrSet(mesh, "POLYGONMESH_VTX_F3", vertices.data(), &count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(vertices, fixture.positions);
    EXPECT_THROW(backend->onGetPtrSet(mesh, "nosuchkey", nullptr, &count), KzrBackendException);
}

TEST_F(ShapeArraysTest, ThreeFloatCoordinatesWin)
{
    MeshFixture fixture(1.0f);
    fixture.strides[2] = 12;
    // Five floats: two coordinates at a stride of three floats.
    fixture.uv2 = {0.1f, 0.2f, 0.0f, 0.3f, 0.4f};
    // Both forms go in with different values, so the result shows which was used: u of the first
    // coordinate is 0.1 in uv2 and 0.5 in uv3.
    fixture.send(*backend, mesh, true);
    int count = 0;
    std::vector<float> uvs(6);
    backend->onGetPtrSet(mesh, "POLYGONMESH_UV_F3", uvs.data(), &count);
    ASSERT_EQ(count, 2);
    // The mesh keeps u and v of each coordinate.
    EXPECT_NEAR(uvs[0], 0.5f, 1e-3f);
    // The read has three floats per coordinate, so the second one starts at index 3. Indices 2 and
    // 5 hold the third component, which is not compared.
    EXPECT_NEAR(uvs[1], 0.6f, 1e-3f);
    EXPECT_NEAR(uvs[3], 0.8f, 1e-3f);
    EXPECT_NEAR(uvs[4], 0.9f, 1e-3f);
}

TEST_F(ShapeArraysTest, NormalsAgainstTheWindingReverseEveryFace)
{
    // The flip is logged once per process, however many meshes flip.
    TarnelNext::LogWriter& log = TarnelNext::LogWriter::getInstance();
    // The log writer is shared by the whole process, so it is reset before the test points it at
    // its own folder and again once the text has been read.
    log.reset();
    nexttest::TempDir dir;
    ASSERT_TRUE(log.setLogPath(dir.path().c_str()));
    log.addFilter(Tarnel::LOG_DEBUG);
    MeshFixture fixture(-1.0f);
    fixture.send(*backend, mesh, false);
    // The second send starts again from the unflipped indices, so it has to flip as well; only its
    // message must be missing.
    fixture.send(*backend, mesh, false);
    const std::string text = nexttest::readFile(dir.file("tarnelnext.log"));
    log.reset();
    const std::string message = "Winding order flipping was detected";
    const size_t first = text.find(message);
    EXPECT_NE(first, std::string::npos);
    // Searching on from first + 1 finds a repeat. If the message never came, first is npos and
    // first + 1 wraps to 0, so this check holds and only the one above fails.
    EXPECT_EQ(text.find(message, first + 1), std::string::npos);
    // Each face is reversed within its own span and the faces keep their order: (0, 1, 2) becomes
    // (2, 1, 0) and (1, 3, 4, 2) becomes (2, 4, 3, 1). Normal indices turn in step, so each corner
    // keeps its normal.
    EXPECT_EQ(read("POLYGONMESH_VTX_IDX_I4"), (std::vector<int32_t>{2, 1, 0, 2, 4, 3, 1}));
    EXPECT_EQ(read("POLYGONMESH_N_IDX_I4"), (std::vector<int32_t>{2, 1, 0, 2, 4, 3, 1}));
    EXPECT_EQ(read("POLYGONMESH_NVTX_PER_FACE_I"), (std::vector<int32_t>{3, 4}));
    // Normal indices outside the normals skip the check; the indices are
    // then refused as they stand.
    MeshFixture bad(-1.0f);
    // Three floats are a single normal, so only index 0 is still in range while the faces go up to
    // 4.
    bad.normals.resize(3);
    EXPECT_ANY_THROW(bad.send(*backend, mesh, false));
}

TEST_F(ShapeArraysTest, MaterialsPerShapeAndPerFace)
{
    MeshFixture fixture(1.0f);
    fixture.send(*backend, mesh, false);
    // A handle is a Node pointer held as void*, so the way back leads through Node*. Casting
    // straight to the derived class would skip any pointer adjustment between the two.
    auto& shape = *static_cast<TarnelNext::PolygonMesh*>(static_cast<Tarnel::Node*>(mesh));
    void* whole = backend->onCreate(KzrBackend::Principled, 0);
    void* perFace = backend->onCreate(KzrBackend::Principled, 0);
    const void* items[2] = {whole, nullptr};
    const int counts[2] = {0, 0};
    backend->onSetPtrSet(mesh, "material", items, counts);
    EXPECT_EQ(shape.getMaterial(1), whole);
    // A principled material is given per face by its root node.
    const int32_t faces[1] = {1};
    const void* faceItems[2] = {perFace, faces};
    const int faceCounts[2] = {0, 1};
    backend->onSetPtrSet(mesh, "perfacematerial", faceItems, faceCounts);
    // The per-face call replaces the material of the listed face only; face 0 still has the one
    // set for the whole shape.
    EXPECT_EQ(shape.getMaterial(0), whole);
    EXPECT_EQ(shape.getMaterial(1),
              static_cast<TarnelNext::PrincipledMaterial*>(static_cast<Tarnel::Node*>(perFace))->getRootNode());
    // A face the mesh does not have is refused.
    const int32_t outside[1] = {2};
    const void* badItems[2] = {perFace, outside};
    EXPECT_ANY_THROW(backend->onSetPtrSet(mesh, "perfacematerial", badItems, faceCounts));
    // The second count is the length of the face list. The plain "material" key takes no such
    // lists, and a non-zero first count is refused below.
    const int negative[2] = {0, -1};
    EXPECT_THROW(backend->onSetPtrSet(mesh, "perfacematerial", faceItems, negative), KzrBackendException);
    const int one[2] = {1, 0};
    EXPECT_THROW(backend->onSetPtrSet(mesh, "material", items, one), KzrBackendException);
    backend->onSetPtrSet(mesh, "material", items, counts);
    // The mesh goes before the materials it refers to, and a new one takes its place so that
    // TearDown has a live handle to delete.
    backend->onDelete(mesh);
    mesh = backend->onCreate(KzrBackend::Shape, 0);
    backend->onDelete(whole);
    backend->onDelete(perFace);
}

TEST_F(ShapeArraysTest, TexelsAsBytes)
{
    void* texture = backend->onCreate(KzrBackend::Texture, 0);
    ASSERT_NE(texture, nullptr);
    backend->onSetF4(texture, "resolution", 2, 1, 0, 0);
    // Two texels of four floats, with 2.0 and -3.0 outside [0, 1] to reach both ends of the clamp.
    const std::vector<float> data{2.0f, 0.5f, 0.0f, 1.0f, -3.0f, 1.0f, 0.25f, 0.0f};
    const void* items[1] = {data.data()};
    backend->onSetPtrSet(texture, "data16x4", items, nullptr);
    std::array<uint8_t, 8> bytes{};
    backend->onGetPtrSet(texture, "data16x4", bytes.data(), nullptr);
    // Times 255, truncated, within [0, 255]. A float texture keeps colour
    // only: its alpha reads as the texture gives it.
    std::array<float, 4> texel{};
    backend->ImageGetTexel(texture, 0, 0, texel.data());
    const auto alpha = static_cast<uint8_t>(texel[3] * 255.0f);
    // 2.0 gives 510 and is held at 255; 0.5 gives 127.5 and is cut to 127. In the second texel
    // -3.0 is held at 0 and 0.25 gives 63.75, cut to 63.
    const std::array<uint8_t, 4> first{255, 127, 0, alpha};
    const std::array<uint8_t, 4> second{0, 255, 63, alpha};
    std::array<uint8_t, 4> a{}, b{};
    std::memcpy(a.data(), bytes.data(), 4);
    std::memcpy(b.data(), bytes.data() + 4, 4);
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
    EXPECT_THROW(backend->onGetPtrSet(texture, "data8x4", bytes.data(), nullptr), KzrBackendException);
    EXPECT_THROW(backend->onGetPtrSet(texture, "data16x4", nullptr, nullptr), KzrBackendException);
    backend->onDelete(texture);
}

TEST_F(ShapeArraysTest, NumberedKeysByKind)
{
    void* udim = backend->onCreate(KzrBackend::Texture, 5);
    void* plain = backend->onCreate(KzrBackend::Texture, 0);
    void* camera = backend->onCreate(KzrBackend::Camera, 0);
    // Number 11 addresses cell (1, 1) of the tile set.
    backend->onSetN(udim, 11u, plain);
    EXPECT_EQ(static_cast<TarnelNext::UdimTexture*>(static_cast<Tarnel::Node*>(udim))->getUdim(1, 1),
              static_cast<const TarnelNext::TextureBase*>(static_cast<Tarnel::Node*>(plain)));
    // A cell beyond the tile set is refused, not wrapped onto another one.
    EXPECT_THROW(backend->onSetN(udim, 100u, plain), KzrBackendException);
    // Other textures and shapes ignore the call; cameras refuse it.
    backend->onSetN(plain, 3u, nullptr);
    backend->onSetN(mesh, 3u, nullptr);
    EXPECT_THROW(backend->onSetN(camera, 3u, nullptr), KzrBackendException);
    // A null value empties the cell, so the tile set no longer refers to the plain texture when
    // both are deleted.
    backend->onSetN(udim, 11u, nullptr);
    for (void* h : {udim, plain, camera})
        backend->onDelete(h);
}

TEST_F(ShapeArraysTest, NamesAtTheLengthLimit)
{
    auto* node = static_cast<Tarnel::Node*>(mesh);
    const std::string fits(255, 'a');
    backend->onSetString(mesh, "name", fits.c_str());
    EXPECT_EQ(std::string(node->getName()), fits);
    // One character more than 255 is not cut off and does not throw: the whole name is replaced by
    // a fixed error text.
    backend->onSetString(mesh, "name", std::string(256, 'b').c_str());
    EXPECT_EQ(std::string(node->getName()), "NAME_LENGTH_ERROR");
    EXPECT_THROW(backend->onSetString(mesh, "lpe", "C.*L"), KzrBackendException);
    EXPECT_THROW(backend->onSetString(nullptr, "name", "x"), KzrBackendException);
}
// Curve arrays: one record per segment with its curve's parameters and
// widths; bad counts and indices are refused before the shape changes.
TEST(CurveArrays, SegmentsBecomeRecords)
{
    KzrBackendTarnelNext backend(KzrBackend::DeviceBackendType::OpenCL, 1);
    backend.init(0);
    void* handle = backend.onCreate(KzrBackend::Shape, 3);
    ASSERT_NE(handle, nullptr);
    auto& curve = *static_cast<TarnelNext::CurveShape*>(static_cast<Tarnel::Node*>(handle));
    // The backend gets this struct as a bare address, so the order and width of its fields are
    // part of the interface.
    struct Header
    {
        int32_t stride;
        int32_t curveCount;
        uint8_t perSegmentWidths;
    };
    // Control points k = (k, 10 k, 100 k) at a stride of 16 bytes; curve 0
    // has four segments, curve 1 one.
    std::vector<float> points;
    // Sixteen points are just enough: five segments advance by 3 points each and the last needs
    // one more, 5 * 3 + 1.
    for (int k = 0; k < 16; ++k)
        points.insert(points.end(), {float(k), 10.0f * k, 100.0f * k, -1.0f});
    std::vector<int32_t> indices;
    // Neighbouring segments share a point: the first uses 0 to 3, the second 3 to 6, the last 12
    // to 15.
    for (int s = 0; s < 5; ++s)
        indices.insert(indices.end(), {3 * s, 3 * s + 1, 3 * s + 2, 3 * s + 3});
    std::vector<int32_t> segments{4, 1};
    std::vector<float> perCurve{0.5f, 0.25f};
    std::vector<float> uvs{0.1f, 0.2f, 0.3f, 0.4f};
    Header header{16, 2, 0};
    // Captures the arrays by reference, so later edits to indices or segments reach the backend
    // with the next send. Points are counted as 16 * 3 floats although each takes four in memory;
    // indices are counted in bytes, 80 for all 20.
    const auto send = [&](const Header& h, const void* widths, const void* uv, int indexBytes) {
        const void* items[6] = {&h, points.data(), indices.data(), widths, segments.data(), uv};
        const int counts[6] = {-1, 16 * 3, indexBytes, -1, -1, 4};
        backend.onSetPtrSet(handle, "NO_KEY_??????", items, counts);
    };
    send(header, perCurve.data(), uvs.data(), int(indices.size()) * 4);
    ASSERT_EQ(curve.curves().getSize(), 5u);
    // The parameter runs from 0 to 1 along each curve: four segments take quarter steps, and the
    // single segment of curve 1 covers the full range.
    const float starts[5] = {0.0f, 0.25f, 0.5f, 0.75f, 0.0f};
    const float ends[5] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (int s = 0; s < 5; ++s)
    {
        const TarnelNext::Curve& r = curve.curves()[s];
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(r.m_cp[k].x, float(3 * s + k)) << s;
            EXPECT_EQ(r.m_cp[k].z, 100.0f * (3 * s + k)) << s;
            // The w of the input, -1 throughout, is not kept. The first two control points carry
            // the start parameter of the segment and the last two its end.
            EXPECT_EQ(r.m_cp[k].w, k < 2 ? starts[s] : ends[s]) << s << " " << k;
        }
        EXPECT_EQ(r.m_rs[0], s < 4 ? 0.5f : 0.25f);
        EXPECT_EQ(r.m_rs[1], r.m_rs[0]);
        EXPECT_EQ(r.m_strandid, s < 4 ? 0u : 1u);
    }
    ASSERT_EQ(curve.strandAttributes().getSize(), 4u);
    EXPECT_EQ(curve.strandAttributes()[3], 0.4f);

    // Widths per segment end; the texture coordinates stay when none come.
    std::vector<float> perEnd;
    // Segment s gets the widths 1 + s and 2 + s, so segment 3 must read back 4 and 5.
    for (int s = 0; s < 5; ++s)
        perEnd.insert(perEnd.end(), {1.0f + s, 2.0f + s});
    header.perSegmentWidths = 1;
    send(header, perEnd.data(), nullptr, int(indices.size()) * 4);
    EXPECT_EQ(curve.curves()[3].m_rs[0], 4.0f);
    EXPECT_EQ(curve.curves()[3].m_rs[1], 5.0f);
    EXPECT_EQ(curve.strandAttributes().getSize(), 4u);

    // Refusals (-12) leave the records as they were.
    const auto refused = [&](auto&& call) {
        // Turns the exception into its code; 0 means the call was accepted, which fails a
        // comparison with -12.
        try
        {
            call();
        }
        catch (const Tarnel::Exception& e)
        {
            return e.getCode();
        }
        return 0;
    };
    // Four bytes less leaves 19 indices where five segments need 20.
    EXPECT_EQ(refused([&] { send(header, perEnd.data(), nullptr, int(indices.size()) * 4 - 4); }), -12);
    // With 16 points the highest valid index is 15, so 16 is the first one refused.
    indices[7] = 16;
    EXPECT_EQ(refused([&] { send(header, perEnd.data(), nullptr, int(indices.size()) * 4); }), -12);
    indices[7] = -1;
    EXPECT_EQ(refused([&] { send(header, perEnd.data(), nullptr, int(indices.size()) * 4); }), -12);
    indices[7] = 7;
    segments[1] = -1;
    EXPECT_EQ(refused([&] { send(header, perEnd.data(), nullptr, int(indices.size()) * 4); }), -12);
    segments[1] = 1;
    // A stride of 8 bytes is shorter than the 12 that three coordinates take.
    Header badStride{8, 2, 1};
    EXPECT_EQ(refused([&] { send(badStride, perEnd.data(), nullptr, int(indices.size()) * 4); }), -12);
    EXPECT_EQ(curve.curves().getSize(), 5u);
    EXPECT_EQ(curve.curves()[3].m_rs[1], 5.0f);
    EXPECT_THROW(backend.onSetPtrSet(handle, "NO_KEY_??????", nullptr, nullptr), KzrBackendException);

    // No curves: an empty shape.
    const Header none{16, 0, 0};
    // With a curve count of 0 the array pointers and even the counts may be null, while null items
    // were refused above.
    const void* empty[6] = {&none, nullptr, nullptr, nullptr, nullptr, nullptr};
    backend.onSetPtrSet(handle, "NO_KEY_??????", empty, nullptr);
    EXPECT_EQ(curve.curves().getSize(), 0u);
    backend.onDelete(handle);
}

} // namespace shapearrays
} // namespace nexttest
