// Light property changes: one table per light kind carries the core light's
// settings over to the engine light; the image, profile and portal changes
// that need more than one call are in LightBindings.cpp.
#include <cmath>

#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/LightBindings.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Plugin/TransformParts.h"
#include "Tarnel/Api.h"
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
// Directional shadows soften by at most a quarter turn of pi.
constexpr float kMaxSoftnessAngle = 0.7853982f;

// Where a light reads its direction: (0, 0, -1, 0) times the matrix, which
// is the negated row 2, normalised. A zero row gives non-finite components,
// sent as they are.
Kaltor::float3 directionOf(const Kaltor::matrix& m)
{
    // Scale drops out through the division below: a row 2 of (0, 0, 2) becomes (0, 0, -2), has
    // length 2 and gives (0, 0, -1).
    const float x = -m[2][0];
    const float y = -m[2][1];
    const float z = -m[2][2];
    const float length = std::sqrt(x * x + y * y + z * z);
    return Kaltor::float3(x / length, y / length, z / length, 0.0f);
}

// The softness angle clamped to [0, pi/4]; a NaN becomes 0.
float softnessAngle(float a)
{
    if (a > kMaxSoftnessAngle)
        return kMaxSoftnessAngle;
    // Every comparison with NaN is false, so a NaN passes the upper test and lands on 0 here.
    // Writing this as a < 0 ? 0 : a would let it through. By example, 1.0 becomes 0.7853982, 0.3
    // stays and -0.2 becomes 0.
    return a > 0.0f ? a : 0.0f;
}

// One change of one light: the engine calls of the kind's rows.
class LightChange
{
public:
    // Reads the engine node once, for all the calls of this change. The object keeps references to
    // the api and to the light's properties, so it must not outlive either; onLightChanged holds
    // it on the stack for one notification.
    LightChange(Api& api, SGNode* light, unsigned key, SGNode* contextNode)
        : m_api(api), m_p(light->properties), m_key(key), m_context(contextNode), m_light(engineNodeOf(light))
    {
    }

    // The argument's type picks the overload and with it the form of the engine call: four
    // components here, a single value below. Passing a float where a setting is sent as a vector
    // changes the call without a compile error.
    void send(const char* name, const Kaltor::float3& v) { m_api.set(m_light, name, v.x, v.y, v.z, v.w); }
    void send(const char* name, float v) { m_api.set(m_light, name, v); }
    // The send calls don't look at errors themselves, so a table function calls this once after
    // its sends, with the message of its light kind.
    void check(const char* failure) { TARNEL_APPLY_CHECK(failure, m_context); }

    // The stored colour or vector as (x, y, z, w).
    Kaltor::float3 vector(float w) const
    {
        // The stored w is dropped and replaced by the caller's, whatever the property holds.
        const Kaltor::float3 c = m_p.GetProperty<Kaltor::float3>(m_key);
        return Kaltor::float3(c.x, c.y, c.z, w);
    }
    // Like vector() and transform(), this reads the property of the changed key, so it fits only
    // in a case whose property has that type.
    float value() const { return m_p.GetProperty<float>(m_key); }
    const Kaltor::matrix& transform() const { return m_p.GetProperty<Kaltor::matrix>(m_key); }
    Kaltor::float3 translation() const
    {
        // The translation sits in row 3, in keeping with directionOf, which takes its axis from
        // row 2: both treat points as row vectors.
        const Kaltor::matrix& m = transform();
        return Kaltor::float3(m[3][0], m[3][1], m[3][2], 0.0f);
    }
    // The split transform; a matrix that cannot be split is refused before
    // any engine call.
    TransformParts parts() const
    {
        TransformParts parts;
        // Only the sky, IES and environment lights split their matrix and can be refused here.
        // Point, directional and spot lights read single rows and accept a matrix that can't be
        // split.
        if (!splitTransform(transform(), parts))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Singular transform matrix passed", m_context);
        return parts;
    }

    Api& api() const { return m_api; }
    SGPropertySet& properties() const { return m_p; }
    Node* light() const { return m_light; }
    SGNode* context() const { return m_context; }

private:
    // Both references and the node pointer are borrowed; nothing is released here.
    Api& m_api;
    SGPropertySet& m_p;
    unsigned m_key;
    SGNode* m_context;
    Node* m_light;
};

constexpr const char* kPointFailure = "TarnelPointLight: can't apply the setting";
constexpr const char* kDirectionalFailure = "TarnelDirectionalLight: can't apply the setting";
constexpr const char* kSpotFailure = "TarnelSpotLight: can't apply the setting";
constexpr const char* kEnvTransformFailure = "TarnelEnvLight: can't apply the setting";
constexpr const char* kEnvFailure = "TarnelEnvironmentLight: can't apply the setting";
constexpr const char* kSkyTransformFailure = "TarnelESkyLight: can't apply the setting";
constexpr const char* kSkyFailure = "TarnelSkyLight: can't apply the setting";
constexpr const char* kIesFailure = "TarnelIESLight: can't apply the setting";

void changePointLight(LightChange& c, unsigned key)
{
    // Only the translation of the matrix matters to a point light; its rotation and scale are
    // ignored.
    switch (key)
    {
    case KZR_LIGHT_TRANSFORM: c.send("position", c.translation()); break;
    case KZR_POINT_LIGHT_RADIANT_POWER: c.send("intensity", c.vector(0.0f)); break;
    // Returns rather than breaks, so a key that made no engine call doesn't run the check either.
    default: return;
    }
    c.check(kPointFailure);
}

void changeDirectionalLight(LightChange& c, unsigned key)
{
    switch (key)
    {
    case KZR_LIGHT_TRANSFORM: c.send("direction", directionOf(c.transform())); break;
    case KZR_DIRECTIONAL_LIGHT_RADIANT_POWER: c.send("intensity", c.vector(0.0f)); break;
    case KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE:
        // The angle travels in the first component of a vector, so it must not go through the
        // single-value send.
        c.send("angle", Kaltor::float3(softnessAngle(c.value()), 0.0f, 0.0f, 0.0f));
        break;
    default: return;
    }
    c.check(kDirectionalFailure);
}

void changeSpotLight(LightChange& c, unsigned key)
{
    switch (key)
    {
    case KZR_LIGHT_TRANSFORM:
        // Position and direction come from the same matrix and are both sent on each transform
        // change; the one check after the switch covers the two calls.
        c.send("position", c.translation());
        c.send("direction", directionOf(c.transform()));
        break;
    case KZR_SPOT_LIGHT_RADIANT_POWER: c.send("intensity", c.vector(0.0f)); break;
    case KZR_SPOT_LIGHT_CONE_SHAPE:
    {
        // The two cone values go on as stored, x then y, without a clamp or a unit conversion.
        const Kaltor::float2 cone = c.properties().GetProperty<Kaltor::float2>(key);
        c.send("fallOffAngle", Kaltor::float3(cone.x, cone.y, 0.0f, 0.0f));
        break;
    }
    default: return;
    }
    c.check(kSpotFailure);
}

void changeSkyLight(LightChange& c, unsigned key, void* data)
{
    switch (key)
    {
    case KZR_LIGHT_TRANSFORM:
        // Of the split transform only the rotation is used. The argument is evaluated before the
        // call, so a refused matrix leaves the engine light as it was.
        c.send("rotation", c.parts().rotation);
        c.check(kSkyTransformFailure);
        return;
    // Turbidity, albedo and scale are sent as single values, whereas the direction needs all four
    // components.
    case KZR_SKY_LIGHT_TURBIDITY: c.send("turbidity", c.value()); break;
    case KZR_SKY_LIGHT_ALBEDO: c.send("albedo", c.value()); break;
    case KZR_SKY_LIGHT_SCALE: c.send("intensity", c.value()); break;
    case KZR_SKY_LIGHT_DIRECTION: c.send("direction", c.vector(0.0f)); break;
    case KZR_SKY_LIGHT_PORTAL_LIST:
        // What changed comes from the notification's data, not from the stored list, so whoever
        // raises this key must pass a NodeListChange. The return skips the check below.
        changePortal(c.api(), c.light(), static_cast<const NodeListChange*>(data), c.context());
        return;
    default: return;
    }
    c.check(kSkyFailure);
}

void changeIesLight(LightChange& c, unsigned key)
{
    switch (key)
    {
    case KZR_LIGHT_TRANSFORM:
    {
        // Split before the first send: were the matrix refused between the two calls, the light
        // would keep a new position with an old rotation.
        const TransformParts parts = c.parts();
        const Kaltor::float3& t = parts.translation;
        c.send("position", Kaltor::float3(t.x, t.y, t.z, 0.0f));
        c.send("rotation", parts.rotation);
        break;
    }
    // The w sent here is 1, while the point, directional and spot lights send their radiant power
    // with 0.
    case KZR_IES_LIGHT_RADIANT_POWER: c.send("intensity", c.vector(1.0f)); break;
    case KZR_IES_LIGHT_IMAGE_DESC:
        setIesProfile(c.api(), c.light(), c.properties().GetProperty<kzr_ies_image_desc>(key), c.context());
        return;
    default: return;
    }
    c.check(kIesFailure);
}
void changeEnvironmentLight(LightChange& c, unsigned key, void* data)
{
    // Each case that sends does its own check and returns, since the transform and the intensity
    // report different messages; nothing is checked after the switch.
    switch (key)
    {
    case KZR_LIGHT_TRANSFORM:
    {
        // Rotation and scale; an environment has no position.
        const TransformParts parts = c.parts();
        const Kaltor::float3& s = parts.scale;
        c.send("rotation", parts.rotation);
        c.send("scale", Kaltor::float3(s.x, s.y, s.z, 0.0f));
        c.check(kEnvTransformFailure);
        return;
    }
    case KZR_ENVIRONMENT_LIGHT_IMAGE:
        setEnvironmentImage(c.api(), c.light(), c.properties().GetProperty<SGNode*>(key), c.context());
        return;
    case KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE:
    {
        // One scalar fills all four components: a scale of 2.5 is sent as (2.5, 2.5, 2.5, 2.5),
        // unlike the sky light, whose intensity is a single value.
        const float v = c.value();
        c.send("intensity", Kaltor::float3(v, v, v, v));
        c.check(kEnvFailure);
        return;
    }
    case KZR_ENVIRONMENT_LIGHT_PORTAL_LIST:
        changePortal(c.api(), c.light(), static_cast<const NodeListChange*>(data), c.context());
        return;
    default: return;
    }
}

// Whether a kind's table has a row for the key (other keys are ignored
// without reading the engine node).
bool hasRow(NodeTypes type, unsigned key)
{
    // Holds for any node type, even one the switch below doesn't list. Such a node would reach
    // changeIesLight through the default in onLightChanged, so only light nodes may be passed in.
    if (key == KZR_LIGHT_TRANSFORM)
        return true;
    // Must be kept in step with the change functions above: a case added there but not here is
    // never reached.
    switch (type)
    {
    case NodeTypes::PointLight: return key == KZR_POINT_LIGHT_RADIANT_POWER;
    case NodeTypes::DirectionalLight:
        return key == KZR_DIRECTIONAL_LIGHT_RADIANT_POWER || key == KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE;
    case NodeTypes::SpotLight: return key == KZR_SPOT_LIGHT_RADIANT_POWER || key == KZR_SPOT_LIGHT_CONE_SHAPE;
    case NodeTypes::EnvironmentLight:
        return key == KZR_ENVIRONMENT_LIGHT_IMAGE || key == KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE ||
               key == KZR_ENVIRONMENT_LIGHT_PORTAL_LIST;
    case NodeTypes::SkyLight:
        // The range test relies on the numeric order of the keys from turbidity to direction. A
        // key inside it without a case in changeSkyLight passes here and is then ignored there.
        return (key >= KZR_SKY_LIGHT_TURBIDITY && key <= KZR_SKY_LIGHT_DIRECTION) || key == KZR_SKY_LIGHT_PORTAL_LIST;
    case NodeTypes::IESLight: return key == KZR_IES_LIGHT_RADIANT_POWER || key == KZR_IES_LIGHT_IMAGE_DESC;
    default: return false;
    }
}
} // namespace

void Renderer::onLightChanged(Node* light, unsigned key, void* data)
{
    // The engine must exist by now; it is dereferenced for every key, even those that end up
    // ignored.
    Api& api = *m_api;
    switch (key)
    {
    // The group and the name apply to every light kind, so they are handled ahead of the per-kind
    // tables and have no row in hasRow.
    case KZR_LIGHT_GROUP_ID:
        api.set1u(engineNodeOf(light), "lightgroup", light->properties.GetProperty<SGUInt>(key));
        TARNEL_APPLY_CHECK("can't apply the setting", m_contextNode);
        return;
    case KZR_OBJECT_NAME:
        engineNodeOf(light)->setName(light->properties.GetProperty<SGString>(key).c_str());
        return;
    case KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION:
    case KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFRACTION:
    case KZR_ENVIRONMENT_LIGHT_OVERRIDE_TRANSPARENCY:
    case KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND:
        // No engine call: the next tile render binds the scene's overrides again.
        if (light->type == NodeTypes::EnvironmentLight)
            m_environmentOverrideChanged = true;
        return;
    default: break;
    }
    // Comes before LightChange is built, because its constructor already reads the engine node.
    if (!hasRow(light->type, key))
        return;

    // The key goes in here and again to the function below, and the two must be the same: the
    // function chooses the case by its own copy while the accessors read the property by this one.
    LightChange change(api, light, key, m_contextNode);
    switch (light->type)
    {
    case NodeTypes::PointLight: changePointLight(change, key); break;
    case NodeTypes::DirectionalLight: changeDirectionalLight(change, key); break;
    case NodeTypes::SpotLight: changeSpotLight(change, key); break;
    case NodeTypes::EnvironmentLight: changeEnvironmentLight(change, key, data); break;
    case NodeTypes::SkyLight: changeSkyLight(change, key, data); break;
    // Stands for the IES light: hasRow has turned away other types for every key but the
    // transform.
    default: changeIesLight(change, key); break;
    }
}
} // namespace Tarnel
