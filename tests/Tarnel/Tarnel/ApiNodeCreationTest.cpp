/*
 * Checks the calls that create nodes: bad input has to give a null node, and good input has to
 * arrive in the node's own arrays. The tests call m_api, cast the returned Node to its class and
 * read the fields there. A created node belongs to its creator until Api::removeReference(), while
 * a frame buffer belongs to the render context from the start. Some refusals set no error code, so
 * a caller has to test the pointer and not just the error. The last test uses an interface that
 * has no render context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "DataBuffer/DataBuffer.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Light/LightBase.h"
#include "PostEffect/SimpleToneMapping.h"
#include "PostEffect/ToneMappingCpu.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Shape/CurveShape.h"
#include "Shape/InstancedShape.h"
#include "Shape/PolygonMesh.h"
#include "Tarnel/MeshPlacement.h"
#include "TarnelTestSupport.h"
#include "Texture/TextureBase.h"
#include <Image/ImageIo.h>
#include <fstream>

namespace
{
using Tarnel::Api;
using Tarnel::Node;
using Tarnel::PolygonMesh;
using tarneltest::expectError;

class ApiCreation : public tarneltest::ApiCpuFixture
{
};

// Four corners of a unit square in z = 0 and their normals, one face list
// of a triangle and a quad over them.
struct CreationSquare
{
    float vtx[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Two faces share this list without a separator: the sizes 3 and 4 below split it into the
    // triangle 0, 1, 2 and the quad 0, 1, 2, 3.
    int idx[7] = {0, 1, 2, 0, 1, 2, 3};
    int faces[2] = {3, 4};
};

// Gives null when the node is no polygon mesh.
PolygonMesh* asMesh(Node* node)
{
    return dynamic_cast<PolygonMesh*>(node);
}

TEST_F(ApiCreation, MeshValidation)
{
    CreationSquare s;
    // With four vertices the valid indices are 0 to 3, so 4 is the first one outside. It catches a
    // check that compares with the count by > instead of >=.
    const int tooFar[3] = {0, 1, 4};
    const int negative[3] = {0, -1, 2};
    const int five[1] = {5};
    struct Case
    {
        const char* what;
        const float* vtx;
        const float* normals;
        const int* idx;
        // In the last row the normals are null while the call still states a count of 4. The
        // indices are refused all the same, since there is nothing for them to point at.
        const int* normalIdx;
        const int* faces;
        // Code 14 stands for a missing array and code 4 for a value that is out of bounds.
        int code;
        const char* message;
    } cases[] = {
        {"no positions", nullptr, nullptr, s.idx, nullptr, s.faces, 14, "vtxptr is 0"},
        {"no indices", s.vtx, nullptr, nullptr, nullptr, s.faces, 14, "vtxidx is 0"},
        {"no face sizes", s.vtx, nullptr, s.idx, nullptr, nullptr, 14, "nvtxperface is 0"},
        {"five corners", s.vtx, nullptr, s.idx, nullptr, five, 4, "we only support 3 or 4 vtx per face"},
        {"index equal to the count", s.vtx, nullptr, tooFar, nullptr, s.faces, 4, "out of range"},
        {"negative index", s.vtx, nullptr, negative, nullptr, s.faces, 4, "out of range"},
        {"normal index past the normals", s.vtx, s.normals, s.idx, tooFar, s.faces, 4, "out of range"},
        {"normal indices without normals", s.vtx, nullptr, s.idx, s.idx, s.faces, 4, "out of range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Positions and normals are followed by a count and a stride in bytes, here 4 entries of
        // 12 bytes. An index pointer is followed by a stride alone, so the 4 there is the size of
        // an int. One face is asked for, so three indices are read for a size of 3.
        Node* mesh = m_api->createMesh("m", c.vtx, 4, 12, c.normals, 4, 12, nullptr, 0, 0, c.idx, 4, c.normalIdx, 4,
                                       nullptr, 0, nullptr, 0, c.faces, 1);
        EXPECT_EQ(mesh, nullptr);
        expectError(c.code, c.message);
    }
    // A negative count is refused before anything is read.
    EXPECT_EQ(m_api->createMesh("m", s.vtx, -1, 12, nullptr, 0, 0, nullptr, 0, 0, s.idx, 4, nullptr, 0, nullptr, 0,
                                nullptr, 0, s.faces, 1),
              nullptr);
    expectError(4);
}

TEST_F(ApiCreation, MeshFacesAndInterleavedInput)
{
    CreationSquare s;
    // One index list serves positions, normals and uvs, and tightly packed arrays give strides of
    // 12, 12 and 8 bytes.
    Node* separate = m_api->createMesh("separate", s.vtx, 4, 12, s.normals, 4, 12, s.uvs, 4, 8, s.idx, 4, s.idx, 4,
                                       s.idx, 4, nullptr, 0, s.faces, 2);
    ASSERT_NE(separate, nullptr) << Api::getErrorMsg();
    // The same positions and normals in one array of 24-byte records, and
    // the three index streams interleaved in one array of 12-byte records.
    std::vector<float> records;
    // A record is six floats, three of position and three of normal, which makes the stride of 24
    // bytes.
    for (int i = 0; i < 4; ++i)
        records.insert(records.end(), {s.vtx[3 * i], s.vtx[3 * i + 1], s.vtx[3 * i + 2], s.normals[3 * i],
                                       s.normals[3 * i + 1], s.normals[3 * i + 2]});
    std::vector<int> indices;
    // Repeating an index three times gives the position, normal and uv streams equal values, as in
    // the separate mesh. The 7 indices become 21 ints.
    for (int i : s.idx)
        indices.insert(indices.end(), {i, i, i});
    // The normals start three floats into the first record and the stride of 24 leads from one
    // normal to the next. The index streams likewise start 0, 1 and 2 ints in and step by 12
    // bytes. The uvs stay in their own packed array.
    Node* interleaved = m_api->createMesh("interleaved", records.data(), 4, 24, records.data() + 3, 4, 24, s.uvs, 4,
                                          8, indices.data(), 12, indices.data() + 1, 12, indices.data() + 2, 12,
                                          nullptr, 0, s.faces, 2);
    ASSERT_NE(interleaved, nullptr) << Api::getErrorMsg();

    const PolygonMesh* a = asMesh(separate);
    const PolygonMesh* b = asMesh(interleaved);
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->getName(), "separate");
    ASSERT_EQ(a->getNElements(), 2);
    ASSERT_EQ(b->getNElements(), 2);
    ASSERT_EQ(a->getNVtx(), 4);
    // Comparing raw bytes also covers parts that the input does not supply, such as w here or the
    // fourth normal index of a triangle below. Both layouts must fill these alike.
    EXPECT_EQ(std::memcmp(a->m_vtx.getPtr(), b->m_vtx.getPtr(), 4 * sizeof(Tarnel::float4)), 0);
    ASSERT_EQ(a->getNNormal(), 4);
    EXPECT_EQ(std::memcmp(a->m_n.getPtr(), b->m_n.getPtr(), 4 * sizeof(Tarnel::half4)), 0);
    EXPECT_EQ(std::memcmp(a->m_faces.getPtr(), b->m_faces.getPtr(), 2 * sizeof(Tarnel::Face)), 0);
    EXPECT_EQ(a->m_vtx[1].x, 1.f);
    EXPECT_EQ(a->m_vtx[1].w, 0.f);
    EXPECT_EQ(float(a->m_n[2].z), 1.f);

    const Tarnel::Face& tri = a->m_faces[0];
    EXPECT_EQ(tri.m_type, Tarnel::FACE_TRIANGLE);
    // A triangle repeats its third position index in the fourth place, here 2, so code that reads
    // four corners stays within the vertices. The fourth normal index is -1 instead, so a reader
    // must check it before use.
    EXPECT_EQ(tri.m_v[3], tri.m_v[2]);
    EXPECT_EQ(tri.m_n[3], -1);
    // The call gave no indices for m_t1, and -1 marks that.
    EXPECT_EQ(a->getFaceUvs(0).m_t1[0], -1);
    const Tarnel::Face& quad = a->m_faces[1];
    EXPECT_EQ(quad.m_type, Tarnel::FACE_QUAD);
    // The quad keeps a fourth corner of its own. Its indices start at entry 3 of the list, after
    // the triangle's three, so the last one read is entry 6 with the value 3.
    EXPECT_EQ(quad.m_v[3], 3);
    EXPECT_EQ(a->getFaceUvs(1).m_t[3], 3);
    EXPECT_FALSE(a->hasPerFaceMaterial());
    Api::removeReference(separate);
    Api::removeReference(interleaved);
}

TEST_F(ApiCreation, TriangleAndQuadNormals)
{
    const float corners[12] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0};
    Node* tri = triangle("t", corners);
    ASSERT_NE(tri, nullptr);
    // The call takes no normals, so this one comes from the corners: the edges (2, 0, 0) and (0,
    // 2, 0) have the cross product (0, 0, 4), which is +z at unit length.
    EXPECT_EQ(float(asMesh(tri)->m_n[0].z), 1.f);
    // A quad takes its corners in order around the rim, so (2, 2, 0) at offset 9 goes before (0,
    // 2, 0) at offset 6. In array order two of its edges would cross.
    Node* quad = m_api->createQuad("q", corners, corners + 3, corners + 9, corners + 6, nullptr);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(asMesh(quad)->m_faces[0].m_type, Tarnel::FACE_QUAD);
    // The edges (1, 1, 1) and (2, 2, 2) are parallel and their cross product is zero. Dividing by
    // its length would give NaN, which fails the comparisons below; the mesh is still made, with a
    // zero normal.
    const float collinear[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    Node* flat = triangle("flat", collinear);
    ASSERT_NE(flat, nullptr);
    const Tarnel::half4 n = asMesh(flat)->m_n[0];
    EXPECT_EQ(float(n.x), 0.f);
    EXPECT_EQ(float(n.y), 0.f);
    EXPECT_EQ(float(n.z), 0.f);
    for (Node* node : {tri, quad, flat})
        Api::removeReference(node);
}

TEST_F(ApiCreation, CurveParametersAndChecks)
{
    const float points[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    // The four segments use the same four control points, so what tells them apart is their place
    // along the curve.
    const int fourSegments[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    const int segments = 4;
    const float radius = 0.1f;
    Node* node = m_api->createCurve("c", points, 4, 12, fourSegments, 1, &segments, &radius, nullptr, false);
    auto* curve = dynamic_cast<Tarnel::CurveShape*>(node);
    ASSERT_NE(curve, nullptr) << Api::getErrorMsg();
    ASSERT_EQ(curve->getNElements(), 4);
    for (int i = 0; i < 4; ++i)
    {
        const Tarnel::CurveShape::Curve& c = curve->m_curves[i];
        // The w of the control points holds the position along the whole curve. Segment i of 4
        // runs from i/4 to (i + 1)/4, so segment 2 goes from 0.5 to 0.75 and neighbours meet at
        // the same value. Quarters are exact in binary and can be compared with EXPECT_EQ; 0.1 is
        // not, hence the tolerance for the radius.
        EXPECT_EQ(float(c.m_cp[0].w), 0.25f * i);
        EXPECT_EQ(float(c.m_cp[3].w), 0.25f * (i + 1));
        EXPECT_NEAR(float(c.m_r0), 0.1f, 1e-3f);
    }
    Api::removeReference(node);

    // No curves: one segment of zeros.
    Node* empty = m_api->createCurve("e", points, 4, 12, fourSegments, 0, nullptr, &radius, nullptr, false);
    auto* zero = dynamic_cast<Tarnel::CurveShape*>(empty);
    ASSERT_NE(zero, nullptr);
    ASSERT_EQ(zero->getNElements(), 1);
    EXPECT_EQ(float(zero->m_curves[0].m_r1), 0.f);
    EXPECT_EQ(float(zero->m_curves[0].m_cp[2].x), 0.f);
    Api::removeReference(empty);

    // Control-point indices are checked against the control-point count.
    const int pastEnd[4] = {0, 1, 2, 4};
    const int one = 1;
    EXPECT_EQ(m_api->createCurve("c", points, 4, 12, pastEnd, 1, &one, &radius, nullptr, false), nullptr);
    expectError(4, "out of range");
    EXPECT_EQ(m_api->createCurve("c", points, 4, 12, fourSegments, 1, &one, nullptr, nullptr, false), nullptr);
    expectError(14, "radius is 0");
}

TEST_F(ApiCreation, InstancesAndCopies)
{
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Node* mesh = triangle("mesh", corners);
    Node* camera = m_api->createCamera("cam");
    // A camera cannot be instanced. The result is null but the error stays 0, so the pointer is
    // the sign of refusal.
    EXPECT_EQ(m_api->createInstance("i", camera), nullptr);
    expectError(0);
    EXPECT_EQ(m_api->createCopy("c", nullptr), nullptr);

    Node* instance = m_api->createInstance("inst", mesh);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(dynamic_cast<Tarnel::InstancedShape*>(instance)->getParent(), mesh);
    // An instance takes a reference on its parent, which keeps the mesh alive after the creator
    // has let go.
    EXPECT_EQ(mesh->getRefCount(), 1);
    Node* copy = m_api->createCopy("copy", mesh);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getName(), "copy");
    EXPECT_EQ(asMesh(copy)->getNElements(), 1);

    // Values are packed per instance: three floats for translation and scale, four for the
    // quaternion. The second instance therefore reads t[3..5], r[4..7] and s[3..5].
    const float t[6] = {1, 2, 3, 4, 5, 6};
    const float r[8] = {0, 0, 0, 1, 0, 1, 0, 0};
    const float s[6] = {1, 1, 1, 2, 2, 2};
    // Without an output array the instances would have no owner.
    m_api->createInstanceBatch(mesh, t, r, s, 2, nullptr);
    expectError(14);
    // The refused batch took no reference on the mesh, so the count is still the 1 of the single
    // instance.
    EXPECT_EQ(mesh->getRefCount(), 1);
    // Starting from null makes the assertion below show that the call wrote both entries.
    Node* out[2] = {};
    m_api->createInstanceBatch(mesh, t, r, s, 2, out);
    expectError(0);
    ASSERT_TRUE(out[0] && out[1]);
    const auto* second = dynamic_cast<Tarnel::InstancedShape*>(out[1]);
    EXPECT_EQ(second->m_translation.z, 6.f);
    EXPECT_EQ(second->m_quaternion.y, 1.f);
    EXPECT_EQ(second->m_scale.x, 2.f);
    // One reference from the single instance and two from the batch. The copy takes none, or the
    // count would be 4.
    EXPECT_EQ(mesh->getRefCount(), 3);
    for (Node* node : {out[0], out[1], instance, copy, mesh, camera})
        Api::removeReference(node);
}

TEST_F(ApiCreation, NamesAndLights)
{
    // 255 characters is the longest name that is kept. One more and the node is still made, but
    // its name is replaced as a whole instead of being cut.
    const std::string longest(255, 'n');
    Node* camera = m_api->createCamera(longest.c_str());
    EXPECT_EQ(camera->getName(), longest);
    Node* tooLong = m_api->createCamera((longest + "n").c_str());
    EXPECT_STREQ(tooLong->getName(), "NAME_LENGTH_ERROR");

    // The types with a light class are not consecutive. Type 3 below gives null and leaves the
    // error at 0.
    for (int type : {0, 1, 2, 6})
    {
        Node* light = m_api->createLight("l", type);
        ASSERT_NE(light, nullptr) << type;
        EXPECT_EQ(light->getType(), Tarnel::NODE_LIGHT);
        EXPECT_EQ(static_cast<int>(dynamic_cast<Tarnel::LightBase*>(light)->getLightType()), type);
        Api::removeReference(light);
    }
    EXPECT_EQ(m_api->createLight("l", 3), nullptr);
    expectError(0);
    Api::removeReference(camera);
    Api::removeReference(tooLong);
}

TEST_F(ApiCreation, FrameBuffersPostEffectsScenesAndBuffers)
{
    for (int type : {0, 1, 2})
    {
        auto* fb = dynamic_cast<Tarnel::FrameBufferBase*>(m_api->createFrameBuffer("fb", type));
        ASSERT_NE(fb, nullptr);
        // The format is the requested type offset by 0x1000, so type 2 reads back as 0x1002.
        EXPECT_EQ(fb->getFormat(), 0x1000 + type);
        // Owned by the render context alone.
        EXPECT_EQ(fb->getRefCount(), 0);
        EXPECT_TRUE(static_cast<Tarnel::RenderContextNode*>(m_context)->isMember(fb));
    }
    EXPECT_EQ(m_api->createFrameBuffer("fb", 3), nullptr);
    expectError(0);

    Node* toneMapping = m_api->createPostEffect("pe", 0);
    EXPECT_NE(dynamic_cast<Tarnel::ToneMappingCpu*>(toneMapping), nullptr);
    Node* simple = m_api->createPostEffect("pe", 5);
    EXPECT_NE(dynamic_cast<Tarnel::SimpleToneMapping*>(simple), nullptr);
    // Every post-effect type has its class.
    for (int type = 1; type <= 7; ++type)
    {
        Node* effect = m_api->createPostEffect("pe", type);
        ASSERT_NE(effect, nullptr) << type;
        EXPECT_EQ(effect->getType(), Tarnel::NODE_POST_EFFECT);
        Api::removeReference(effect);
    }
    EXPECT_EQ(m_api->createPostEffect("pe", 99), nullptr);
    expectError(0);
    Api::removeReference(toneMapping);
    Api::removeReference(simple);

    // The parent of a scene has to be a render context; another scene is refused with error 1.
    EXPECT_EQ(m_api->createScene("s", m_scene), nullptr);
    expectError(1);
    Node* second = m_api->createScene("second", m_context);
    EXPECT_EQ(m_api->getCurrent(nullptr, Tarnel::NODE_SCENE), second);
    Api::removeReference(second);

    const float values[6] = {1, 2, 3, 4, 5, 6};
    auto* buffer = dynamic_cast<Tarnel::DataBuffer*>(m_api->createBuffer("b", values, 3, 1, 2));
    ASSERT_NE(buffer, nullptr);
    // Three elements of two floats make 3 * 2 * 4 = 24 bytes. Element 2 holds the fifth and sixth
    // value, so its y is 6.
    EXPECT_EQ(buffer->m_bytes.getSize(), 24u);
    EXPECT_EQ(buffer->get(2).y, 6.f);
}

TEST_F(ApiCreation, LoadedShapesAreFittedToSize)
{
    // The triangle extends 10 by 4 by 1 and lies off the origin, so the test covers both scaling
    // and centring.
    const float spread[9] = {0, 0, 0, 10, 4, 1, 10, 0, 0};
    Node* mesh = triangle("spread", spread);
    const float point[9] = {3, 3, 3, 3, 3, 3, 3, 3, 3};
    Node* collapsed = triangle("collapsed", point);
    {
        Tarnel::Scene loaded;
        loaded.pushBack(mesh);
        // The shape goes from the local scene into the interface's current one, fitted to a size
        // of 2.
        Tarnel::addShapesFitted(*m_api, loaded, 2.f);
        loaded.remove(mesh);
    }
    float box[6];
    // The box is read before the second shape joins, because that one stays at (3, 3, 3) and would
    // stretch it.
    m_api->getWorldAabb(box);
    // The longest side, 10, is brought to 2, a factor of 0.2 for all axes. The sides become 2, 0.8
    // and 0.2, and centring them on the origin gives 1, 0.4 and 0.1 to either side.
    const float expected[6] = {-1.f, -0.4f, -0.1f, 1.f, 0.4f, 0.1f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(box[i], expected[i], 1e-6f) << i;

    // All points in one place: nothing to scale by, the shape stays as it is.
    {
        Tarnel::Scene loaded;
        loaded.pushBack(collapsed);
        Tarnel::addShapesFitted(*m_api, loaded, 2.f);
        loaded.remove(collapsed);
    }
    const auto* kept = dynamic_cast<Tarnel::ShapeBase*>(collapsed);
    // Fitting an extent of 0 to a size of 2 would need an infinite factor, so scale and
    // translation must still have their starting values.
    EXPECT_EQ(kept->m_scale.x, 1.f);
    EXPECT_EQ(kept->m_translation.x, 0.f);
    EXPECT_EQ(m_api->getNNodes(m_scene, Tarnel::NODE_SHAPE), 2);
    Api::removeReference(mesh);
    Api::removeReference(collapsed);
}

TEST_F(ApiCreation, TexturesFromPixelsFilesAndPhotometricText)
{
    // 2 by 2 pixels of 4 channels. The pointer type selects the overload: floats here, where a
    // value such as 2 may exceed 1, and bytes for the second texture.
    const float pixels[16] = {0.f, 0.5f, 1.f, 1.f, 2.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 1.f};
    Node* hdr = m_api->createTexture("hdr", pixels, 2, 2, 4);
    ASSERT_NE(hdr, nullptr) << Api::getErrorMsg();
    EXPECT_EQ(hdr->getType(), Tarnel::NODE_TEXTURE);
    EXPECT_STREQ(hdr->getName(), "hdr");
    const uint8_t bytes[16] = {};
    Node* ldr = m_api->createTexture("ldr", bytes, 2, 2, 4);
    ASSERT_NE(ldr, nullptr) << Api::getErrorMsg();

    tarneltest::TempDir dir;
    const Tarnel::float4 image[4] = {{0.f, 0.5f, 1.f, 1.f}, {1.f, 0.f, 0.f, 1.f}, {0.f, 1.f, 0.f, 1.f}, {1.f, 1.f, 1.f, 1.f}};
    const std::string hdrFile = (dir.path() / "image.exr").string();
    const std::string pngFile = (dir.path() / "image.png").string();
    Tarnel::ImageIo::getInstance()->write(hdrFile.c_str(), image, Tarnel::int2{2, 2});
    Tarnel::ImageIo::getInstance()->write(pngFile.c_str(), image, Tarnel::int2{2, 2});
    // The load formats are static and so shared by the whole process. The old value for s_hdr is
    // kept to be put back at the end, and the new ones have to be set before the files are loaded.
    const int hdrFormat = Tarnel::TextureLoadFormats::s_hdr;
    Tarnel::TextureLoadFormats::s_hdr = Tarnel::TextureBase::TEX_RGBA32F;
    Tarnel::TextureLoadFormats::s_ldr = Tarnel::TextureBase::TEX_RGBA8;
    auto* fromHdr = dynamic_cast<Tarnel::TextureBase*>(m_api->createTexture("f", hdrFile.c_str(), 0, 0, 4));
    auto* fromPng = dynamic_cast<Tarnel::TextureBase*>(m_api->createTexture("f", pngFile.c_str(), 0, 0, 4));
    ASSERT_TRUE(fromHdr && fromPng) << Api::getErrorMsg();
    // The kind of image decides which setting applies: the .exr file takes s_hdr and the .png file
    // s_ldr.
    EXPECT_EQ(fromHdr->TextureBase::m_type, Tarnel::TextureBase::TEX_RGBA32F);
    EXPECT_EQ(fromPng->TextureBase::m_type, Tarnel::TextureBase::TEX_RGBA8);
    EXPECT_EQ(Tarnel::TextureLoadFormats::s_hdr, Tarnel::TextureBase::TEX_RGBA32F);

    // A missing file gives code 3, while a file that exists but holds no image gives code 6.
    EXPECT_EQ(m_api->createTexture("f", (dir.str() + "/missing.png").c_str(), 0, 0, 4), nullptr);
    expectError(3);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // createTexture() opens the file.
    std::ofstream((dir.path() / "text.png").string()) << "not an image";
    EXPECT_EQ(m_api->createTexture("f", (dir.path() / "text.png").string().c_str(), 0, 0, 4), nullptr);
    expectError(6);

    // A minimal profile. The line after TILT=NONE announces 3 vertical angles and 1 horizontal
    // one, supplied by "0 45 90" and "0", and 3 * 1 = 3 intensities follow. The counts must match
    // the lists, as the reader takes the numbers in sequence.
    const char ies[] = "IESNA:LM-63-2002\r\n[TEST] profile\r\nTILT=NONE\r\n1 1000 2 3 1 1 2 0 0 0\r\n"
                       "1 1 100\r\n0 45 90\r\n0\r\n100 80 50\r\n";
    Node* profile = m_api->createTextureFromIESdata("ies", ies, 16, 8);
    ASSERT_NE(profile, nullptr) << Api::getErrorMsg();
    EXPECT_STREQ(profile->getName(), "ies");
    // Text that is no profile gives the same code 6 as a file that is no image.
    EXPECT_EQ(m_api->createTextureFromIESdata("ies", "no profile", 16, 8), nullptr);
    expectError(6);
    Tarnel::TextureLoadFormats::s_hdr = hdrFormat;
    for (Node* node : {hdr, ldr, static_cast<Node*>(fromHdr), static_cast<Node*>(fromPng), profile})
        Api::removeReference(node);
}

// The render context is what owns a frame buffer, so without one the call returns null and error 1
// instead of a node that nobody holds.
TEST(ApiCreationWithoutContext, FrameBufferNeedsARenderContext)
{
    tarneltest::ApiHandle api = tarneltest::allocateApi(Api::kCpuFlag);
    ASSERT_TRUE(api);
    EXPECT_EQ(api->createFrameBuffer("fb", 0), nullptr);
    expectError(1);
}

} // namespace
