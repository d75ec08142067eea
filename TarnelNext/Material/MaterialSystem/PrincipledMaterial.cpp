/*
 * Passes the calls of the front end on to the implementation object, which holds the parameter
 * values and the shader nodes. Setting a parameter only wraps it as a tagged value; the graph
 * follows at the next compileMaterial.
 */
#include "Material/MaterialSystem/PrincipledMaterial.h"

#include <Base/NodeType.h>

namespace TarnelNext
{
PrincipledMaterial::PrincipledMaterial(KzrBackend* backend, const char*)
    : m_impl(std::make_unique<PrincipledMaterialImpl>(backend))
{
    setType(Tarnel::NODE_MATERIAL_DESC);
    // The parameters get their defaults here, but no layers exist until the first compile.
    setDefaults();
}

PrincipledMaterial::~PrincipledMaterial() = default;

void PrincipledMaterial::setParamF(MaterialParams p, float x, float y, float z, float w)
{
    m_impl->set(p, PrincipledMaterialImpl::Value::makeF4(x, y, z, w));
}

void PrincipledMaterial::setParamU(MaterialParams p, unsigned u)
{
    m_impl->set(p, PrincipledMaterialImpl::Value::makeU(u));
}

void PrincipledMaterial::setParamN(MaterialParams p, void* node)
{
    m_impl->set(p, PrincipledMaterialImpl::Value::makeN(node));
}

void PrincipledMaterial::setDefaults()
{
    m_impl->setDefaults();
}

void PrincipledMaterial::compileMaterial()
{
    m_impl->compile();
}
} // namespace TarnelNext
