// The facade's calls on material objects reach the context's material
// system: creation by kind, inputs by name, user ids, principled parameters
// by number and their compile.
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/PrincipledMaterial.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace TarnelNext;

// The back end is never initialised here: the material system and its nodes are available from
// construction on, without a device or a thread pool.
TEST(KzrBackendMaterialCalls, MaterialObjectsGoThroughTheMaterialSystem)
{
    auto backend = std::make_unique<KzrBackendTarnelNext>(KzrBackend::DeviceBackendType::OpenCL, 0);
    MaterialSystem& system = *backend->GetMaterialSystem();

    void* root = backend->onCreate(KzrBackend::MaterialRoot, 0);
    void* emissive = backend->onCreate(KzrBackend::MaterialNode, NODE_CLOSURE_EMISSIVE);
    void* colour = backend->onCreate(KzrBackend::MaterialNode, NODE_CONSTANT_TEXTURE);
    // Node type 0 gives a null object and no exception, so callers have to check the result.
    EXPECT_EQ(backend->onCreate(KzrBackend::MaterialNode, 0), nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(backend->onGetType(root), int(Tarnel::NODE_MATERIAL_DESC));
    EXPECT_EQ(system.getMatId(root), 1u); // after the default material

    // The empty input name addresses the constant's own value, both here and in the read further
    // down, where the second component comes back as 5.
    backend->onSetF4(colour, "", 4, 5, 6, 1);
    backend->onSetN(emissive, "color", colour);
    backend->onSetN(root, "surface", emissive);
    // The id is set on the closure, but the root reports it as its surface user id because the
    // closure is linked as "surface". An id set later on the root itself takes precedence, which
    // changes 42 to 7.
    backend->onSetI(emissive, "id", 42);
    void* out = nullptr;
    backend->onGetN(root, "surface", &out);
    EXPECT_EQ(out, emissive);
    EXPECT_TRUE(system.hasEmissive(root));
    EXPECT_EQ(system.getMaterialSurfaceUserId(root), 42u);
    float x = 0, y = 0, z = 0, w = 0;
    backend->onGetF4(colour, "", &x, &y, &z, &w);
    EXPECT_EQ(y, 5.f);
    backend->onSetI(root, "id", 7);
    EXPECT_EQ(system.getMaterialSurfaceUserId(root), 7u);

    void* principled = backend->onCreate(KzrBackend::Principled, 0);
    ASSERT_NE(principled, nullptr);
    backend->onSetKeyF4(principled, MATERIAL_EMISSION_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
    backend->onSetKeyU(principled, MATERIAL_REFRACTION_THIN_SURFACE, 1);
    // A null node is a valid value for an input given by number.
    backend->onSetKeyN(principled, MATERIAL_DIFFUSE_NORMAL, nullptr);
    backend->onCompile(principled);
    auto* material = static_cast<PrincipledMaterial*>(principled);
    EXPECT_EQ(material->getImpl().getInput(MATERIAL_REFRACTION_THIN_SURFACE).getU32(), 1u);
    // The compile builds the node graph under the surface root, so the root's inputs are read
    // after onCompile.
    const void* top = static_cast<const ShaderNodeBase*>(material->getSurfaceRoot())->getInputNode(2);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(static_cast<const ShaderNodeBase*>(top)->getShaderNodeType(), uint32_t(NODE_BLEND_CLOSURE));

    // Parameters by number and compiles belong to principled materials only.
    EXPECT_THROW(backend->onSetKeyU(root, 1, 1), KzrBackendException);
    EXPECT_THROW(backend->onCompile(emissive), KzrBackendException);

    // Each object made by onCreate is deleted by the caller. Users go before what they use: root,
    // then closure, then colour.
    backend->onDelete(principled);
    backend->onDelete(root);
    backend->onDelete(emissive);
    backend->onDelete(colour);
}
} // namespace
