// Material-node property changes: the input index map, graph-node values,
// constants, texture and buffer links, and the uber material's queue.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "DataBuffer/DataBuffer.h"
#include "DataBuffer/DataBufferManager.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/PrincipledMaterial.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/MaterialInputIndexMap.h"
#include "engineplugin/MaterialNodeInputs.h"
#include "Tarnel/Api.h"
#include "Tarnel/MaterialHelpers.h"
#include <Base/Error.h>
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace
{
using MatChgCtx = tarneltest::MirrorContext;
// Sets inputs on material nodes through the scene graph and checks what arrives in the engine's
// shader nodes, textures, buffers and uber materials. A change is first stored on the scene node
// and then announced; the input index map decides which engine slot it reaches. Graph nodes take
// values and links at once, while uber materials are also queued for a later rebuild. Links to
// images and buffers hold references, so those tests take a baseline, repeat a link, then release
// it and compare. The last test takes several materials through the whole graph compile.
constexpr uint32_t kMatChgNone = Tarnel::kNoMaterialInputIndex;

TEST(MaterialInputIndexMap, IndicesOfListedAndMissingInputs)
{
    struct Case
    {
        uint32_t type, input, index;
    };
    // An index is a position within one node type, so the pair of type and input matters.
    // Normal-map scale is 2 and blend weight is 0, while inputs with no engine slot and unlisted
    // types such as 21 and 47 give the "none" value.
    const Case cases[] = {
        {KZR_MATERIAL_NODE_DIFFUSE, KZR_MATERIAL_INPUT_COLOR, 0},
        {KZR_MATERIAL_NODE_NORMAL_MAP, KZR_MATERIAL_INPUT_SCALE, 2},
        {KZR_MATERIAL_NODE_NORMAL_MAP, KZR_MATERIAL_INPUT_NORMAL, kMatChgNone},
        {KZR_MATERIAL_NODE_BLEND, KZR_MATERIAL_INPUT_WEIGHT, 0},
        {KZR_MATERIAL_NODE_BLEND, KZR_MATERIAL_INPUT_APPLYSURFACE, kMatChgNone},
        {KZR_MATERIAL_NODE_CONSTANT_TEXTURE, KZR_MATERIAL_INPUT_VALUE, kMatChgNone},
        {21, KZR_MATERIAL_INPUT_COLOR, kMatChgNone},
        {47, KZR_MATERIAL_INPUT_COLOR, kMatChgNone},
        {KZR_MATERIAL_NODE_USER_TEXTURE_3, KZR_MATERIAL_INPUT_4, 4},
        {KZR_MATERIAL_NODE_UBERV2, KZR_MATERIAL_INPUT_UBER_REFLECTION_NORMAL, 11},
        {KZR_MATERIAL_NODE_UBERV2, KZR_MATERIAL_INPUT_UBER_REFLECTION_METALNESS, 12},
        {KZR_MATERIAL_NODE_UBERV2, KZR_MATERIAL_INPUT_UBER_SSS_WEIGHT, 38},
        {KZR_MATERIAL_NODE_UBERV2, KZR_MATERIAL_INPUT_UBER_SSS_SCATTER_COLOR, 39},
        {KZR_MATERIAL_NODE_UBERV2, KZR_MATERIAL_INPUT_SCHLICK_APPROXIMATION, 45},
        {KZR_MATERIAL_NODE_UBERV2, 0x936u, kMatChgNone},
        {KZR_MATERIAL_NODE_UBERV2, KZR_MATERIAL_INPUT_UBER_REFLECTION_DIELECTRIC_REFLECTANCE, kMatChgNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tarnel::GetTarnelPropertyIndexFromKZR(c.type, c.input), c.index) << c.type << " " << c.input;

    // Every input the uber node lists lands on its own material parameter.
    std::set<uint32_t> seen;
    // Together the two checks prove a one-to-one mapping: each index lies below the parameter
    // count, and the set of distinct indices is exactly that large. Two inputs sharing a parameter
    // would make the set too small.
    for (const Tarnel::MaterialNodeInput& input : Tarnel::materialNodeInputs(KZR_MATERIAL_NODE_UBERV2))
    {
        const uint32_t index = Tarnel::GetTarnelPropertyIndexFromKZR(KZR_MATERIAL_NODE_UBERV2, input.key);
        EXPECT_LT(index, uint32_t(Tarnel::MATERIAL_PARAM_COUNT)) << input.key;
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), size_t(Tarnel::MATERIAL_PARAM_COUNT));
}

// The type is set inside the creation callback and not announced afterwards. Callers fetch the
// engine node right after this returns, so the type has to be in place by then.
SGNode* matChgNode(MatChgCtx& ctx, uint32_t type)
{
    return ctx.create(NodeTypes::MaterialNode, [&](SGNode* n) {
        n->properties.SetProperty(KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(type));
    });
}

// Stores a value under an input and announces it, as the core's setters do.
template <class T>
void matChgSet(SGNode* node, uint32_t key, T value)
{
    // Storing has to come first: the notification carries no data, so a receiver can find the new
    // value only on the node. Nothing here restores the old value when the change is refused.
    node->properties.SetProperty(key, std::move(value));
    node->NotifyPropertyChanged(key, nullptr);
}

// For graph nodes. The same key holds a different pointer type for uber materials, so the property
// has to be read with the type that matches the node's kind.
Tarnel::gm::ShaderNodeBase* matChgShader(SGNode* node)
{
    return node->properties.GetProperty<Tarnel::gm::ShaderNodeBase*>(Tarnel::kShaderNodeKey);
}

// Reads the key as the general engine node type and then narrows it; the result is null when the
// object is not a principled material.
Tarnel::PrincipledMaterial* matChgUber(SGNode* node)
{
    return dynamic_cast<Tarnel::PrincipledMaterial*>(node->properties.GetProperty<Tarnel::Node*>(Tarnel::kShaderNodeKey));
}

// The status a change fails with; its text in `text` when given.
int matChgStatus(const std::function<void()>& change, std::string* text = nullptr)
{
    const auto [status, message] = tarneltest::coreFailure(change);
    if (text)
        *text = message;
    return status;
}

// The cast is to a reference, so a material system of another kind throws std::bad_cast instead of
// giving a null to check.
Tarnel::GraphMaterialSystem& matChgGraphs(MatChgCtx& ctx)
{
    return dynamic_cast<Tarnel::GraphMaterialSystem&>(*Tarnel::DevApi::getMaterialSystem(&ctx.api()));
}

TEST(MaterialNodeChanges, GraphNodeValuesAndConstants)
{
    MatChgCtx ctx;
    SGNode* diffuse = matChgNode(ctx, KZR_MATERIAL_NODE_DIFFUSE);
    Tarnel::gm::ShaderNodeBase* closure = matChgShader(diffuse);
    // Counted once the diffuse node exists, so any growth comes from the input changes below.
    const uint64_t nodes = matChgGraphs(ctx).getMaterialNodeSize();

    // One constant node per input, made once and updated in place.
    matChgSet(diffuse, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(0.5f, 0.25f, 0.125f, 1.0f));
    Tarnel::gm::ShaderNodeBase* constant = closure->getInputNode(0);
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->m_type, uint32_t(Tarnel::NODE_CONSTANT_TEXTURE));
    EXPECT_EQ(constant->getInputFloat(1), 0.25f);
    matChgSet(diffuse, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(0.9f, 0.8f, 0.7f, 1.0f));
    // Two colour changes must yield one helper node. Making a new one per change would alter this
    // pointer and raise the count by two.
    EXPECT_EQ(closure->getInputNode(0), constant);
    EXPECT_EQ(constant->getInputFloat(0), 0.9f);
    EXPECT_EQ(matChgGraphs(ctx).getMaterialNodeSize(), nodes + 1);

    // A constant-texture node takes its own value directly.
    SGNode* value = matChgNode(ctx, KZR_MATERIAL_NODE_CONSTANT_TEXTURE);
    matChgSet(value, KZR_MATERIAL_INPUT_VALUE, Kaltor::float3(1.0f, 2.0f, 3.0f, 4.0f));
    // The four lanes fill slots 0 to 3, so slot 3 shows that the fourth lane is not dropped.
    EXPECT_EQ(matChgShader(value)->getInputFloat(3), 4.0f);

    // Connections between graph nodes, and disconnection by a null node.
    SGNode* blend = matChgNode(ctx, KZR_MATERIAL_NODE_BLEND);
    matChgSet(blend, KZR_MATERIAL_INPUT_COLOR1, diffuse);
    // COLOR1 is slot 2 on a blend node, whose slot 0 is the weight; on an add node the same input
    // is slot 1.
    EXPECT_EQ(matChgShader(blend)->getInputNode(2), closure);
    matChgSet(blend, KZR_MATERIAL_INPUT_COLOR1, static_cast<SGNode*>(nullptr));
    EXPECT_EQ(matChgShader(blend)->getInputNode(2), nullptr);

    // Unsigned modes land in their slots; other unsigned pairs are ignored.
    SGNode* arithmetic = matChgNode(ctx, KZR_MATERIAL_NODE_ARITHMETIC);
    matChgSet(arithmetic, KZR_MATERIAL_INPUT_OP, SGUInt(KZR_MATERIAL_NODE_OP_MUL));
    // The slot holds the engine's operation code and not the core's, so the expected value goes
    // through the renderer's own conversion.
    EXPECT_EQ(matChgShader(arithmetic)->getInputCode(4),
              uint32_t(ctx.renderer.KZRtoTarnel_arithmeticOp(KZR_MATERIAL_NODE_OP_MUL)));
    // A diffuse normal takes a node and not an unsigned value. The change passes without an error
    // and must leave the slot empty.
    matChgSet(diffuse, KZR_MATERIAL_INPUT_NORMAL, SGUInt(7));
    EXPECT_EQ(closure->getInputNode(1), nullptr);

    // Names reach graph nodes.
    matChgSet(diffuse, KZR_OBJECT_NAME, SGString("floor"));
    EXPECT_STREQ(closure->getName(), "floor");

    // An input without an engine index is refused before anything changes.
    std::string text;
    // If the index were looked up after the constant node is made, a refusal would leave a stray
    // node behind and raise this count.
    const uint64_t beforeRefusal = matChgGraphs(ctx).getMaterialNodeSize();
    EXPECT_EQ(matChgStatus([&] { matChgSet(blend, KZR_MATERIAL_INPUT_APPLYSURFACE, Kaltor::float3(1, 1, 1, 1)); },
                           &text),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_NE(text.find("can't apply the setting"), std::string::npos) << text;
    EXPECT_EQ(matChgGraphs(ctx).getMaterialNodeSize(), beforeRefusal);
}

SGNode* matChgImage(MatChgCtx& ctx)
{
    return ctx.create(NodeTypes::Image, [&](SGNode* n) {
        SGPropertySet& p = n->properties;
        p.SetProperty(KZR_IMAGE_FORMAT, kzr_image_format{4, KZR_COMPONENT_TYPE_UINT8});
        // One pixel of four 8-bit components, so the data and the size property must both be 4
        // bytes.
        p.SetProperty(KZR_IMAGE_DESC, kzr_image_desc{1, 1, 0, 0, 0});
        SGByteArray data(new unsigned char[4]{1, 2, 3, 4});
        p.SetProperty(KZR_IMAGE_DATA, data);
        p.SetProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(4));
    });
}

TEST(MaterialNodeChanges, ImageLinksCountEachUse)
{
    MatChgCtx ctx;
    Tarnel::DefaultTextureSystem& textures = *Tarnel::DevApi::getTextureSystem(&ctx.api());
    SGNode* sampler = matChgNode(ctx, KZR_MATERIAL_NODE_IMAGE_TEXTURE);
    SGNode* image = matChgImage(ctx);
    auto* texture = dynamic_cast<Tarnel::TextureBase*>(Tarnel::engineNodeOf(image));
    ASSERT_NE(texture, nullptr);
    // The count before any link. The later checks are relative to it, so they do not depend on how
    // many references the image itself accounts for.
    const int32_t owners = texture->getRefCount();

    matChgSet(sampler, KZR_MATERIAL_INPUT_DATA, image);
    EXPECT_EQ(matChgShader(sampler)->getInputPointer(0), texture);
    EXPECT_NE(textures.indexOf(texture), Tarnel::TextureSystemBase::kNotFound);
    const int32_t linked = texture->getRefCount();
    // Linking adds exactly one, although the texture is now both in the sampler's slot and
    // registered in the texture system.
    EXPECT_EQ(linked, owners + 1);

    // The same image again keeps it registered and alive with one use.
    for (int i = 0; i < 3; ++i)
        matChgSet(sampler, KZR_MATERIAL_INPUT_DATA, image);
    EXPECT_EQ(texture->getRefCount(), linked);
    EXPECT_NE(textures.indexOf(texture), Tarnel::TextureSystemBase::kNotFound);

    // An image on a node that is no image texture is ignored.
    SGNode* diffuse = matChgNode(ctx, KZR_MATERIAL_NODE_DIFFUSE);
    matChgSet(diffuse, KZR_MATERIAL_INPUT_COLOR, image);
    EXPECT_EQ(matChgShader(diffuse)->getInputNode(0), nullptr);
    EXPECT_EQ(texture->getRefCount(), linked);

    // Another image releases the first once; a null one clears the link.
    SGNode* other = matChgImage(ctx);
    matChgSet(sampler, KZR_MATERIAL_INPUT_DATA, other);
    // The first image was announced four times in all, yet a single replacement brings the count
    // back to its start. This would fail if a repeat had added a use.
    EXPECT_EQ(texture->getRefCount(), owners);
    EXPECT_EQ(matChgShader(sampler)->getInputPointer(0), Tarnel::engineNodeOf(other));
    matChgSet(sampler, KZR_MATERIAL_INPUT_DATA, static_cast<SGNode*>(nullptr));
    EXPECT_EQ(matChgShader(sampler)->getInputPointer(0), nullptr);
    // The image node still exists here, so the texture is alive but no longer registered:
    // registration follows use by materials, not the life of the image.
    EXPECT_EQ(textures.indexOf(dynamic_cast<Tarnel::TextureBase*>(Tarnel::engineNodeOf(other))),
              Tarnel::TextureSystemBase::kNotFound);
}

TEST(MaterialNodeChanges, SharedBufferLeavesTheManagerWithItsLastSampler)
{
    MatChgCtx ctx;
    Tarnel::DataBufferManager& manager = *Tarnel::DevApi::getDataBufferManager(&ctx.api());
    SGNode* buffer = ctx.create(NodeTypes::Buffer, [](SGNode* n) {
        const float values[2] = {1.0f, 2.0f};
        SGByteArray data(new unsigned char[sizeof values]);
        std::memcpy(data.get(), values, sizeof values);
        n->properties.SetProperty(KZR_BUFFER_DESC, kzr_buffer_desc{2, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 1});
        n->properties.SetProperty(KZR_BUFFER_DATA, data);
    });
    auto* data = dynamic_cast<Tarnel::DataBuffer*>(Tarnel::engineNodeOf(buffer));
    ASSERT_NE(data, nullptr);
    // Compares addresses and never reads through the pointer, so it can still be called once the
    // buffer itself may be gone.
    auto inManager = [&] {
        for (auto it = manager.begin(); it != manager.end(); ++it)
            if (*it == data)
                return true;
        return false;
    };
    SGNode* a = matChgNode(ctx, KZR_MATERIAL_NODE_BUFFER_SAMPLER);
    SGNode* b = matChgNode(ctx, KZR_MATERIAL_NODE_BUFFER_SAMPLER);
    matChgSet(a, KZR_MATERIAL_INPUT_DATA, buffer);
    // Linked twice on purpose. If the repeat counted as a second use, the single null below would
    // release one of two, and the buffer would still be in the manager at the end.
    matChgSet(a, KZR_MATERIAL_INPUT_DATA, buffer);
    matChgSet(b, KZR_MATERIAL_INPUT_DATA, buffer);
    EXPECT_EQ(matChgShader(b)->getInputPointer(0), data);

    matChgSet(a, KZR_MATERIAL_INPUT_DATA, static_cast<SGNode*>(nullptr));
    EXPECT_TRUE(inManager()) << "b still samples the buffer";
    // Deleting the buffer's node while b samples it keeps the buffer alive.
    ctx.graph->DeleteNode(buffer);
    EXPECT_TRUE(inManager());
    EXPECT_EQ(matChgShader(b)->getInputPointer(0), data);
    // Reads the second element, 2.0, to show that the contents survived the node's deletion and
    // not just the pointer.
    EXPECT_EQ(data->get(1).x, 2.0f);
    // Deleting a sampler has to release its link without a null being set first. From here on the
    // buffer must not be read through the old pointer.
    ctx.graph->DeleteNode(b);
    EXPECT_FALSE(inManager());
}

TEST(MaterialNodeChanges, UberMaterialsAndSurfaceOrVolumeRoots)
{
    MatChgCtx ctx;
    SGNode* uber = matChgNode(ctx, KZR_MATERIAL_NODE_UBERV2);
    Tarnel::PrincipledMaterial* material = matChgUber(uber);
    ASSERT_NE(material, nullptr);
    // Bound by reference, so the checks below see the queue as it changes. A new uber material is
    // in it from creation, before any input is set.
    const auto& queue = ctx.renderer.getMaterialsToCompile();
    ASSERT_EQ(queue.count(material), 1u);

    // Values and graph nodes go to the material; each change queues it once.
    matChgSet(uber, KZR_MATERIAL_INPUT_UBER_DIFFUSE_COLOR, Kaltor::float3(1, 0, 0, 1));
    matChgSet(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_MODE, SGUInt(1));
    SGNode* texture = matChgNode(ctx, KZR_MATERIAL_NODE_CHECKER_TEXTURE);
    matChgSet(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_COLOR, texture);
    // An uber material as input changes nothing but still queues.
    SGNode* other = matChgNode(ctx, KZR_MATERIAL_NODE_UBERV2);
    matChgSet(uber, KZR_MATERIAL_INPUT_UBER_SHEEN, other);
    // The two entries are the two uber materials. Four changes to the first one have not added it
    // again.
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.count(material), 1u);

    // The name stays with the engine's own.
    const std::string before = material->getName() ? material->getName() : "";
    matChgSet(uber, KZR_OBJECT_NAME, SGString("renamed"));
    EXPECT_EQ(std::string(material->getName() ? material->getName() : ""), before);

    // An uber material feeds a graph input through its surface root, or
    // through its volume root once a blend node's apply-surface is 0.
    SGNode* add = matChgNode(ctx, KZR_MATERIAL_NODE_ADD);
    matChgSet(add, KZR_MATERIAL_INPUT_COLOR0, uber);
    EXPECT_EQ(matChgShader(add)->getInputNode(0), material->getSurfaceRoot());
    ASSERT_NE(material->getVolumeRoot(), nullptr);
    // The roots must differ, or the checks on the add node could not tell which of them was
    // connected.
    ASSERT_NE(material->getVolumeRoot(), material->getSurfaceRoot());
    SGNode* blend = matChgNode(ctx, KZR_MATERIAL_NODE_BLEND);
    // The blend node is not connected to the add node, yet its setting changes which root the next
    // uber link uses, so this must come before that link. The unsigned form is accepted here,
    // while a float value for the same input is refused.
    matChgSet(blend, KZR_MATERIAL_INPUT_APPLYSURFACE, SGUInt(0));
    matChgSet(add, KZR_MATERIAL_INPUT_COLOR1, uber);
    EXPECT_EQ(matChgShader(add)->getInputNode(1), material->getVolumeRoot());

    // An uber input without a parameter is refused.
    uber->properties.AddProperty(0x936u, Kaltor::float3(0, 0, 0, 0));
    EXPECT_EQ(matChgStatus([&] { uber->NotifyPropertyChanged(0x936u, nullptr); }), KZR_ERROR_INVALID_PARAMETER);
}
TEST(MaterialNodeChanges, HostMaterialsCompile)
{
    MatChgCtx ctx;
    Tarnel::GraphMaterialSystem& graphs = matChgGraphs(ctx);
    // A diffuse, a glossy and an emissive material set up as a host does.
    SGNode* diffuse = matChgNode(ctx, KZR_MATERIAL_NODE_DIFFUSE);
    matChgSet(diffuse, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(0.7f, 0.7f, 0.7f, 1.0f));
    SGNode* glossy = matChgNode(ctx, KZR_MATERIAL_NODE_MICROFACET);
    matChgSet(glossy, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(0.9f, 0.8f, 0.2f, 1.0f));
    matChgSet(glossy, KZR_MATERIAL_INPUT_IOR, Kaltor::float3(1.5f, 1.5f, 1.5f, 1.5f));
    matChgSet(glossy, KZR_MATERIAL_INPUT_ROUGHNESS, Kaltor::float3(0.2f, 0.2f, 0.2f, 0.2f));
    SGNode* emissive = matChgNode(ctx, KZR_MATERIAL_NODE_EMISSIVE);
    matChgSet(emissive, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(10.0f, 10.0f, 10.0f, 1.0f));
    SGNode* uber = matChgNode(ctx, KZR_MATERIAL_NODE_UBERV2);
    matChgSet(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_COLOR, Kaltor::float3(1.0f, 1.0f, 1.0f, 1.0f));
    matChgSet(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_WEIGHT, Kaltor::float3(1.0f, 1.0f, 1.0f, 1.0f));
    matChgSet(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_ROUGHNESS, Kaltor::float3(0.1f, 0.1f, 0.1f, 0.1f));

    // The uber material rebuilds its graph as the tile render will (it
    // reports its missing normals through the error record, by design).
    Tarnel::compileMaterial(matChgUber(uber));
    ASSERT_NE(matChgUber(uber)->getSurfaceRoot(), nullptr);

    std::vector<Tarnel::gm::GraphMaterialDesc*> descs;
    for (SGNode* node : {diffuse, glossy, emissive})
    {
        // The test holds the reference it gets from new and must give it back itself; the descs
        // vector remembers which ones to release.
        auto* desc = new Tarnel::gm::GraphMaterialDesc("host");
        desc->m_surface = matChgShader(node);
        graphs.pushBackDesc(desc);
        descs.push_back(desc);
    }
    // The search has to find a closure that is the start node itself, not just one further down
    // the graph.
    EXPECT_NE(Tarnel::GraphMaterialSystem::findClosure(matChgShader(emissive), Tarnel::NODE_CLOSURE_EMISSIVE), nullptr);
    Tarnel::Array<Tarnel::uint4> program;
    Tarnel::Array<Tarnel::gm::GraphMaterialDescCmp> records;
    Tarnel::Array<Tarnel::GridBase*> grids;
    Tarnel::Array<Tarnel::DataBuffer*> buffers;
    bool emissiveVolume = false;
    unsigned unused = 0;
    // Fills the program, the records and the resource lists in one pass. The returned stack size
    // must be positive for materials that evaluate anything.
    const int stack = graphs.compile(Tarnel::DevApi::getTextureSystem(&ctx.api()), buffers, program, records, grids,
                                     emissiveVolume, unused);
    EXPECT_GT(stack, 0);
    // Every description compiles, the uber material's among them.
    EXPECT_EQ(records.getSize(), graphs.getGraphMaterialDescCount());
    EXPECT_GE(records.getSize(), 5u);
    EXPECT_GT(program.getSize(), 0u);
    for (Tarnel::gm::GraphMaterialDesc* desc : descs)
    {
        // Taken out of the system before the reference is dropped, so that the system does not
        // keep a pointer to a description that may be destroyed.
        graphs.removeDesc(desc);
        desc->removeReference();
    }
}
} // namespace
