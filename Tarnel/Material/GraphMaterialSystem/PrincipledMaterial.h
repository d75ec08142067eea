#pragma once

// The layered uber material: 46 named parameters that a compile turns into an
// ordinary graph of the graph material system (one closure per lobe, a chain
// of blends, and arithmetic nodes deriving the closure inputs), hung under a
// material description that shapes are bound to.
#include "Serialization/MaterialNode.h"

#include <cstdint>

namespace Tarnel
{
class Api;
class PrincipledMaterialImpl;
namespace gm
{
class ShaderNodeBase;
}

// Parameter identifiers; PrincipledMaterialImpl::m_paramNames holds their names.
enum MaterialParams : uint32_t
{
    DIFFUSE_COLOR = 0,
    DIFFUSE_WEIGHT,
    DIFFUSE_ROUGHNESS,
    DIFFUSE_NORMAL,
    REFLECTION_COLOR,
    REFLECTION_WEIGHT,
    REFLECTION_ROUGHNESS,
    REFLECTION_ANISOTROPY,
    REFLECTION_ANISOTROPY_ROTATION,
    REFLECTION_MODE,
    REFLECTION_IOR,
    REFLECTION_NORMAL,
    REFLECTION_METALNESS,
    REFRACTION_COLOR,
    REFRACTION_WEIGHT,
    REFRACTION_ROUGHNESS,
    REFRACTION_IOR,
    REFRACTION_NORMAL,
    REFRACTION_THIN_SURFACE,
    REFRACTION_ABSORPTION_COLOR,
    REFRACTION_ABSORPTION_DISTANCE,
    REFRACTION_CAUSTICS,
    COATING_COLOR,
    COATING_WEIGHT,
    COATING_ROUGHNESS,
    COATING_MODE,
    COATING_IOR,
    COATING_METALNESS,
    COATING_NORMAL,
    COATING_TRANSMISSION_COLOR,
    COATING_THICKNESS,
    SHEEN,
    SHEEN_TINT,
    SHEEN_WEIGHT,
    EMISSION_COLOR,
    EMISSION_WEIGHT,
    EMISSION_MODE,
    TRANSPARENCY,
    SSS_WEIGHT,
    SSS_SCATTER_COLOR,
    SSS_SCATTER_DISTANCE,
    SSS_SCATTER_DIRECTION,
    SSS_MULTISCATTER,
    BACKSCATTER_WEIGHT,
    BACKSCATTER_COLOR,
    FRESNEL_SCHLICK_APPROXIMATION,
    MATERIAL_PARAM_COUNT
};

class PrincipledMaterial : public MaterialNode
{
public:
    // Builds the description through api (whose material system must be the
    // graph material system: otherwise code 5), the lobe nodes and the two
    // roots, and sets the defaults. Until the first compile the material
    // shades as a plain diffuse surface without volume. Fails with
    // std::runtime_error "Api is nullptr" without an api.
    PrincipledMaterial(Api* api, const char* name);
    // Unlinks and releases every node the material made, takes the
    // description out of the material system and releases it.
    ~PrincipledMaterial() override;
    PrincipledMaterial(const PrincipledMaterial&) = delete;
    PrincipledMaterial& operator=(const PrincipledMaterial&) = delete;

    // Store a parameter value (four floats, an unsigned, or a node that is
    // neither referenced nor owned); nothing is rebuilt until compileMaterial.
    // Identifiers outside 0 to 45 are refused (s_error code 1).
    void setParamF(MaterialParams id, float x, float y, float z, float w);
    void setParamU(MaterialParams id, unsigned value);
    void setParamN(MaterialParams id, Node* node);
    // Writes the default of every parameter that has one.
    void setDefaults();
    // Rebuilds the graph from the current parameters.
    void compileMaterial();

    // The material description, which shapes are bound to.
    MaterialNode* getRootNode() const;
    gm::ShaderNodeBase* getSurfaceRoot() const;
    gm::ShaderNodeBase* getVolumeRoot() const;
    PrincipledMaterialImpl* getImpl() const { return m_impl; }

private:
    PrincipledMaterialImpl* m_impl = nullptr;
};
} // namespace Tarnel
