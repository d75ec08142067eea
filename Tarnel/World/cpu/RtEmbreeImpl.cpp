/*
 * Turns the hit recorded in a ray into what shading needs: shape, face, material, uvs, vertex
 * values, normals, a tangent frame and texture differentials. Most queries come in two forms: one
 * works on a HitLookup, the other makes that lookup from world, ray and renderer and forwards to
 * the first. Code that needs several values of one hit should look it up once and pass the result
 * along. The functions keep no state of their own; they read the renderer's index tables and the
 * scene's shapes, so a ray must be traced or filled before it is queried.
 */
#include "World/cpu/RtEmbreeImpl.h"

#include <algorithm>
#include <cmath>

#include <Math/VectorMath.h>

#include "Light/LightBase.h"
#include "Material/MaterialSystemBase.h"
#include "Material/closures/ShaderInputs.h"
#include "Scene/Scene.h"
#include "Shape/CurveShape.h"
#include "Shape/Face.h"
#include "Shape/PolygonMesh.h"
#include "World/cpu/EmbreeAdapter.h"
#include "World/cpu/HitLookup.h"
#include "World/cpu/HitNormals.h"
#include "EngineBase/PathSampling.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel::RtEmbreeImpl
{
namespace
{
constexpr float4 kZero = {0.f, 0.f, 0.f, 0.f};

template <typename T>
T interpolate(const T& a0, const T& a1, const T& a2, const HitTriangle& tri)
{
    // s weighs corner 1, t corner 2, and corner 0 gets the remaining 1 - s - t. With s = 0.25 and
    // t = 0.5, corner values 0, 4 and 8 give 0 + 1 + 4 = 5.
    return a0 + (a1 - a0) * tri.s + (a2 - a0) * tri.t;
}

// For float3 arguments this overload wins over the template, which it then uses once per component
// with T = float.
float3 interpolate(const float3& a0, const float3& a1, const float3& a2, const HitTriangle& tri)
{
    float3 r;
    for (int k = 0; k < 3; ++k) r[k] = interpolate(a0[k], a1[k], a2[k], tri);
    return r;
}

// Rotation of the shape at shutter time 0.
float4 rotateAtTimeZero(const ShapeBase* shape, const float4& v)
{
    return rotateByMotion(shape->m_quaternion, shape->m_angularMotion, v, 0.f);
}

// A zero vector comes back unchanged instead of as NaNs. The length is that of xyz, but w is
// divided by it too.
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

WorldTriangle worldTriangle(const ShapeBase* shape, const Face& face, const FaceUvs& uvs, const HitTriangle& tri)
{
    WorldTriangle w;
    const float4* vertices = shape->getVtxPtr();
    const int nVertices = shape->getNVtx();
    for (int k = 0; k < 3; ++k)
    {
        const int v = face.m_v[tri.c[k]];
        // A missing vertex array or an index out of range reads as the local origin, which is
        // still transformed like a real vertex.
        const float4 local = vertices && v >= 0 && v < nVertices ? vertices[v] : kZero;
        w.p[k] = shape->transform(local);
        w.p[k].w = 0.f;
        w.uv[k] = shape->getUv(uvs.m_t[tri.c[k]], 0);
    }
    return w;
}

// Fixed basis about n: any unit vector perpendicular to n and n x it.
void fallbackBasis(const float4& n, float4& tangent, float4& bitangent)
{
    float4 t;
    float length;
    // For a unit n the chosen branch keeps the divisor well away from zero: above 0.7 n.z alone
    // ensures it, otherwise x * x + y * y is at least 0.51. For n = (0, 0, 1) the tangent is (0,
    // -1, 0) and the bitangent (1, 0, 0).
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
        // Leaves before tangent and bitangent are written, so the caller can go on to the next
        // method with its outputs untouched.
        if (index < 0 || index >= count) return false;
        t[k] = half4ToFloat4(tangents[index]);
        // With stored signs of +1 or -1 the sum is 3 or -3 when the corners agree and 1 or -1 when
        // one differs. Signs 1, 1, -1 sum to 1, so the third corner is negated before
        // interpolation; otherwise opposed tangents would partly cancel.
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
    // The corners agree in sign by now, so the first one's w stands for all three.
    bitangent = cross3(n, tangent) * t[0].w;
    return true;
}

// Step 4: the surface derivatives of the uv parameterisation projected on
// the plane of n. False when the parameterisation is degenerate.
bool uvTangents(const ShapeBase* shape, const Face& face, const FaceUvs& uvs, const HitTriangle& tri,
                const float4& n, float4& tangent, float4& bitangent)
{
    const WorldTriangle w = worldTriangle(shape, face, uvs, tri);
    // Edges are taken from corner 2, in uv and in position alike. They give two equations, p02 =
    // dpdu * u02 + dpdv * v02 and the same for p12, which are solved below by Cramer's rule. For
    // uvs (0,0), (1,0), (0,1) det is 1, dpdu becomes p1 - p0 and dpdv p2 - p0.
    const float u02 = w.uv[0][0] - w.uv[2][0], u12 = w.uv[1][0] - w.uv[2][0];
    const float v02 = w.uv[0][1] - w.uv[2][1], v12 = w.uv[1][1] - w.uv[2][1];
    const float det = u02 * v12 - u12 * v02;
    if (det == 0.f) return false;
    const float4 p02 = w.p[0] - w.p[2], p12 = w.p[1] - w.p[2];
    float4 dpdu = (p02 * v12 - p12 * v02) / det;
    float4 dpdv = (p12 * u02 - p02 * u12) / det;
    // Removes the part along n, which takes n to be of unit length.
    dpdu = dpdu - n * dot3(dpdu, n);
    dpdv = dpdv - n * dot3(dpdv, n);
    dpdu.w = dpdv.w = 0.f;
    tangent = normalizedOrSame(dpdu);
    // Keeping the direction of dpdv, rather than taking a cross product with n, lets a mirrored uv
    // layout yield a mirrored frame. If nothing is left of dpdv, bitangent repeats tangent.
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
    // a, b and c are the dot products of the edges, and d equals the squared length of e1 x e2,
    // hence 0 for a triangle without area.
    const float a = dot3(e1, e1), b = dot3(e1, e2), c = dot3(e2, e2);
    const float d = a * c - b * b;
    if (nw == 0.f || d == 0.f) return false;
    // n need not be normalised, since its length cancels in this quotient.
    const float t = (dot3(n, w.p[0]) - dot3(n, o)) / nw;
    const float4 q = o + dir * t - w.p[0];
    const float e1q = dot3(e1, q), e2q = dot3(e2, q);
    // Barycentric weights of q, deliberately not limited to 0..1: a neighbouring ray may pass
    // beside the triangle, and its uv is then extrapolated. With e1 = (2,0,0), e2 = (0,1,0) and q
    // = (1,0.5,0), d is 4 and b1 and b2 are both 0.5.
    const float b1 = (c * e1q - b * e2q) / d, b2 = (a * e2q - b * e1q) / d;
    const float b0 = 1.f - b1 - b2;
    uv = {b0 * w.uv[0][0] + b1 * w.uv[1][0] + b2 * w.uv[2][0], b0 * w.uv[0][1] + b1 * w.uv[1][1] + b2 * w.uv[2][1]};
    // Catches nearly parallel rays and tiny triangles that pass the exact zero tests above but
    // overflow in the divisions.
    return std::isfinite(uv.x) && std::isfinite(uv.y);
}
} // namespace

void fillHit(ERay& ray, float distance)
{
    // Zero ids make the record read as a hit, since embree marks a miss with all bits set. u and v
    // keep their old values.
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
    // A ray that met no instance carries 0xFFFFFFFF in instID, so the bounds test also turns a
    // miss into kNoInstance.
    return ray.instID < rt->m_shapeIndices.getSize() ? rt->m_shapeIndices[ray.instID] : RtEmbree::kNoInstance;
}

const ShapeBase* getHitShape(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    return hitShapeOf(world, ray, rt);
}

const Face* getHitFace(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    const ShapeBase* shape = getHitShape(world, ray, rt);
    // The unsigned comparison also rejects the all-ones primID of a miss. The cast below checks
    // nothing, so the element must really be a Face.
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
    // 0 is also the answer when there is no material or no material system, so it does not prove
    // that a material was found. world must not be null.
    return material && materials ? materials->indexOf(material) : 0;
}

HitLookup lookUpHit(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    return lookUpHitInline(world, ray, rt);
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
        // Curves store one uv per segment, as half floats, so it is constant along the segment;
        // the third component carries the hit's v.
        return {halfToFloat32(segment.m_u), halfToFloat32(segment.m_v), ray.v};
    }
    if (!hit.face) return none;
    const HitTriangle& tri = hit.tri;
    // Any set other than 0 uses the second index list.
    const int* indices = uvSet == 0 ? hit.uvs->m_t : hit.uvs->m_t1;
    // A mesh's uvs (an instance's are its mesh's) without a virtual call.
    const auto* polygons =
        hit.mesh->getShapeType() == SHAPE_POLYGON_MESH ? static_cast<const PolygonMesh*>(hit.mesh) : nullptr;
    float3 corner[3];
    for (int k = 0; k < 3; ++k)
    {
        const int index = indices[tri.c[k]];
        // The qualified call bypasses overriding, so a getUv in a class derived from PolygonMesh
        // would not be reached here. A corner without an index counts as zero and pulls the
        // interpolated uv towards it.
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
    const WorldTriangle w = worldTriangle(hit.shape, *hit.face, *hit.uvs, hit.tri);
    float2 t, tx, ty;
    // One failed intersection discards all four differentials, so no mix of real and missing
    // values is returned.
    if (!uvOnPlane(w, getFrom(ray), getDir(ray), t) || !uvOnPlane(w, rxOrigin, rxDir, tx) ||
        !uvOnPlane(w, ryOrigin, ryDir, ty))
        return kZero;
    // The order is the uv change for the x ray, then for the y ray. Uvs (0.5, 0.5), (0.51, 0.5)
    // and (0.5, 0.52) give (0.01, 0, 0, 0.02).
    return {tx.x - t.x, tx.y - t.y, ty.x - t.x, ty.y - t.y};
}

float4 ComputeTextureDifferentials(const WorldRT* world, const ERay& ray, const RtEmbree* rt, float4 rxOrigin,
                                   float4 rxDir, float4 ryOrigin, float4 ryDir)
{
    return ComputeTextureDifferentials(lookUpHit(world, ray, rt), ray, rxOrigin, rxDir, ryOrigin, ryDir);
}

// Tries stored vertex tangents, then the uv derivatives, then a basis from the normal alone. A hit
// without a face gets two zero vectors. Attributes come from hit.mesh, while hit.shape places them
// in the world.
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
    if (mesh->getNUv(0) > 0 && uvTangents(shape, *hit.face, *hit.uvs, hit.tri, n, tangent, bitangent)) return;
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
    // Embree leaves Ng unnormalised, so its length carries no meaning here; the sign is flipped
    // before scaling.
    return hitvec::vstore(hitvec::vnormalizedOrSame(
        hitvec::vdivideByScale(_mm_setr_ps(-ray.Ng[0], -ray.Ng[1], -ray.Ng[2], 0.f), shape)));
}

float4 getGeomNormal(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    return getGeomNormal(lookUpHit(world, ray, rt), ray);
}

float4 getShadingNormal(const HitLookup& hit, const ERay& ray)
{
    if (!hit.face) return getGeomNormal(hit, ray);
    __m128 ng, ns;
    hitvec::hitNormalsScaled(hit, ray, ng, ns);
    return hitvec::vstore(hitvec::vnormalizedOrSame(ns));
}

void turnNormals(const ShapeBase& shape, float t, __m128& g, __m128& n)
{
    // Both normals are turned for the same time t, which keeps the angle between them.
    g = hitvec::vxyz(hitvec::vload(rotateByMotion(shape.m_quaternion, shape.m_angularMotion, hitvec::vstore(g), t)));
    n = hitvec::vxyz(hitvec::vload(rotateByMotion(shape.m_quaternion, shape.m_angularMotion, hitvec::vstore(n), t)));
}

float4 getShadingNormal(const WorldRT* world, const ERay& ray, const RtEmbree* rt)
{
    return getShadingNormal(lookUpHit(world, ray, rt), ray);
}

void intersect(const RtEmbree* rt, const WorldRT*, ERay& ray)
{
    // Without a device or scene the ray stays as it was, so a freshly built one still reads as a
    // miss.
    if (rt->m_device && rt->m_rtcScene) rt->m_device->intersect(rt->m_rtcScene, ray);
}

const LightBase* getLightByType(const Scene* scene, LightType type)
{
    // The first match in scene order wins, and null entries are skipped.
    for (const LightBase* light : scene->getLights())
        if (light && light->getLightType() == type) return light;
    return nullptr;
}
} // namespace Tarnel::RtEmbreeImpl
