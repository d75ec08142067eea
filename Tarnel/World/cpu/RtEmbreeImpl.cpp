#include "World/cpu/RtEmbreeImpl.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include <Math/VectorMath.h>

#include "Light/LightBase.h"
#include "Material/MaterialSystemBase.h"
#include "Material/closures/ShaderInputs.h"
#include "Scene/Scene.h"
#include "Shape/CurveShape.h"
#include "Shape/Face.h"
#include "Shape/PolygonMesh.h"
#include "World/cpu/EmbreeAdapter.h"
#include "World/cpu/PathSampling.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel::RtEmbreeImpl
{
namespace
{
constexpr float4 kZero = {0.f, 0.f, 0.f, 0.f};

HitTriangle hitTriangle(const Face& face, const ERay& ray)
{
    if (face.m_type == FACE_TRIANGLE) return {{0, 1, 2}, ray.u, ray.v};
    if (ray.u + ray.v > 1.f) return {{2, 3, 1}, 1.f - ray.u, 1.f - ray.v};
    return {{0, 1, 3}, ray.u, ray.v};
}

template <typename T>
T interpolate(const T& a0, const T& a1, const T& a2, const HitTriangle& tri)
{
    return a0 + (a1 - a0) * tri.s + (a2 - a0) * tri.t;
}

float3 interpolate(const float3& a0, const float3& a1, const float3& a2, const HitTriangle& tri)
{
    float3 r;
    for (int k = 0; k < 3; ++k) r[k] = interpolate(a0[k], a1[k], a2[k], tri);
    return r;
}

// Vector forms of the scalar steps below. Each lane takes the scalar
// operation's own IEEE operation, and sums run in the scalar order, so the
// results are bit for bit those of the float4 helpers.
__m128 vload(const float4& v) { return _mm_load_ps(&v.x); }
float4 vstore(__m128 v)
{
    float4 r;
    _mm_store_ps(&r.x, v);
    return r;
}
// The direction with w 0.
__m128 vxyz(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))); }
// x x + y y + z z, summed as dot3 sums.
float vdotSelf3(__m128 v)
{
    const __m128 m = _mm_mul_ps(v, v);
    const float y = _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    const float z = _mm_cvtss_f32(_mm_movehl_ps(m, m));
    return (_mm_cvtss_f32(m) + y) + z;
}
// normalizedOrSame: every lane over the length unless it is 0; w 0 stays 0.
__m128 vnormalizedOrSame(__m128 v)
{
    const float length = std::sqrt(vdotSelf3(v));
    return length != 0.f ? _mm_div_ps(v, _mm_set1_ps(length)) : v;
}
// The lengths of a and b (w 0) in lanes 0 and 1, each summed as dot3 sums.
__m128 vlengths2(__m128 a, __m128 b)
{
    const __m128 ma = _mm_mul_ps(a, a), mb = _mm_mul_ps(b, b);
    const __m128 xy = _mm_unpacklo_ps(ma, mb); // ax bx ay by
    const __m128 zw = _mm_unpackhi_ps(ma, mb); // az bz
    return _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(xy, _mm_movehl_ps(xy, xy)), zw));
}
__m128 vlane(__m128 v, int lane)
{
    return lane == 0 ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)) : _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
}
// vnormalizedOrSame of a and b at once.
void vnormalizedOrSame2(__m128& a, __m128& b)
{
    const __m128 lengths = vlengths2(a, b);
    const __m128 la = vlane(lengths, 0), lb = vlane(lengths, 1);
    const __m128 zero = _mm_setzero_ps();
    const __m128 ka = _mm_cmpneq_ps(la, zero), kb = _mm_cmpneq_ps(lb, zero);
    a = _mm_or_ps(_mm_and_ps(ka, _mm_div_ps(a, la)), _mm_andnot_ps(ka, a));
    b = _mm_or_ps(_mm_and_ps(kb, _mm_div_ps(b, lb)), _mm_andnot_ps(kb, b));
}
// normalize3 of a and b (w 0) at once: zero unless the length is positive.
// (Over a length of 1 a lane keeps its bits.)
void vnormalize3Pair(__m128& a, __m128& b)
{
    const __m128 lengths = vlengths2(a, b);
    const __m128 la = vlane(lengths, 0), lb = vlane(lengths, 1);
    const __m128 zero = _mm_setzero_ps();
    a = vxyz(_mm_and_ps(_mm_cmpgt_ps(la, zero), _mm_div_ps(a, la)));
    b = vxyz(_mm_and_ps(_mm_cmpgt_ps(lb, zero), _mm_div_ps(b, lb)));
}
// The shape's scale is 1 in x, y and z (== as the scalar tests compare).
bool unitScale(const ShapeBase* shape)
{
    return (_mm_movemask_ps(_mm_cmpeq_ps(vload(shape->m_scale), _mm_set1_ps(1.f))) & 7) == 7;
}
// divideByScale of a vector whose w is 0, the scale's test done (unit).
__m128 vdivideByScale(__m128 v, const ShapeBase* shape, bool unit)
{
    if (unit) return vxyz(v);
    const float4& s = shape->m_scale;
    return vxyz(_mm_div_ps(v, _mm_setr_ps(s.x, s.y, s.z, 1.f)));
}
__m128 vdivideByScale(__m128 v, const ShapeBase* shape) { return vdivideByScale(v, shape, unitScale(shape)); }
// a0 + (a1 - a0) s + (a2 - a0) t, lane by lane.
__m128 vinterpolate(__m128 a0, __m128 a1, __m128 a2, const HitTriangle& tri)
{
    return _mm_add_ps(_mm_add_ps(a0, _mm_mul_ps(_mm_sub_ps(a1, a0), _mm_set1_ps(tri.s))),
                      _mm_mul_ps(_mm_sub_ps(a2, a0), _mm_set1_ps(tri.t)));
}
// A half direction; its w is never read (the scale step clears it).
__m128 vdirection(const half4& h) { return vload(half4ToFloat4(h)); }

// Unnormalised geometric and shading normals of a hit with a shape and a
// primitive, divided by the shape's scale: the shading normal is the
// geometric one where a corner has no normal.
void hitNormalsScaled(const HitLookup& hit, const ERay& ray, __m128& ng, __m128& ns)
{
    const bool unit = unitScale(hit.shape);
    ng = vdivideByScale(_mm_setr_ps(-ray.Ng[0], -ray.Ng[1], -ray.Ng[2], 0.f), hit.shape, unit);
    ns = ng;
    const half4* normals = hit.normals;
    if (!hit.face || !normals) return;
    const int* n = hit.face->m_n;
    // Unsigned, a negative index is past the entries too.
    const uint64_t i0 = uint32_t(n[hit.tri.c[0]]), i1 = uint32_t(n[hit.tri.c[1]]), i2 = uint32_t(n[hit.tri.c[2]]);
    if (i0 >= hit.nNormals || i1 >= hit.nNormals || i2 >= hit.nNormals) return;
    ns = vdivideByScale(vinterpolate(vdirection(normals[i0]), vdirection(normals[i1]), vdirection(normals[i2]),
                                     hit.tri),
                        hit.shape, unit);
}

bool hasPrimitive(const ERay& ray) { return ray.primID != ERay::kInvalidId; }

// The shape whose geometry an instance shows; the shape itself otherwise.
const ShapeBase* geometryOf(const ShapeBase* shape)
{
    const ShapeBase* parent = shape->getShapeType() == SHAPE_INSTANCE ? shape->getParent() : nullptr;
    return parent ? parent : shape;
}

// Rotation of the shape at shutter time 0.
float4 rotateAtTimeZero(const ShapeBase* shape, const float4& v)
{
    return rotateByMotion(shape->m_quaternion, shape->m_angularMotion, v, 0.f);
}

float4 normalizedOrSame(const float4& v)
{
    const float length = length3(v);
    return length != 0.f ? float4{v.x / length, v.y / length, v.z / length, v.w / length} : v;
}

// Corner positions of the hit triangle in world space and their uvs of set 0.
struct WorldTriangle
{
    float4 p[3];
    float3 uv[3];
};

WorldTriangle worldTriangle(const ShapeBase* shape, const Face& face, const HitTriangle& tri)
{
    WorldTriangle w;
    const float4* vertices = shape->getVtxPtr();
    const int nVertices = shape->getNVtx();
    for (int k = 0; k < 3; ++k)
    {
        const int v = face.m_v[tri.c[k]];
        const float4 local = vertices && v >= 0 && v < nVertices ? vertices[v] : kZero;
        w.p[k] = shape->transform(local);
        w.p[k].w = 0.f;
        w.uv[k] = shape->getUv(face.m_t[tri.c[k]], 0);
    }
    return w;
}

// Fixed basis about n: any unit vector perpendicular to n and n x it.
void fallbackBasis(const float4& n, float4& tangent, float4& bitangent)
{
    float4 t;
    float length;
    if (std::fabs(n.z) > 0.7f)
        t = {0.f, -n.z, n.y, 0.f}, length = std::sqrt(n.y * n.y + n.z * n.z);
    else
        t = {n.y, -n.x, 0.f, 0.f}, length = std::sqrt(n.x * n.x + n.y * n.y);
    if (length != 0.f) t = t / length;
    tangent = normalizedOrSame(t);
    bitangent = cross3(n, tangent);
}

// Step 3 of the tangent frame: interpolated vertex tangents whose
// handedness is made to agree first. False when a corner has no tangent.
bool vertexTangents(const ShapeBase* shape, const ShapeBase* mesh, const Face& face, const HitTriangle& tri,
                    const float4& n, float4& tangent, float4& bitangent)
{
    const half4* tangents = mesh->getTangentPtr();
    const int count = mesh->getNTangent();
    float4 t[3];
    float handedness = 0.f;
    for (int k = 0; k < 3; ++k)
    {
        const int index = face.m_n[tri.c[k]];
        if (index < 0 || index >= count) return false;
        t[k] = half4ToFloat4(tangents[index]);
        handedness += t[k].w;
    }
    // Two corners outvote the third; a tie of signs cannot happen with three.
    if (handedness == 1.f || handedness == -1.f)
        for (float4& corner : t)
            if (corner.w == -handedness) corner = -corner;
    float4 v = interpolate(t[0], t[1], t[2], tri);
    const float length = length3(v);
    if (length != 0.f) v = v / length;
    const bool identity = shape->m_quaternion.x == 0.f && shape->m_quaternion.y == 0.f &&
                          shape->m_quaternion.z == 0.f && shape->m_quaternion.w == 1.f;
    if (!identity) v = rotateAtTimeZero(shape, v);
    tangent = v;
    bitangent = cross3(n, tangent) * t[0].w;
    return true;
}

// Step 4: the surface derivatives of the uv parameterisation projected on
// the plane of n. False when the parameterisation is degenerate.
bool uvTangents(const ShapeBase* shape, const Face& face, const HitTriangle& tri, const float4& n, float4& tangent,
                float4& bitangent)
{
    const WorldTriangle w = worldTriangle(shape, face, tri);
    const float u02 = w.uv[0][0] - w.uv[2][0], u12 = w.uv[1][0] - w.uv[2][0];
    const float v02 = w.uv[0][1] - w.uv[2][1], v12 = w.uv[1][1] - w.uv[2][1];
    const float det = u02 * v12 - u12 * v02;
    if (det == 0.f) return false;
    const float4 p02 = w.p[0] - w.p[2], p12 = w.p[1] - w.p[2];
    float4 dpdu = (p02 * v12 - p12 * v02) / det;
    float4 dpdv = (p12 * u02 - p02 * u12) / det;
    dpdu = dpdu - n * dot3(dpdu, n);
    dpdv = dpdv - n * dot3(dpdv, n);
    dpdu.w = dpdv.w = 0.f;
    tangent = normalizedOrSame(dpdu);
    const float4 b = dpdv - tangent * dot3(dpdv, tangent);
    bitangent = b.x == 0.f && b.y == 0.f && b.z == 0.f ? tangent : normalizedOrSame(b);
    return true;
}

// Uv of set 0 where the ray (o, w) meets the plane of the triangle; false
// when it runs parallel to the plane or the triangle has no area.
bool uvOnPlane(const WorldTriangle& w, const float4& o, const float4& dir, float2& uv)
{
    const float4 e1 = w.p[1] - w.p[0], e2 = w.p[2] - w.p[0];
    const float4 n = cross3(e1, e2);
    const float nw = dot3(n, dir);
    const float a = dot3(e1, e1), b = dot3(e1, e2), c = dot3(e2, e2);
    const float d = a * c - b * b;
    if (nw == 0.f || d == 0.f) return false;
    const float t = (dot3(n, w.p[0]) - dot3(n, o)) / nw;
    const float4 q = o + dir * t - w.p[0];
    const float e1q = dot3(e1, q), e2q = dot3(e2, q);
    const float b1 = (c * e1q - b * e2q) / d, b2 = (a * e2q - b * e1q) / d;
    const float b0 = 1.f - b1 - b2;
    uv = {b0 * w.uv[0][0] + b1 * w.uv[1][0] + b2 * w.uv[2][0], b0 * w.uv[0][1] + b1 * w.uv[1][1] + b2 * w.uv[2][1]};
    return std::isfinite(uv.x) && std::isfinite(uv.y);
}
} // namespace

void fillHit(ERay& ray, float distance)
{
    ray.geomID = ray.primID = ray.instID = 0;
    ray.tfar = distance;
    ray.Ng[0] = 0.f, ray.Ng[1] = 1.f, ray.Ng[2] = 0.f;
}

void setShapeIdx(ERay& ray, const RtEmbree*, uint32_t index)
{
    ray.instID = index;
    ray.primID = 0;
}

uint32_t getShapeIdx(const ERay& ray, const RtEmbree* rt)
{
    return ray.instID < rt->m_shapeIndices.getSize() ? rt->m_shapeIndices[ray.instID] : RtEmbree::kNoInstance;
}

const ShapeBase* getHitShape(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    if (!hasHit(ray) || ray.instID >= rt->m_shapeIndices.getSize()) return nullptr;
    const uint32_t index = rt->m_shapeIndices[ray.instID];
    return index < world->m_shapes.getSize() ? world->m_shapes[index] : nullptr;
}

const Face* getHitFace(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    const ShapeBase* shape = getHitShape(world, ray, rt);
    if (!shape || ray.primID >= uint32_t(shape->getNElements())) return nullptr;
    return static_cast<const Face*>(shape->getElement(int(ray.primID)));
}

const MaterialNode* getMaterial(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    const ShapeBase* shape = getHitShape(world, ray, rt);
    return shape ? shape->getMaterial(int(ray.primID)) : nullptr;
}

uint32_t getMaterialIdx(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    const MaterialNode* material = getMaterial(world, ray, rt);
    const MaterialSystemBase* materials = world->getScene() ? world->getScene()->getMaterialSystem() : nullptr;
    return material && materials ? materials->indexOf(material) : 0;
}

HitLookup lookUpHit(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    HitLookup h;
    h.shape = getHitShape(world, ray, rt);
    h.primitive = hasPrimitive(ray);
    if (!h.shape) return h;
    h.mesh = geometryOf(h.shape);
    const ShapeType type = h.mesh->getShapeType();
    h.curve = type == SHAPE_CURVE;
    if (!h.primitive || h.curve) return h;
    if (type == SHAPE_POLYGON_MESH)
    {
        // An instance answers these from its mesh; the mesh's arrays are
        // read directly.
        const auto* mesh = static_cast<const PolygonMesh*>(h.mesh);
        if (ray.primID >= mesh->m_faces.getSize()) return h;
        h.face = mesh->m_faces.getPtr() + ray.primID;
        h.normals = mesh->m_n.getPtr();
        h.nNormals = mesh->m_n.getSize();
    }
    else
    {
        if (ray.primID >= uint32_t(h.shape->getNElements())) return h;
        h.face = static_cast<const Face*>(h.shape->getElement(int(ray.primID)));
        if (!h.face) return h;
        h.normals = h.shape->getNormalPtr();
        h.nNormals = uint64_t(std::max(h.shape->getNNormal(), 0));
    }
    h.tri = hitTriangle(*h.face, ray);
    return h;
}

float3 getUv(const HitLookup& hit, const ERay& ray, int uvSet)
{
    const float3 none = {0.f, 0.f, 0.f};
    const ShapeBase* shape = hit.primitive ? hit.shape : nullptr;
    if (!shape || shape->getNUv(uvSet) == 0) return none;
    if (hit.curve)
    {
        const auto* curve = static_cast<const CurveShape*>(hit.mesh);
        if (ray.primID >= uint32_t(curve->getNElements())) return none;
        const CurveShape::Curve& segment = curve->getCurveVtxPtr()[ray.primID];
        return {halfToFloat32(segment.m_u), halfToFloat32(segment.m_v), ray.v};
    }
    if (!hit.face) return none;
    const HitTriangle& tri = hit.tri;
    const int* indices = uvSet == 0 ? hit.face->m_t : hit.face->m_t1;
    // A mesh's uvs (an instance's are its mesh's) without a virtual call.
    const auto* polygons =
        hit.mesh->getShapeType() == SHAPE_POLYGON_MESH ? static_cast<const PolygonMesh*>(hit.mesh) : nullptr;
    float3 corner[3];
    for (int k = 0; k < 3; ++k)
    {
        const int index = indices[tri.c[k]];
        corner[k] = index == Face::kNone ? none
                    : polygons           ? polygons->PolygonMesh::getUv(index, uvSet)
                                         : shape->getUv(index, uvSet);
    }
    return interpolate(corner[0], corner[1], corner[2], tri);
}

float3 getUv(const WorldRT* world, const ERay& ray, const RtEmbree* rt, int uvSet)
{
    return getUv(lookUpHit(world, ray, rt), ray, uvSet);
}

float getVtxValue(const HitLookup& hit, int channel)
{
    // Without stored values every corner reads 0.
    if (!hit.face || hit.shape->getNVertexValue() == 0) return 0.f;
    float corner[3];
    for (int k = 0; k < 3; ++k)
    {
        const int vertex = hit.face->m_v[hit.tri.c[k]];
        corner[k] = vertex == Face::kNone ? 0.f : hit.shape->getVertexValue(channel, vertex);
    }
    return interpolate(corner[0], corner[1], corner[2], hit.tri);
}

float getVtxValue(const WorldRT* world, const ERay& ray, const RtEmbree* rt, int channel)
{
    return getVtxValue(lookUpHit(world, ray, rt), channel);
}

float4 ComputeTextureDifferentials(const HitLookup& hit, const ERay& ray, float4 rxOrigin, float4 rxDir,
                                   float4 ryOrigin, float4 ryDir)
{
    if (!hit.face || hit.shape->getNUv(0) == 0) return kZero;
    const WorldTriangle w = worldTriangle(hit.shape, *hit.face, hit.tri);
    float2 t, tx, ty;
    if (!uvOnPlane(w, getFrom(ray), getDir(ray), t) || !uvOnPlane(w, rxOrigin, rxDir, tx) ||
        !uvOnPlane(w, ryOrigin, ryDir, ty))
        return kZero;
    return {tx.x - t.x, tx.y - t.y, ty.x - t.x, ty.y - t.y};
}

float4 ComputeTextureDifferentials(const WorldRT* world, const ERay& ray, const RtEmbree* rt, float4 rxOrigin,
                                   float4 rxDir, float4 ryOrigin, float4 ryDir)
{
    return ComputeTextureDifferentials(lookUpHit(world, ray, rt), ray, rxOrigin, rxDir, ryOrigin, ryDir);
}

void calcTangentAxi(const HitLookup& hit, const ShaderInputs& inputs, float4& tangent, float4& bitangent)
{
    tangent = bitangent = kZero;
    if (!hit.face) return;
    const ShapeBase* shape = hit.shape;
    const float4 n = {inputs.m_n.x, inputs.m_n.y, inputs.m_n.z, 0.f};
    const ShapeBase* mesh = hit.mesh;
    if (mesh->getShapeType() == SHAPE_POLYGON_MESH && mesh->getNTangent() > 0 && mesh->getTangentPtr() &&
        vertexTangents(shape, mesh, *hit.face, hit.tri, n, tangent, bitangent))
        return;
    if (mesh->getNUv(0) > 0 && uvTangents(shape, *hit.face, hit.tri, n, tangent, bitangent)) return;
    fallbackBasis(n, tangent, bitangent);
}

void calcTangentAxi(const WorldRT* world, const ERay& ray, const RtEmbree* rt, const ShaderInputs& inputs,
                    float4& tangent, float4& bitangent)
{
    calcTangentAxi(lookUpHit(world, ray, rt), inputs, tangent, bitangent);
}

float4 getGeomNormal(const HitLookup& hit, const ERay& ray)
{
    const ShapeBase* shape = hit.primitive ? hit.shape : nullptr;
    if (!shape) return {0.f, 1.f, 0.f, 0.f};
    return vstore(vnormalizedOrSame(vdivideByScale(_mm_setr_ps(-ray.Ng[0], -ray.Ng[1], -ray.Ng[2], 0.f), shape)));
}

float4 getGeomNormal(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    return getGeomNormal(lookUpHit(world, ray, rt), ray);
}

float4 getShadingNormal(const HitLookup& hit, const ERay& ray)
{
    if (!hit.face) return getGeomNormal(hit, ray);
    __m128 ng, ns;
    hitNormalsScaled(hit, ray, ng, ns);
    return vstore(vnormalizedOrSame(ns));
}

void getSurfaceNormals(const HitLookup& hit, const ERay& ray, const ShapeBase& shape, float t, float4& ng,
                       float4& ns)
{
    __m128 g, n;
    if (!hit.primitive || !hit.shape)
        g = n = _mm_setr_ps(0.f, 1.f, 0.f, 0.f);
    else
    {
        hitNormalsScaled(hit, ray, g, n);
        vnormalizedOrSame2(g, n);
    }
    // rotateByMotion's own test of a shape that does not turn at t.
    const float4& q0 = shape.m_quaternion;
    const bool still = _mm_movemask_ps(_mm_cmpeq_ps(vload(q0), _mm_setr_ps(0.f, 0.f, 0.f, 1.f))) == 15 &&
                       shape.m_angularMotion.w * t == 0.f;
    if (!still)
    {
        g = vxyz(vload(rotateByMotion(q0, shape.m_angularMotion, vstore(g), t)));
        n = vxyz(vload(rotateByMotion(q0, shape.m_angularMotion, vstore(n), t)));
    }
    vnormalize3Pair(g, n);
    ng = vstore(g);
    ns = vstore(n);
}

float4 getShadingNormal(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    return getShadingNormal(lookUpHit(world, ray, rt), ray);
}

void intersect(const RtEmbree* rt, const WorldRT*, ERay& ray)
{
    if (rt->m_device && rt->m_rtcScene) rt->m_device->intersect(rt->m_rtcScene, ray);
}

const LightBase* getLightByType(const Scene* scene, LightType type)
{
    for (const LightBase* light : scene->getLights())
        if (light && light->getLightType() == type) return light;
    return nullptr;
}
} // namespace Tarnel::RtEmbreeImpl
