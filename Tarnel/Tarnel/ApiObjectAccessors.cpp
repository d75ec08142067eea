// The named parameters of cameras, shapes, lights, transform nodes and
// textures: the accessor pairs of their key tables, and the per-kind set and
// get routines that consult them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Math/Quaternion.h>
#include <Math/Truncate.h>

#include "Camera/Camera.h"
#include "ClKernels/ShapeDataFlags.h"
#include "Light/DirectionalLight.h"
#include "Light/Ibl.h"
#include "Light/LightBase.h"
#include "Light/SkyLight.h"
#include "Light/SpotLight.h"
#include "Shape/PolygonMesh.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/ApiImpl.h"
#include "Texture/TextureBase.h"
#include "Volume/TransformNode.h"

namespace Tarnel
{
namespace
{
// Used both to turn the "lens" field of view into degrees and as the upper limit, in radians, of a
// directional light's angle.
constexpr float kPiF = 3.1415927f;

// Raises error code 5. The noreturn promise is what lets camGetUnsupportedRotation end without a
// return statement, so processError must not come back for this code.
[[noreturn]] void notImplemented()
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
}

// Repeats a scalar in all four lanes, so the unsigned shape values can share the float4 getter
// signature and a caller may read whichever lane it likes.
float4 splat(float x)
{
    return {x, x, x, x};
}

// Camera.
void camSetLocalLookAt(Camera* c, float4 v) { c->setLocalLookAt(v); }
float4 camGetLocalLookAt(const Camera* c) { return c->getLocalLookAt(); }
void camSetTranslation(Camera* c, float4 v) { c->setTranslation(v); }
float4 camGetTranslation(const Camera* c) { return c->getTranslation(); }
// The camera keeps one orientation. "quaternion", "eulerangle" and "rotation" all end in
// setQuaternion, so the last of them to be set wins.
void camSetQuaternion(Camera* c, float4 v) { c->setQuaternion(v); }
float4 camGetQuaternion(const Camera* c) { return c->getQuaternion(); }
// The angles are converted at once and not remembered, which is why "eulerangle" has no getter
// that returns them.
void camSetEulerAngle(Camera* c, float4 v) { c->setQuaternion(qtGetQuaternion(v)); }
// Takes an axis in xyz and an angle in w. The whole vector is passed as the axis argument and w is
// passed again as the angle.
void camSetRotation(Camera* c, float4 v) { c->setQuaternion(qtSet(v, v.w)); }
// Stands as the getter of "eulerangle" and "rotation". Reading either key raises an error, whereas
// a key with a null getter, such as "lens", just yields a count of 0.
float4 camGetUnsupportedRotation(const Camera*) { notImplemented(); }
void camSetLocalUp(Camera* c, float4 v) { c->setLocalUp(v); }
float4 camGetLocalUp(const Camera* c) { return c->getLocalUp(); }
// Focal length (mm) in x, f-number in y, over a fixed 24 mm sensor extent.
void camSetLens(Camera* c, float4 v)
{
    // The lens radius is focal length over twice the f-number, converted from millimetres to
    // metres. A 50 mm lens at f/2 gives 50 / 4 / 1000 = 0.0125.
    c->setLensr(v.x / (2.f * v.y) / 1000.f);
    // The field of view is stored in degrees. For 50 mm this is 2 * atan(24 / 100), about 0.471
    // radians or 27 degrees. The sensor size set through "sensorsize" plays no part here, and a
    // later "fov" or "lensr" overrides what "lens" derived.
    c->setFov(2.f * std::atan(24.f / (2.f * v.x)) * 180.f / kPiF);
}
// Written straight into the camera data, with no setter that could report the change; ApiImpl::set
// sends the notification afterwards.
void camSetLinearMotion(Camera* c, float4 v) { c->m_data.m_linearMotion = v; }
void camSetAngularMotion(Camera* c, float4 v) { c->m_data.m_angularMotion = v; }
void camSetTiltCorrection(Camera* c, float4 v) { c->setTiltCorrection(v); }
float4 camGetTiltCorrection(const Camera* c) { return c->getTiltCorrection(); }
void camSetLensShift(Camera* c, float4 v) { c->setLensShift(v); }
float4 camGetLensShift(const Camera* c) { return c->getLensShift(); }
void camSetSensorSize(Camera* c, float2 v) { c->m_data.m_sensorSize = v; }
float2 camGetSensorSize(const Camera* c) { return c->m_data.m_sensorSize; }
void camSetLensTilt(Camera* c, float x) { c->setLensTilt(x); }
float camGetLensTilt(const Camera* c) { return c->getLensTilt(); }
void camSetFov(Camera* c, float x) { c->setFov(x); }
float camGetFov(const Camera* c) { return c->getFov(); }
void camSetNear(Camera* c, float x) { c->setNear(x); }
float camGetNear(const Camera* c) { return c->getNear(); }
void camSetFar(Camera* c, float x) { c->setFar(x); }
float camGetFar(const Camera* c) { return c->getFar(); }
void camSetScale(Camera* c, float x) { c->setScale(x); }
float camGetScale(const Camera* c) { return c->getScale(); }
void camSetLensr(Camera* c, float x) { c->setLensr(x); }
float camGetLensr(const Camera* c) { return c->getLensr(); }
void camSetShutterInterval(Camera* c, float x) { c->setShutterInterval(x); }
float camGetShutterInterval(const Camera* c) { return c->getShutterInterval(); }
// Stores the truncated number as it is, so 2 stays 2 and camGetType reads it back. "ortho" writes
// the same field but reduces it to 0 or 1.
void camSetType(Camera* c, float x) { c->m_data.m_isOrthographic = static_cast<uint32_t>(truncateToInt(x)); }
float camGetType(const Camera* c) { return static_cast<float>(c->m_data.m_isOrthographic); }
// Only a value that truncates to 1 selects orthographic: 1.7 gives 1, while 0.9 and 2 both give 0.
void camSetOrtho(Camera* c, float x) { c->m_data.m_isOrthographic = truncateToInt(x) == 1 ? 1u : 0u; }
void camSetOrthoWidth(Camera* c, float x) { c->setOrthoWidth(x); }
void camSetOrthoHeight(Camera* c, float x) { c->setOrthoHeight(x); }
// The blade count is whole, so a fraction is cut off: 6.9 becomes 6, and the getter then returns
// 6.
void camSetNBlades(Camera* c, float x) { c->setNBlades(truncateToInt(x)); }
float camGetNBlades(const Camera* c) { return static_cast<float>(c->getNBlades()); }
void camSetIpd(Camera* c, float x) { c->setIpd(x); }
float camGetIpd(const Camera* c) { return c->getIpd(); }

// Shape, float4 values.
void spSetTranslation(ShapeBase* s, float4 v) { s->m_translation = v; }
float4 spGetTranslation(const ShapeBase* s) { return s->m_translation; }
// Stored as given, without normalising, so the caller has to pass a unit quaternion if a pure
// rotation is wanted.
void spSetQuaternion(ShapeBase* s, float4 v) { s->m_quaternion = v; }
float4 spGetQuaternion(const ShapeBase* s) { return s->m_quaternion; }
// Axis in xyz, angle in w. It overwrites the same field as "quaternion" and "eulerangle"; the
// shape keeps no separate record of which form was used.
void spSetRotation(ShapeBase* s, float4 v) { s->m_quaternion = qtSet(v, v.w); }
// The axis and angle are worked out again from the stored quaternion, so they describe the same
// orientation but need not equal the numbers that were set.
float4 spGetRotation(const ShapeBase* s) { return qtToAxisAngle(s->m_quaternion); }
void spSetEulerAngle(ShapeBase* s, float4 v) { s->m_quaternion = qtGetQuaternion(v); }
void spSetScale(ShapeBase* s, float4 v) { s->m_scale = v; }
float4 spGetScale(const ShapeBase* s) { return s->m_scale; }
void spSetLinearMotion(ShapeBase* s, float4 v) { s->m_linearMotion = v; }
float4 spGetLinearMotion(const ShapeBase* s) { return s->m_linearMotion; }
void spSetAngularMotion(ShapeBase* s, float4 v) { s->m_angularMotion = v; }
float4 spGetAngularMotion(const ShapeBase* s) { return s->m_angularMotion; }
void spSetScaleMotion(ShapeBase* s, float4 v) { s->m_scaleMotion = v; }
float4 spGetScaleMotion(const ShapeBase* s) { return s->m_scaleMotion; }
// The bounds are asked of the shape in world space at each call, not read from a field here. They
// have no setter, so a set call on "aabb.min" or "aabb.max" changes nothing.
float4 spGetAabbMin(const ShapeBase* s) { return s->getWorldAabb().m_min; }
float4 spGetAabbMax(const ShapeBase* s) { return s->getWorldAabb().m_max; }
// A negative level means no subdivision rather than four billion levels.
void spSetSubdLevel(ShapeBase* s, float4 v) { s->setSubdiv(static_cast<unsigned>(std::max(truncateToInt(v.x), 0))); }
// The level sits in x and the other lanes are 0, unlike the unsigned getters below, which fill all
// four lanes.
float4 spGetSubdLevel(const ShapeBase* s) { return {static_cast<float>(s->getSubdiv()), 0.f, 0.f, 0.f}; }
// Creases exist only on polygon meshes. For another shape class the value is dropped without an
// error, yet ApiImpl::set still notifies because the key has a setter.
void spSetSubdCreaseWeight(ShapeBase* s, float4 v)
{
    if (auto* mesh = dynamic_cast<PolygonMesh*>(s))
        mesh->setCreaseWeight(v.x);
}
// The two ends of the range are taken from x and y; z and w are ignored.
void spSetDispScaleRange(ShapeBase* s, float4 v) { s->setDisplacementScaleRange(v.x, v.y); }
// Visibility bits: set when x is exactly 1 (a NaN clears).
template <ShapeDataFlag Mask>
void spSetInvisibleFlag(ShapeBase* s, float4 v)
{
    // Despite the function's name, a set bit means visible: "visible.shadow" with 1 sets the bit,
    // and 0, 0.5 or 2 clears it. The bits outside Mask keep their state.
    if (v.x == 1.f)
        s->m_flags |= static_cast<uint32_t>(Mask);
    else
        s->m_flags &= ~static_cast<uint32_t>(Mask);
}
// The sense is inverted against the visibility keys: 0 sets the shadow bit, and everything else,
// NaN included, clears it. "visible.shadow" works on the same bit, so whichever key is set last
// decides.
void spSetIgnoreShadowHitFlag(ShapeBase* s, float4 v)
{
    if (v.x == 0.f)
        s->m_flags |= static_cast<uint32_t>(SHAPEDATA_FLAG_VISIBLE_SHADOW);
    else
        s->m_flags &= ~static_cast<uint32_t>(SHAPEDATA_FLAG_VISIBLE_SHADOW);
}
// Here any value other than 0 turns the bit on, so 0.5 or a NaN enables the catcher, whereas the
// visibility keys need exactly 1.
template <ShapeDataFlag Mask>
void spSetCatcherFlag(ShapeBase* s, float4 v)
{
    if (v.x == 0.f)
        s->m_flags &= ~static_cast<uint32_t>(Mask);
    else
        s->m_flags |= static_cast<uint32_t>(Mask);
}
// Clears the whole flag word, catcher bits as well as visibility bits, and ignores the value.
// Flags meant to survive must be set again after this key.
void spResetVisibilityFlag(ShapeBase* s, float4) { s->m_flags = 0; }

// Shape, unsigned values (read back as floats in all four lanes).
void spSetObjectGroupId(ShapeBase* s, uint32_t u) { s->m_objectGroupId = u; }
float4 spGetObjectGroupId(const ShapeBase* s) { return splat(static_cast<float>(s->m_objectGroupId)); }
// The field has 16 bits, so just the low half of the value is kept: 65537 is stored, and read
// back, as 1.
void spSetShapeId(ShapeBase* s, uint32_t u) { s->m_shapeId = static_cast<uint16_t>(u & 0xFFFFu); }
float4 spGetShapeId(const ShapeBase* s) { return splat(static_cast<float>(s->m_shapeId)); }
// Applies to polygon meshes only; other shape classes ignore the rule silently.
void spSetSubdBoundaryRule(ShapeBase* s, uint32_t u)
{
    if (auto* mesh = dynamic_cast<PolygonMesh*>(s))
        mesh->setBoundaryInterpolation(u);
}
void spSetRenderLayerMask(ShapeBase* s, uint32_t u) { s->m_renderLayerMask = u; }
float4 spGetRenderLayerMask(const ShapeBase* s) { return splat(static_cast<float>(s->m_renderLayerMask)); }
// Groups run from 0 to 3 and larger values land in 3, so 7 becomes 3. 0xFFFFFFFF also becomes 3
// here, while on a light Api::set1u turns that value into -1.
void spSetLightGroupIdx(ShapeBase* s, uint32_t u) { s->m_lightGroupIdx = std::min(u, 3u); }
float4 spGetLightGroupIdx(const ShapeBase* s) { return splat(static_cast<float>(s->m_lightGroupIdx)); }

// Light.
void ltSetPos(LightBase* l, float4 v) { l->m_translation = v; }
float4 ltGetPos(const LightBase* l) { return l->m_translation; }
void ltSetIntensity(LightBase* l, float4 v) { l->setIntensity(v); }
float4 ltGetIntensity(const LightBase* l) { return l->getIntensityValue(); }
void ltSetDirection(LightBase* l, float4 v) { l->setDirection(v); }
float4 ltGetDirection(const LightBase* l) { return l->getDirection(); }
void ltSetQuaternion(LightBase* l, float4 v) { l->m_quaternion = v; }
float4 ltGetQuaternion(const LightBase* l) { return l->m_quaternion; }
// Axis in xyz and angle in w, as for shapes. It writes m_quaternion, while "direction" goes
// through the light's own setter.
void ltSetRotation(LightBase* l, float4 v) { l->m_quaternion = qtSet(v, v.w); }
float4 ltGetRotation(const LightBase* l) { return qtToAxisAngle(l->m_quaternion); }
void ltSetScale(LightBase* l, float4 v) { l->m_scale = v; }
float4 ltGetScale(const LightBase* l) { return l->m_scale; }

// Transform node (setters only).
void xfSetTranslation(TransformNode* n, float4 v) { n->m_translation = v; }
void xfSetQuaternion(TransformNode* n, float4 v) { n->m_quaternion = v; }
// Uses the same axis-angle convention as shapes and cameras, so a rotation means the same on each
// kind of node.
void xfSetRotation(TransformNode* n, float4 v) { n->m_quaternion = qtSet(v, v.w); }
void xfSetEulerAngle(TransformNode* n, float4 v) { n->m_quaternion = qtGetQuaternion(v); }
void xfSetScale(TransformNode* n, float4 v) { n->m_scale = v; }

// Texture.
void texSetGamma(TextureBase* t, float4 v) { t->m_gamma = v.x; }
float4 texGetF4(const TextureBase*) { return {0.f, 0.f, 0.f, 0.f}; }
void texSetOptions(TextureBase* t, uint32_t u) { t->m_options = u; }
uint32_t texGetOptions(const TextureBase* t) { return t->m_options; }
// Passes the wanted state rather than flipping the current one. Only exactly 1 asks for mipmaps;
// 0, 2 and larger values ask for none.
void texSetMip(TextureBase* t, uint32_t u) { t->toggleMipmap(u == 1); }
uint32_t texGetMip(const TextureBase*) { return 0; }

// Returns a pointer into the table, or null for an unknown name. A found entry may still have a
// null setter or getter, so callers test the entry first and then the accessor they need.
template <class Table>
auto* findEntry(Table& table, const char* name)
{
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Keys whose shape change concerns the shape's rendering set-up (change
// code 1) rather than its placement (code 2).
bool isShapeSetupKey(const std::string& key)
{
    // The match is on the whole key: "subd" counts as set-up, but "subd.creaseweight" and the
    // "visible" keys do not and are reported as code 2.
    for (const char* k :
         {"subd", "displacementscalerange", "ignoreshadowray", "shadowcatcher", "reflectioncatcher",
          "resetvisibilityflag"})
        if (key == k)
            return true;
    return false;
}
} // namespace

// Each entry pairs a setter with a getter, and a null one means the key cannot be used in that
// direction. Keys must be written in lower case, because Api::set, Api::get and Api::set1u
// lower-case the caller's key before looking it up; get1u compares it unchanged.
void ApiImpl::initObjectTables()
{
    // Cameras use three tables, by value width. ApiImpl::set and get search this one first, then
    // the float2 table, then the scalar one, so a key should appear in one table only.
    m_camF4 = {{"lookat", {camSetLocalLookAt, camGetLocalLookAt}},
               {"position", {camSetTranslation, camGetTranslation}},
               {"translation", {camSetTranslation, camGetTranslation}},
               {"quaternion", {camSetQuaternion, camGetQuaternion}},
               {"eulerangle", {camSetEulerAngle, camGetUnsupportedRotation}},
               {"rotation", {camSetRotation, camGetUnsupportedRotation}},
               {"up", {camSetLocalUp, camGetLocalUp}},
               {"lens", {camSetLens, nullptr}},
               {"linearmotion", {camSetLinearMotion, nullptr}},
               {"angularmotion", {camSetAngularMotion, nullptr}},
               {"tiltcorrect", {camSetTiltCorrection, camGetTiltCorrection}},
               {"lensshift", {camSetLensShift, camGetLensShift}}};
    // A table of its own makes the getter report two values, so Api::get writes only two floats
    // for "sensorsize".
    m_camF2 = {{"sensorsize", {camSetSensorSize, camGetSensorSize}}};
    m_camF = {{"lenstilt", {camSetLensTilt, camGetLensTilt}},
              {"fov", {camSetFov, camGetFov}},
              {"near", {camSetNear, camGetNear}},
              {"far", {camSetFar, camGetFar}},
              {"scale", {camSetScale, camGetScale}},
              {"lensr", {camSetLensr, camGetLensr}},
              {"shutterinterval", {camSetShutterInterval, camGetShutterInterval}},
              {"type", {camSetType, camGetType}},
              {"ortho", {camSetOrtho, nullptr}},
              {"orthowidth", {camSetOrthoWidth, nullptr}},
              {"orthoheight", {camSetOrthoHeight, nullptr}},
              {"nblades", {camSetNBlades, camGetNBlades}},
              {"ipd", {camSetIpd, camGetIpd}}};
    // Any key added here is reported by ApiImpl::set as code 2 unless isShapeSetupKey lists it,
    // and Api::set sends a full rebuild only for the keys rebuildsShape accepts. A new key may
    // need an entry in those lists too.
    m_spF4 = {{"translation", {spSetTranslation, spGetTranslation}},
              {"quaternion", {spSetQuaternion, spGetQuaternion}},
              {"rotation", {spSetRotation, spGetRotation}},
              {"eulerangle", {spSetEulerAngle, nullptr}},
              {"scale", {spSetScale, spGetScale}},
              {"linearmotion", {spSetLinearMotion, spGetLinearMotion}},
              {"angularmotion", {spSetAngularMotion, spGetAngularMotion}},
              {"scalemotion", {spSetScaleMotion, spGetScaleMotion}},
              {"aabb.min", {nullptr, spGetAabbMin}},
              {"aabb.max", {nullptr, spGetAabbMax}},
              {"subd", {spSetSubdLevel, spGetSubdLevel}},
              {"subd.creaseweight", {spSetSubdCreaseWeight, nullptr}},
              {"displacementscalerange", {spSetDispScaleRange, nullptr}},
              {"visible.primary", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_PRIMARY>, nullptr}},
              {"visible.shadow", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_SHADOW>, nullptr}},
              {"visible.reflection", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_REFLECTION>, nullptr}},
              {"visible.refraction", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_REFRACTION>, nullptr}},
              {"visible.transparent", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_TRANSPARENT>, nullptr}},
              {"visible.diffuse", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_DIFFUSE>, nullptr}},
              {"visible.reflection.glossy", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFLECTION>, nullptr}},
              {"visible.refraction.glossy", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFRACTION>, nullptr}},
              {"visible.light", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_LIGHT>, nullptr}},
              {"visible", {spSetInvisibleFlag<SHAPEDATA_FLAG_VISIBLE_ALL>, nullptr}},
              {"ignoreshadowray", {spSetIgnoreShadowHitFlag, nullptr}},
              {"shadowcatcher", {spSetCatcherFlag<SHAPEDATA_FLAG_SHADOW_CATCHER>, nullptr}},
              {"reflectioncatcher", {spSetCatcherFlag<SHAPEDATA_FLAG_REFLECTION_CATCHER>, nullptr}},
              {"resetvisibilityflag", {spResetVisibilityFlag, nullptr}}};
    // Written through Api::set1u, not the float setter. Api::get reads them too, once the name is
    // missing from the float4 table above.
    m_spU1 = {{"objectgroupid", {spSetObjectGroupId, spGetObjectGroupId}},
              {"shapeid", {spSetShapeId, spGetShapeId}},
              {"subd.boundaryinterpolation", {spSetSubdBoundaryRule, nullptr}},
              {"layer", {spSetRenderLayerMask, spGetRenderLayerMask}},
              {"lightgroup", {spSetLightGroupIdx, spGetLightGroupIdx}}};
    // Keys that depend on the light type, such as "angle" or "turbidity", are not listed here but
    // handled in ApiImpl::set. Api::get looks only at this table, so those cannot be read back.
    m_ltF4 = {{"position", {ltSetPos, ltGetPos}},
              {"translation", {ltSetPos, ltGetPos}},
              {"intensity", {ltSetIntensity, ltGetIntensity}},
              {"direction", {ltSetDirection, ltGetDirection}},
              {"quaternion", {ltSetQuaternion, ltGetQuaternion}},
              {"rotation", {ltSetRotation, ltGetRotation}},
              {"scale", {ltSetScale, ltGetScale}}};
    m_xformF4 = {{"translation", {xfSetTranslation, nullptr}},
                 {"quaternion", {xfSetQuaternion, nullptr}},
                 {"rotation", {xfSetRotation, nullptr}},
                 {"eulerangle", {xfSetEulerAngle, nullptr}},
                 {"scale", {xfSetScale, nullptr}}};
    m_texF4 = {{"gamma", {texSetGamma, texGetF4}}};
    m_texU1 = {{"options", {texSetOptions, texGetOptions}}, {"mipmap", {texSetMip, texGetMip}}};
    // The simple material's keys wait for the simple material class; until
    // then they are known names without accessors.
    for (const char* key : {"ka", "kd", "params", "ks", "ke", "sigmas", "sigmaa", "temperature"})
        m_matF4.try_emplace(key);
    for (const char* key : {"d", "ns", "ni", "brdftype"})
        m_matF.try_emplace(key);
}

// The first table holding the name with a setter takes the value, and lanes it does not need are
// dropped: "fov" uses x alone, "sensorsize" x and y. An unknown name leaves the camera alone and
// reports no error.
void ApiImpl::set(Camera* camera, const char* name, const float4& v)
{
    if (auto* e = findEntry(m_camF4, name); e && e->set)
        e->set(camera, v);
    else if (auto* e2 = findEntry(m_camF2, name); e2 && e2->set)
        e2->set(camera, float2{v.x, v.y});
    else if (auto* e1 = findEntry(m_camF, name); e1 && e1->set)
        e1->set(camera, v.x);
    else
        return;
    // Reached only after a setter ran, so a key that matched nothing does not mark the camera as
    // changed.
    camera->notify(128);
}

// Returns how many lanes of out were filled: 4, 2, 1, or 0 when the key is unknown or cannot be
// read. The remaining lanes keep what they held, and Api::get copies exactly that many floats to
// its caller.
int ApiImpl::get(Camera* camera, const char* name, float4& out)
{
    if (auto* e = findEntry(m_camF4, name); e && e->get)
    {
        out = e->get(camera);
        return 4;
    }
    if (auto* e = findEntry(m_camF2, name); e && e->get)
    {
        const float2 v = e->get(camera);
        out.x = v.x;
        out.y = v.y;
        return 2;
    }
    if (auto* e = findEntry(m_camF, name); e && e->get)
    {
        out.x = e->get(camera);
        return 1;
    }
    return 0;
}

void ApiImpl::set(LightBase* light, const char* name, const float4& v)
{
    // Sent before the key is examined, so even an unknown key or one that does not suit this light
    // counts as a change.
    light->notify(0xFFFFFFFFu);
    if (auto* e = findEntry(m_ltF4, name))
    {
        if (e->set)
            e->set(light, v);
        // A name found in the table ends here even without a setter, so it never falls through to
        // the "Not found" report.
        return;
    }
    const std::string key(name);
    // Both names mean the same; the light's type decides what the angle controls. Other light
    // types accept the key without effect or error.
    if (key == "falloffangle" || key == "angle")
    {
        // Cosine falls as the angle grows, so the smaller angle gives the larger cosine and is
        // passed first, whatever the caller's order. With x = 0.5 and y = 0.3 the call gets about
        // 0.955 and 0.878. A directional light instead takes x alone, limited to 0 to pi.
        if (auto* spot = dynamic_cast<SpotLight*>(light); spot && light->getLightType() == LIGHT_SPOT)
            spot->setFallOff(std::cos(std::min(v.x, v.y)), std::cos(std::max(v.x, v.y)));
        else if (auto* directional = dynamic_cast<DirectionalLight*>(light);
                 directional && light->getLightType() == LIGHT_DIRECTIONAL)
            directional->setAngle(std::clamp(v.x, 0.f, kPiF));
    }
    else if (key == "fallofftype")
        light->m_fallOffType = v.x == 1.f ? 1 : 0;
    else if (key == "eulerangle")
        return;
    else if (key == "useis")
    {
        // A NaN counts as on.
        if (auto* ibl = dynamic_cast<Ibl*>(light); ibl && light->getLightType() == LIGHT_IBL)
            ibl->setUseIS(v.x != 0.f);
    }
    else if (key == "turbidity" || key == "albedo")
    {
        // The class and the stored light type must both agree before the sky is touched.
        if (auto* sky = dynamic_cast<SkyLight*>(light); sky && light->getLightType() == LIGHT_SKY)
        {
            if (key == "turbidity")
                sky->setTurbidity(v.x);
            else
                sky->setAlbedo(v.x);
        }
    }
    else
    {
        // Only a name that no branch knows arrives here. Unlike the camera and shape setters,
        // which stay silent, the light setter records error code 1.
        s_error.m_code = 1;
        LogWriter::getInstance().print(LOG_DEBUG, "Not found %s\n", name);
    }
}

void ApiImpl::set(ShapeBase* shape, const char* name, const float4& v)
{
    auto* e = findEntry(m_spF4, name);
    if (!e || !e->set)
        return;
    e->set(shape, v);
    // Notifies after the write, with 1 for "subd" and 2 for "translation", for example. For keys
    // that rebuild the shape, Api::set follows with a notification of all bits.
    shape->notify(isShapeSetupKey(name) ? 1u : 2u);
}
} // namespace Tarnel
