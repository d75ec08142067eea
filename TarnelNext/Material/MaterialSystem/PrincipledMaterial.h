#pragma once

// TarnelNext::PrincipledMaterial: the engine's parameter-driven layered
// material (node kind material description). The front end sets its 46
// parameters by number and asks it to compile them into a shader-node graph
// below its own material root, which shapes take as their material.
#include "Material/MaterialSystem/PrincipledMaterialImpl.h"

#include <Serialization/MaterialNode.h>

#include <memory>

class KzrBackend;

namespace TarnelNext
{
class PrincipledMaterial : public Tarnel::MaterialNode
{
public:
    // The back end makes one with the tag "principled"; the tag names
    // nothing stored.
    PrincipledMaterial(KzrBackend* backend, const char* tag);
    ~PrincipledMaterial() override;
    PrincipledMaterial(const PrincipledMaterial&) = delete;
    PrincipledMaterial& operator=(const PrincipledMaterial&) = delete;

    // Store a value under the parameter's name; numbers outside 0 to 45 are
    // ignored. Nothing is recompiled.
    void setParamF(MaterialParams p, float x, float y, float z, float w);
    void setParamU(MaterialParams p, unsigned u);
    void setParamN(MaterialParams p, void* node);
    void setDefaults();
    void compileMaterial();

    void* getRootNode() const { return m_impl->m_materialRoot; }
    void* getSurfaceRoot() const { return m_impl->m_surfaceRoot; }
    void* getVolumeRoot() const { return m_impl->m_volumeRoot; }
    PrincipledMaterialImpl& getImpl() { return *m_impl; }
    const PrincipledMaterialImpl& getImpl() const { return *m_impl; }

private:
    std::unique_ptr<PrincipledMaterialImpl> m_impl;
};
} // namespace TarnelNext
