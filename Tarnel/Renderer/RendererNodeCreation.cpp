// The node-created callback: every core node gets its engine object, stored
// on the node under the engine-node key (material nodes: under the
// shader-node key). Contexts, material systems and sphere and disk lights
// get none.
#include <climits>
#include <cmath>
#include <cstdint>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Base/LightType.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include "Tarnel/CompositeHelpers.h"
#include "Enums/EnumConversions.h"

namespace Tarnel
{
namespace
{
constexpr const char* kCannotCreate = "TarnelContext: can't create Tarnel object";
constexpr const char* kCannotCreateMesh = "Tarnel: Can't create Mesh Tarnel object";

void addEngineNode(SGNode* node, Tarnel::Node* engine)
{
    node->properties.AddProperty(kEngineNodeKey, engine);
}

struct LightKind
{
    const char* name;
    int type;
};
} // namespace

void Renderer::ResetCameraLensParams(Node* camera)
{
    SGPropertySet& p = camera->properties;
    EngineNode* engine = engineNodeOf(camera);
    const float focalLength = p.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH);
    const float fstop = p.GetProperty<float>(KZR_CAMERA_FSTOP);
    Kaltor::float2 sensor = p.GetProperty<Kaltor::float2>(KZR_CAMERA_SENSOR_SIZE);

    const float focal = focalLength / 1000.0f;
    if (sensor.x != -1.0f)
        sensor.x /= 1000.0f;
    float t = 0.0f;
    if (sensor.y != -1.0f && sensor.y / 1000.0f != -1.0f)
    {
        sensor.y /= 1000.0f;
        t = sensor.y / (2.0f * focal);
    }
    else
    {
        sensor.y = -1.0f;
        t = 0.024f / (2.0f * focal);
    }
    m_api->set(engine, "fov", 2.0f * std::atan(t) * 180.0f * 0.31830987f);
    m_api->set(engine, "lensr", focal / (2.0f * fstop));
    m_api->set(engine, "sensorsize", sensor.x, sensor.y, 0.0f, 0.0f);
    TARNEL_APPLY_CHECK("Tarnel camera can't apply the setting", m_contextNode);
}

void Renderer::OnNodeCreated(Node* node)
{
    if (!m_api)
        return;
    Api& api = *m_api;
    SGPropertySet& p = node->properties;
    switch (node->type)
    {
    case NodeTypes::Scene:
    {
        EngineNode* scene = api.createScene("", m_nodeRenderContext);
        addEngineNode(node, scene);
        TARNEL_APPLY_CHECK(kCannotCreate, m_contextNode);
        m_knownScenes.insert(node);
        break;
    }
    case NodeTypes::Camera:
    {
        EngineNode* camera = api.createCamera("camera");
        addEngineNode(node, camera);
        api.set(camera, "near", 0.01f, 0.0f, 0.0f, 0.0f);
        api.set(camera, "far", 10000.0f, 0.0f, 0.0f, 0.0f);
        api.addToContext(camera);
        ResetCameraLensParams(node);
        break;
    }
    case NodeTypes::Mesh:
    {
        // Counts and strides are stored in 64 bits; the engine mesh takes
        // ints, so a value that does not fit is refused, never cut.
        auto count = [&](SGKey key) {
            const uint64_t value = p.GetProperty<SGUInt64>(key);
            if (value > static_cast<uint64_t>(INT_MAX))
                ThrowIfFailed(__FILE__, __LINE__, 4, "count out of range", kCannotCreateMesh, m_contextNode);
            return static_cast<int>(value);
        };
        auto stride = [&](SGKey key) {
            const int64_t value = static_cast<int64_t>(p.GetProperty<SGUInt64>(key));
            if (value < INT_MIN || value > INT_MAX)
                ThrowIfFailed(__FILE__, __LINE__, 4, "stride out of range", kCannotCreateMesh, m_contextNode);
            return static_cast<int>(value);
        };
        const float* uv1 = p.GetProperty<SGFloatPtr>(KZR_MESH_UV2_ARRAY);
        if (uv1 && (!p.GetProperty<SGFloatPtr>(KZR_MESH_UV_ARRAY) ||
                    p.GetProperty<SGUInt64>(KZR_MESH_UV_COUNT) != p.GetProperty<SGUInt64>(KZR_MESH_UV2_COUNT) ||
                    p.GetProperty<SGUInt64>(KZR_MESH_UV_INDEX_STRIDE) !=
                        p.GetProperty<SGUInt64>(KZR_MESH_UV2_INDEX_STRIDE)))
            ThrowIfFailed(__FILE__, __LINE__, 4, "", kCannotCreateMesh, m_contextNode);
        EngineNode* mesh = api.createMesh(
            "mesh", p.GetProperty<SGFloatPtr>(KZR_MESH_VERTEX_ARRAY), count(KZR_MESH_VERTEX_COUNT),
            stride(KZR_MESH_VERTEX_STRIDE), p.GetProperty<SGFloatPtr>(KZR_MESH_NORMAL_ARRAY),
            count(KZR_MESH_NORMAL_COUNT), stride(KZR_MESH_NORMAL_STRIDE), p.GetProperty<SGFloatPtr>(KZR_MESH_UV_ARRAY),
            count(KZR_MESH_UV_COUNT), stride(KZR_MESH_UV_STRIDE), p.GetProperty<SGIntPtr>(KZR_MESH_VERTEX_INDEX_ARRAY),
            stride(KZR_MESH_VERTEX_INDEX_STRIDE), p.GetProperty<SGIntPtr>(KZR_MESH_NORMAL_INDEX_ARRAY),
            stride(KZR_MESH_NORMAL_INDEX_STRIDE), p.GetProperty<SGIntPtr>(KZR_MESH_UV_INDEX_ARRAY),
            stride(KZR_MESH_UV_INDEX_STRIDE), p.GetProperty<SGIntPtr>(KZR_MESH_UV2_INDEX_ARRAY),
            stride(KZR_MESH_UV2_INDEX_STRIDE), p.GetProperty<SGIntPtr>(KZR_MESH_NUM_FACE_VERTICES_ARRAY),
            count(KZR_MESH_POLYGON_COUNT), uv1, static_cast<int>(p.GetProperty<SGUInt>(KZR_MESH_UV_DIM)));
        TARNEL_APPLY_CHECK(kCannotCreateMesh, m_contextNode);
        addEngineNode(node, mesh);
        api.addToContext(mesh);
        CreateMatDescForShape(node, nullptr);
        break;
    }
    case NodeTypes::Instance:
    {
        SGNode* prototype = p.GetProperty<SGNode*>(KZR_INSTANCE_BASE_SHAPE);
        EngineNode* shape = prototype ? engineNodeOf(prototype) : nullptr;
        // An instance of nothing has no engine object to render or to set.
        if (!shape)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Tarnel: an instance needs a base shape", m_contextNode);
        EngineNode* instance = api.createInstance("instance", shape);
        TARNEL_APPLY_CHECK(kCannotCreate, m_contextNode);
        addEngineNode(node, instance);
        break;
    }
    case NodeTypes::PointLight:
    case NodeTypes::DirectionalLight:
    case NodeTypes::SpotLight:
    case NodeTypes::IESLight:
    {
        static constexpr LightKind kinds[] = {{"pointlight", LIGHT_POINT},
                                              {"directionallight", LIGHT_DIRECTIONAL},
                                              {"spotlight", LIGHT_SPOT}};
        const LightKind kind = node->type == NodeTypes::IESLight
                                   ? LightKind{"ieslight", LIGHT_GONIOPHOTO}
                                   : kinds[static_cast<int>(node->type) - static_cast<int>(NodeTypes::PointLight)];
        EngineNode* light = api.createLight(kind.name, kind.type);
        addEngineNode(node, light);
        api.addToContext(light);
        break;
    }
    case NodeTypes::EnvironmentLight:
    {
        EngineNode* light = api.createEnvLight("envlight");
        api.set(light, "useis", 1.0f);
        addEngineNode(node, light);
        break;
    }
    case NodeTypes::SkyLight:
    {
        EngineNode* light = api.createSkyLight("skylight");
        api.set(light, "direction", 0.0f, 1.0f, 0.0f, 1.0f);
        addEngineNode(node, light);
        break;
    }
    case NodeTypes::MaterialSystem:
    {
        SGMaterialNodeTypeSet supported;
        for (uint32_t type = 1; type <= 46; ++type)
            if (type != 21 && type != 26)
                supported.insert(static_cast<kzr_material_node_type>(type));
        p.SetProperty(KZR_MATERIAL_SYSTEM_NODE_TYPES, std::move(supported));
        node->NotifyPropertyChanged(KZR_MATERIAL_SYSTEM_NODE_TYPES, nullptr);
        break;
    }
    case NodeTypes::PostEffect:
    {
        const auto type = p.GetProperty<kzr_post_effect_type>(KZR_POST_EFFECT_TYPE);
        addEngineNode(node, api.createPostEffect("posteffect", ObToTarnelPostEffectType(type, m_contextNode)));
        break;
    }
    case NodeTypes::Composite:
    {
        const auto type = p.GetProperty<kzr_composite_type>(KZR_COMPOSITE_TYPE);
        addEngineNode(node, createCompNode("composite", ObToTarnelCompositeType(type, m_contextNode)));
        break;
    }
    case NodeTypes::HeteroVolume:
        addEngineNode(node, api.createHeterogeneousVolumeNode());
        break;
    case NodeTypes::Image: createImage(node); break;
    case NodeTypes::FrameBuffer: createFrameBuffer(node); break;
    case NodeTypes::MaterialNode: createMaterialNode(node); break;
    case NodeTypes::Buffer: createBuffer(node); break;
    case NodeTypes::LUT: createLut(node); break;
    case NodeTypes::Curve: createCurve(node); break;
    case NodeTypes::Grid: createGrid(node); break;
    default:
        break;
    }
}
} // namespace Tarnel
