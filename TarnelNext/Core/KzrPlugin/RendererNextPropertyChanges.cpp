// Property changes of core nodes to the facade's keyed calls: one table per
// node type from the core key to the value form and the engine key, and the
// change bits each type marks.
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrPlugin/KZRNodeEx_Base.h"
#include "Core/KzrPlugin/KZRNodeEx_Light.h"
#include "Core/KzrPlugin/KZRNodeEx_Material.h"
#include "Core/KzrPlugin/KZRNodeEx_Scene.h"
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"
#include "Core/LpeConstants.h"

#include <ChangeRecords.h>
#include <Math/KaltorMath.h>
#include <ObrinSG.h>

#include "engineplugin/RenderModes.h"
#include "Plugin/TransformParts.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace RendererTarnelNext
{
namespace
{
using Properties = decltype(SGNode::properties);

// How a property value travels to the engine.
enum class Form : uint8_t
{
    Int,        // onSetI with the 32-bit value
    Int01,      // onSetI with 1 for non-zero, else 0
    Float,      // onSetF with the float value
    F4x,        // onSetF4 (x, 0, 0, 0)
    Flag,       // onSetF4 (1 or 0, 0, 0, 0)
    Text,       // onSetString
    TextN,      // onSetN with the text pointer
    EngineText, // onSetN on the null handle with the text pointer
    Internal01, // onInternalSetF4 (1 or 0, 0, 0, 0)
    InternalF,  // onInternalSetF4 (value, 0, 0, 0)
    F4,         // onSetF4 of the four-float value
    // Calls onSetRenderUpdateNotificationCallback_func with the stored pointer cast to a progress
    // function; the row's engine key is not used.
    CallbackFunc,
    // Calls onSetRenderUpdateNotificationCallback_userdata with the stored pointer as it is; the
    // row's engine key is not used.
    CallbackData,
    Rgb,        // onSetF4 (r, g, b, 0) of a four-float value
    PointPower, // Rgb times the point light's power factor
    Outer,      // onSetF4 (second of two floats, 0, 0, 0)
    Pair,       // onSetF4 (x, y, 0, 0) of two floats
    Scale4,     // onSetF4 (s, s, s, s)
    HandleN,    // onSetN with the handle of the node the property holds
};

// One property's route to the engine: findRow or the loop at the end of OnPropertyChanged picks
// the row by key, and sendRow reads the value and makes the call that the form names.
struct KeyRow
{
    uint32_t key;
    Form form;
    // Null for the two callback forms, whose backend calls take no key.
    const char* engineKey;
    // Change bits marked after the call.
    uint32_t bits = 0;
};

// Context keys that go to the engine without further work. The render mode, the scene, the AOV map
// and the user textures are handled in OnPropertyChanged before this table is searched. The
// context branch sends the row but does not look at its change bits, so bits set on a row here
// would have no effect.
constexpr KeyRow kContextRows[] = {
    {0x10B, Form::Int, "iterations"},
    {0x11B, Form::Int, "maxrecursion"},
    {0x11C, Form::Float, "raycastepsilon"},
    {0x11D, Form::F4x, "radianceclamp"},
    {0x11E, Form::Flag, "xflip"},
    {0x11F, Form::Flag, "yflip"},
    {0x120, Form::Float, "texturegamma"},
    {0x121, Form::Float, "pdfThreshold"},
    {0x123, Form::Float, "roughnessCap"},
    {0x124, Form::Float, "displaygamma"},
    {0x126, Form::F4, "clippingplane"},
    {0x131, Form::Int, "framecount"},
    {0x133, Form::Float, "aoraylength"},
    {0x134, Form::Int, "ooctexcache"},
    {0x135, Form::Int, "preview"},
    {0x138, Form::Int, "maxdepth.diffuse"},
    {0x139, Form::Int, "maxdepth.glossy"},
    {0x13A, Form::Text, "ooccachepath"},
    {0x13B, Form::Int, "maxdepth.refraction"},
    {0x13C, Form::Int, "maxdepth.refraction.glossy"},
    {0x13D, Form::Int, "layer"},
    {0x13E, Form::Int01, "singlelevelbvh"},
    {0x13F, Form::Int, "transparentbackground"},
    {0x140, Form::Int, "maxdepth.shadow"},
    {0x14B, Form::Int01, "mps"},
    {0x150, Form::Float, "mipmaplodoffset"},
    {0x151, Form::Int, "aoraycount"},
    {0x153, Form::Int, "as.tilesize"},
    {0x154, Form::Int, "as.minspp"},
    {0x155, Form::Float, "as.threshold"},
    {0x156, Form::Float, "tilesize"},
    {0x166, Form::Int01, "aa"},
    {0x16C, Form::Int, "rr.depth"},
    {0x16D, Form::Int, "bakeshadow"},
    {0x16E, Form::CallbackFunc, nullptr},
    {0x16F, Form::CallbackData, nullptr},
    {0x170, Form::Text, "customcachelocation"},
    {0x171, Form::TextN, "ociocfgpath"},
    {0x172, Form::TextN, "ociorenderingcolorspace"},
    {0x173, Form::Internal01, "contour.objid"},
    {0x174, Form::Internal01, "contour.matid"},
    {0x175, Form::Internal01, "contour.normal"},
    {0x176, Form::InternalF, "contour.threshold.normal"},
    {0x177, Form::InternalF, "contour.linewidth.objid"},
    {0x178, Form::InternalF, "contour.linewidth.matid"},
    {0x179, Form::InternalF, "contour.linewidth.normal"},
    {0x17A, Form::InternalF, "contour.antialiasing"},
    {0x17B, Form::EngineText, "integratorgpu"},
    {0x17C, Form::EngineText, "integratorcpu"},
    {0x17D, Form::Int, "beautymotionblur"},
};

// Camera keys that need no calculation; the transform, the motions, the lens and the camera type
// have their own cases in OnPropertyChanged. As with the context, row bits are not read for this
// table, because the camera branch marks kChangeCamera at its start.
constexpr KeyRow kCameraRows[] = {
    {0x203, Form::F4x, "nblades"},
    {0x205, Form::F4x, "shutterinterval"},
    {0x209, Form::F4x, "orthowidth"},
    {0x20A, Form::F4x, "orthoheight"},
    {0x20B, Form::F4x, "focusdistance"},
    {0x213, Form::F4x, "near"},
    {0x214, Form::F4x, "far"},
};

// Meshes, instances and curves.
constexpr KeyRow kShapeRows[] = {
    {0x409, Form::Int, "subd"},
    {0x40A, Form::Pair, "displacementscalerange"},
    {0x40C, Form::Flag, "visible.primary"},
    {0x40E, Form::Flag, "shadowcatcher"},
    {0x411, Form::F4x, "subd.creaseweight"},
    {0x41A, Form::Flag, "visible.shadow"},
    {0x41B, Form::Flag, "visible.specular"},
    {0x41C, Form::Flag, "visible.specular.transmission"},
    {0x41D, Form::Flag, "visible.specular.transmission"},
    {0x41E, Form::Flag, "visible.diffuse"},
    {0x41F, Form::Flag, "visible.specular"},
    {0x420, Form::Flag, "visible.specular.transmission"},
    {0x421, Form::Flag, "visible.light"},
    {0x428, Form::Flag, "reflectioncatcher"},
    {0x429, Form::Int, "id"},
    {0x42A, Form::Float, "subdautocapratio"},
};

// Point, directional, spot, IES, sphere and disk lights.
constexpr KeyRow kLightRows[] = {
    {0x804, Form::PointPower, "intensity"},
    {0x808, Form::Rgb, "intensity"},
    {0x80B, Form::Rgb, "intensity"},
    {0x816, Form::Rgb, "intensity"},
    {0x822, Form::Rgb, "intensity"},
    {0x823, Form::Rgb, "intensity"},
    {0x80A, Form::F4x, "angle"},
    {0x80C, Form::Outer, "angle"},
    {0x824, Form::F4x, "radius", 1},
    {0x825, Form::F4x, "radius", 1},
    {0x826, Form::F4x, "angle"},
};

// Kept apart from kLightRows for more than its keys: OnPropertyChanged compares the table pointer
// to tell whether a node takes the position and orientation path of the other lights. The
// environment light does not, and its transform is split into translation, rotation and scale
// instead.
constexpr KeyRow kEnvironmentRows[] = {
    {0x80F, Form::HandleN, "texture"},
    {0x810, Form::Scale4, "intensity"},
    {0x81A, Form::HandleN, "reflection"},
    {0x81B, Form::HandleN, "refraction"},
    {0x81C, Form::HandleN, "transparent"},
    {0x81D, Form::HandleN, "background"},
};

// The UDIM tiles are missing here because they need the tile number from the change data;
// OnPropertyChanged handles them before it looks up this table.
constexpr KeyRow kImageRows[] = {
    {0x307, Form::Float, "gamma"},
    {0x30C, Form::Text, "ociocolorspace"},
};

// The frame buffer's entry bits in kTypeRows are 0, so this row's own bits are the only ones a
// frame buffer change marks, and they are marked after the text has been sent.
constexpr KeyRow kFrameBufferRows[] = {
    {0x1307, Form::Text, "lpe", 128},
};

// The single-precision float nearest to 4.0260258: a point light's radiant
// power to the engine's intensity.
constexpr float kPointPowerFactor = 4.0260258f;

// The array size is deduced, so this takes the tables themselves and not a KeyRow pointer. The
// result points into a constant table and stays valid; an unlisted key gives null, which callers
// treat as nothing to send.
template <size_t N>
const KeyRow* findRow(const KeyRow (&rows)[N], uint32_t key)
{
    for (const KeyRow& row : rows)
        if (row.key == key)
            return &row;
    return nullptr;
}

// A stored number as the type it was stored with, converted.
template <class T>
bool tryRead(const Properties& properties, uint32_t key, T& out)
{
    // Only a type mismatch becomes false. Any other exception from the property store passes
    // through to the caller, and `out` keeps its old value when the read fails.
    try
    {
        out = properties.GetProperty<T>(key);
        return true;
    }
    catch (const ObrinSG::property_type_error&)
    {
        return false;
    }
}

int32_t readInt(const Properties& properties, uint32_t key)
{
    SGUInt u = 0;
    // The 32 bits are kept, so an unsigned value above 2147483647 comes out negative: 4294967295
    // gives -1.
    if (tryRead(properties, key, u))
        return static_cast<int32_t>(u);
    SGInt i = 0;
    if (tryRead(properties, key, i))
        return i;
    float f = 0.0f;
    if (tryRead(properties, key, f))
        return static_cast<int32_t>(f);
    // Reached when no numeric type matched. Reading once more without the catch lets the type
    // error leave this function instead of returning a made-up number.
    return properties.GetProperty<SGInt>(key);
}

// Float first, so that a stored fraction survives; readInt alone would cut it off. A stored
// integer 3 arrives as 3.0.
float readFloat(const Properties& properties, uint32_t key)
{
    float f = 0.0f;
    if (tryRead(properties, key, f))
        return f;
    return static_cast<float>(readInt(properties, key));
}

// Reads the property in the type its form needs and makes the one backend call for it. Except for
// HandleN, the forms do not check that the property is present. The switch has no default, so a
// Form added to the enum without a case here would send nothing.
void sendRow(TarnelNext::KzrBackendTarnelNext& backend, void* handle, const Properties& properties,
             const KeyRow& row)
{
    const uint32_t key = row.key;
    switch (row.form)
    {
    case Form::Int: backend.onSetI(handle, row.engineKey, readInt(properties, key)); return;
    // Any non-zero value counts as on: 7 and -1 both send 1.
    case Form::Int01: backend.onSetI(handle, row.engineKey, readInt(properties, key) != 0 ? 1 : 0); return;
    case Form::Float: backend.onSetF(handle, row.engineKey, readFloat(properties, key)); return;
    case Form::F4x: backend.onSetF4(handle, row.engineKey, readFloat(properties, key), 0, 0, 0); return;
    // The test runs on the value after readInt, so a stored float between -1 and 1 is cut to 0 and
    // sends 0.
    case Form::Flag: backend.onSetF4(handle, row.engineKey, readInt(properties, key) != 0 ? 1.0f : 0.0f, 0, 0, 0); return;
    case Form::Text:
        backend.onSetString(handle, row.engineKey, properties.GetProperty<SGString>(key).c_str());
        return;
    case Form::TextN:
        // The backend's parameter is a plain void pointer, hence the cast. The pointer leads into
        // the text held by the property, not to a local copy.
        backend.onSetN(handle, row.engineKey, const_cast<char*>(properties.GetProperty<SGString>(key).c_str()));
        return;
    case Form::EngineText:
        // The same as TextN but on the null handle: the setting is not tied to the context node's
        // engine object.
        backend.onSetN(nullptr, row.engineKey, const_cast<char*>(properties.GetProperty<SGString>(key).c_str()));
        return;
    case Form::Internal01:
        backend.onInternalSetF4(handle, row.engineKey, readInt(properties, key) != 0 ? 1.0f : 0.0f, 0, 0, 0);
        return;
    case Form::InternalF: backend.onInternalSetF4(handle, row.engineKey, readFloat(properties, key), 0, 0, 0); return;
    case Form::F4:
    {
        // Kaltor::float3 carries a fourth component w, and this form is the one that sends it, as
        // the clipping plane needs all four numbers.
        const Kaltor::float3& v = properties.GetProperty<Kaltor::float3>(key);
        backend.onSetF4(handle, row.engineKey, v.x, v.y, v.z, v.w);
        return;
    }
    case Form::CallbackFunc:
        backend.onSetRenderUpdateNotificationCallback_func(
            handle, reinterpret_cast<KzrBackend::ProgressFunction>(properties.GetProperty<SGPtr>(key)));
        return;
    case Form::CallbackData:
        backend.onSetRenderUpdateNotificationCallback_userdata(handle, properties.GetProperty<SGPtr>(key));
        return;
    case Form::Rgb:
    case Form::PointPower:
    {
        const Kaltor::float3& v = properties.GetProperty<Kaltor::float3>(key);
        // The factor applies to the point light's key alone, though several light keys share the
        // engine key \"intensity\". A power of (10, 0, 0) is sent as about (40.26, 0, 0), while an
        // Rgb row would send (10, 0, 0).
        const float f = row.form == Form::PointPower ? kPointPowerFactor : 1.0f;
        backend.onSetF4(handle, row.engineKey, f * v.x, f * v.y, f * v.z, 0);
        return;
    }
    case Form::Outer:
    case Form::Pair:
    {
        const Kaltor::float2& v = properties.GetProperty<Kaltor::float2>(key);
        // For the value (0.3, 0.6), Outer sends (0.6, 0, 0, 0) and leaves the first number out,
        // while Pair sends (0.3, 0.6, 0, 0).
        if (row.form == Form::Outer)
            backend.onSetF4(handle, row.engineKey, v.y, 0, 0, 0);
        else
            backend.onSetF4(handle, row.engineKey, v.x, v.y, 0, 0);
        return;
    }
    case Form::Scale4:
    {
        // One number fills all four components, so a scale of 2 is sent as (2, 2, 2, 2).
        const float v = readFloat(properties, key);
        backend.onSetF4(handle, row.engineKey, v, v, v, v);
        return;
    }
    case Form::HandleN:
        // A missing property is treated like a null node, so removing a texture also reaches the
        // engine instead of leaving the earlier handle in place.
        backend.onSetN(handle, row.engineKey,
                       handleOf(properties.HasProperty(key) ? properties.GetProperty<SGNode*>(key) : nullptr));
        return;
    }
}

// The orientation of a camera or light transform: rows 1 and 2 of M
// normalised are up u and axis a; s = u x a, t = a x s; the rotation has
// columns s, t, a (an IES light's s, -a, t).
Kaltor::quaternion orientationOf(const Kaltor::matrix& m, bool ies)
{
    // Row 0 of the matrix is not read; s is rebuilt from the two other rows. They are taken to be
    // perpendicular: then s and t have unit length without being normalised. For the identity, u =
    // (0, 1, 0) and a = (0, 0, 1) give s = (1, 0, 0) and t = (0, 1, 0), so the result is the
    // identity rotation.
    Kaltor::float3 u(m[1][0], m[1][1], m[1][2]);
    Kaltor::float3 a(m[2][0], m[2][1], m[2][2]);
    u.normalize();
    a.normalize();
    const auto cross = [](const Kaltor::float3& p, const Kaltor::float3& q) {
        return Kaltor::float3(p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x);
    };
    const Kaltor::float3 s = cross(u, a);
    const Kaltor::float3 t = cross(a, s);
    // Both column orders are right-handed, since s x t = a and s x -a = t. Changing the sign or
    // the order of one column alone would make a mirror image, which no quaternion can express.
    const Kaltor::float3 second = ies ? Kaltor::float3(-a.x, -a.y, -a.z) : t;
    const Kaltor::float3 third = ies ? t : a;
    Kaltor::matrix r;
    const Kaltor::float3* columns[3] = {&s, &second, &third};
    for (int c = 0; c < 3; ++c)
    {
        // The vectors become columns here, while u and a were read from rows: r[row][column].
        r[0][c] = columns[c]->x;
        r[1][c] = columns[c]->y;
        r[2][c] = columns[c]->z;
    }
    return Kaltor::quaternion(r);
}

// Sends the position from the translation row and the orientation, but no scale. The position's
// key is a parameter because cameras use \"position\" and lights use \"translation\".
void sendPlacement(TarnelNext::KzrBackendTarnelNext& backend, void* handle, const Kaltor::matrix& m,
                   const char* positionKey, bool ies)
{
    backend.onSetF4(handle, positionKey, m[3][0], m[3][1], m[3][2], 1.0f);
    const Kaltor::quaternion q = orientationOf(m, ies);
    backend.onSetF4(handle, "quaternion", q.x, q.y, q.z, q.w);
}

// The second motion step's translation: the transform's translation row
// plus the linear motion.
void sendLinearMotion(TarnelNext::KzrBackendTarnelNext& backend, void* handle, const Properties& properties,
                      uint32_t transformKey, uint32_t motionKey)
{
    // Both properties are read, so the transform has to be stored before the motion is sent. With
    // a translation of (1, 2, 3) and a motion of (0.5, 0, 0), the second step gets (1.5, 2, 3).
    const Kaltor::matrix& m = properties.GetProperty<Kaltor::matrix>(transformKey);
    const Kaltor::float3& v = properties.GetProperty<Kaltor::float3>(motionKey);
    backend.onSetF4(handle, "translation1", m[3][0] + v.x, m[3][1] + v.y, m[3][2] + v.z, 0.0f);
}

// The keys of the two motion steps.
struct StepKeys
{
    const char* translation;
    const char* quaternion;
    const char* scale;
};
// Indexed by motion step: 0 is the node's own transform, 1 the one it moves to.
constexpr StepKeys kStepKeys[2] = {{"translation", "quaternion", "scale"},
                                   {"translation1", "quaternion1", "scale1"}};

// `step` indexes kStepKeys without a check and has to be 0 or 1.
void sendParts(TarnelNext::KzrBackendTarnelNext& backend, void* handle, const Tarnel::TransformParts& p, int step)
{
    const StepKeys& k = kStepKeys[step];
    backend.onSetF4(handle, k.translation, p.translation.x, p.translation.y, p.translation.z, 0.0f);
    backend.onSetF4(handle, k.quaternion, p.quaternion.x, p.quaternion.y, p.quaternion.z, p.quaternion.w);
    backend.onSetF4(handle, k.scale, p.scale.x, p.scale.y, p.scale.z, 0.0f);
}

// The rotation of a motion (axis x, y, z; angle w) applied after q.
Kaltor::quaternion movedRotation(const Kaltor::float3& motion, const Kaltor::quaternion& q)
{
    return Kaltor::rotation_quaternion(Kaltor::float3(motion.x, motion.y, motion.z), motion.w) * q;
}

// The split of a shape's transform; a matrix without an inverse is refused
// as the first engine refuses it, and one that cannot be split fails.
Tarnel::TransformParts shapeParts(const Kaltor::matrix& m)
{
    // This test has to come before the split so that a singular matrix is reported as an invalid
    // parameter and not with the split's own error code.
    if (!Tarnel::isInvertibleTransform(m))
        fail(KZR_ERROR_INVALID_PARAMETER, "Singular transform matrix passed");
    Tarnel::TransformParts parts;
    if (!Tarnel::splitTransform(m, parts))
        fail(-22, "OnPropertyChanged: bad matrix");
    return parts;
}

// The engine's mark for "no second motion step": the float whose bits are
// all set.
const float kNoMotionStep = std::bit_cast<float>(0xFFFFFFFFu);

// The entry bits of a node type, and its table.
struct TypeRows
{
    NodeTypes type;
    // Marked on a change of any key that reaches the table part of OnPropertyChanged, whether or
    // not the key has a row. A row's own bits are added to these after its call.
    uint32_t bits;
    // The pointer also serves as the mark of a node family: OnPropertyChanged compares it with
    // kLightRows and kShapeRows. Giving one of those types a table of its own would take it off
    // the light or shape path.
    const KeyRow* rows;
    size_t count;
};
// Takes the count from the array itself, so adding a row to a table needs no change here.
template <size_t N>
constexpr TypeRows typeRows(NodeTypes type, uint32_t bits, const KeyRow (&rows)[N])
{
    return {type, bits, rows, N};
}
// Contexts, scenes, materials and cameras are absent because their cases in OnPropertyChanged
// return before this table is searched.
constexpr TypeRows kTypeRows[] = {
    typeRows(NodeTypes::Image, 32, kImageRows),
    typeRows(NodeTypes::FrameBuffer, 0, kFrameBufferRows),
    typeRows(NodeTypes::Mesh, 1, kShapeRows),
    typeRows(NodeTypes::Instance, 1, kShapeRows),
    typeRows(NodeTypes::Curve, 1, kShapeRows),
    typeRows(NodeTypes::PointLight, 4, kLightRows),
    typeRows(NodeTypes::DirectionalLight, 4, kLightRows),
    typeRows(NodeTypes::SpotLight, 4, kLightRows),
    typeRows(NodeTypes::IESLight, 4, kLightRows),
    typeRows(NodeTypes::SphereLight, 4, kLightRows),
    typeRows(NodeTypes::DiskLight, 4, kLightRows),
    typeRows(NodeTypes::EnvironmentLight, 4, kEnvironmentRows),
};

const TypeRows* findType(NodeTypes type)
{
    for (const TypeRows& t : kTypeRows)
        if (t.type == type)
            return &t;
    return nullptr;
}
// Returns an empty pointer for a null node or one without a mirror, so callers can chain it with a
// pointer cast and test once. The returned pointer shares ownership and keeps the mirror alive
// while the caller uses it.
MirrorPtr mirrorPtrOf(SGNode* node)
{
    if (!node || !node->properties.HasProperty(kMirrorKey))
        return {};
    return node->properties.GetProperty<MirrorPtr>(kMirrorKey);
}

// The attach record of the scene's member keys: the operation (0 attach,
// 1 detach), then the node at the next 8-byte boundary.
struct AttachRecord
{
    // The record is filled by memcpy from the change data, so the order and types of these two
    // fields have to match what the sender writes. With 8-byte pointers, the node lies at offset
    // 8, after 4 bytes of padding.
    uint32_t operation;
    SGNode* node;
};

// Makes a missing property and a stored null look the same, so a removed camera, material or
// background goes through the same call as a cleared one.
SGNode* nodeProperty(const Properties& properties, uint32_t key)
{
    return properties.HasProperty(key) ? properties.GetProperty<SGNode*>(key) : nullptr;
}
// The expressions of the light-path AOVs that have fixed ones; the others
// take the frame buffer's own.
const char* fixedLpe(kzr_aov aov)
{
    // The returned texts are literals and outlive any call they are passed to.
    switch (static_cast<uint32_t>(aov))
    {
    case 12: return "CL";
    case 14: return "C[DSV]L";
    case 15: return "C[RT][RT].*";
    case 17: return "C<RD>L";
    case 18: return "C<RG>L";
    case 19: return "C<RD>[RT].*";
    case 20: return "C<RG>[RT].*";
    case 21: return "CTL";
    default: return nullptr;
    }
}

// Several AOVs are sent to this one channel, which is why BindAov treats it differently from the
// others.
constexpr uint32_t kLpeChannel = TarnelNext::AOV_LPE;
} // namespace

// Brings the engine's binding of one AOV in line with the context's AOV map. It covers adding,
// replacing and removing alike, as an AOV missing from the map ends up with no frame buffer. It
// uses m_backend and m_contextNode without testing them; OnPropertyChanged has checked both before
// it calls.
void RendererNext::BindAov(kzr_aov aov)
{
    auto& backend = static_cast<TarnelNext::KzrBackendTarnelNext&>(*m_backend);
    const auto& properties = m_contextNode->properties;
    SGNode* frameBufferNode = nullptr;
    if (properties.HasProperty(KZR_CONTEXT_AOV_MAP))
    {
        const SGAovNodeMap& map = properties.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP);
        const auto found = map.find(aov);
        if (found != map.end())
            frameBufferNode = found->second;
    }
    void* fb = handleOf(frameBufferNode);
    void* context = handleOf(m_contextNode);
    // Colour does not go through the AOV lists; SetColorFrameBuffer gets the handle even when it
    // is null.
    if (aov == KZR_AOV_COLOR)
    {
        SetColorFrameBuffer(fb);
        return;
    }
    const uint32_t channel = ObrinRenderToTarnelAOV(aov, m_contextNode);
    if (channel != kLpeChannel)
    {
        // Clearing first means a replaced frame buffer does not stay in the channel beside the new
        // one, and with no new one the channel is left empty.
        backend.onAovListClear(context, channel);
        if (fb)
            backend.onAovListInsert(context, channel, fb);
        return;
    }
    // Clearing the light path channel would also drop the frame buffers of other light path AOVs.
    // So m_lpeFrameBuffers remembers which one this AOV put there, and only that one is taken out.
    const auto bound = m_lpeFrameBuffers.find(aov);
    if (bound != m_lpeFrameBuffers.end())
    {
        backend.onAovListErase(context, bound->second);
        m_lpeFrameBuffers.erase(bound);
    }
    // The old binding is already gone at this point, so a removed AOV leaves neither a list entry
    // nor a map entry.
    if (!fb)
        return;
    backend.onAovListInsert(context, kLpeChannel, fb);
    // Needed for the next change of this AOV and for OnNodeDeleted, which drops the entries of a
    // deleted frame buffer.
    m_lpeFrameBuffers[aov] = fb;
    // An AOV without a fixed expression leaves \"lpe\" alone, so the text set through the frame
    // buffer's own property stays in force.
    if (const char* expression = fixedLpe(aov))
        backend.onSetString(fb, "lpe", expression);
}

// Handles the shape keys that need more than one table row. True means the key is dealt with, even
// if nothing was sent, for example when the shape has no mirror. False sends OnPropertyChanged on
// to its remaining shape keys and the table.
bool RendererNext::ShapeKeyChanged(Node* node, uint32_t key, void* data)
{
    auto& backend = static_cast<TarnelNext::KzrBackendTarnelNext&>(*m_backend);
    const Properties& properties = node->properties;
    void* handle = handleOf(node);
    auto shape = std::dynamic_pointer_cast<KZRNodeEx_Shape>(mirrorPtrOf(node));
    // Gives an empty pointer for a null node, a node without a mirror, or a mirror that is not a
    // material; AttachMaterial is then called with that empty pointer.
    const auto materialOf = [&](SGNode* material) {
        return std::dynamic_pointer_cast<KZRNodeEx_MaterialBase>(mirrorPtrOf(material));
    };
    // An instance gets its material descriptor at the first attachment.
    const auto instanceDescriptor = [&] {
        // Tested on the empty descriptor list, so later attachments reuse the descriptor. It has
        // to run before AttachMaterial, which addresses descriptor 0.
        if (node->type == NodeTypes::Instance && shape && shape->GetDescriptors().empty())
            shape->CreateMatDescForShape(true);
    };
    switch (key)
    {
    case KZR_SHAPE_TRANSFORM:
        sendParts(backend, handle, shapeParts(properties.GetProperty<Kaltor::matrix>(key)), 0);
        return true;
    case KZR_SHAPE_ANGULAR_MOTION:
    {
        // The angular motion is relative, so the rotation is taken afresh from the stored
        // transform and the motion is added to it. Only the second step's quaternion is written.
        const Tarnel::TransformParts parts = shapeParts(properties.GetProperty<Kaltor::matrix>(KZR_SHAPE_TRANSFORM));
        const Kaltor::quaternion q = movedRotation(properties.GetProperty<Kaltor::float3>(key), parts.quaternion);
        backend.onSetF4(handle, "quaternion1", q.x, q.y, q.z, q.w);
        return true;
    }
    case KZR_SHAPE_MOTION_TRANSFORMS_COUNT:
    case KZR_SHAPE_MOTION_TRANSFORMS:
    {
        // Count and matrices are two properties that arrive one at a time. Both keys lead here and
        // both values are read again, so the order in which they are set does not matter: until
        // both are there, the shape is marked as having no second step.
        const SGUInt count =
            properties.HasProperty(KZR_SHAPE_MOTION_TRANSFORMS_COUNT)
                ? static_cast<SGUInt>(readInt(properties, KZR_SHAPE_MOTION_TRANSFORMS_COUNT))
                : 0u;
        const SGMatrixVector* steps = properties.HasProperty(KZR_SHAPE_MOTION_TRANSFORMS)
                                          ? &properties.GetProperty<SGMatrixVector>(KZR_SHAPE_MOTION_TRANSFORMS)
                                          : nullptr;
        // Only the first matrix is used: the shape's own transform is step 0 and this one is step
        // 1.
        if (count != 0 && steps && !steps->empty())
        {
            sendParts(backend, handle, shapeParts(steps->front()), 1);
            return true;
        }
        // The mark goes into x of all three keys, so no part of an earlier second step stays
        // behind. It is a NaN and compares unequal even to itself, so it can be recognised only by
        // its bits.
        for (const char* k : {kStepKeys[1].translation, kStepKeys[1].quaternion, kStepKeys[1].scale})
            backend.onSetF4(handle, k, kNoMotionStep, 0, 0, 0);
        return true;
    }
    case KZR_SHAPE_MATERIAL:
        NotifyChange(kChangeMaterials);
        if (!shape)
            return true;
        instanceDescriptor();
        // A material for the whole shape replaces the per-face groups, so these are reset before
        // it is attached to descriptor 0.
        shape->ResetPerFace();
        shape->AttachMaterial(0, "surface", materialOf(nodeProperty(properties, key)));
        return true;
    case KZR_SHAPE_VOLUME_MATERIAL:
    case KZR_SHAPE_DISPLACEMENT_MATERIAL:
        // A displacement change marks no material bits here; the shape's entry bits from kTypeRows
        // are already marked by the caller.
        if (key == KZR_SHAPE_VOLUME_MATERIAL)
            NotifyChange(kChangeMaterials);
        if (!shape)
            return true;
        instanceDescriptor();
        shape->AttachMaterial(0, key == KZR_SHAPE_VOLUME_MATERIAL ? "volume" : "displacement",
                              materialOf(nodeProperty(properties, key)));
        return true;
    case KZR_SHAPE_MATERIALS_PER_FACE:
    {
        NotifyChange(kChangeMaterials);
        const auto* record = static_cast<const MaterialFacesChange*>(data);
        // A group needs a material with a mirror: its descriptor is found by
        // the material's handle.
        const auto material = record ? materialOf(record->material) : nullptr;
        if (shape && material)
        {
            // The engine takes the counts as int. A larger count would not survive the cast below,
            // so it is refused first.
            if (record->count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                fail(KZR_ERROR_INVALID_PARAMETER, "OnPropertyChanged: Invalid parameter");
            const std::vector<void*>& descriptors = shape->GetDescriptors();
            uint32_t index = 0;
            // Descriptor 0 belongs to the whole shape, so the search starts at 1 and index 0 can
            // mean \"not found\". If descriptor 2 is the first whose surface is this material's
            // handle, the loop ends with index 2 and the group reuses that descriptor.
            for (uint32_t i = 1; i < descriptors.size() && index == 0; ++i)
            {
                void* surface = nullptr;
                if (descriptors[i])
                    backend.onGetN(descriptors[i], "surface", &surface);
                if (descriptors[i] && surface == material->GetHandle())
                    index = i;
            }
            if (index == 0)
            {
                // No group uses this material yet: it gets a new descriptor, and the surface has
                // to be attached before the descriptor is handed to the engine below.
                index = shape->CreateMatDescForShape(false);
                shape->AttachMaterial(static_cast<int>(index), "surface", material);
            }
            // The list is asked for again because a descriptor may just have been added. The two
            // arrays run in parallel: one descriptor, then the face indices, so a group of 12
            // faces has the counts {1, 12}.
            const void* items[2] = {shape->GetDescriptors()[index], record->faceIndices};
            const int counts[2] = {1, static_cast<int>(record->count)};
            backend.onSetPtrSet(handle, "perfacematerial", items, counts);
        }
        NotifyChange(kChangeMaterials | kChangeFaceMaterials);
        return true;
    }
    default: return false;
    }
}

void RendererNext::OnPropertyChanged(Node* node, const unsigned& key, void* data)
{
    // Entry point for every property change. From here on m_backend can be used without a test,
    // also in BindAov and ShapeKeyChanged when they are called from below.
    if (!node || !m_backend || key == 0x777778u)
        return;
    auto& backend = static_cast<TarnelNext::KzrBackendTarnelNext&>(*m_backend);
    const Properties& properties = node->properties;
    void* handle = handleOf(node);
    const uint32_t type = static_cast<uint32_t>(node->type);
    // Types the engine has no objects for: material systems, post effects
    // and volumes are ignored; the others fail.
    if (type == 13 || type == 16 || type == 19)
        return;
    if (type == 15 || type == 17 || type == 20 || type == 22 || type > 24)
        fail(-22, "OnPropertyChanged: Invalid parameter type");
    // The whole dispatch runs inside the wrapper, so errors raised by engine calls in any branch
    // or helper pass through translateEngineErrors. The returns inside leave only the lambda.
    translateEngineErrors([&] {
        // A name is handled alike for all node types that get this far and marks no change bits.
        // Without a handle or a stored name, the key goes on to the branch of its type.
        if (key == KZR_OBJECT_NAME && handle && properties.HasProperty(key))
        {
            backend.onSetString(handle, "name", properties.GetProperty<SGString>(key).c_str());
            return;
        }
        switch (node->type)
        {
        case NodeTypes::Context:
        {
            // Changes on a context other than the renderer's own are ignored.
            if (node != m_contextNode)
                return;
            // The context's user texture slots define custom texture functions.
            if (key >= KZR_CONTEXT_USER_TEXTURE_0 && key <= KZR_CONTEXT_USER_TEXTURE_3)
            {
                const SGString& code = properties.GetProperty<SGString>(key);
                NotifyChange(kChangeMaterials);
                // The slot number is the distance from the first key, so
                // KZR_CONTEXT_USER_TEXTURE_0 defines slot 0.
                m_backend->onSetCustomTexture(key - KZR_CONTEXT_USER_TEXTURE_0, nullptr, code.c_str());
                return;
            }
            if (key == KZR_CONTEXT_AOV_MAP)
            {
                // The data names the one AOV that changed; BindAov looks up its frame buffer in
                // the map. Without data there is nothing to bind.
                if (data)
                    BindAov(*static_cast<const kzr_aov*>(data));
                return;
            }
            if (key == KZR_CONTEXT_SCENE)
            {
                if (!data)
                {
                    // A null scene only drops the reference. Setting the same scene again later
                    // then counts as a new one and marks everything as changed.
                    m_currentScene.reset();
                    return;
                }
                auto* sceneNode = static_cast<SGNode*>(data);
                backend.onSetN(handle, "NO_KEY_????", handleOf(sceneNode));
                auto scene = std::dynamic_pointer_cast<KZRNodeEx_Scene>(mirrorPtrOf(sceneNode));
                // Setting the current scene again marks nothing, so it does not cause everything
                // to be updated.
                if (scene != m_currentScene)
                {
                    NotifyChange(kChangeAll);
                    m_currentScene = scene;
                }
                return;
            }
            if (key == KZR_CONTEXT_RENDER_MODE)
            {
                const auto mode = static_cast<uint32_t>(readInt(properties, key));
                backend.onSetI(handle, "stage", static_cast<int>(Tarnel::ObrinRenderToTarnelRenderMode(mode, node)));
                return;
            }
            if (const KeyRow* row = findRow(kContextRows, key))
                sendRow(backend, handle, properties, *row);
            return;
        }
        case NodeTypes::Scene:
        {
            auto scene = std::dynamic_pointer_cast<KZRNodeEx_Scene>(mirrorPtrOf(node));
            if (!scene)
                return;
            switch (key)
            {
            case 0x704:
            case 0x705:
            case 0x710:
            {
                if (!data)
                    return;
                AttachRecord record{};
                // The record is copied out before use, so the code does not depend on how `data`
                // is aligned.
                std::memcpy(&record, data, sizeof record);
                if (key == 0x705)
                {
                    // A missing node gets the type Context, which matches none of the lights
                    // below, so only kChangeLights is marked.
                    const NodeTypes type = record.node ? record.node->type : NodeTypes::Context;
                    if (type == NodeTypes::PointLight || type == NodeTypes::SpotLight ||
                        type == NodeTypes::SphereLight || type == NodeTypes::DiskLight)
                        NotifyChange(kChangeGeometry);
                    NotifyChange(kChangeLights);
                }
                else
                    NotifyChange(kChangeGeometry | kChangeMaterials);
                // The change bits are already marked here, even if the node has no mirror and so
                // is neither attached nor detached. Operations other than 0 and 1 do nothing more.
                MirrorPtr member = mirrorPtrOf(record.node);
                if (record.operation == 0 && member)
                    scene->AttachNode(member);
                else if (record.operation == 1 && member)
                    scene->DetachNode(member);
                return;
            }
            case 0x706:
                NotifyChange(kChangeCamera);
                scene->SetCamera(std::dynamic_pointer_cast<KZRNodeEx_Camera>(mirrorPtrOf(nodeProperty(properties, key))));
                return;
            case 0x708:
                NotifyChange(kChangeLights);
                backend.onSetN(handle, "backgroundplane", handleOf(nodeProperty(properties, key)));
                return;
            case 0x712:
                NotifyChange(kChangeLights);
                scene->SetEnvlight(std::dynamic_pointer_cast<KZRNodeEx_Light>(mirrorPtrOf(nodeProperty(properties, key))));
                return;
            default: return;
            }
        }
        case NodeTypes::MaterialNode:
        {
            NotifyChange(kChangeMaterials);
            if (key == KZR_MATERIAL_NODE_ID)
            {
                if (handle && properties.HasProperty(key))
                    backend.onSetI(handle, "id", readInt(properties, key));
                return;
            }
            // A node with any other mirror, or with none, takes the Uber path.
            if (dynamic_cast<KZRNodeEx_Material*>(findMirror(node)))
                OnMaterialNodePropertyChanged(node, key, data);
            else
                OnMaterialNodePropertyChanged_Uber(node, key, data);
            return;
        }
        case NodeTypes::Camera:
        {
            // Marked before the handle test and the key switch, so even a key that sends nothing
            // counts as a camera change.
            NotifyChange(kChangeCamera);
            if (!handle)
                return;
            switch (key)
            {
            case 0x201:
                sendPlacement(backend, handle, properties.GetProperty<Kaltor::matrix>(key), "position", false);
                return;
            case 0x215: sendLinearMotion(backend, handle, properties, 0x201, key); return;
            case 0x216:
            {
                // Works like a shape's angular motion, but the starting rotation comes from
                // orientationOf and not from a split, to agree with the one sendPlacement sends.
                const Kaltor::quaternion q = movedRotation(
                    properties.GetProperty<Kaltor::float3>(key),
                    orientationOf(properties.GetProperty<Kaltor::matrix>(0x201), false));
                backend.onSetF4(handle, "quaternion1", q.x, q.y, q.z, q.w);
                return;
            }
            case 0x202:
            case 0x206:
            case 0x207: ResetCameraLensParams(node); return;
            case 0x208:
            {
                // Modes 1 to 7 are the engine's camera types 0 to 6.
                kzr_camera_mode stored{};
                // The mode may be stored as the enum type, which readInt does not try; a plain
                // number is the fallback. Mode 3 is sent as type 2, and modes outside 1 to 7 send
                // nothing.
                const int32_t mode =
                    tryRead(properties, key, stored) ? static_cast<int32_t>(stored) : readInt(properties, key);
                if (mode >= 1 && mode <= 7)
                    backend.onSetF4(handle, "type", static_cast<float>(mode - 1), 0, 0, 0);
                return;
            }
            case 0x210:
            {
                const Kaltor::float2& shift = properties.GetProperty<Kaltor::float2>(key);
                backend.onSetF4(handle, "lensshift", shift.x, shift.y, 0, 0);
                return;
            }
            default: break;
            }
            if (const KeyRow* row = findRow(kCameraRows, key))
                sendRow(backend, handle, properties, *row);
            return;
        }
        default: break;
        }
        if (node->type == NodeTypes::Image && key == KZR_IMAGE_UDIM)
        {
            NotifyChange(kChangeImages);
            // The tile number travels in the pointer; tiles outside 1001 to
            // 1100 have no cell and are ignored.
            const auto tile = reinterpret_cast<uintptr_t>(data);
            if (!handle || tile < 1001 || tile > 1100)
                return;
            SGNode* tileImage = nullptr;
            if (properties.HasProperty(key))
            {
                const SGUIntNodeMap& tiles = properties.GetProperty<SGUIntNodeMap>(key);
                const auto found = tiles.find(static_cast<uint32_t>(tile));
                if (found != tiles.end())
                    tileImage = found->second;
            }
            // Tile 1001 goes to cell 0 and tile 1100 to cell 99. A tile that is no longer in the
            // map is sent with the handle of a null node, so its cell is updated too.
            backend.onSetN(handle, static_cast<uint32_t>(tile - 1001), handleOf(tileImage));
            return;
        }
        const TypeRows* typeRows = findType(node->type);
        if (!typeRows)
            return;
        // Marked before the handle test, so a node the engine has no object for still reports its
        // change.
        NotifyChange(typeRows->bits);
        if (!handle)
            return;
        // True for all types that share kLightRows, which leaves out the environment light.
        const bool light = typeRows->rows == kLightRows;
        if (light && key == 0x803)
        {
            sendPlacement(backend, handle, properties.GetProperty<Kaltor::matrix>(key), "translation",
                          node->type == NodeTypes::IESLight);
            // Comes on top of the light bits from kTypeRows: moving a light also counts as a
            // geometry change.
            NotifyChange(kChangeGeometry);
            return;
        }
        if (light && key == KZR_IES_LIGHT_IMAGE_DESC && node->type == NodeTypes::IESLight)
        {
            auto mirror = std::dynamic_pointer_cast<KZRNodeEx_Light>(mirrorPtrOf(node));
            // A light without a mirror and a refused image end in the same error.
            if (!mirror || !mirror->SetIESImage(properties.GetProperty<kzr_ies_image_desc>(key)))
                fail(-22, "can't set IES image");
            return;
        }
        if (node->type == NodeTypes::EnvironmentLight && key == 0x803)
        {
            Tarnel::TransformParts parts;
            // Unlike a shape's matrix, this one is not tested for an inverse first; a matrix that
            // cannot be split fails here.
            if (!Tarnel::splitTransform(properties.GetProperty<Kaltor::matrix>(key), parts))
                fail(-22, "OnPropertyChanged: Invalid parameter");
            sendParts(backend, handle, parts, 0);
            return;
        }
        // ShapeKeyChanged goes first; the shape keys below are reached only when it returns false.
        if (typeRows->rows == kShapeRows && ShapeKeyChanged(node, key, data))
            return;
        if (typeRows->rows == kShapeRows && key == 0x405)
        {
            sendLinearMotion(backend, handle, properties, 0x403, key);
            return;
        }
        if (typeRows->rows == kShapeRows && key == 0x412)
        {
            const int32_t rule = readInt(properties, key);
            // Rules 0 to 2 are passed on with the same number; any other value is reported as an
            // error and not sent.
            if (rule < 0 || rule > 2)
                fail(-18, "no Tarnel key for kzr_subdiv_boundary_interfop_type", m_contextNode);
            backend.onSetI(handle, "subd.boundaryinterpolation", rule);
            return;
        }
        // findRow needs the array with its size, and here only a pointer and a count are known, so
        // the search is written out. A key without a row sends nothing, but the type's entry bits
        // stay marked.
        for (size_t i = 0; i < typeRows->count; ++i)
            if (typeRows->rows[i].key == key)
            {
                sendRow(backend, handle, properties, typeRows->rows[i]);
                // Marked only after the value has been sent. Most rows carry 0; a light's radius
                // adds 1, the bit that shapes mark on entry.
                NotifyChange(typeRows->rows[i].bits);
                return;
            }
    });
}
} // namespace RendererTarnelNext
