// The renderer's answers to the core's information queries.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "ClKernels/MaterialTypes.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/EngineNodeKeys.h"
#include "Tarnel/Api.h"

namespace
{
using InfoCtx = tarneltest::MirrorContext;

// Asks the renderer for the sizes and values of context, frame-buffer, material-node and scene
// queries, and compares them with fixed answers. Each test builds its own context, creates the
// nodes it needs and reads through a const renderer reference. Queries that must be refused run
// through a helper that turns an ObException into its status code, so refusal and success compare
// as plain integers. Another exception type is not caught there and fails the test.
int statusOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const ObException& e)
    {
        return e.GetErrorCode();
    }
    return KZR_SUCCESS;
}

TEST(InfoQueries, ContextInfoKeys)
{
    InfoCtx ctx;
    const Tarnel::Renderer& r = ctx.renderer;
    EXPECT_EQ(r.GetInfoSize(static_cast<kzr_context_info>(KZR_CONTEXT_ACTIVE_PIXEL_COUNT)), 4u);
    // Starts at -1 so that the 0 checked below must have been written by the query.
    int32_t count = -1;
    r.GetInfo(static_cast<kzr_context_info>(KZR_CONTEXT_ACTIVE_PIXEL_COUNT), &count, sizeof count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(statusOf([&] {
                  // The size query reports 4 bytes for this key, so a 2-byte destination has to be
                  // refused.
                  r.GetInfo(static_cast<kzr_context_info>(KZR_CONTEXT_ACTIVE_PIXEL_COUNT), &count, 2);
              }),
              KZR_ERROR_INVALID_PARAMETER);

    // Native handles of device 0: a CPU-only context has no OpenCL objects.
    for (uint32_t key : {0x3001u, 0x3002u, 0x3003u, 0x6602u, 0x6603u})
    {
        SCOPED_TRACE(key);
        EXPECT_EQ(r.GetInfoSize(static_cast<kzr_context_info>(key)), 8u);
        // A non-null start value makes the null check prove that the query wrote the handle.
        void* handle = &count;
        r.GetInfo(static_cast<kzr_context_info>(key), &handle, sizeof handle);
        EXPECT_EQ(handle, nullptr);
    }
    // The CPU name is its zero-terminated text.
    const size_t size = r.GetInfoSize(static_cast<kzr_context_info>(KZR_CONTEXT_CPU_NAME));
    ASSERT_GE(size, 1u);
    // The reported size includes the terminator. Filling with 'x' shows that the final zero comes
    // from the query.
    std::string name(size, 'x');
    r.GetInfo(static_cast<kzr_context_info>(KZR_CONTEXT_CPU_NAME), name.data(), size);
    EXPECT_EQ(name.back(), '\0');

    // 0x3004 and 0x6601 sit directly beside accepted keys, which checks the edges of both ranges.
    // The size query and the value query must agree on refusing them.
    for (uint32_t key : {0x100u, 0x3004u, 0x6601u})
    {
        SCOPED_TRACE(key);
        EXPECT_EQ(statusOf([&] { r.GetInfoSize(static_cast<kzr_context_info>(key)); }), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(statusOf([&] { r.GetInfo(static_cast<kzr_context_info>(key), &count, 4); }),
                  KZR_ERROR_INVALID_PARAMETER);
    }
}

TEST(InfoQueries, NodeForms)
{
    InfoCtx ctx;
    const Tarnel::Renderer& r = ctx.renderer;
    SGNode* frameBuffer = ctx.create(NodeTypes::FrameBuffer, [](SGNode* n) {
        n->properties.SetProperty(KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
        n->properties.SetProperty(KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{4, 4});
    });
    EXPECT_EQ(r.GetInfoSize(frameBuffer, 0x4001), 8u);
    // An unknown frame-buffer key answers with size 0, whereas an unknown context key throws.
    EXPECT_EQ(r.GetInfoSize(frameBuffer, 0x4002), 0u);
    // A host frame buffer has no device memory.
    void* memory = &memory;
    r.GetInfo(frameBuffer, 0x4001, &memory, sizeof memory);
    EXPECT_EQ(memory, nullptr);
    SGNode* camera = ctx.create(NodeTypes::Camera);
    EXPECT_EQ(r.GetInfoSize(camera, 0x4001), 0u);

    // Shader-node modes come back as core values, through the kind's own slot.
    auto node = [&](kzr_material_node_type type) {
        return ctx.create(NodeTypes::MaterialNode,
                          [&](SGNode* n) { n->properties.SetProperty(KZR_MATERIAL_NODE_TYPE, type); });
    };
    auto shader = [](SGNode* n) {
        return n->properties.GetProperty<Tarnel::gm::ShaderNodeBase*>(Tarnel::kShaderNodeKey);
    };
    SGNode* lookup = node(KZR_MATERIAL_NODE_INPUT_LOOKUP);
    // The engine code is written straight into the shader node, so the query has to translate it
    // back: the core value is the engine's code plus one.
    shader(lookup)->setInputCode(0, Tarnel::INPUT_UV1);
    EXPECT_EQ(r.GetUint(lookup, 0), static_cast<uint32_t>(Tarnel::INPUT_UV1) + 1);
    SGNode* arithmetic = node(KZR_MATERIAL_NODE_ARITHMETIC);
    // Arithmetic nodes keep their operation in slot 4, not slot 0; engine code 2 reads back as the
    // core's multiply.
    shader(arithmetic)->setInputCode(4, 2);
    EXPECT_EQ(r.GetUint(arithmetic, 0), static_cast<uint32_t>(KZR_MATERIAL_NODE_OP_MUL));
    SGNode* uv = node(KZR_MATERIAL_NODE_UV_PROCEDURAL);
    shader(uv)->setInputCode(0, 3);
    EXPECT_EQ(r.GetUint(uv, 0), 3u);
    // A node kind without a mode answers 0 instead of failing.
    EXPECT_EQ(r.GetUint(node(KZR_MATERIAL_NODE_DIFFUSE), 0), 0u);

    SGNode* constant = ctx.create(NodeTypes::MaterialNode, [](SGNode* n) {
        n->properties.SetProperty(KZR_MATERIAL_NODE_TYPE, KZR_MATERIAL_NODE_CONSTANT_TEXTURE);
        n->properties.AddProperty(KZR_MATERIAL_INPUT_VALUE, Kaltor::float3(1.0f, 2.0f, 3.0f, 4.0f));
    });
    const Kaltor::float3 value = r.GetFloat4(constant, 0);
    EXPECT_EQ(value.x, 1.0f);
    EXPECT_EQ(value.w, 4.0f);
    EXPECT_EQ(r.GetFloat4(lookup, 0).x, 0.0f);

    auto& graph = dynamic_cast<Tarnel::GraphMaterialSystem&>(*Tarnel::DevApi::getMaterialSystem(&ctx.api()));
    EXPECT_EQ(r.GetMaterialSystemSize(), graph.getMaterialNodeSize());
    // Five material nodes were made above: lookup, arithmetic, uv, diffuse and constant.
    EXPECT_GE(r.GetMaterialSystemSize(), 5u);

    // A scene without shapes: the empty box.
    ctx.create(NodeTypes::Scene);
    float box[6] = {};
    r.GetSceneAABB(box);
    // The first three floats are the minimum and the last three the maximum. The empty box is
    // inverted, so the first point merged into it would replace both ends.
    EXPECT_EQ(box[0], FLT_MAX);
    EXPECT_EQ(box[5], -FLT_MAX);
}
} // namespace
