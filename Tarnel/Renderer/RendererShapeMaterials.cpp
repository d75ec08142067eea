// The material notices of shapes: the whole-shape material, and materials
// per face, which keep one engine material description per graph material
// in use after the shape's own description.
#include <unordered_set>

#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/PrincipledMaterial.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/Api.h"
#include <Base/NodeType.h>

namespace Tarnel
{
namespace
{
constexpr uint32_t kShapesChanged = 0x1;
constexpr uint32_t kMaterialsChanged = 0x8;

bool isUberMaterial(SGNode* material)
{
    return material->properties.GetProperty<SGInt>(kMaterialKindKey) != 0;
}

gm::ShaderNodeBase* graphShaderOf(SGNode* material)
{
    return material->properties.GetProperty<gm::ShaderNodeBase*>(kShaderNodeKey);
}

// The description an uber material hangs its graph under; null for none.
const MaterialNode* uberRootOf(SGNode* material)
{
    auto* uber = dynamic_cast<PrincipledMaterial*>(material->properties.GetProperty<Node*>(kShaderNodeKey));
    return uber ? uber->getRootNode() : nullptr;
}

ShapeBase* shapeOf(Api& api, Node* node)
{
    return node && api.getNodeType(node) == NODE_SHAPE ? dynamic_cast<ShapeBase*>(node) : nullptr;
}

// Takes a per-face description out of the material system and drops the
// renderer's reference.
void releaseDescription(GraphMaterialSystem* system, gm::GraphMaterialDesc* desc)
{
    if (system)
        system->removeDesc(desc);
    desc->removeReference();
}
} // namespace

Node* engineMaterialOf(SGNode* material)
{
    if (!material)
        return nullptr;
    if (isUberMaterial(material))
        return material->properties.GetProperty<Node*>(kShaderNodeKey);
    return graphShaderOf(material);
}

std::vector<gm::GraphMaterialDesc*>& Renderer::shapeDescriptions(Node* shape, Node* base)
{
    if (shape->type == NodeTypes::Instance && !m_materialDescriptions.contains(shape))
        CreateMatDescForShape(shape, base);
    const auto entry = m_materialDescriptions.find(shape);
    if (entry == m_materialDescriptions.end() || entry->second.empty())
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "no desc for shape", m_contextNode);
    return entry->second;
}

void Renderer::changeShapeMaterial(Node* shape, EngineNode* engineShape)
{
    Api& api = *m_api;
    gm::GraphMaterialDesc* first = shapeDescriptions(shape, nullptr).front();
    SGNode* material = shape->properties.GetProperty<SGNode*>(KZR_SHAPE_MATERIAL);
    if (!material)
    {
        // Back to the default material, without a volume; the shape keeps
        // its binding to the description.
        first->m_surface = dynamic_cast<gm::ShaderNodeBase*>(m_defaultMaterial);
        first->m_volume = nullptr;
    }
    else if (isUberMaterial(material))
    {
        if (ShapeBase* target = shapeOf(api, engineShape))
            target->setMaterial(uberRootOf(material));
    }
    else
    {
        gm::ShaderNodeBase* root = graphShaderOf(material);
        first->m_surface = root;
        api.set(engineShape, first);
        // Emissive shapes feed the light set.
        if (root && GraphMaterialSystem::findClosure(root, NODE_CLOSURE_EMISSIVE))
            DevApi::setDirty(&api, kShapesChanged);
    }
    DevApi::setDirty(&api, kMaterialsChanged);
}

void Renderer::changeFaceMaterials(Node* shape, EngineNode* engineShape, const void* notice)
{
    Api& api = *m_api;
    auto* system = dynamic_cast<GraphMaterialSystem*>(DevApi::getMaterialSystem(&api));
    Node* base = shape->type == NodeTypes::Instance
                     ? shape->properties.GetProperty<SGNode*>(KZR_INSTANCE_BASE_SHAPE)
                     : nullptr;
    std::vector<gm::GraphMaterialDesc*>& descriptions = shapeDescriptions(shape, base);

    const auto* change = static_cast<const MaterialFacesChange*>(notice);
    if (!change)
    {
        // Every per-face assignment went: only the shape's own description stays.
        while (descriptions.size() > 1)
        {
            gm::GraphMaterialDesc* desc = descriptions[1];
            descriptions.erase(descriptions.begin() + 1);
            releaseDescription(system, desc);
        }
        return;
    }
    const SGNodeVector& faceMaterials = shape->properties.GetProperty<SGNodeVector>(KZR_SHAPE_MATERIALS_PER_FACE);
    if (!change->material)
        return;
    if (change->count > UINT32_MAX)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "mat per face fail", m_contextNode);
    const auto count = static_cast<uint32_t>(change->count);

    if (isUberMaterial(change->material))
    {
        if (ShapeBase* target = shapeOf(api, engineShape))
        {
            const MaterialNode* root = uberRootOf(change->material);
            for (uint32_t i = 0; i < count; ++i)
                target->setMaterialFace(root, change->faceIndices[i]);
        }
        DevApi::setDirty(&api, kMaterialsChanged);
        return;
    }

    // One description per graph material: reuse the one made for this root.
    gm::ShaderNodeBase* root = graphShaderOf(change->material);
    gm::GraphMaterialDesc* desc = nullptr;
    for (size_t k = 1; k < descriptions.size() && !desc; ++k)
        if (descriptions[k]->m_surface == root)
            desc = descriptions[k];
    if (!desc)
    {
        desc = CreateMatDescForShape(shape, nullptr);
        desc->m_surface = root;
    }

    // Descriptions whose material no face shows any more are dropped.
    std::unordered_set<const gm::ShaderNodeBase*> rootsInUse;
    for (SGNode* material : faceMaterials)
        if (material && !isUberMaterial(material))
            rootsInUse.insert(graphShaderOf(material));
    // The description being assigned stays even when the notice names no
    // face, so that the call below never reaches a released one.
    std::vector<gm::GraphMaterialDesc*>& list = m_materialDescriptions.find(shape)->second;
    for (size_t k = 1; k < list.size();)
    {
        if (list[k] == desc || rootsInUse.count(list[k]->m_surface))
        {
            ++k;
            continue;
        }
        gm::GraphMaterialDesc* unused = list[k];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
        releaseDescription(system, unused);
    }

    api.set(engineShape, desc, change->faceIndices, count);
    DevApi::setDirty(&api, kShapesChanged);
    TARNEL_APPLY_CHECK("mat per face fail", m_contextNode);
}

void Renderer::unlinkMaterialFromShapes(Node* materialNode)
{
    EngineNode* material = engineMaterialOf(materialNode);
    if (!material || !m_api)
        return;
    Api& api = *m_api;
    if (isUberMaterial(materialNode))
    {
        // Shapes bound to the uber material go back to their own description.
        const MaterialNode* root = uberRootOf(materialNode);
        for (auto& [shape, descriptions] : m_materialDescriptions)
        {
            ShapeBase* target = shape->properties.HasProperty(kEngineNodeKey) ? shapeOf(api, engineNodeOf(shape)) : nullptr;
            if (!target || descriptions.empty() || target->hasPerFaceMaterial() || target->getMaterial(0) != root)
                continue;
            descriptions.front()->m_surface = dynamic_cast<gm::ShaderNodeBase*>(m_defaultMaterial);
            api.set(target, descriptions.front());
        }
        return;
    }
    auto* shader = graphShaderOf(materialNode);
    for (auto& entry : m_materialDescriptions)
        for (gm::GraphMaterialDesc* desc : entry.second)
        {
            if (desc->m_surface == shader)
                desc->m_surface = dynamic_cast<gm::ShaderNodeBase*>(m_defaultMaterial);
            if (desc->m_emissive == shader)
                desc->m_emissive = nullptr;
            if (desc->m_volume == material)
                desc->m_volume = nullptr;
        }
}
} // namespace Tarnel
