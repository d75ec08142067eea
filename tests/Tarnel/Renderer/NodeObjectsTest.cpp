// Engine objects of images, frame buffers, material nodes, buffers, curves,
// grids, lookup tables and composites, and their release on deletion.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "DataBuffer/DataBufferManager.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include <Base/NodeType.h>
#include "Texture/TextureBase.h"

namespace
{
using NodeObjCtx = tarneltest::MirrorContext;

// Runs the creation and returns the status and text it failed with.
constexpr auto creationFailure = tarneltest::coreFailure;

// The cast is to a reference, so a material system of another type throws std::bad_cast here
// instead of handing the callers a null pointer to check.
Tarnel::GraphMaterialSystem& graphSystem(NodeObjCtx& ctx)
{
    return dynamic_cast<Tarnel::GraphMaterialSystem&>(*Tarnel::DevApi::getMaterialSystem(&ctx.api()));
}

// Makes an image node whose stated size, format and byte count are independent of each other, so a
// case can give fewer bytes than its dimensions need. A `compressed` of 0 stands for plain pixels;
// another value goes to the node as the block-compression code.
SGNode* imageNode(NodeObjCtx& ctx, kzr_image_format format, uint32_t width, uint32_t height,
                  std::vector<unsigned char> bytes, uint32_t compressed = 0)
{
    return ctx.create(NodeTypes::Image, [&](SGNode* n) {
        SGPropertySet& p = n->properties;
        p.SetProperty(KZR_IMAGE_FORMAT, format);
        p.SetProperty(KZR_IMAGE_DESC, kzr_image_desc{width, height, 0, 0, 0});
        // `bytes` ends with this function, so the node gets an array of its own. For empty input
        // the new[] of length 0 still yields a non-null pointer: such an image has data of size 0,
        // not absent data.
        SGByteArray data(new unsigned char[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        p.SetProperty(KZR_IMAGE_DATA, data);
        p.SetProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(bytes.size()));
        p.SetProperty(KZR_NODE_IMAGE_COMPRESSED_FORMAT, SGUInt(compressed));
    });
}

TEST(NodeObjects, EngineKindOfDataNodes)
{
    NodeObjCtx ctx;
    Tarnel::Api& api = ctx.api();
    // 2 x 1 pixels of four 4-byte floats take 2 * 1 * 4 * 4 = 32 bytes.
    SGNode* image = imageNode(ctx, {4, KZR_COMPONENT_TYPE_FLOAT32}, 2, 1, std::vector<unsigned char>(32, 0));
    EXPECT_EQ(api.getNodeType(Tarnel::engineNodeOf(image)), Tarnel::NODE_TEXTURE);

    SGNode* frameBuffer = ctx.create(NodeTypes::FrameBuffer, [](SGNode* n) {
        n->properties.SetProperty(KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
        n->properties.SetProperty(KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{8, 4});
    });
    Tarnel::Node* fb = Tarnel::engineNodeOf(frameBuffer);
    EXPECT_EQ(api.getNodeType(fb), Tarnel::NODE_FRAME_BUFFER);
    // The node type alone is a tag; the cast shows that the object really is a frame buffer and
    // gives access to its size, which must match the 8 x 4 description.
    const auto* frameBufferObject = dynamic_cast<Tarnel::FrameBufferBase*>(fb);
    ASSERT_NE(frameBufferObject, nullptr);
    EXPECT_EQ(frameBufferObject->getWidth(), 8);
    EXPECT_EQ(frameBufferObject->getSize().y, 4);

    SGNode* buffer = ctx.create(NodeTypes::Buffer, [](SGNode* n) {
        // Two elements of one 4-byte float each, so the 8 zeroed bytes below cover the buffer
        // exactly.
        n->properties.SetProperty(KZR_BUFFER_DESC, kzr_buffer_desc{2, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 1});
        n->properties.SetProperty(KZR_BUFFER_DATA, SGByteArray(new unsigned char[8]{}));
    });
    EXPECT_EQ(api.getNodeType(Tarnel::engineNodeOf(buffer)), Tarnel::NODE_DATA_BUFFER);

    SGNode* composite = ctx.create(NodeTypes::Composite, [](SGNode* n) {
        n->properties.SetProperty(KZR_COMPOSITE_TYPE, KZR_COMPOSITE_ARITHMETIC);
    });
    EXPECT_EQ(api.getNodeType(Tarnel::engineNodeOf(composite)), Tarnel::NODE_COMPOSITOR);

    // Refusals, each before an engine object is kept.
    struct Refusal
    {
        NodeTypes type;
        std::function<void(SGNode*)> init;
        int status;
        // Searched for within the failure text, so the message may carry more before or after it.
        const char* text;
    };
    const Refusal refusals[] = {
        {NodeTypes::Buffer,
         [](SGNode* n) { n->properties.SetProperty(KZR_BUFFER_DESC, kzr_buffer_desc{1, 3, 1}); },
         KZR_ERROR_INVALID_PARAMETER, "wrong desc.element_type"},
        {NodeTypes::Grid,
         [](SGNode* n) {
             n->properties.SetProperty(KZR_GRID_INDICES_TOPOLOGY, static_cast<kzr_grid_indices_topology>(0x954));
         },
         KZR_ERROR_INVALID_PARAMETER, "OnNodeCreate Grid bad indicesTopology"},
        // No compositing context exists to hold a table.
        {NodeTypes::LUT, [](SGNode* n) { n->properties.SetProperty(KZR_LUT_DATA, SGString("LUT_3D_SIZE 2\n")); },
         KZR_ERROR_INVALID_PARAMETER, "not able to create LUT"},
    };
    // Taken after the four successful nodes above. The same count after the loop shows that a
    // refused creation also leaves no half-made node in the graph.
    const size_t kept = ctx.graph->nodes.size();
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.text);
        // A creation that unexpectedly succeeds shows up twice: in the status here and in the node
        // count after the loop.
        const auto [status, text] = creationFailure([&] { ctx.create(r.type, r.init); });
        EXPECT_EQ(status, r.status);
        EXPECT_NE(text.find(r.text), std::string::npos) << text;
    }
    EXPECT_EQ(ctx.graph->nodes.size(), kept);

    // Deleting the buffer takes it out of the data-buffer manager.
    Tarnel::Array<const Tarnel::DataBuffer*, 128> buffers;
    Tarnel::DevApi::getDataBufferManager(&api)->getAll(buffers);
    // One buffer was made and one refused above, so a count of 1 also shows that the refused one
    // left nothing in the manager.
    EXPECT_EQ(buffers.getSize(), 1u);
    ctx.graph->DeleteNode(buffer);
    // The same array is passed again while it still holds one entry. The expected 0 therefore
    // relies on getAll replacing the contents of the list, not appending to them.
    Tarnel::DevApi::getDataBufferManager(&api)->getAll(buffers);
    EXPECT_EQ(buffers.getSize(), 0u);
}

TEST(NodeObjects, RenderContextMembershipPerType)
{
    NodeObjCtx ctx;
    const auto* renderContext = dynamic_cast<Tarnel::RenderContextNode*>(ctx.renderer.getRenderContext());
    ASSERT_NE(renderContext, nullptr);
    // Membership is looked up by the address of the engine object, not by the scene graph node.
    auto member = [&](SGNode* n) { return renderContext->getMembers().count(Tarnel::engineNodeOf(n)) != 0; };

    SGNode* mesh = ctx.triangle();
    // The instance gets its base shape inside the initializer, so the mesh must be made first.
    SGNode* instance = ctx.create(NodeTypes::Instance, [&](SGNode* n) {
        n->properties.SetProperty(KZR_INSTANCE_BASE_SHAPE, mesh);
    });
    SGNode* frameBuffer = ctx.create(NodeTypes::FrameBuffer, [](SGNode* n) {
        n->properties.SetProperty(KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
        n->properties.SetProperty(KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{2, 2});
    });
    struct Case
    {
        SGNode* node;
        bool member;
    };
    // The render context keeps scenes and frame buffers as members; cameras,
    // lights and meshes it is handed are not kept, so only these show.
    const Case cases[] = {
        {frameBuffer, true}, // owned by the render context
        {ctx.create(NodeTypes::EnvironmentLight), false},
        {ctx.create(NodeTypes::SkyLight), false},
        {instance, false},
        {imageNode(ctx, {4, KZR_COMPONENT_TYPE_UINT8}, 0, 0, {}), false},
        {ctx.create(NodeTypes::Composite,
                    [](SGNode* n) { n->properties.SetProperty(KZR_COMPOSITE_TYPE, KZR_COMPOSITE_ARITHMETIC); }),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.node->type));
        // A node without an engine object would be looked up as null and pass as "not a member",
        // so the false cases mean something only after this check.
        ASSERT_NE(Tarnel::engineNodeOf(c.node), nullptr);
        EXPECT_EQ(member(c.node), c.member);
    }
    // Deleting the frame buffer takes it out of the render context.
    Tarnel::Node* engineFrameBuffer = Tarnel::engineNodeOf(frameBuffer);
    // The engine pointer is fetched before this call because the graph node can't be asked
    // afterwards. From here on it serves as a lookup key and must not be dereferenced.
    ctx.graph->DeleteNode(frameBuffer);
    EXPECT_EQ(renderContext->getMembers().count(engineFrameBuffer), 0u);
}

TEST(NodeObjects, ImagesOfZeroSizeAndBlockCompressedData)
{
    NodeObjCtx ctx;
    // 0 x 7 pixels need 0 bytes, so the empty data is not too short and the creation has to
    // succeed despite the nonzero height.
    SGNode* empty = imageNode(ctx, {3, KZR_COMPONENT_TYPE_FLOAT32}, 0, 7, {});
    auto* texture = dynamic_cast<Tarnel::TextureBase*>(Tarnel::engineNodeOf(empty));
    ASSERT_NE(texture, nullptr);
    // One transparent black texel (block-compressed textures widen it to a block).
    const Tarnel::float4 texel = texture->get(0, 0, 0);
    EXPECT_EQ(texel.x, 0.0f);
    // The format has three components and no alpha, yet the substitute texel must read as
    // transparent.
    EXPECT_EQ(texel.w, 0.0f);

    // One DXT1 block: red, blue and the two thirds between them, by column.
    const std::vector<unsigned char> block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    std::vector<SGKey> notices;
    // The watch goes on the graph, not on the node: the node's own callback could be set only once
    // the creation had returned, too late for the notices sent during it.
    SGraph::Callback watch;
    watch.onProperty = [&](SGNode*, const SGKey& key, void*) { notices.push_back(key); };
    ctx.graph->propertyChangedCallbacks.push_back(watch);
    SGNode* dxt = imageNode(ctx, {4, 4}, 4, 4, block, 46);
    // Removed at once, since the callback holds a reference to `notices` and the later creations
    // in this test would add to it. pop_back takes the last entry, so nothing else may register in
    // between.
    ctx.graph->propertyChangedCallbacks.pop_back();

    SGPropertySet& p = dxt->properties;
    // The 8 bytes of the block are replaced by decoded pixels: 4 x 4 pixels of four 1-byte
    // components are 64 bytes. The format properties below must change with them, from the
    // compressed type to 8-bit components.
    EXPECT_EQ(p.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE), 64u);
    EXPECT_EQ(p.GetProperty<kzr_image_format>(KZR_IMAGE_FORMAT).type, KZR_COMPONENT_TYPE_UINT8);
    EXPECT_EQ(p.GetProperty<kzr_image_format>(KZR_IMAGE_FORMAT).num_components, 4u);
    const std::vector<SGKey> expected = {KZR_IMAGE_DATA_SIZEBYTE, KZR_IMAGE_FORMAT, Tarnel::kEngineNodeKey};
    // The order counts as well: size and format are already corrected when the engine node is
    // announced. The properties set by the initializer in imageNode are not among the notices.
    EXPECT_EQ(notices, expected);
    texture = dynamic_cast<Tarnel::TextureBase*>(Tarnel::engineNodeOf(dxt));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_res.x, 4);
    // The first and last rows are sampled, at columns 0 and 1, which hold the two pure end
    // colours; the mixed columns are left out.
    for (int y : {0, 3})
    {
        const Tarnel::float4 red = texture->get(0, y, 0);
        const Tarnel::float4 blue = texture->get(1, y, 0);
        EXPECT_NEAR(red.x, 1.0f, 1e-3f);
        EXPECT_NEAR(red.z, 0.0f, 1e-3f);
        EXPECT_NEAR(blue.x, 0.0f, 1e-3f);
        EXPECT_NEAR(blue.z, 1.0f, 1e-3f);
    }

    // Codes other than DXT1, DXT3 and DXT5, and blocks short of the image.
    auto failure = creationFailure([&] { imageNode(ctx, {4, 4}, 4, 4, block, 47); });
    EXPECT_EQ(failure.first, KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(failure.second, "wrong format.type");
    // 8 x 4 pixels are two DXT1 blocks of 8 bytes, 16 in all, and only 8 are given.
    failure = creationFailure([&] { imageNode(ctx, {4, 4}, 8, 4, block, 46); });
    EXPECT_EQ(failure.second, "image create fail 2");
    // Uncompressed pixels short of width x height.
    failure = creationFailure([&] {
        // 4 x 4 pixels of four bytes need 64 bytes; 63 is the largest size that must still be
        // refused.
        imageNode(ctx, {4, KZR_COMPONENT_TYPE_UINT8}, 4, 4, std::vector<unsigned char>(63, 0));
    });
    EXPECT_EQ(failure.second, "image create fail 2");
}

TEST(NodeObjects, FrameBufferOverAnOpenGlTextureFailsCleanlyWithoutOpenGl)
{
    NodeObjCtx ctx;
    const auto [status, text] = creationFailure([&] {
        ctx.create(NodeTypes::FrameBuffer,
                   [](SGNode* n) { n->properties.SetProperty(KZR_FRAMEBUFFER_GL_TEXTURE, SGUInt(5)); });
    });
    EXPECT_EQ(status, KZR_ERROR_UNSUPPORTED);
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the message is free to vary.
    EXPECT_EQ(text.rfind("TarnelFrameBuffer: Can't create Tarnel object", 0), 0u) << text;
}

// The kind is a plain integer so that values outside the valid kinds can be passed too. `more`
// runs inside the initializer, after the kind is set, which lets a test place input values before
// the creation completes. An empty `more` is skipped, since calling it would throw.
SGNode* materialNode(NodeObjCtx& ctx, uint32_t type, const std::function<void(SGNode*)>& more = {})
{
    return ctx.create(NodeTypes::MaterialNode, [&](SGNode* n) {
        n->properties.SetProperty(KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(type));
        if (more)
            more(n);
    });
}

TEST(NodeObjects, MaterialInputListsWithTheirDefaults)
{
    NodeObjCtx ctx;
    // What an input must hold after creation. Ref is a null node reference that is marked dirty;
    // U0 and U1 are the unsigned values 0 and 1, not dirty; F4 is a four-component value, of which
    // the fourth component is checked to be 0.
    enum Value
    {
        Ref,
        U0,
        U1,
        F4
    };
    struct Input
    {
        uint32_t key;
        Value value;
    };
    struct Case
    {
        uint32_t type;
        std::vector<Input> inputs;
    };
    // The inputs are in the order the node must list them. A key does not fix the type of its
    // value: key 15 is a four-component value for the constant texture and an unsigned 1 for the
    // input lookup.
    const Case cases[] = {
        {KZR_MATERIAL_NODE_DIFFUSE, {{0, Ref}, {3, Ref}, {6, Ref}}},
        {KZR_MATERIAL_NODE_REFRACTION, {{0, Ref}, {3, Ref}, {7, Ref}, {36, Ref}}},
        {KZR_MATERIAL_NODE_BLEND, {{1, Ref}, {2, Ref}, {11, Ref}, {37, Ref}, {38, Ref}, {45, Ref}}},
        {KZR_MATERIAL_NODE_ARITHMETIC, {{1, Ref}, {2, Ref}, {23, Ref}, {24, Ref}, {12, U0}}},
        {KZR_MATERIAL_NODE_IMAGE_TEXTURE, {{5, Ref}, {4, Ref}}},
        {KZR_MATERIAL_NODE_CONSTANT_TEXTURE, {{15, F4}}},
        {KZR_MATERIAL_NODE_INPUT_LOOKUP, {{15, U1}}},
        {KZR_MATERIAL_NODE_VOLUME, {{18, Ref}, {19, Ref}, {20, Ref}, {21, Ref}, {22, Ref}}},
        {KZR_MATERIAL_NODE_UV_PROCEDURAL, {{33, U0}, {28, Ref}, {29, Ref}, {30, Ref}, {14, Ref}, {31, Ref}}},
        {KZR_MATERIAL_NODE_USER_TEXTURE_2, {{39, Ref}, {40, Ref}, {41, Ref}, {42, Ref}, {43, Ref}}},
        {KZR_MATERIAL_NODE_TRANSFORM, {{12, U0}, {1, Ref}}},
        {KZR_MATERIAL_NODE_HSV_TO_RGB, {{0, Ref}}},
    };
    const uint64_t nodesBefore = graphSystem(ctx).getMaterialNodeSize();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        SGNode* node = materialNode(ctx, c.type);
        SGPropertySet& p = node->properties;
        const auto& list = p.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys);
        // Fatal on a mismatch, because the loop below indexes the list by the expected count.
        ASSERT_EQ(list.size(), c.inputs.size());
        for (size_t i = 0; i < c.inputs.size(); ++i)
        {
            const Input& in = c.inputs[i];
            EXPECT_EQ(list[i], in.key);
            switch (in.value)
            {
            case Ref:
                EXPECT_EQ(p.GetProperty<SGNode*>(in.key), nullptr);
                // The dirty flag is what tells the reference inputs apart from the plain unsigned
                // ones here, which start out unmarked.
                EXPECT_TRUE(p.GetIProperty(in.key).IsDirty());
                break;
            case U0:
            case U1:
                EXPECT_EQ(p.GetProperty<SGUInt>(in.key), in.value == U1 ? 1u : 0u);
                EXPECT_FALSE(p.GetIProperty(in.key).IsDirty());
                break;
            case F4: EXPECT_EQ(p.GetProperty<Kaltor::float3>(in.key).w, 0.0f); break;
            }
        }
        EXPECT_EQ(p.GetProperty<SGInt>(Tarnel::kMaterialKindKey), 0);
        EXPECT_NE(p.GetProperty<Tarnel::gm::ShaderNodeBase*>(Tarnel::kShaderNodeKey), nullptr);
    }
    // The nodes of the loop are not deleted, so the system holds one more shader node for each of
    // the 12 cases.
    EXPECT_EQ(graphSystem(ctx).getMaterialNodeSize(), nodesBefore + std::size(cases));

    // A constant keeps a value it already holds, and its shader node starts with it.
    SGNode* constant = materialNode(ctx, KZR_MATERIAL_NODE_CONSTANT_TEXTURE, [](SGNode* n) {
        // The value is on the node before the creation gets to its defaults, so a default written
        // over it would show up as 0.5 turning into something else.
        n->properties.AddProperty(KZR_MATERIAL_INPUT_VALUE, Kaltor::float3(0.25f, 0.5f, 0.75f, 1.0f));
    });
    auto* shader = constant->properties.GetProperty<Tarnel::gm::ShaderNodeBase*>(Tarnel::kShaderNodeKey);
    EXPECT_EQ(constant->properties.GetProperty<Kaltor::float3>(KZR_MATERIAL_INPUT_VALUE).y, 0.5f);
    // The float inputs are indexed by component: 1 is y (0.5) and 3 is w (1.0).
    EXPECT_EQ(shader->getInputFloat(1), 0.5f);
    EXPECT_EQ(shader->getInputFloat(3), 1.0f);

    // The principled kind: 46 inputs ending with the Schlick switch, an uber material.
    SGNode* uber = materialNode(ctx, KZR_MATERIAL_NODE_UBERV2);
    const auto& uberInputs = uber->properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys);
    ASSERT_EQ(uberInputs.size(), 46u);
    EXPECT_EQ(uberInputs.front(), 0x910u);
    // 0x910 to 0x93D spans 46 keys, but only 45 entries come before the final 44, so the list is
    // not an unbroken run of keys.
    EXPECT_EQ(uberInputs[uberInputs.size() - 2], 0x93Du);
    EXPECT_EQ(uberInputs.back(), 44u);
    // The kinds in the table above all report 0.
    EXPECT_EQ(uber->properties.GetProperty<SGInt>(Tarnel::kMaterialKindKey), 1);

    // Deleting material nodes gives their shader nodes back.
    ctx.graph->DeleteNode(constant);
    ctx.graph->DeleteNode(uber);
    // Both nodes were made after the previous count, so the total returns to that count and not to
    // `nodesBefore`.
    EXPECT_EQ(graphSystem(ctx).getMaterialNodeSize(), nodesBefore + std::size(cases));

    for (uint32_t type : {0u, 21u, 26u, 47u})
    {
        SCOPED_TRACE(type);
        // The initializer does nothing but set the kind, so the refusal can come from the number
        // alone.
        const auto [status, text] = creationFailure([&] { materialNode(ctx, type); });
        EXPECT_EQ(status, KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(text, "Invalid material type");
    }
}

TEST(NodeObjects, ShapesGetOneMaterialDescriptionEach)
{
    NodeObjCtx ctx;
    // Serves as a count and also, below, as the index of the description that the first triangle
    // adds.
    const uint64_t before = graphSystem(ctx).getGraphMaterialDescCount();
    SGNode* a = ctx.triangle();
    SGNode* b = ctx.triangle();
    EXPECT_EQ(graphSystem(ctx).getGraphMaterialDescCount(), before + 2);
    // A description copies the links of its source's first one.
    Tarnel::gm::GraphMaterialDesc* copy = ctx.renderer.CreateMatDescForShape(b, a);
    EXPECT_EQ(copy->m_surface, graphSystem(ctx).getGraphMaterialDescAt(before)->m_surface);
    EXPECT_EQ(graphSystem(ctx).getGraphMaterialDescCount(), before + 3);
    ctx.graph->DeleteNode(b);
    // Both descriptions of `b` go with it, the one from its creation and the copy: three above the
    // start becomes one. `copy` must not be used after this deletion.
    EXPECT_EQ(graphSystem(ctx).getGraphMaterialDescCount(), before + 1);
    ctx.graph->DeleteNode(a);
    EXPECT_EQ(graphSystem(ctx).getGraphMaterialDescCount(), before);
}
} // namespace
