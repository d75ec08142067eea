// Hit attributes over real embree hits: ray set-up and hit tests, the
// hit-triangle interpolation of uvs, vertex values and normals, texture
// differentials against finite differences, the tangent frame and the curve
// and degenerate cases; the shading inputs' normals against the scalar steps;
// and the path vertex record's start values.
#include "EmbreeWorldSupport.h"
#include "ExpectFloat4.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/closures/ShaderInputs.h"
#include "Scene/Scene.h"
#include "Shape/InstancedShape.h"
#include "Shape/MeshTestSupport.h"
#include "World/cpu/CurrentHitInfo.h"
#include "World/cpu/HitNormals.h"
#include "EngineBase/PathSampling.h"

#include <cmath>
#include <cstring>

using namespace Tarnel;
using namespace Tarnel::RtEmbreeImpl;
using TarnelTest::EmbreeWorld;
using TarnelTest::expectNear;

namespace
{
const float kHalfPi = 1.5707963f;

// The unit quad (CCW seen from +z) with uv set 0 (0, 0), (1, 0), (0.5, 1),
// (0, 0.75) on corners 0 to 3, uv set 1 with no entry on corner 1, vertex
// values 1, 2, 4, 8 in channel 1 and four distinct vertex normals.
void hatAttributedQuad(PolygonMesh& m)
{
    TarnelTest::makeUnitQuad(m);
    TarnelTest::setUv2(m, {0, 0, 1, 0, 0.5f, 1, 0, 0.75f}, 0);
    TarnelTest::setUv2(m, {0, 0, 1, 1, 0.5f, 0.5f}, 1);
    Face& f = m.m_faces[0];
    const int t1[4] = {1, -1, 2, 0};
    for (int j = 0; j < 4; ++j) m.m_faceUvs[0].m_t1[j] = t1[j], f.m_n[j] = j;
    TarnelTest::addNormal(m, 0, 0, 1);
    TarnelTest::addNormal(m, 0, 0, 1);
    TarnelTest::addNormal(m, 1, 0, 0);
    TarnelTest::addNormal(m, 0, 1, 0);
    const float values[4] = {1, 2, 4, 8};
    for (int v = 0; v < 4; ++v) m.setVertexValue(1, v, values[v]);
}

float4 hatQuaternionZ(float angle) { return {0, 0, std::sin(angle / 2), std::cos(angle / 2)}; }

ShaderInputs hatInputs(const float4& n)
{
    ShaderInputs in{};
    in.m_n = n;
    return in;
}
} // namespace

TEST(HitAttributes, RaySetUpAndHitTests)
{
    ERay ray = setRay({1, 2, 3, 9}, {0, 0, 2, 9}, 0.5f, 10.f, 0.25f);
    expectNear(getFrom(ray), {1, 2, 3, 0}, 0.f);
    expectNear(getDir(ray), {0, 0, 2, 0}, 0.f);
    EXPECT_EQ(getRayMask(ray), 0xFFFFFFFFu);
    EXPECT_EQ(ray.time, 0.25f);
    EXPECT_FALSE(hasHit(ray));
    disableRayFlag(ray, 0x9);
    enableRayFlag(ray, 0x1);
    EXPECT_EQ(getRayMask(ray), 0xFFFFFFF7u);

    ray.instID = 3;
    EXPECT_FALSE(hasHit(ray)); // the geometry id is still unset
    ray.geomID = 0;
    ray.u = 0.25f, ray.v = 0.75f; // exactly on the diagonal
    EXPECT_TRUE(hasHit(ray));
    EXPECT_FALSE(hasSecondTriHit(ray));
    ray.v = 0.8f;
    EXPECT_TRUE(hasSecondTriHit(ray));

    fillHit(ray, 4.f);
    EXPECT_EQ(ray.tfar, 4.f);
    EXPECT_EQ(ray.instID, 0u);
    EXPECT_EQ(ray.Ng[1], 1.f);
    ray.m_engineWord = 5;
    clear(ray);
    EXPECT_FALSE(hasHit(ray));
    EXPECT_EQ(ray.primID, ERay::kInvalidId);
    EXPECT_EQ(ray.m_engineWord, 0u);
    EXPECT_EQ(ray.tfar, 0.f);
}

TEST(HitAttributes, HitTriangleInterpolationOfUvsValuesAndNormals)
{
    EmbreeWorld w;
    PolygonMesh quad;
    hatAttributedQuad(quad);
    quad.m_scale = {2, 1, 1, 1};
    quad.m_translation = {0, 0, 5, 0};
    w.add(&quad);
    w.commit();

    const struct
    {
        const char* name;
        float u, v;
        float3 uv0, uv1;
        float value;
        float4 shadingBeforeScale;
    } cases[] = {
        // corners (0, 1, 3), weights (u, v)
        {"first triangle", 0.25f, 0.5f, {0.25f, 0.375f, 0}, {0.25f, 0.25f, 0}, 4.75f, {0, 0.5f, 0.5f, 0}},
        // corners (2, 3, 1), weights (1 - u, 1 - v)
        {"second triangle", 0.75f, 0.5f, {0.625f, 0.4375f, 0}, {0.125f, 0.125f, 0}, 4.f, {0.25f, 0.25f, 0.5f, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ERay ray = w.trace({2 * c.u, c.v, 0, 0}, {0, 0, 1, 0});
        ASSERT_TRUE(hasHit(ray));
        EXPECT_EQ(getHitShape(&w.world, ray, &w.rt), &quad);
        EXPECT_EQ(getHitFace(&w.world, ray, &w.rt), &quad.m_faces[0]);
        EXPECT_EQ(getShapeIdx(ray, &w.rt), 0u);
        const float3 uv0 = getUv(&w.world, ray, &w.rt, 0), uv1 = getUv(&w.world, ray, &w.rt, 1);
        EXPECT_NEAR(uv0.x, c.uv0.x, 1e-5f);
        EXPECT_NEAR(uv0.y, c.uv0.y, 1e-5f);
        EXPECT_NEAR(uv1.x, c.uv1.x, 1e-5f);
        EXPECT_NEAR(uv1.y, c.uv1.y, 1e-5f);
        EXPECT_NEAR(getVtxValue(&w.world, ray, &w.rt, 1), c.value, 1e-5f);
        EXPECT_EQ(getVtxValue(&w.world, ray, &w.rt, 0), 0.f);
        // Divided by the scale (2, 1, 1), then normalised; not rotated.
        const float4 scaled = {c.shadingBeforeScale.x / 2, c.shadingBeforeScale.y, c.shadingBeforeScale.z, 0};
        expectNear(getShadingNormal(&w.world, ray, &w.rt), scaled / length3(scaled), 1e-3f);
        expectNear(getGeomNormal(&w.world, ray, &w.rt), {0, 0, 1, 0});
    }

    // Without a primitive: no uvs, the default normal for both normals.
    ERay none = w.trace({2 * 0.25f, 0.5f, 0, 0}, {0, 0, 1, 0});
    none.primID = ERay::kInvalidId;
    EXPECT_EQ(getUv(&w.world, none, &w.rt, 0).x, 0.f);
    expectNear(getGeomNormal(&w.world, none, &w.rt), {0, 1, 0, 0}, 0.f);
    expectNear(getShadingNormal(&w.world, none, &w.rt), {0, 1, 0, 0}, 0.f);
    // A miss has no shape, face or material.
    const ERay miss = w.trace({5, 5, 0, 0}, {0, 0, 1, 0});
    EXPECT_EQ(getHitShape(&w.world, miss, &w.rt), nullptr);
    EXPECT_EQ(getHitFace(&w.world, miss, &w.rt), nullptr);
    EXPECT_EQ(getMaterial(&w.world, miss, &w.rt), nullptr);
    EXPECT_EQ(getShapeIdx(miss, &w.rt), RtEmbree::kNoInstance);
}

TEST(HitAttributes, MaterialOfTheHitFaceAndItsIndex)
{
    GraphMaterialSystem materials;
    Scene scene;
    EmbreeWorld w;
    w.world.setScene(&scene);
    PolygonMesh quad;
    TarnelTest::makeUnitQuad(quad);
    w.add(&quad);
    w.commit();
    const ERay ray = w.trace({0.5f, 0.5f, -1, 0}, {0, 0, 1, 0});
    // No material, no material system: index 0.
    EXPECT_EQ(getMaterialIdx(&w.world, ray, &w.rt), 0u);
    MaterialNode* second = materials.createMaterialDesc("second", materials.createMaterial("d", BRDF_LAMBERT),
                                                        nullptr, 1.f);
    quad.setMaterial(second);
    EXPECT_EQ(getMaterial(&w.world, ray, &w.rt), second);
    EXPECT_EQ(getMaterialIdx(&w.world, ray, &w.rt), 0u); // still no material system
    scene.set(&materials);
    EXPECT_EQ(getMaterialIdx(&w.world, ray, &w.rt), materials.indexOf(second));
    EXPECT_NE(materials.indexOf(second), 0u);
    scene.set(static_cast<MaterialSystemBase*>(nullptr));
    w.world.setScene(nullptr);
}

TEST(HitAttributes, TextureDifferentialsAgreeWithFiniteDifferences)
{
    EmbreeWorld w;
    PolygonMesh quad;
    hatAttributedQuad(quad);
    quad.m_scale = {2, 1, 1, 1};
    quad.m_quaternion = hatQuaternionZ(0.5f);
    quad.m_translation = {0.5f, -0.25f, 5, 0};
    w.add(&quad);
    w.commit();

    const float4 eye = {0.3f, 0.4f, -1, 0};
    const float delta = 0.01f;
    for (const float2 uv : {float2{0.3f, 0.2f}, float2{0.8f, 0.6f}})
    {
        SCOPED_TRACE(uv.x);
        const float4 target = quad.transform({uv.x, uv.y, 0, 0});
        const float4 dir = {target.x - eye.x, target.y - eye.y, target.z - eye.z, 0};
        const float4 dx = {dir.x + delta, dir.y, dir.z, 0}, dy = {dir.x, dir.y + delta, dir.z, 0};
        const ERay ray = w.trace(eye, dir), rx = w.trace(eye, dx), ry = w.trace(eye, dy);
        ASSERT_TRUE(hasHit(ray) && hasHit(rx) && hasHit(ry));
        ASSERT_EQ(hasSecondTriHit(ray), hasSecondTriHit(rx));
        const float3 t = getUv(&w.world, ray, &w.rt, 0), tx = getUv(&w.world, rx, &w.rt, 0),
                     ty = getUv(&w.world, ry, &w.rt, 0);
        const float4 d = ComputeTextureDifferentials(&w.world, ray, &w.rt, eye, dx, eye, dy);
        expectNear(d, {tx.x - t.x, tx.y - t.y, ty.x - t.x, ty.y - t.y}, 1e-4f);
        EXPECT_GT(std::fabs(d.x) + std::fabs(d.w), 1e-3f);
        // An offset ray parallel to the face gives zeros, not infinities.
        const float4 flat = {1, 0, 0, 0}; // the face lies in a plane z = const
        expectNear(ComputeTextureDifferentials(&w.world, ray, &w.rt, eye, flat, eye, dy), {0, 0, 0, 0}, 0.f);
    }
}

TEST(HitAttributes, ZeroAreaFaceGivesZeroDifferentials)
{
    EmbreeWorld w;
    PolygonMesh line; // a triangle whose corners lie on one line
    TarnelTest::addVertices(line, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}});
    line.m_faces.pushBack(TarnelTest::makeFace({0, 1, 2}));
    line.holdFaceUvs();
    for (int j = 0; j < 3; ++j) line.m_faceUvs[0].m_t[j] = j;
    TarnelTest::setUv2(line, {0, 0, 1, 0, 0, 1});
    const unsigned id = w.add(&line);
    w.commit();
    // embree never reports such a face: the record is made by hand.
    ERay ray = setRay({0.5f, 0, -1, 0}, {0, 0, 1, 0}, 0, 10, 0);
    ray.instID = id, ray.geomID = 0, ray.primID = 0, ray.u = ray.v = 0.25f, ray.tfar = 1;
    const float4 d = ComputeTextureDifferentials(&w.world, ray, &w.rt, {0.5f, 0, -1, 0}, {0.1f, 0, 1, 0},
                                                 {0.5f, 0, -1, 0}, {0, 0.1f, 1, 0});
    expectNear(d, {0, 0, 0, 0}, 0.f);
}

TEST(HitAttributes, TangentFrameFromVertexTangents)
{
    const struct
    {
        const char* name;
        float w[4]; // handedness of corners 0 to 3 (tangent x = w, so that agreement matters)
        float rotation;
        float4 tangent, bitangent;
    } cases[] = {
        {"two against one agree on +1", {1, 1, 1, -1}, 0, {1, 0, 0, 1}, {0, 1, 0, 0}},
        {"all +1 used as they are", {1, 1, 1, 1}, 0, {1, 0, 0, 1}, {0, 1, 0, 0}},
        {"all -1 used as they are", {-1, -1, -1, -1}, 0, {-1, 0, 0, -1}, {0, 1, 0, 0}},
        {"turned by the shape's rotation", {1, 1, 1, 1}, kHalfPi, {0, 1, 0, 0}, {-1, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EmbreeWorld w;
        PolygonMesh quad;
        hatAttributedQuad(quad);
        for (float h : c.w) quad.m_tangents.pushBack(make_half4(h, 0, 0, h));
        quad.m_quaternion = hatQuaternionZ(c.rotation);
        InstancedShape instance(&quad); // reads the tangents of the mesh it shows
        instance.m_translation = {0, 0, 3, 0};
        instance.m_quaternion = quad.m_quaternion;
        w.add(&quad);
        w.add(&instance);
        w.commit();
        for (const float z : {-10.f, 10.f}) // the mesh from below, the instance from above
        {
            const float4 at = quad.transform({0.25f, 0.5f, 0, 0});
            const ERay ray = w.trace({at.x, at.y, z, 0}, {0, 0, z < 0 ? 1.f : -1.f, 0});
            ASSERT_TRUE(hasHit(ray));
            float4 t, b;
            calcTangentAxi(&w.world, ray, &w.rt, hatInputs({0, 0, 1, 1}), t, b);
            expectNear(t, c.tangent, 1e-3f);
            expectNear(b, c.bitangent, 1e-3f);
        }
    }
}

TEST(HitAttributes, TangentFrameFromUvsAndTheFallbackBasis)
{
    const struct
    {
        const char* name;
        std::vector<float> uvs; // per corner, empty for none
        float4 n;
        float4 tangent, bitangent;
    } cases[] = {
        {"uv frame follows the rotated u axis", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}},
        {"no uvs: fallback for |n.z| > 0.7", {}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, 0, 0, 0}},
        {"no uvs: fallback otherwise", {}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}},
        {"degenerate uvs: fallback", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 0}, {0, -1, 0, 0},
         {1, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EmbreeWorld w;
        PolygonMesh quad;
        TarnelTest::makeUnitQuad(quad);
        if (c.uvs.empty())
        {
            for (int j = 0; j < 4; ++j) quad.m_faceUvs[0].m_t[j] = -1;
        }
        else
            TarnelTest::setUv2(quad, c.uvs);
        quad.m_quaternion = hatQuaternionZ(kHalfPi);
        quad.m_scale = {3, 1, 1, 1};
        w.add(&quad);
        w.commit();
        const float4 at = quad.transform({0.25f, 0.5f, 0, 0});
        const ERay ray = w.trace({at.x, at.y, -1, 0}, {0, 0, 1, 0});
        ASSERT_TRUE(hasHit(ray));
        float4 t, b;
        calcTangentAxi(&w.world, ray, &w.rt, hatInputs(c.n), t, b);
        expectNear(t, c.tangent, 1e-4f);
        expectNear(b, c.bitangent, 1e-4f);
        for (float lane : {t.x, t.y, t.z, b.x, b.y, b.z}) EXPECT_TRUE(std::isfinite(lane));
    }
}

TEST(HitAttributes, CurveHitsGiveSegmentUvsAndZeros)
{
    EmbreeWorld w;
    CurveShape curve;
    curve.pushback({0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, 0.5f, 0.5f, {0.125f, 0.75f});
    curve.computeAabbsForElements();
    curve.setVertexValue(0, 0, 3.f);
    w.add(&curve);
    w.commit();
    const ERay ray = w.trace({1, 0, -5, 0}, {0, 0, 1, 0});
    ASSERT_TRUE(hasHit(ray));
    const float3 uv = getUv(&w.world, ray, &w.rt, 0);
    EXPECT_EQ(uv.x, 0.125f);
    EXPECT_EQ(uv.y, 0.75f);
    EXPECT_EQ(uv.z, 0.25f); // the ray's v
    EXPECT_EQ(getVtxValue(&w.world, ray, &w.rt, 0), 0.f);
    expectNear(ComputeTextureDifferentials(&w.world, ray, &w.rt, {1, 0, -5, 0}, {0.1f, 0, 1, 0}, {1, 0, -5, 0},
                                           {0, 0.1f, 1, 0}),
               {0, 0, 0, 0}, 0.f);
    float4 t, b;
    calcTangentAxi(&w.world, ray, &w.rt, hatInputs({0, 0, 1, 1}), t, b);
    expectNear(t, {0, 0, 0, 0}, 0.f);
    expectNear(b, {0, 0, 0, 0}, 0.f);
    // The shading normal of a curve is its geometric normal.
    expectNear(getShadingNormal(&w.world, ray, &w.rt), {0, 0, 1, 0});
}

TEST(HitAttributes, PathVertexRecordStartsOutsideAnyMedium)
{
    RtEmbreePtImpl::CurrentHitInfo info;
    EXPECT_EQ(info.m_volumeKind, 0xFFFF);
    EXPECT_EQ(info.m_singleScatter, 1);
    EXPECT_EQ(info.m_shape, nullptr);
    EXPECT_EQ(info.m_closure.m_type, 0);
    info.m_volumeKind = 0;
    info.m_singleScatter = 0;
    info.m_depth = 3;
    info.m_closure.m_type = BRDF_VOLUME;
    info.reset();
    EXPECT_EQ(info.m_volumeKind, RtEmbreePtImpl::CurrentHitInfo::kNoVolume);
    EXPECT_EQ(info.m_singleScatter, 1);
    EXPECT_EQ(info.m_depth, 0);
    EXPECT_EQ(info.m_closure.m_type, 0);
}

namespace
{
// The scalar steps the shading inputs' normals are defined by, with the
// half type's own conversion: corner normals (w 0) interpolated over the hit
// triangle, both normals divided by the shape's scale, normalised unless of
// length 0, turned with the shape at t and normalised again.
float4 hatNormalizedOrSame(const float4& v)
{
    const float l = length3(v);
    return l != 0.f ? float4{v.x / l, v.y / l, v.z / l, v.w / l} : v;
}
float4 hatScaled(const float4& v, const ShapeBase& s)
{
    if (s.m_scale.x == 1.f && s.m_scale.y == 1.f && s.m_scale.z == 1.f) return {v.x, v.y, v.z, 0.f};
    return {v.x / s.m_scale.x, v.y / s.m_scale.y, v.z / s.m_scale.z, 0.f};
}
void hatReferenceNormals(const PolygonMesh& mesh, const ShapeBase& shape, const ERay& ray, float t, float4& ng,
                         float4& ns)
{
    // A shape that does not turn at t normalises once: zero where the
    // length is not positive and finite.
    const bool still = shape.m_quaternion == float4{0.f, 0.f, 0.f, 1.f} && shape.m_angularMotion.w * t == 0.f;
    const auto once = [](const float4& v)
    {
        const float l = std::sqrt(dot3(v, v));
        return l > 0.f && l < INFINITY ? float4{v.x / l, v.y / l, v.z / l, 0.f} : float4{0.f, 0.f, 0.f, 0.f};
    };
    const auto first = [&](const float4& v) { return still ? once(v) : hatNormalizedOrSame(v); };
    ng = first(hatScaled({-ray.Ng[0], -ray.Ng[1], -ray.Ng[2], 0.f}, shape));
    const Face& f = mesh.m_faces[ray.primID];
    const bool second = ray.u + ray.v > 1.f;
    const int c[3] = {second ? 2 : 0, second ? 3 : 1, second ? 1 : 3};
    const float s = second ? 1.f - ray.u : ray.u, w = second ? 1.f - ray.v : ray.v;
    float4 corner[3];
    ns = ng;
    bool all = true;
    for (int k = 0; k < 3; ++k)
    {
        const int i = f.m_n[c[k]];
        if (i < 0 || uint64_t(i) >= mesh.m_n.getSize())
        {
            all = false;
            break;
        }
        const half4& h = mesh.m_n[i];
        corner[k] = {float(h.x), float(h.y), float(h.z), 0.f};
    }
    if (all)
        ns = first(hatScaled(corner[0] + (corner[1] - corner[0]) * s + (corner[2] - corner[0]) * w, shape));
    if (still) return;
    ng = normalize3(rotateByMotion(shape.m_quaternion, shape.m_angularMotion, ng, t));
    ns = normalize3(rotateByMotion(shape.m_quaternion, shape.m_angularMotion, ns, t));
}
void expectSameBits(const float4& a, const float4& b)
{
    for (int k = 0; k < 4; ++k)
    {
        uint32_t x, y;
        std::memcpy(&x, &a[k], 4);
        std::memcpy(&y, &b[k], 4);
        EXPECT_EQ(x, y) << "lane " << k << ": " << a[k] << " against " << b[k];
    }
}
} // namespace

// The shading inputs' normals are the scalar steps' bits, for meshes and
// instances, scaled or not, still or turning, with every corner normal or
// one missing, subnormal and odd half values among the corners.
TEST(HitAttributes, SurfaceNormalsAreTheScalarStepsBitForBit)
{
    const struct
    {
        const char* name;
        float4 scale;
        float angle, spin, t;
        bool instance, missingCorner;
    } cases[] = {
        {"unit scale, still", {1, 1, 1, 1}, 0, 0, 0, false, false},
        {"scaled, still", {2, 0.5f, 3, 1}, 0, 0, 0, false, false},
        {"rotated", {1, 1, 1, 1}, 0.7f, 0, 0, false, false},
        {"spinning at t", {1.5f, 1, 1, 1}, 0, 2.f, 0.3f, false, false},
        {"spinning at t 0 stays", {1, 1, 1, 1}, 0, 2.f, 0.f, false, false},
        {"instance, scaled and rotated", {0.25f, 4, 1, 1}, -1.2f, 0, 0, true, false},
        {"a corner without a normal", {2, 1, 1, 1}, 0.3f, 0, 0, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EmbreeWorld w;
        PolygonMesh quad;
        hatAttributedQuad(quad);
        quad.m_n[0] = make_half4(0.3f, -0.7f, 0.64f, 0.f);
        quad.m_n[1] = make_half4(1e-6f, 0.5f, 0.8f, 0.f); // x a half subnormal
        quad.m_n[2] = make_half4(-0.1f, 0.05f, 0.99f, 0.f);
        quad.m_n[3] = make_half4(0.6f, 0.6f, -0.5f, 0.f);
        if (c.missingCorner) quad.m_faces[0].m_n[1] = Face::kNone;
        InstancedShape instance(&quad);
        ShapeBase& hitShape = c.instance ? static_cast<ShapeBase&>(instance) : quad;
        hitShape.m_scale = c.scale;
        hitShape.m_quaternion = hatQuaternionZ(c.angle);
        hitShape.m_angularMotion = {0, 0, 1, c.spin};
        const unsigned quadId = w.add(&quad), instanceId = w.add(&instance);
        w.commit();
        // The two overlap; the hit is made the case's own.
        ERay ray = w.trace({0.5f, 0.5f, -10, 0}, {0, 0, 1, 0});
        ASSERT_TRUE(hasHit(ray));
        ray.instID = c.instance ? instanceId : quadId;
        // A geometric normal of some length, and degenerate ones (zero, NaN,
        // too short to measure), which come back as 0.
        const float4 geometric[] = {
            {0.2f, -0.3f, -1.7f, 0.f}, {0.f, 0.f, 0.f, 0.f}, {NAN, 0.f, 1.f, 0.f}, {1e-30f, 0.f, 0.f, 0.f}};
        for (const float4& g : geometric)
            for (const float2 uv : {float2{0.3f, 0.45f}, float2{0.8f, 0.6f}})
            {
                ray.Ng[0] = g.x, ray.Ng[1] = g.y, ray.Ng[2] = g.z;
                ray.u = uv.x, ray.v = uv.y;
                const HitLookup hit = lookUpHit(&w.world, ray, &w.rt);
                ASSERT_EQ(hit.shape, &hitShape);
                float4 ng, ns, refNg, refNs;
                getSurfaceNormals(hit, ray, hitShape, c.t, ng, ns);
                hatReferenceNormals(quad, hitShape, ray, c.t, refNg, refNs);
                expectSameBits(ng, refNg);
                expectSameBits(ns, refNs);
            }
    }
}
