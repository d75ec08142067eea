// Node creation of material nodes: the node gets the inputs of its kind and
// an engine object, a graph shader node or (for the principled kind) an uber
// material, stored under the shader-node key with its kind flag.
#include <exception>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/GraphMaterialSystem/PrincipledMaterial.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Renderer/EngineNodeKeys.h"
#include "engineplugin/MaterialNodeInputs.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"
#include "Tarnel/MaterialHelpers.h"
#include "Tarnel/ShaderNodeHelpers.h"
#include "Enums/EnumConversions.h"

namespace Tarnel
{
namespace
{
constexpr uint32_t kScenesMaterialsChanged = 0x8;

// Inputs are replaceable: a host may give any input a node, four floats or
// an unsigned value, whatever the input started with.
void addInput(SGPropertySet& p, const MaterialNodeInput& input)
{
    constexpr bool kReplaceable = true;
    switch (input.initial)
    {
    case MaterialNodeInput::NodeReference:
        p.AddProperty(input.key, static_cast<SGNode*>(nullptr), kReplaceable);
        p.GetIProperty(input.key).SetDirty();
        break;
    case MaterialNodeInput::UintZero: p.AddProperty(input.key, SGUInt(0), kReplaceable); break;
    case MaterialNodeInput::UintOne: p.AddProperty(input.key, SGUInt(1), kReplaceable); break;
    case MaterialNodeInput::Float4Zero:
        if (!p.HasProperty(input.key))
            p.AddProperty(input.key, Kaltor::float3(0.0f, 0.0f, 0.0f, 0.0f), kReplaceable);
        break;
    }
}
} // namespace

void Renderer::createMaterialNode(Node* node)
{
    Api& api = *m_api;
    SGPropertySet& p = node->properties;
    MaterialSystemBase* system = DevApi::getMaterialSystem(&api);
    const auto type = p.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE);
    const std::vector<MaterialNodeInput> inputs = materialNodeInputs(type);
    if (inputs.empty())
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid material type", m_contextNode);

    for (const MaterialNodeInput& input : inputs)
        addInput(p, input);
    auto& list = p.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys);
    for (const MaterialNodeInput& input : inputs)
        list.push_back(input.key);

    if (type == KZR_MATERIAL_NODE_UBERV2)
    {
        // The principled material needs the graph material system; any other
        // system refuses it with an engine error, reported as a null result.
        PrincipledMaterial* material = nullptr;
        try
        {
            material = Tarnel::createMaterial(&api, "uberv2");
        }
        catch (const std::exception&)
        {
            material = nullptr;
        }
        if (!material)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Fail create Uber", m_contextNode);
        p.AddProperty(kMaterialKindKey, SGInt(1));
        p.AddProperty(kShaderNodeKey, static_cast<EngineNode*>(material));
        m_materialsToCompile.insert(material);
    }
    else
    {
        auto* shader = static_cast<gm::ShaderNodeBase*>(
            Tarnel::createShaderNode("", ObToTarnelMaterialType(type, m_contextNode)));
        if (shader)
        {
            if (auto* graph = dynamic_cast<GraphMaterialSystem*>(system))
                graph->pushBack(shader); // the system takes the creating reference
            if (type == KZR_MATERIAL_NODE_CONSTANT_TEXTURE)
            {
                const auto value = p.GetProperty<Kaltor::float3>(KZR_MATERIAL_INPUT_VALUE);
                setShaderInput(shader, value.x, value.y, value.z, value.w);
            }
        }
        p.AddProperty(kMaterialKindKey, SGInt(0));
        p.AddProperty(kShaderNodeKey, shader);
    }
    DevApi::setDirty(&api, kScenesMaterialsChanged);
}
} // namespace Tarnel
