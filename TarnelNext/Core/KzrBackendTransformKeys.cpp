/*
 * Turns string keys into changes or reads on cameras, lights, shapes, textures and scenes. The
 * functions check the handle's kind first, then compare the key's hash, and return whether that
 * kind takes the key; true can also mean the key was accepted without effect. A four-float set on
 * a placed object tries placement keys, then flag bits, then shape keys, and finally goes back to
 * the backend as an integer. Bad values or output pointers throw before the node is changed.
 * Orientation keys share one quaternion per motion step, so their order matters.
 */
#include "Core/KzrBackendTransformKeys.h"

#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/KzrBackend.h"
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/Camera.h"
#include "Core/EnvLight.h"
#include "Core/LightBase.h"
#include "Core/PolygonMesh.h"
#include "Core/Scene.h"
#include "Core/ShapeBase.h"
#include "Material/Texture/TextureBase.h"

#include <Math/Quaternion.h>

#include <cmath>

namespace TarnelNext
{
namespace BackendTransformKeys
{
namespace
{
// Being constexpr, the hashes can serve as case labels, so two keys in one switch that hash alike
// fail to compile instead of shadowing each other.
constexpr uint32_t h(const char* key)
{
    return keyHash(key);
}

// A null handle gives -1 instead of being dereferenced. The casts from void* adjust nothing, so a
// handle must have been a Tarnel::Node pointer when it became void*.
int32_t kindOf(const void* handle)
{
    return handle ? static_cast<const Tarnel::Node*>(handle)->getType() : -1;
}

// Entries may overlap: 0x1500 is 0x100, 0x400 and 0x1000 together, so "visible.light" also
// switches the primary and both transmission bits. The last field limits a key to shapes.
constexpr FlagKey kFlagKeys[] = {
    {"visible.light", 0x1500u, false},
    {"visible.primary", 0x100u, false},
    {"visible.diffuse", 0x200u, false},
    {"visible.diffuse.transmission", 0x400u, false},
    {"visible.specular", 0x800u, false},
    {"visible.specular.transmission", 0x1000u, false},
    {"visible.shadow", 0x8000u, true},
    {"shadowcatcher", 0x80000u, true},
    {"reflectioncatcher", 0x200000u, true},
    {"contour.ignore", 0x400000u, true},
};

struct FlagHash
{
    uint32_t hash;
    uint32_t bits;
    bool shapesOnly;
};

// The flag keys by hash, computed once at start-up.
struct FlagTable
{
    FlagHash entries[sizeof kFlagKeys / sizeof kFlagKeys[0]];
    constexpr FlagTable() : entries{}
    {
        for (uint32_t i = 0; i < sizeof kFlagKeys / sizeof kFlagKeys[0]; ++i)
            entries[i] = {keyHash(kFlagKeys[i].key), kFlagKeys[i].bits, kFlagKeys[i].shapesOnly};
    }
};
constexpr FlagTable kFlagTable;

// Placement keys at motion step 0 and 1.
enum class Placement
{
    Translation,
    Quaternion,
    Rotation,
    Scale
};
struct PlacementKey
{
    uint32_t hash;
    Placement what;
    int step;
};
constexpr PlacementKey kPlacementKeys[] = {
    {h("translation"), Placement::Translation, 0}, {h("translation1"), Placement::Translation, 1},
    {h("quaternion"), Placement::Quaternion, 0},   {h("quaternion1"), Placement::Quaternion, 1},
    {h("rotation"), Placement::Rotation, 0},       {h("rotation1"), Placement::Rotation, 1},
    {h("scale"), Placement::Scale, 0},             {h("scale1"), Placement::Scale, 1},
};

// Keeps a zero vector as it is, avoiding a division by zero, and drops w: (0, 3, 4, w) becomes (0,
// 0.6, 0.8, 0).
float4 normalisedOrSame(const float4& v)
{
    const float l = Tarnel::length3(v);
    return l != 0.0f ? float4{v.x / l, v.y / l, v.z / l, 0.0f} : float4{v.x, v.y, v.z, 0.0f};
}

// The rotation that turns (0, 0, -1) onto the direction d.
float4 orientationFor(const float4& direction)
{
    const float4 d = normalisedOrSame(direction);
    // This is the cross product of (0, 0, -1) and d, and -d.z is the cosine between them. The
    // clamp keeps rounding from pushing acos out of its domain. For d = (1, 0, 0) the axis is (0,
    // -1, 0), the angle 90 degrees and the result about (0, -0.707, 0, 0.707).
    const float4 axis = normalisedOrSame({d.y, -d.x, 0.0f, 0.0f});
    const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, -d.z)));
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// The keys every placed object takes; true when the key was one of them.
bool setTransformKey(TransformNode& node, uint32_t hash, float x, float y, float z, float w)
{
    const float4 v{x, y, z, w};
    for (const PlacementKey& entry : kPlacementKeys)
    {
        if (entry.hash != hash)
            continue;
        switch (entry.what)
        {
        case Placement::Translation: node.setTranslation(v, entry.step); break;
        case Placement::Quaternion: node.setQuaternion(v, entry.step); break;
        case Placement::Scale: node.setScale(v, entry.step); break;
        case Placement::Rotation:
        {
            // x, y, z are the axis and w the angle in radians, halved for the quaternion: (0, 0,
            // 2, pi) gives about (0, 0, 1, 0).
            const float4 axis = normalisedOrSame(v);
            const float s = std::sin(w * 0.5f);
            node.setQuaternion({axis.x * s, axis.y * s, axis.z * s, std::cos(w * 0.5f)}, entry.step);
            break;
        }
        }
        return true;
    }
    switch (hash)
    {
    case h("direction"):
    // Both keys read x, y, z as a direction, not as a point to aim at, and replace the orientation
    // of step 0.
    case h("lookat"): node.setQuaternion(orientationFor(v), 0); return true;
    // Builds the rotation from +Y onto the given vector and multiplies it onto the current
    // orientation. It must therefore follow "direction" or "lookat", which would overwrite it, and
    // sending it twice applies it twice.
    case h("up"):
    {
        float4 d = v;
        const float l = Tarnel::length3(d);
        const float inv = 1.0f / (l != 0.0f ? l : 1.0f);
        d = {d.x * inv, d.y * inv, d.z * inv, 0.0f};
        const float4 r = Tarnel::qtSet({d.z, 0.0f, -d.x, 0.0f}, std::acos(std::fmax(-1.0f, std::fmin(1.0f, d.y))));
        node.setQuaternion(Tarnel::qtMul(node.getQuaternion(0), r), 0);
        return true;
    }
    // Accepted without effect, which also keeps it from reaching the integer route in setF4.
    case h("visible"): return true;
    default: break;
    }
    return false;
}

// The flag keys that the kind takes; true when the key was one of them.
bool setFlagKey(TransformNode& node, uint32_t hash, bool shape, float x)
{
    for (const FlagHash& entry : kFlagTable.entries)
        if (entry.hash == hash && (shape || !entry.shapesOnly))
        {
            const uint32_t flags = node.getFlags();
            // Zero clears all bits of the entry and anything else sets them. With flags 0x8100,
            // "visible.light" at 0 leaves 0x8000.
            node.setFlags(x != 0.0f ? flags | entry.bits : flags & ~entry.bits);
            return true;
        }
    return false;
}

// The handle must already be known to be a shape; other shape types give null, which callers treat
// as nothing to do.
PolygonMesh* meshOf(void* handle)
{
    auto* shape = static_cast<ShapeBase*>(static_cast<Tarnel::Node*>(handle));
    return shape->getShapeType() == Tarnel::SHAPE_POLYGON_MESH ? static_cast<PolygonMesh*>(shape) : nullptr;
}
} // namespace

const FlagKey* flagKeys(uint32_t* count)
{
    // The count is optional. The returned table is static, so the caller must not free it.
    if (count)
        *count = sizeof kFlagKeys / sizeof kFlagKeys[0];
    return kFlagKeys;
}

bool setF4(KzrBackendTarnelNext& backend, void* handle, const char* key, float x, float y, float z, float w)
{
    const int32_t kind = kindOf(handle);
    if (kind != KzrBackend::Camera && kind != KzrBackend::Light && kind != KzrBackend::Shape)
    {
        // Only x is used as the gamma; other texture keys are left untaken.
        if (kind == KzrBackend::Texture && keyHash(key) == h("gamma"))
            return setF(handle, key, x);
        return false;
    }
    auto* node = static_cast<TransformNode*>(static_cast<Tarnel::Node*>(handle));
    const uint32_t hash = keyHash(key);
    const bool shape = kind == KzrBackend::Shape;
    if (setTransformKey(*node, hash, x, y, z, w) || setFlagKey(*node, hash, shape, x))
        return true;
    if (!shape)
        return false;
    switch (hash)
    {
    // These keys are taken but change nothing; without the cases they would be forwarded as
    // integers.
    case h("visible.reflection"):
    case h("visible.refraction"):
    case h("visible.transparent"):
    case h("visible.reflection.glossy"):
    case h("visible.refraction.glossy"): return true;
    case h("displacementscalerange"):
        if (PolygonMesh* mesh = meshOf(handle))
            mesh->setDisplacementScaleRange(x, y);
        return true;
    case h("subd.creaseweight"):
        if (PolygonMesh* mesh = meshOf(handle))
            mesh->setCreaseWeight(x);
        return true;
    // The negated comparison also catches NaN, which fails every ordering test. 3.9 is passed on
    // as 3 and -3.9 as -3.
    default:
        // Truncation toward zero; values beyond int32 are refused rather
        // than left undefined.
        if (!(std::fabs(x) < 2147483648.0f))
            TNN_BACKEND_THROW();
        backend.onSetI(handle, key, static_cast<int32_t>(x));
        return true;
    }
}

bool getF4(const void* handle, const char* key, float* x, float* y, float* z, float* w)
{
    const int32_t kind = kindOf(handle);
    if (kind != KzrBackend::Camera && kind != KzrBackend::Light && kind != KzrBackend::Shape)
        return false;
    const auto& node = *static_cast<const TransformNode*>(static_cast<const Tarnel::Node*>(handle));
    // Pointers are checked before the first store, so a throw leaves the outputs untouched.
    // Three-component values need no w, but fill it when it is given.
    const auto write = [&](const float4& v, bool allFour) {
        if (!x || !y || !z || (allFour && !w))
            TNN_BACKEND_THROW();
        *x = v.x;
        *y = v.y;
        *z = v.z;
        if (w)
            *w = v.w;
    };
    switch (keyHash(key))
    {
    case h("quaternion"): write(node.getQuaternion(0), true); return true;
    case h("translation"): write(node.getTranslation(0), false); return true;
    case h("scale"): write(node.getScale(0), false); return true;
    case h("rotation"):
    {
        // Inverse of the "rotation" setter: q.w is the cosine of half the angle, and s its sine.
        // The clamp keeps the square root real. Without rotation s is 0 and the axis would be
        // undefined, so (1, 0, 0) with angle 0 is returned.
        const float4& q = node.getQuaternion(0);
        const float c = std::fmax(-1.0f, std::fmin(1.0f, q.w));
        const float s = std::sqrt(1.0f - c * c);
        const float4 axis = s > 0.0f ? float4{q.x / s, q.y / s, q.z / s, 0.0f} : float4{1.0f, 0.0f, 0.0f, 0.0f};
        write({axis.x, axis.y, axis.z, 2.0f * std::acos(c)}, true);
        return true;
    }
    default: break;
    }
    // A light accepts unknown keys too, leaving the outputs as they were, so true does not prove
    // that a value was written.
    if (kind == KzrBackend::Light)
    {
        if (keyHash(key) == h("intensity"))
            write(static_cast<const LightBase&>(node).getIntensity(), false);
        return true;
    }
    return false;
}

bool setI(void* handle, const char* key, int value)
{
    const int32_t kind = kindOf(handle);
    if (kind == KzrBackend::Scene)
    {
        if (keyHash(key) == h("ooc.geom"))
            static_cast<Scene*>(static_cast<Tarnel::Node*>(handle))->setOocGeometry(value != 0);
        return true;
    }
    if (kind != KzrBackend::Shape)
        return false;
    auto* shape = static_cast<ShapeBase*>(static_cast<Tarnel::Node*>(handle));
    switch (keyHash(key))
    {
    case h("subd"): shape->setSubdLevel(value); break;
    case h("subd.boundaryinterpolation"):
        if (PolygonMesh* mesh = meshOf(handle))
            mesh->setBoundaryInterpolation(static_cast<uint32_t>(value));
        break;
    default: break;
    }
    // Runs for the keys handled above as well, so the shape sees each integer key by name after
    // the dedicated setter.
    shape->setI(key, value);
    return true;
}

bool setF(void* handle, const char* key, float value)
{
    const int32_t kind = kindOf(handle);
    if (kind == KzrBackend::Shape)
    {
        if (keyHash(key) == h("subdautocapratio"))
            static_cast<ShapeBase*>(static_cast<Tarnel::Node*>(handle))->setSubdivAutoCapRatio(value);
        return true;
    }
    if (kind != KzrBackend::Texture)
        return false;
    if (keyHash(key) != h("gamma"))
        TNN_BACKEND_THROW();
    // Zero, negative and NaN values are logged and the old gamma stays, yet the key still counts
    // as taken.
    if (value > 0.0f)
        static_cast<TextureBase*>(static_cast<Tarnel::Node*>(handle))->setGamma(value);
    else
        LogWriter::getInstance().print(LOG_ERROR, "gamma must be greater than 0\n");
    return true;
}
bool setN(void* handle, const char* key, void* value)
{
    if (kindOf(handle) != KzrBackend::Scene)
        return false;
    auto* scene = static_cast<Scene*>(static_cast<Tarnel::Node*>(handle));
    switch (keyHash(key))
    {
    // Both keys fill the same slot, so the later call wins. Null is passed through, while a handle
    // of another kind throws first.
    case h("backgroundplane"):
    case h("backgroundimage"):
        if (value && kindOf(value) != KzrBackend::Texture)
            TNN_BACKEND_THROW();
        scene->setBackgroundImage(static_cast<Tarnel::Node*>(value));
        return true;
    default:
        // The value's kind decides here, not the key: a camera under any other key becomes the
        // scene's camera. Other values, null included, are ignored, so the current camera stays.
        if (kindOf(value) == KzrBackend::Camera)
            scene->setCamera(static_cast<Camera*>(static_cast<Tarnel::Node*>(value)));
        return true;
    }
}

bool getN(const void* handle, const char* key, void** value)
{
    if (kindOf(handle) != KzrBackend::Light)
        return false;
    // Cleared before the lookup, so an unknown key or a light of another type reads as null.
    if (value)
        *value = nullptr;
    const auto* light = static_cast<const LightBase*>(static_cast<const Tarnel::Node*>(handle));
    // The light type must be tested before the cast, since getTexture is reached through EnvLight.
    if (value && keyHash(key) == h("texture") && light->getLightType() == Tarnel::LIGHT_IBL)
        *value = static_cast<const EnvLight*>(light)->getTexture();
    return true;
}
} // namespace BackendTransformKeys
} // namespace TarnelNext
