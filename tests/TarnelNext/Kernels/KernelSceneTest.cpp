// The host build of the kernels' scene access, camera, render-mode colours
// and frame-buffer atomics, on a hand-made shape in the device layouts.
#include "KernelSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

// Compares only the first `lanes` components, so by default w is ignored. An eps of 0 asks for
// equal values, though it still lets 0 match -0. A failing lane does not stop the loop, so one
// failure prints the others too.
void expectNear(const float4& a, const float4& b, float eps, int lanes = 3)
{
    for (int i = 0; i < lanes; ++i) EXPECT_NEAR(a[i], b[i], eps) << "lane " << i;
}

// GoogleTest builds a new object of this class for each test, so a test may patch the header or
// the face block in m_fx without disturbing the next one.
class KernelScene : public ::testing::Test
{
protected:
    KernelSceneFixture m_fx;
    const u8* faces() const { return m_fx.faces.data(); }
    const u8* vertices() const { return m_fx.vertices.data(); }
};

// 65 faces fill one index block of 64 and put a single face into a second, so face 64 is the one
// that exercises the block offset table. Vertex numbers wrap on the way: face 33 has corners 99,
// 100 and 0.
TEST_F(KernelScene, DecompressesBothBlocksAndQuadCorners)
{
    const u8* block = faces() + 16 * KernelSceneFixture::kFaceOffset;
    // The offset in the face header counts from the start of the face block, not of the face
    // buffer, so it has to be passed together with `block`.
    const u32 vtx = Scene_loadU32(block + 4);
    for (u32 f = 0; f < KernelSceneFixture::kFaces; ++f)
    {
        const int4 idx = Scene_decompressIdx(f, vtx, block);
        EXPECT_EQ(idx.x, KernelSceneFixture::corner(f, 0)) << f;
        EXPECT_EQ(idx.y, KernelSceneFixture::corner(f, 1)) << f;
        EXPECT_EQ(idx.z, KernelSceneFixture::corner(f, 2)) << f;
        EXPECT_EQ(idx.w, KernelSceneFixture::isQuad(f) ? KernelSceneFixture::corner(f, 3) : -1) << f;
    }
}

TEST_F(KernelScene, FetchesPositionsNormalsAndUvs)
{
    // Face 0 is a quad without its first UV, 1 a plain triangle, 5 a triangle without its first
    // UV, 63 the last face of the first index block and 64 the only face of the second.
    for (u32 f : {0u, 1u, 5u, 63u, 64u})
    {
        SCOPED_TRACE(f);
        float4 v[4], n[4], t[4];
        // No fixture vertex yields (9, 9, 9, 9), so a slot that still holds it after the call was
        // not written.
        const float4 untouched = {9.f, 9.f, 9.f, 9.f};
        for (float4& x : t) x = untouched;
        for (float4& x : v) x = untouched;
        const u32 type = Scene_getVtx(0, f, &v[0], &v[1], &v[2], &v[3], &m_fx.header, faces(), vertices());
        EXPECT_EQ(type, KernelSceneFixture::isQuad(f) ? u32(FACE_QUAD) : u32(FACE_TRIANGLE));
        Scene_getNormal(0, f, &n[0], &n[1], &n[2], &n[3], &m_fx.header, faces(), vertices());
        // Set 1 starts one stride, 608 bytes, after set 0. Its v is 1.5 where set 0 has 0.5, so
        // reading the wrong set cannot pass.
        Scene_getUVset(0, f, &t[0], &t[1], &t[2], &t[3], &m_fx.header, faces(), vertices(), 1);
        const u32 corners = KernelSceneFixture::isQuad(f) ? 4 : 3;
        for (u32 k = 0; k < corners; ++k)
        {
            const int c = KernelSceneFixture::corner(f, k);
            // Equality is fair here: positions are stored as full floats, and the normals'
            // components, multiples of 0.25 up to 1, are exact as halves. The fourth lane checks
            // that w comes back as 0.
            expectNear(v[k], KernelSceneFixture::position(c), 0.f, 4);
            expectNear(n[k], KernelSceneFixture::normal(c), 0.f, 4);
            // An index of -1 skips that corner alone: its output keeps the old value while the
            // other corners are still fetched.
            if (KernelSceneFixture::uvCorner(f, k) < 0)
                expectNear(t[k], untouched, 0.f, 4);
            else
                expectNear(t[k], KernelSceneFixture::uv(c, 1), 1e-3f, 4);
        }
        // For a triangle the fourth outputs are left as they were, so callers must go by the
        // returned face type before using them.
        if (corners == 3)
        {
            expectNear(v[3], untouched, 0.f, 4);
            expectNear(t[3], untouched, 0.f, 4);
        }
    }
    EXPECT_EQ(Scene_getNUVset(0, &m_fx.header), 2u);
    // A set the shape does not have reads as no UVs.
    float4 t[4];
    // Valid sets are 0 and 1, so 2 is the first index past the end.
    Scene_getUVset(0, 2, &t[0], &t[1], &t[2], &t[3], &m_fx.header, faces(), vertices(), 2);
    EXPECT_TRUE(isZero4(t[0]) && isZero4(t[2]));
}

// Data can be absent at two levels: the face header may have no index buffer, or the node header
// may have no vertex data. The two cases leave different results in the outputs, and both are
// checked here.
TEST_F(KernelScene, MissingNormalsAndUvs)
{
    float4 n[4], t[4];
    const float4 untouched = {9.f, 9.f, 9.f, 9.f};
    for (float4& x : n) x = untouched;
    for (float4& x : t) x = untouched;
    // No UV indices: four zero vectors and the face type.
    m_fx.setFaceHeaderWord(3, TN_INVALID_IDX);
    EXPECT_EQ(Scene_getUV(0, 2, &t[0], &t[1], &t[2], &t[3], &m_fx.header, faces(), vertices()), u32(FACE_QUAD));
    for (const float4& x : t) EXPECT_TRUE(isZero4(x));
    // No normal indices leaves the outputs alone; no normal data zeroes them.
    m_fx.setFaceHeaderWord(2, TN_INVALID_IDX);
    EXPECT_EQ(Scene_getNormal(0, 1, &n[0], &n[1], &n[2], &n[3], &m_fx.header, faces(), vertices()),
              u32(FACE_TRIANGLE));
    for (const float4& x : n) expectNear(x, untouched, 0.f, 4);
    // A second fixture is needed because m_fx has already lost its index offsets. This one keeps
    // its indices and loses only the vertex data, so the other branch is reached.
    KernelSceneFixture other;
    other.header.u.m_shapeData.m_vtxOffsets[1] = TN_INVALID_IDX;
    other.header.u.m_shapeData.m_vtxOffsets[2] = TN_INVALID_IDX;
    Scene_getNormal(0, 1, &n[0], &n[1], &n[2], &n[3], &other.header, other.faces.data(), other.vertices.data());
    Scene_getUVset(0, 1, &t[0], &t[1], &t[2], &t[3], &other.header, other.faces.data(), other.vertices.data(), 0);
    // Face 1 is a triangle, yet all four slots are cleared. The normals still held 9 from the
    // prefill, so the zeros show a real write.
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(isZero4(n[k]) && isZero4(t[k])) << k;
}

// The fixture's material index 0x80000007 has its top bit set, which turns on the per-face table,
// and keeps 7 as the base material. The table holds 100 + e for e from 0 to 23.
TEST_F(KernelScene, PerFaceMaterials)
{
    const u8* aux = m_fx.aux.data();
    // Byte 0xff: the base material 7; byte 30: entry 23; byte 5: entry 5.
    EXPECT_EQ(Scene_getMaterialIdx(3, &m_fx.header, faces(), aux), 7u);
    // Face 6 has byte 6 * 5 % 40 = 30, beyond the 24 entries, and gets the last entry, 100 + 23.
    EXPECT_EQ(Scene_getMaterialIdx(6, &m_fx.header, faces(), aux), 123u);
    EXPECT_EQ(Scene_getMaterialIdx(1, &m_fx.header, faces(), aux), 105u);
    // With the top bit clear the index is used as it stands and the face's table byte no longer
    // matters.
    m_fx.header.u.m_shapeData.m_materialIdx = 42;
    EXPECT_EQ(Scene_getMaterialIdx(6, &m_fx.header, faces(), aux), 42u);
}

// Takes the corners of quad 4 to world space and back and expects the local positions again, first
// for a fixed node, then for one with a second pose. The node stays moving after the loop.
TEST_F(KernelScene, InverseTransformUndoesWorldPositionsStaticAndMoving)
{
    for (bool moving : {false, true})
    {
        SCOPED_TRACE(moving);
        if (moving) m_fx.setMoving();
        for (float time : {0.f, 0.3f, 1.f})
        {
            float4 w[4], l[4];
            Scene_getVtxWs(0, 4, &w[0], &w[1], &w[2], &w[3], &m_fx.header, faces(), vertices(), time);
            Scene_getVtx(0, 4, &l[0], &l[1], &l[2], &l[3], &m_fx.header, faces(), vertices());
            for (int k = 0; k < 4; k += 2)
            {
                // The inverse transform works in place on two points at a time, hence the step of
                // 2 and the copies: w is needed unchanged for the check at time 1.
                float4 a = w[k], b = w[k + 1];
                Scene_invTransform2T(&m_fx.header, &a, &b, time);
                // The tolerance grows with the distance from the origin, as float rounding error
                // does.
                expectNear(a, l[k], 2e-5f * (1.f + length3(l[k])));
                expectNear(b, l[k + 1], 2e-5f * (1.f + length3(l[k + 1])));
            }
            // The second pose is the node's pose at time 1.
            if (moving && time == 1.f)
                expectNear(w[0], qtRotate(m_fx.header.m_quaternion1, l[0] * m_fx.header.m_scale1) +
                                     m_fx.header.m_translation1,
                           1e-4f);
        }
        // A world point moves with the node between two times.
        float4 w0[4], w1[4];
        Scene_getVtxWs(0, 4, &w0[0], &w0[1], &w0[2], &w0[3], &m_fx.header, faces(), vertices(), 0.2f);
        Scene_getVtxWs(0, 4, &w1[0], &w1[1], &w1[2], &w1[3], &m_fx.header, faces(), vertices(), 0.9f);
        // Carries a world point from its place at time 0.2 to its place at 0.9. For a fixed node
        // the point has to stay where it was.
        const float4 moved = Scene_ApplyMotionTransform(w0[2], &m_fx.header, 0.2f, 0.9f);
        expectNear(moved, moving ? w1[2] : w0[2], 1e-4f);
    }
    // Directions: rotate is the normal transform (q, 1 / s), inverse rotate
    // the inverse of the point transform; one after the other divide by s^2.
    const float4 d = {0.2f, -1.f, 0.4f, 0.f};
    // The node is moving by now, but time 0 selects its first pose, so the first quaternion and
    // the scale (2, 0.5, 1.5) still give the expected direction.
    const float4 r = qtRotate(m_fx.header.m_quaternion, make_float4(d.x / 2.f, d.y / 0.5f, d.z / 1.5f, 0.f));
    expectNear(Scene_rotate(0, d, &m_fx.header, 0.f), r, 1e-6f);
    // For x: 0.2 is divided by 2 on the way out and by 2 again on the way back, giving 0.05 = 0.2
    // / 4.
    expectNear(Scene_invRotate(0, Scene_rotate(0, d, &m_fx.header, 0.f), &m_fx.header),
               make_float4(d.x / 4.f, d.y / 0.25f, d.z / 2.25f, 0.f), 1e-5f);
}

// A node placed without rotation or scale: points and directions come out
// as the quaternion products give them, to the bit (zeros of either sign,
// subnormals, large and non-finite components, a translation of -0).
TEST(KernelSceneTransforms, PlainRotationGivesTheQuaternionProducts)
{
    // Compares bytes because == would accept 0 for -0 and would reject a NaN that matches itself.
    const auto same = [](const float4& a, const float4& b) {
        return std::memcmp(&a, &b, sizeof(float) * 4) == 0;
    };
    const float specials[] = {0.f, -0.f, 1e-40f, -1e-40f, 3.5f, -2.25f, 1e30f, -7e37f,
                              INFINITY, -INFINITY, NAN, 1.f, -1.f};
    // A fixed seed gives the same engine sequence on each run, so a failing vector can be
    // reproduced.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, int(std::size(specials)) - 1);
    std::uniform_real_distribution<float> u(-100.f, 100.f);
    const Quaternion q = make_float4(0.f, 0.f, 0.f, 1.f);
    const float4 unit = make_float4(1.f, 1.f, 1.f, 0.f);
    XformNodeHeader h{};
    h.m_quaternion = q;
    h.m_scale = unit;
    // All bits set in the second pose marks the node as static. As a float this is a NaN, which
    // never equals itself, so the mark can only be recognised by its bits.
    const float unset = TN_AS_FLOAT(0xffffffffu);
    h.m_quaternion1 = h.m_translation1 = h.m_scale1 = make_float4(unset, unset, unset, unset);
    for (int i = 0; i < 20000; ++i)
    {
        // Odd rounds draw from the special values and even rounds from ordinary numbers between
        // -100 and 100.
        const auto value = [&] { return i % 2 ? specials[pick(rng)] : u(rng); };
        const float4 v = make_float4(value(), value(), value(), value());
        // Adding -0 keeps the sign of a zero, while adding +0 turns -0 into +0. Every third round
        // therefore uses a translation of -0 to show whether the addition was done as written.
        const float4 t = i % 3 ? make_float4(u(rng), -0.f, 0.f, 0.f) : make_float4(-0.f, -0.f, -0.f, 0.f);
        const float4 r = qtRotate(q, v) + t;
        // The expected w is 0 whatever v.w holds, while the rotation below must match the
        // quaternion product in all four lanes. ASSERT stops at the first mismatch instead of
        // printing thousands.
        ASSERT_TRUE(same(Scene_toWorld(v, t, q, unit), make_float4(r.x, r.y, r.z, 0.f)))
            << v.x << " " << v.y << " " << v.z;
        ASSERT_TRUE(same(Scene_rotate(0, v, &h, 0.f), qtRotate(q, v))) << v.x << " " << v.y << " " << v.z;
    }

    // The corners of every face of a mesh placed that way, quads and
    // triangles.
    KernelSceneFixture fx;
    // The scale's w is 1 here and 0 in the loop above; both must behave as no scale.
    fx.header.m_quaternion = q;
    fx.header.m_scale = make_float4(1.f, 1.f, 1.f, 1.f);
    fx.header.m_translation = make_float4(-0.f, 2.5f, -1e-3f, 0.f);
    for (u32 face = 0; face < KernelSceneFixture::kFaces; ++face)
    {
        float4 w[4] = {}, l[4] = {};
        const u32 type = Scene_getVtxWs(0, face, &w[0], &w[1], &w[2], &w[3], &fx.header, fx.faces.data(),
                                        fx.vertices.data(), 0.f);
        Scene_getVtx(0, face, &l[0], &l[1], &l[2], &l[3], &fx.header, fx.faces.data(), fx.vertices.data());
        for (int k = 0; k < (type == FACE_QUAD ? 4 : 3); ++k)
        {
            const float4 r = qtRotate(q, l[k]) + fx.header.m_translation;
            EXPECT_TRUE(same(w[k], make_float4(r.x, r.y, r.z, 0.f))) << "face " << face << " corner " << k;
        }
    }
}

TEST_F(KernelScene, TangentsAndEnvironmentCoordinates)
{
    // Two normals lie on an axis because a cross product with a fixed axis vanishes when the
    // normal is parallel to it. The slanted one covers the general case.
    for (const float4 n : {make_float4(0.f, 0.f, 1.f, 0.f), normalize3(make_float4(1.f, 2.f, 0.3f, 0.f)),
                           make_float4(0.f, -1.f, 0.f, 0.f)})
    {
        const float4 o = getOrthoVector(n);
        EXPECT_NEAR(length3(o), 1.f, 1e-6f);
        EXPECT_NEAR(dot3F4(o, n), 0.f, 1e-6f);
    }
    // u along +x and v along +y on the z = 0 plane.
    const float4 n = {0.f, 0.f, 1.f, 0.f};
    // The result packs two encoded directions, dP/du in x and y, dP/dv in z and w. The edges are 2
    // and 3 units long for one unit of UV, but only their directions survive the encoding.
    const float4 dp = calcDpdu(n, make_float4(0.f, 0.f, 0.f, 0.f), make_float4(2.f, 0.f, 0.f, 0.f),
                               make_float4(0.f, 3.f, 0.f, 0.f), make_float4(0.f, 0.f, 0.f, 0.f),
                               make_float4(1.f, 0.f, 0.f, 0.f), make_float4(0.f, 1.f, 0.f, 0.f), n);
    expectNear(decodeDir(make_float2(dp.x, dp.y)), make_float4(1.f, 0.f, 0.f, 0.f), 1e-6f);
    expectNear(decodeDir(make_float2(dp.z, dp.w)), make_float4(0.f, 1.f, 0.f, 0.f), 1e-6f);
    // Degenerate UVs: any frame around n.
    const float4 t0 = {0.5f, 0.5f, 0.f, 0.f};
    // With three equal UVs no direction of u can be derived. The frame may then have any turn
    // about n, so only the right angles are checked.
    const float4 dd = calcDpdu(n, make_float4(0.f, 0.f, 0.f, 0.f), make_float4(2.f, 0.f, 0.f, 0.f),
                               make_float4(0.f, 3.f, 0.f, 0.f), t0, t0, t0, n);
    const float4 du = decodeDir(make_float2(dd.x, dd.y)), dv = decodeDir(make_float2(dd.z, dd.w));
    EXPECT_NEAR(dot3F4(du, n), 0.f, 1e-6f);
    EXPECT_NEAR(dot3F4(dv, n), 0.f, 1e-6f);
    EXPECT_NEAR(dot3F4(du, dv), 0.f, 1e-6f);

    XformNodeHeader light{};
    light.m_quaternion = {0.f, 0.f, 0.f, 1.f};
    light.m_scale = {1.f, 1.f, 1.f, 1.f};
    // At the pole the azimuth has no meaning, so only y is checked.
    const float2 top = iblDir2Crd(&light, make_float4(0.f, 1.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(top.y, 1.f);
    // The length of 2 shows that the direction need not be normalised. +z maps to x = 0 and the
    // horizon to y = 0.5.
    const float2 front = iblDir2Crd(&light, make_float4(0.f, 0.f, 2.f, 0.f));
    EXPECT_NEAR(front.x, 0.f, 1e-6f);
    EXPECT_NEAR(front.y, 0.5f, 1e-6f);
    const float2 left = iblDir2Crd(&light, make_float4(-1.f, 0.f, 0.f, 0.f));
    EXPECT_NEAR(left.x, 0.75f, 1e-6f);
}

// A camera record at its defaults, looking down -z from the origin.
CameraDataType defaultCamera()
{
    // Zeroing the record leaves the lens radius and the shutter interval at 0, so tests start from
    // a pinhole camera without motion blur and switch on what they need.
    CameraDataType c{};
    c.m_type = CAM_PERSP;
    c.m_fov = 0.7853982f;
    c.m_near = 0.01f;
    c.m_far = 10000.f;
    c.m_nBlades = 6;
    c.m_ipd = 0.063f;
    c.m_focusDistance = 5.f;
    c.m_sensorSize = {-1.f, -1.f};
    c.m_cam_quat = {0.f, 0.f, 0.f, 1.f};
    // All bits set in x means that there is no second pose, as in the node headers.
    const float none = std::bit_cast<float>(0xffffffffu);
    c.m_cam_translation1 = {none, 0.f, 0.f, 0.f};
    c.m_cam_quat1 = {none, 0.f, 0.f, 0.f};
    return c;
}

TEST(KernelCamera, ShutterTimeDrawsOnlyWithAShutter)
{
    CameraDataType cam = defaultCamera();
    int draws = 0;
    // Counts its own calls. DRAW_BEAUTY_TIME evaluates the argument only when the interval and the
    // flag are both non-zero; as an ordinary function it would evaluate draw() on each use.
    auto draw = [&draws] { ++draws; return 0.5f; };
    EXPECT_EQ(DRAW_BEAUTY_TIME(&cam, draw(), 1), 0.f);
    cam.m_shutterInterval = 2.f;
    EXPECT_EQ(DRAW_BEAUTY_TIME(&cam, draw(), 0), 0.f);
    EXPECT_EQ(draws, 0);
    // The sample is scaled by the interval: 0.5 * 2 = 1.
    EXPECT_EQ(DRAW_BEAUTY_TIME(&cam, draw(), 1), 1.f);
    EXPECT_EQ(draws, 1);
}

TEST(KernelCamera, LensApertures)
{
    CameraDataType cam = defaultCamera();
    const Quaternion q = qtSet(make_float4(0.f, 1.f, 0.f, 0.f), 0.4f);
    const float4 pos = {1.f, 2.f, 3.f, 0.f};
    const float4 dir = normalize3(make_float4(0.1f, 0.2f, -1.f, 0.f));
    // Radius 0: the pinhole ray, whatever the aperture numbers.
    for (float x : {0.f, 0.3f, 0.99f})
    {
        float4 from{}, d = qtRotate(q, dir);
        const float4 want = d;
        Camera_jitterOnLens(&from, &d, pos, 0.5f, 100.f, &cam, q, make_float2(x, 1.f - x), x);
        expectNear(d, want, 1e-6f);
        expectNear(from, pos + want * 0.5f, 1e-6f);
    }
    // n-gon corners lie on the unit circle at 2 PI i / n; samples stay inside.
    for (int n = 3; n <= 8; ++n)
        for (int i = 0; i < n; ++i)
        {
            // The last argument picks the wedge, and the added half keeps it clear of a wedge
            // border. For n = 4 and i = 1 it is 0.375, wedge 1, whose corner is (0, 1).
            const float2 c = sampleNgon(n, 0.f, 0.f, (float(i) + 0.5f) / float(n));
            EXPECT_NEAR(c.x, std::cos(2.f * PI * float(i) / float(n)), 1e-6f);
            EXPECT_NEAR(c.y, std::sin(2.f * PI * float(i) / float(n)), 1e-6f);
            const float2 e = sampleNgon(n, 1.f, 1.f, (float(i) + 0.5f) / float(n));
            EXPECT_NEAR(e.x * e.x + e.y * e.y, 1.f, 1e-6f);
            const float2 m = sampleNgon(n, 0.4f, 0.7f, (float(i) + 0.5f) / float(n));
            EXPECT_LT(m.x * m.x + m.y * m.y, 1.f);
        }
    // With a lens every ray passes through the focus point of the pinhole ray.
    cam.m_lensr = 0.2f;
    const float4 V = Camera_axisV(q);
    const float4 d0 = qtRotate(q, dir);
    // The focus distance is measured along V, so the ray travels distance / cosine: here 5 /
    // 0.976, about 5.12 units along d0.
    const float4 focus = pos + d0 * (cam.m_focusDistance / dot3F4(d0, V));
    for (int blades : {0, 5})
    {
        cam.m_nBlades = blades;
        float4 from{}, d = d0;
        Camera_jitterOnLens(&from, &d, pos, 0.f, 100.f, &cam, q, make_float2(0.8f, 0.3f), 0.6f);
        // A ray left at the pinhole would also pass through the focus point, so this lower bound
        // shows that the lens moved the origin.
        EXPECT_GT(length3(from - pos), 0.01f);
        EXPECT_LE(length3(from - pos), 0.2f + 1e-6f);
        const float4 toFocus = normalize3(focus - from);
        expectNear(d, toFocus, 1e-5f);
    }
}

TEST(KernelCamera, ModelsAndProjection)
{
    CameraDataType cam = defaultCamera();
    const Quaternion q = qtSet(make_float4(1.f, 0.5f, 0.f, 0.f), 0.9f);
    const float4 V = Camera_axisV(q);
    const int2 res = {64, 32};
    const float tanFov2 = std::tan(cam.m_fov * 0.5f);
    float4 o = {0.f, 0.f, 0.f, 0.f};
    // Perspective: the centre of the frame looks along V.
    expectNear(Camera_getRay(make_float2(31.5f, 15.5f), res, q, &cam, &o, tanFov2), V, 1e-6f);
    // Fisheye: centre along V, corner zero.
    cam.m_type = CAM_FISHEYE;
    // The fisheye model takes the position as given, so its centre is (32, 16); the perspective
    // call above needed (31.5, 15.5) because half a pixel is added there.
    expectNear(Camera_getRay(make_float2(32.f, 16.f), res, q, &cam, &o, tanFov2), V, 1e-6f);
    // The corner lies outside the image circle, and a zero direction stands for no ray.
    EXPECT_TRUE(isZero4(Camera_getRay(make_float2(0.f, 0.f), res, q, &cam, &o, tanFov2)));
    // Cube maps are not projected.
    cam.m_type = CAM_CUBEMAP;
    EXPECT_TRUE(isZero4(Camera_getRay(make_float2(3.f, 3.f), res, q, &cam, &o, tanFov2)));
    // Orthographic: the view axis from a moved origin.
    cam.m_type = CAM_ORTHO;
    cam.m_orthoWidth = 4.f;
    cam.m_orthoHeight = 2.f;
    // The origin is both input and output, so it is reset before the model shifts it. Column 48 of
    // 64 lies a quarter of the width of 4 right of the centre, which is 1 along X.
    o = {0.f, 0.f, 0.f, 0.f};
    expectNear(Camera_getRay(make_float2(48.f, 16.f), res, q, &cam, &o, tanFov2), V, 1e-6f);
    expectNear(o, Camera_axisX(q) * 1.f, 1e-6f);
    // Stereo panorama: the row res.y / 2 is the lower panorama (eye +ipd/2),
    // the row above it the upper one with its own row 1.
    cam.m_type = CAM_LATLONG_STEREO;
    cam.m_ipd = 0.5f;
    float4 lower = {0.f, 0.f, 0.f, 0.f}, upper = lower;
    const float4 dl = Camera_getRay(make_float2(16.f, 16.f), res, q, &cam, &lower, tanFov2);
    const float4 du = Camera_getRay(make_float2(16.f, 17.f), res, q, &cam, &upper, tanFov2);
    // Column 16 of 64 gives phi = -PI / 2, so the eye sits 0.25 from the centre along one axis.
    // The same column in the other half has the same phi and the opposite eye.
    const float phi = (2.f * 16.f / 64.f - 1.f) * PI;
    expectNear(lower, Camera_changeBasis(make_float4(-0.25f * std::cos(phi), 0.f, 0.25f * std::sin(phi), 0.f), q),
               1e-6f);
    expectNear(upper, -lower, 1e-6f);
    // Each half is a full panorama of 64 x 16, so row 16 of the lower half and row 1 of the upper
    // one are looked up with that size.
    expectNear(dl, Camera_getLatLongDir(make_float2(16.f, 16.f), make_int2(64, 16), q), 1e-6f);
    expectNear(du, Camera_getLatLongDir(make_float2(16.f, 1.f), make_int2(64, 16), q), 1e-6f);

    // Projection back to the screen: the ray through pixel (i, j) lands on
    // (i + 0.5, res.y - j - 0.5), y pointing down.
    cam = defaultCamera();
    cam.m_cam_quat = q;
    cam.m_cam_translation = {1.f, 2.f, -1.f, 0.f};
    for (const float2 px : {make_float2(10.f, 5.f), make_float2(50.f, 25.f)})
    {
        const float4 d = Camera_getPerspDir(px, res, q, &cam, tanFov2);
        // The distance of 7 is arbitrary, since projection divides it out. Pixel (10, 5) comes
        // back as (10.5, 26.5).
        const float2 s = Camera_UnProject(&cam, cam.m_cam_translation + d * 7.f, res, 0.f);
        EXPECT_NEAR(s.x, px.x + 0.5f, 1e-3f);
        EXPECT_NEAR(s.y, float(res.y) - px.y - 0.5f, 1e-3f);
    }
    float tMin = 0.f, tMax = 0.f;
    // Near and far are depths along V. This ray is at 45 degrees to V, so each depth is divided by
    // a cosine of 1 / sqrt(2).
    Camera_getClipMinMaxT_Persp(&tMin, &tMax, normalize3(V + Camera_axisX(q)), V, 1.f, 2.f);
    EXPECT_NEAR(tMin, std::sqrt(2.f), 1e-5f);
    EXPECT_NEAR(tMax, 2.f * std::sqrt(2.f), 1e-5f);
    cam.m_type = CAM_ORTHO;
    const float2 none = Camera_UnProject(&cam, make_float4(0.f, 0.f, -5.f, 0.f), res, 0.f);
    EXPECT_EQ(none.x, 0.f);
    EXPECT_EQ(none.y, 0.f);

    // The camera node's legacy direction: fov 90 degrees on 2 x 2 pixels.
    XformNodeHeader node{};
    node.m_quaternion = {0.f, 0.f, 0.f, 1.f};
    node.m_translation = {4.f, 5.f, 6.f, 0.f};
    cam.m_fov = 0.5f * 3.14159265f;
    // The tangent of half the angle is 1, so the centre of pixel (0, 1) lies at (-0.5, 0.5) on the
    // plane z = -1. The direction is not normalised.
    expectNear(Camera_getRayDir(&cam, &node, 0, 1, make_int2(2, 2)), make_float4(-0.5f, 0.5f, -1.f, 0.f), 1e-6f);
    expectNear(Camera_getRayOrigin(&node), node.m_translation, 0.f);
}

// On the host both builds of the camera formulas are exact: the kernels'
// models give the rays of the host camera's header for every type.
TEST(KernelCamera, ModelsAgreeWithTheHostCameraHeader)
{
    const Quaternion q = qtSet(make_float4(0.3f, -1.f, 0.4f, 0.f), 1.3f);
    for (u32 type = 0; type <= 7; ++type)
    {
        SCOPED_TRACE(type);
        CameraDataType cam = defaultCamera();
        cam.m_type = type;
        cam.m_orthoWidth = 3.f;
        cam.m_orthoHeight = 1.5f;
        cam.m_ipd = 0.2f;
        cam.m_sensorSize = {-1.f, 0.036f};
        cam.m_lensShift = {0.1f, -0.2f};
        const int2 res = {37, 24};
        for (int j = 0; j <= 24; j += 3)
            for (int i = 0; i <= 37; i += 4)
            {
                // The quarter pixel puts column 0 slightly outside the frame, and j reaches 24,
                // one past the last row, so the two models are also compared beyond the border.
                const float2 px = make_float2(float(i) - 0.25f, float(j));
                // Some models move the ray origin, so both calls start from equal copies and the
                // origins are compared afterwards as well.
                float4 o1 = {1.f, -2.f, 3.f, 0.f}, o2 = o1;
                const float4 a = Camera_getRay(px, res, q, &cam, &o1, std::tan(cam.m_fov * 0.5f));
                const float4 b = Camera_getRay(&cam, px, res, q, &o2);
                expectNear(a, b, 2e-6f);
                expectNear(o1, o2, 2e-6f);
            }
    }
}

TEST(KernelCamera, PosesOverTheShutterAndVelocity)
{
    CameraDataType cam = defaultCamera();
    cam.m_shutterInterval = 0.5f;
    expectNear(Camera_getTranslation(&cam, 0.7f), cam.m_cam_translation, 0.f);
    cam.m_cam_translation1 = {2.f, 0.f, 0.f, 0.f};
    cam.m_cam_quat1 = qtSetY(1.f);
    // Time is the blend weight itself and is not divided by the shutter interval of 0.5: a quarter
    // of the way from 0 to 2 is 0.5.
    expectNear(Camera_getTranslation(&cam, 0.25f), make_float4(0.5f, 0.f, 0.f, 0.f), 1e-6f);
    expectNear(Camera_getQuaternion(&cam, 0.5f), qtSetY(0.5f), 1e-6f, 4);

    // A static shape seen by a static camera does not move on screen; a
    // shape moving right moves right (and the record's y points up).
    CameraDataType still = defaultCamera();
    still.m_shutterInterval = 1.f;
    KernelSceneFixture fx;
    const float4 x = {0.2f, 0.1f, -5.f, 0.f};
    const float4 v0 = AOV_ScreenSpaceVelocity(&still, &fx.header, x, make_int2(64, 64));
    EXPECT_EQ(v0.x, 0.f);
    EXPECT_EQ(v0.y, 0.f);
    EXPECT_EQ(v0.w, 1.f);
    // Only the translation gets a second value; rotation and scale keep their unset mark, so the
    // shape slides without turning. Equal steps in x and y on a square frame must give equal
    // velocities.
    fx.header.m_translation1 = fx.header.m_translation + make_float4(0.5f, 0.5f, 0.f, 0.f);
    const float4 v1 = AOV_ScreenSpaceVelocity(&still, &fx.header, x, make_int2(64, 64));
    EXPECT_GT(v1.x, 1.f);
    EXPECT_GT(v1.y, 1.f);
    EXPECT_NEAR(v1.x, v1.y, 1e-3f);
}

TEST_F(KernelScene, RenderModeColours)
{
    const float4 c = RMode_mapF2Color(0.5f);
    // By hand, 1 - 0.75 * 0.75 = 0.4375.
    EXPECT_FLOAT_EQ(c.x, 1.f - (1.05f - 1.8f) * (1.05f - 1.8f));
    EXPECT_FLOAT_EQ(c.w, 1.f);
    expectNear(RMode_firstHitNormal(make_float4(-1.f, 0.f, 1.f, 1.f)), make_float4(0.f, 0.5f, 1.f, 1.f), 0.f, 4);
    // A count that has reached its maximum gives zero in all lanes, including alpha.
    EXPECT_TRUE(isZero4(RMode_firstHitBvhTraverseLoopCount(10.f, 10.f)));
    EXPECT_FLOAT_EQ(RMode_firstHitBvhMaxStackSize(2.f, 4.f).y, RMode_mapF2Color(0.5f).y);

    // Wireframe: black near an edge of the hit face, white inside it, 0 off shapes.
    float4 w[4];
    Scene_getVtxWs(0, 0, &w[0], &w[1], &w[2], &w[3], &m_fx.header, faces(), vertices(), 0.f);
    const float4 ng = normalize3(cross3(w[1] - w[0], w[2] - w[0]));
    // Looks straight at the face, against its normal, with a narrow cone, so that the average of
    // the corners counts as inside and the middle of edge 0-1 as on the line.
    const float4 in = -ng;
    RayCone cone{};
    cone.width = 0.01f;
    const float4 onEdge = w[0] * 0.5f + w[1] * 0.5f;
    const float4 inside = (w[0] + w[1] + w[2] + w[3]) * 0.25f;
    EXPECT_EQ(RMode_firstHitWireframe(onEdge, ng, in, 0, 0, cone, &m_fx.header, faces(), vertices()).x, 0.f);
    EXPECT_EQ(RMode_firstHitWireframe(inside, ng, in, 0, 0, cone, &m_fx.header, faces(), vertices()).x, 1.f);
    m_fx.header.m_type = Tarnel::NODE_LIGHT;
    EXPECT_TRUE(isZero4(RMode_firstHitWireframe(inside, ng, in, 0, 0, cone, &m_fx.header, faces(), vertices())));
}

TEST(KernelPixel, AtomicAccumulation)
{
    // Many threads adding 1: an exact count; FLT_MAX from 0 keeps 0.
    uint32_t word = std::bit_cast<uint32_t>(0.f);
    std::vector<std::thread> threads;
    // The total, 8 * 4096 = 32768, is far below 2^24, up to which a float counts in ones exactly,
    // so a difference can only come from a lost update.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&word] {
            for (int i = 0; i < 4096; ++i) AtomicAddF(&word, 1.f);
        });
    // The word may be read as a plain value only after all threads have been joined.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::bit_cast<float>(word), 32768.f);
    uint32_t zero = 0;
    AtomicAddF(&zero, FLT_MAX);
    EXPECT_EQ(std::bit_cast<float>(zero), 0.f);

    // Nearest depth wins; an equal depth keeps the first value; 0 is empty.
    uint32_t pair = 0;
    // The low half of the word holds the value and the high half the depth. An empty word needs
    // its own case, because a depth of 0 would otherwise beat this 2.
    atomMinYHalf2(&pair, 3.f, 2.f);
    atomMinYHalf2(&pair, 4.f, 2.f);
    EXPECT_EQ(halfBitsToFloat(u16(pair & 0xffffu)), 3.f);
    // Depth 1 is nearer than 2 and replaces both halves together; the 1.5 that follows is farther
    // and changes neither.
    atomMinYHalf2(&pair, 5.f, 1.f);
    atomMinYHalf2(&pair, 6.f, 1.5f);
    EXPECT_EQ(halfBitsToFloat(u16(pair & 0xffffu)), 5.f);
    EXPECT_EQ(halfBitsToFloat(u16(pair >> 16)), 1.f);

    // Half pixels: x, y in the first word (x lower), z, w in the second.
    uint32_t px[4] = {};
    // The index counts pixels of two words each, so pixel 1 is px[2] and px[3], and pixel 0 must
    // stay 0.
    accHalf4(px, 1, make_float4(1.f, 2.f, 3.f, 4.f));
    accHalf4(px, 1, make_float4(0.5f, 0.5f, 0.5f, 0.5f));
    u16 halves[4];
    std::memcpy(halves, px + 2, sizeof halves);
    EXPECT_EQ(makeFloat4From4Halfs(halves).x, 1.5f);
    EXPECT_EQ(makeFloat4From4Halfs(halves).w, 4.5f);
    EXPECT_EQ(px[0], 0u);
    u16 out[8] = {};
    // Here the index counts groups of four halves, so pixel 1 starts at out[4]. 65504 is the
    // largest finite half and must survive without becoming infinity.
    writeHalf4(out, 1, make_float4(0.25f, -1.f, 65504.f, 1e-8f));
    const float4 back = makeFloat4From4Halfs(out + 4);
    EXPECT_EQ(back.x, 0.25f);
    EXPECT_EQ(back.z, 65504.f);
    EXPECT_EQ(out[0], 0u);
}
} // namespace
} // namespace nexttest
