#include "Tarnel/ShaderNodeHelpers.h"

#include <cstring>

#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiNodes.h"

namespace Tarnel
{
namespace
{
// The slot of a sampler node that holds its texture or data buffer, and the
// slot of an arithmetic node that holds its operation.
constexpr int kSamplerSlot = 0;
constexpr int kModeSlot = 0;
constexpr int kArithmeticOpSlot = 4;

void fail(int code) { s_error.m_code = code; }

// The shader node behind a handle of the material kind, or null.
gm::ShaderNodeBase* shaderNode(Node* node) { return nodeAs<gm::ShaderNodeBase>(node, NODE_MATERIAL); }

// The registry row of a type; a type that is not registered gets an empty row.
// Only looked up: contexts on other threads read the registry at the same time.
const MaterialParamNames& registryRow(uint32_t type)
{
    static const MaterialParamNames kEmpty{};
    const auto row = GraphMaterialSystem::s_mpMap.find(static_cast<int>(type));
    return row == GraphMaterialSystem::s_mpMap.end() ? kEmpty : row->second;
}
} // namespace

Node* createShaderNode(const char*, ShaderNodeType type)
{
    return apiEntry([&]() -> Node* {
        const MaterialParamNames& row = registryRow(type);
        return row.m_create ? row.m_create() : nullptr;
    });
}

void setShaderInput(Node* node, const char* inputName, Node* input)
{
    apiEntryVoid([&] {
        if (!node)
            return fail(1);
        if (node->getType() == NODE_MATERIAL_DESC)
        {
            auto* root = shaderNode(input);
            if (!root)
                return fail(1);
            auto* desc = dynamic_cast<gm::GraphMaterialDesc*>(node);
            if (!desc || !inputName)
                return;
            if (std::strcmp(inputName, "surface") == 0)
                desc->m_surface = root;
            else if (std::strcmp(inputName, "volume") == 0)
                desc->m_volume = root;
            return;
        }
        gm::ShaderNodeBase* target = shaderNode(node);
        if (!target)
            return fail(1);
        const bool sampler = target->m_type == NODE_IMAGE_TEXTURE || target->m_type == NODE_BUFFER_SAMPLER;
        if (sampler && inputName && std::strcmp(inputName, "node") == 0)
        {
            target->setInputPointer(kSamplerSlot, input);
            return;
        }
        auto* source = shaderNode(input);
        if (!source)
            return fail(1);
        if (!inputName)
            return;
        const MaterialParamNames& row = registryRow(target->m_type);
        for (int i = 0; i < gm::ShaderNodeBase::kSlots; ++i)
        {
            const char* name = row.m_names[i];
            if (name && name[0] && std::strcmp(name, inputName) == 0)
            {
                target->connectInput(i, source);
                return;
            }
        }
    });
}

const char* getShaderInput(Node* node, int index)
{
    return apiEntry([&]() -> const char* {
        gm::ShaderNodeBase* target = shaderNode(node);
        if (!target)
        {
            fail(1);
            return nullptr;
        }
        if (index < 0 || index >= gm::ShaderNodeBase::kSlots)
            return nullptr;
        const char* name = registryRow(target->m_type).m_names[index];
        return name ? name : "";
    });
}

int getNumShaderInputs(Node* node)
{
    return apiEntry([&]() -> int {
        gm::ShaderNodeBase* target = shaderNode(node);
        if (!target)
        {
            fail(1);
            return 0;
        }
        return target->getNConnections();
    });
}

void setShaderInput(Node* node, int index, Node* input)
{
    apiEntryVoid([&] {
        gm::ShaderNodeBase* target = shaderNode(node);
        if (!target || !input)
            return fail(1);
        if (input->getType() == NODE_TEXTURE)
        {
            if (target->m_type == NODE_IMAGE_TEXTURE)
                target->setInputPointer(kSamplerSlot, input);
            return;
        }
        gm::ShaderNodeBase* source = shaderNode(input);
        if (!source)
            return fail(1);
        target->connectInput(index, source);
    });
}

void setShaderInput(Node* node, float x, float y, float z, float w)
{
    apiEntryVoid([&] {
        gm::ShaderNodeBase* target = shaderNode(node);
        if (!target)
            return fail(1);
        if (target->m_type != NODE_CONSTANT_TEXTURE)
            return;
        const float values[4] = {x, y, z, w};
        for (int i = 0; i < 4; ++i)
            target->setInputFloat(i, values[i]);
    });
}

void setShaderInput(Node* node, uint32_t value)
{
    apiEntryVoid([&] {
        gm::ShaderNodeBase* target = shaderNode(node);
        if (!target)
            return fail(1);
        switch (target->m_type)
        {
        case NODE_INPUT_LOOKUP:
        case NODE_UV_PROCEDURAL:
        case NODE_TRANSFORM: target->setInputCode(kModeSlot, value); break;
        case NODE_ARITHMETIC: target->setInputCode(kArithmeticOpSlot, value); break;
        default: break;
        }
    });
}
} // namespace Tarnel
