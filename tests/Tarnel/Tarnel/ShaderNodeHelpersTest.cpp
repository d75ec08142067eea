// The shader-node and principled-material helpers of the engine interface.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <Base/Error.h>

#include "DataBuffer/DataBuffer.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/ApiNodes.h"
#include "Tarnel/ApiTestSupport.h"
#include "Tarnel/MaterialHelpers.h"
#include "Tarnel/ShaderNodeHelpers.h"

namespace
{
using Tarnel::gm::ShaderNodeBase;

using ShNodeHold = Tarnel::NodeRef<Tarnel::Node>;

// The cast is unchecked, so pass a hold only when its node is known to be a ShaderNodeBase;
// description nodes are reached through their own cast instead.
ShaderNodeBase* shNode(const ShNodeHold& hold) { return static_cast<ShaderNodeBase*>(hold.get()); }

// A failed creation is recorded with the type number but does not end the test, because gtest's
// fatal ASSERT macros cannot be used in a function that returns a value. The null then goes on to
// the caller.
ShNodeHold shMake(Tarnel::ShaderNodeType type)
{
    ShNodeHold node(Tarnel::createShaderNode("ignored", type));
    EXPECT_NE(node, nullptr) << type;
    return node;
}

class ShaderNodeHelpers : public tarneltest::ApiCpuFixture
{
};

TEST_F(ShaderNodeHelpers, CreationAndInputNames)
{
    ShNodeHold diffuse = shMake(Tarnel::NODE_CLOSURE_DIFFUSE);
    EXPECT_EQ(shNode(diffuse)->m_type, uint32_t(Tarnel::NODE_CLOSURE_DIFFUSE));
    EXPECT_STREQ(Tarnel::getShaderInput(diffuse.get(), 0), "color");
    // Slot 5 lies beyond the two inputs counted below, yet it answers an empty name, while slot 6
    // answers null. Code that walks the slots must therefore tell "unnamed slot" from "no such
    // slot".
    EXPECT_STREQ(Tarnel::getShaderInput(diffuse.get(), 5), "");
    EXPECT_EQ(Tarnel::getShaderInput(diffuse.get(), 6), nullptr);
    EXPECT_EQ(Tarnel::getNumShaderInputs(diffuse.get()), 2);

    // An unregistered type makes nothing, without error, and leaves the
    // registry as it was (other contexts read it at the same time).
    constexpr int kUnregistered = 0x7777;
    auto& registry = Tarnel::GraphMaterialSystem::s_mpMap;
    // Looked up with count(), which inserts nothing; indexing a standard map would add the row and
    // spoil the size comparison.
    ASSERT_EQ(registry.count(kUnregistered), 0u);
    // Taken before both lookups of unknown types, so the later comparison covers the failed
    // creation as well as the name query on the untyped node.
    const size_t rows = registry.size();
    EXPECT_EQ(Tarnel::createShaderNode("", static_cast<Tarnel::ShaderNodeType>(kUnregistered)), nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    EXPECT_EQ(registry.count(kUnregistered), 0u);

    // A node of a type without a row answers "" for every slot.
    ShNodeHold untyped(new ShaderNodeBase);
    EXPECT_STREQ(Tarnel::getShaderInput(untyped.get(), 3), "");
    EXPECT_EQ(registry.size(), rows);

    // Null and non-material nodes are code 1.
    Tarnel::DataBuffer buffer;
    // Both casts are needed: the braced list must have one element type, and a bare nullptr and a
    // DataBuffer pointer do not share one.
    for (Tarnel::Node* wrong : {static_cast<Tarnel::Node*>(nullptr), static_cast<Tarnel::Node*>(&buffer)})
    {
        EXPECT_EQ(Tarnel::getShaderInput(wrong, 0), nullptr);
        EXPECT_EQ(Tarnel::Api::getError(), 1);
        // The count of 0 could also belong to a node without inputs, so the error code is what
        // marks the argument as wrong.
        EXPECT_EQ(Tarnel::getNumShaderInputs(wrong), 0);
        EXPECT_EQ(Tarnel::Api::getError(), 1);
    }
}

TEST_F(ShaderNodeHelpers, InputsByName)
{
    ShNodeHold diffuse = shMake(Tarnel::NODE_CLOSURE_DIFFUSE);
    ShNodeHold constant = shMake(Tarnel::NODE_CONSTANT_TEXTURE);
    ShNodeHold image = shMake(Tarnel::NODE_IMAGE_TEXTURE);
    Tarnel::DataBuffer buffer;

    Tarnel::setShaderInput(diffuse.get(), "color", constant.get());
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    // The name "color" resolves to slot 0, the same slot in which getShaderInput reports it.
    EXPECT_EQ(shNode(diffuse)->getInputNode(0), constant.get());

    // A name the type lacks changes nothing and is no error.
    Tarnel::setShaderInput(diffuse.get(), "sheen", constant.get());
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    // With "color" in slot 0, a connection made under the unknown name would show in the
    // neighbouring slot, which has to stay empty.
    EXPECT_EQ(shNode(diffuse)->getInputNode(1), nullptr);

    // Only material inputs connect by name on ordinary nodes.
    Tarnel::setShaderInput(diffuse.get(), "n", &buffer);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
    EXPECT_EQ(shNode(diffuse)->getInputNode(1), nullptr);

    // A sampler's "node" input takes anything, also null.
    Tarnel::setShaderInput(image.get(), "node", &buffer);
    // Read back with getInputPointer, because a DataBuffer is no shader node and getInputNode is
    // used here for material inputs.
    EXPECT_EQ(shNode(image)->getInputPointer(0), &buffer);
    // Null disconnects here. It also takes the stack buffer out of the node before the buffer is
    // destroyed, which happens ahead of the image node.
    Tarnel::setShaderInput(image.get(), "node", nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    EXPECT_EQ(shNode(image)->getInputPointer(0), nullptr);

    // Descriptions take graph roots by exact name.
    ShNodeHold desc(new Tarnel::gm::GraphMaterialDesc("desc"));
    auto* d = static_cast<Tarnel::gm::GraphMaterialDesc*>(desc.get());
    // The match is case-sensitive: the upper-case name leaves the surface root null, and the
    // lower-case one below sets it.
    Tarnel::setShaderInput(desc.get(), "SURFACE", diffuse.get());
    EXPECT_EQ(d->m_surface, nullptr);
    Tarnel::setShaderInput(desc.get(), "surface", diffuse.get());
    EXPECT_EQ(d->m_surface, diffuse.get());
    Tarnel::setShaderInput(desc.get(), "volume", constant.get());
    EXPECT_EQ(d->m_volume, constant.get());
    Tarnel::setShaderInput(desc.get(), "surface", &buffer);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
    Tarnel::setShaderInput(nullptr, "surface", diffuse.get());
    EXPECT_EQ(Tarnel::Api::getError(), 1);
}

TEST_F(ShaderNodeHelpers, InputsByIndexAndValue)
{
    ShNodeHold diffuse = shMake(Tarnel::NODE_CLOSURE_DIFFUSE);
    ShNodeHold constant = shMake(Tarnel::NODE_CONSTANT_TEXTURE);
    ShNodeHold image = shMake(Tarnel::NODE_IMAGE_TEXTURE);
    ShNodeHold arithmetic = shMake(Tarnel::NODE_ARITHMETIC);
    ShNodeHold lookup = shMake(Tarnel::NODE_INPUT_LOOKUP);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    Tarnel::Node* texture = m_api->createTexture("t", pixel, 1, 1, 4);
    ASSERT_NE(texture, nullptr);

    // A texture goes to image textures only; other nodes ignore it.
    Tarnel::setShaderInput(diffuse.get(), 0, texture);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    // The texture is dropped without an error, unlike the null input further down, which is
    // reported as code 1.
    EXPECT_EQ(shNode(diffuse)->getInputNode(0), nullptr);
    Tarnel::setShaderInput(image.get(), 0, texture);
    EXPECT_EQ(shNode(image)->getInputPointer(0), texture);

    Tarnel::setShaderInput(diffuse.get(), 0, constant.get());
    EXPECT_EQ(shNode(diffuse)->getInputNode(0), constant.get());
    // By index, null is refused and the old connection stays, whereas null by name empties a
    // sampler's "node" input.
    Tarnel::setShaderInput(diffuse.get(), 0, nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
    EXPECT_EQ(shNode(diffuse)->getInputNode(0), constant.get());

    // Four floats reach constants only.
    Tarnel::setShaderInput(constant.get(), 0.5f, 1.5f, 2.5f, 3.5f);
    // The value 2.5 is the third float and is read from slot 2, so the position of a float in the
    // call is its slot.
    EXPECT_EQ(shNode(constant)->getInputFloat(2), 2.5f);
    Tarnel::setShaderInput(diffuse.get(), 9.0f, 9.0f, 9.0f, 9.0f);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    // Slot 0 is checked because it holds a connection: floats written to this node would have
    // replaced the constant there.
    EXPECT_EQ(shNode(diffuse)->getInputNode(0), constant.get());

    // Modes: the arithmetic operation is slot 4, the lookup selector slot 0.
    Tarnel::setShaderInput(arithmetic.get(), 7u);
    EXPECT_EQ(shNode(arithmetic)->getInputCode(4), 7u);
    Tarnel::setShaderInput(lookup.get(), 3u);
    EXPECT_EQ(shNode(lookup)->getInputCode(0), 3u);
    // A node without a mode ignores the call, and its connection in slot 0 survives. The unsigned
    // literal selects the overload for modes.
    Tarnel::setShaderInput(diffuse.get(), 3u);
    EXPECT_EQ(shNode(diffuse)->getInputNode(0), constant.get());
    Tarnel::setShaderInput(nullptr, 3u);
    EXPECT_EQ(Tarnel::Api::getError(), 1);

    // Detached while the texture is certainly alive, since the image node lasts until the end of
    // the scope and would otherwise still point at it.
    shNode(image)->setInputPointer(0, nullptr);
    Tarnel::Api::removeReference(texture);
}

TEST_F(ShaderNodeHelpers, PrincipledMaterialWrappers)
{
    // Returns the text of a std::runtime_error, or an empty string when nothing is thrown, which
    // matches none of the expected messages. Other exception types pass through and fail the test.
    auto message = [](auto&& call) -> std::string {
        try
        {
            call();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(message([] { Tarnel::createMaterial(nullptr, "m"); }), "Api is nullptr");
    EXPECT_EQ(message([] { Tarnel::compileMaterial(nullptr); }), "Material is nullptr");
    EXPECT_EQ(message([] { Tarnel::setMaterialParamU(nullptr, Tarnel::REFLECTION_MODE, 1); }), "Material is nullptr");
    // With both arguments null the shape is the one reported; a null material is a legal argument,
    // used below to unbind.
    EXPECT_EQ(message([] { Tarnel::setMaterial(nullptr, nullptr); }), "Shape is nullptr");

    Tarnel::NodeRef<Tarnel::PrincipledMaterial> material(Tarnel::createMaterial(m_api.get(), "m"));
    ASSERT_NE(material, nullptr);
    Tarnel::setMaterialParamF(material.get(), Tarnel::DIFFUSE_COLOR, 1, 0, 0, 1);
    Tarnel::compileMaterial(material.get());

    // Three corners of three coordinates each: (0,0,0), (1,0,0) and (0,1,0). They make a single
    // face, so 0 is the only face index used later.
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Tarnel::Node* shape = triangle("tri", corners);
    auto* mesh = dynamic_cast<Tarnel::ShapeBase*>(shape);
    ASSERT_NE(mesh, nullptr);
    Tarnel::setMaterial(shape, material.get());
    // The shape is bound to the root node of the material, not to the PrincipledMaterial object
    // itself, so comparisons must use getRootNode().
    EXPECT_EQ(mesh->getMaterial(0), material->getRootNode());
    // Unbinding first also gives the face-wise call below an empty slot to fill, so its result
    // cannot be left over from the whole-shape binding.
    Tarnel::setMaterial(shape, nullptr);
    EXPECT_EQ(mesh->getMaterial(0), nullptr);
    const int faces[1] = {0};
    Tarnel::setMaterial(shape, material.get(), faces, 1);
    EXPECT_EQ(mesh->getMaterial(0), material->getRootNode());

    // Face-wise binding leaves other node kinds alone.
    Tarnel::Node* light = m_api->createLight("light", 0);
    ASSERT_NE(light, nullptr);
    EXPECT_NO_THROW(Tarnel::setMaterial(light, material.get(), faces, 1));
    // The shape lets go of the material before the raw pointers are released by hand; the
    // material's own hold ends only with the scope.
    mesh->setMaterial(nullptr);
    Tarnel::Api::removeReference(light);
    Tarnel::Api::removeReference(shape);
}
} // namespace
