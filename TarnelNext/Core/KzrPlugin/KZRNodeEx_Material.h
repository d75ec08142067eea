#pragma once

// Material node mirrors: shader nodes (KZRNodeEx_Material, which owns the
// constant nodes made for inputs given as plain values) and uber materials
// (KZRNodeEx_UberMaterial, a principled material compiled before a render).
#include "Core/KzrPlugin/KZRNodeEx_Base.h"

#include <unordered_map>

namespace RendererTarnelNext
{
class KZRNodeEx_MaterialBase : public KZRNodeEx_Base
{
public:
    KZRNodeEx_MaterialBase(SGNode* node, KzrBackend* backend, KzrBackend::NodeType type, int32_t subtype,
                           std::shared_ptr<MirrorRegistry> registry)
        : KZRNodeEx_Base(node, backend, type, subtype, std::move(registry))
    {
    }
};

class KZRNodeEx_Material : public KZRNodeEx_MaterialBase
{
public:
    KZRNodeEx_Material(SGNode* node, KzrBackend* backend, KzrBackend::NodeType type, int32_t subtype,
                       std::shared_ptr<MirrorRegistry> registry)
        : KZRNodeEx_MaterialBase(node, backend, type, subtype, std::move(registry))
    {
    }
    ~KZRNodeEx_Material() override { releaseConstants(); }

    // Core input key -> constant node handle (owned by the mirror).
    std::unordered_map<int32_t, void*>& GetConstantNodes() { return m_constants; }

    void Detach() override
    {
        releaseConstants();
        KZRNodeEx_MaterialBase::Detach();
    }

private:
    void releaseConstants()
    {
        std::unordered_map<int32_t, void*> constants;
        constants.swap(m_constants);
        if (KzrBackend* backend = GetBackend())
            for (const auto& entry : constants)
                backend->onDelete(entry.second);
    }

    std::unordered_map<int32_t, void*> m_constants;
};

class KZRNodeEx_UberMaterial : public KZRNodeEx_MaterialBase
{
public:
    KZRNodeEx_UberMaterial(SGNode* node, KzrBackend* backend, std::shared_ptr<MirrorRegistry> registry)
        : KZRNodeEx_MaterialBase(node, backend, KzrBackend::Principled, 0, std::move(registry))
    {
    }

    void Compile()
    {
        if (KzrBackend* backend = GetBackend())
            backend->onCompile(GetHandle());
    }
};
} // namespace RendererTarnelNext
