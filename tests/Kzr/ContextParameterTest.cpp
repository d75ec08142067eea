// Context parameters and queries: the six setters, kzrContextGetInfo with its
// own keys, the declared parameters and the engine fallback,
// kzrContextGetParameterInfo and the internal parameters.

#include "KzrTestSupport.h"

#include <cstring>

#include <ContextParameterIsConstantValue.h>

namespace {

const char kDecoratedEmpty[] = "  //// OBEXCEPTION : FILE=";

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

class ContextParameterTest : public KzrTest
{
protected:
    void SetUp() override
    {
        KzrTest::SetUp();
        RegisterAB();
    }

    kzr_context_t MakeContext()
    {
        context = CreateContext({0});
        return context ? Handle(context) : nullptr;
    }

    KzrContext* context = nullptr;
};

TEST_F(ContextParameterTest, ReadOnlyKeysAreRefusedByEverySetter)
{
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    std::vector<kzr_context_info> keys = {293, 310, 311, 321, 330, 338, 359, 363};
    for (kzr_context_info key = 295; key <= 303; ++key)
        keys.push_back(key);
    for (kzr_context_info key = 322; key <= 329; ++key)
        keys.push_back(key);
    for (kzr_context_info key = 343; key <= 357; ++key)
        keys.push_back(key);
    ASSERT_EQ(keys.size(), 40u);
    for (kzr_context_info key : keys) {
        ASSERT_TRUE(ContextParameterIsConstantValue(key)) << key;
        EXPECT_EQ(kzrContextSetParameterByKey1u(handle, key, 1), KZR_ERROR_INVALID_PARAMETER) << key;
        EXPECT_EQ(kzrContextSetParameterByKey1f(handle, key, 1.0f), KZR_ERROR_INVALID_PARAMETER) << key;
        EXPECT_EQ(kzrContextSetParameterByKey3f(handle, key, 1, 2, 3), KZR_ERROR_INVALID_PARAMETER) << key;
        EXPECT_EQ(kzrContextSetParameterByKey4f(handle, key, 1, 2, 3, 4), KZR_ERROR_INVALID_PARAMETER) << key;
        EXPECT_EQ(kzrContextSetParameterByKeyPtr(handle, key, this), KZR_ERROR_INVALID_PARAMETER) << key;
        EXPECT_EQ(kzrContextSetParameterByKeyString(handle, key, "x"), KZR_ERROR_INVALID_PARAMETER) << key;
        EXPECT_TRUE(StartsWith(LastError(context), kDecoratedEmpty)) << LastError(context);
    }
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_CPU_NAME), "Test CPU");
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_CPU_THREAD_LIMIT), 0u);
}

TEST_F(ContextParameterTest, SettersStoreByValueTypeAndNotify)
{
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    EXPECT_EQ(kzrContextSetParameterByKey1u(handle, KZR_CONTEXT_ITERATIONS, 64), KZR_SUCCESS);
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_ITERATIONS), 64u);
    EXPECT_EQ(kzrContextSetParameterByKey1f(handle, KZR_CONTEXT_DISPLAY_GAMMA, 1.8f), KZR_SUCCESS);
    EXPECT_EQ(Get<float>(context, KZR_CONTEXT_DISPLAY_GAMMA), 1.8f);

    EXPECT_EQ(kzrContextSetParameterByKey4f(handle, KZR_CONTEXT_CLIPPING_PLANE, 1, 2, 3, 4), KZR_SUCCESS);
    EXPECT_EQ(Get<Kaltor::float3>(context, KZR_CONTEXT_CLIPPING_PLANE), Kaltor::float3(1, 2, 3, 4));
    EXPECT_EQ(kzrContextSetParameterByKey3f(handle, KZR_CONTEXT_CLIPPING_PLANE, 5, 6, 7), KZR_SUCCESS);
    EXPECT_EQ(Get<Kaltor::float3>(context, KZR_CONTEXT_CLIPPING_PLANE), Kaltor::float3(5, 6, 7, 0));

    int callbackTarget = 0;
    EXPECT_EQ(kzrContextSetParameterByKeyPtr(handle, KZR_CONTEXT_COMPILE_CALLBACK_DATA, &callbackTarget), KZR_SUCCESS);
    EXPECT_EQ(Get<SGPtr>(context, KZR_CONTEXT_COMPILE_CALLBACK_DATA), &callbackTarget);
    EXPECT_EQ(kzrContextSetParameterByKeyString(handle, KZR_CONTEXT_CACHE_PATH, "/tmp/cache"), KZR_SUCCESS);
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_CACHE_PATH), "/tmp/cache");

    for (const char* key : {"0x10B", "0x124", "0x126", "0x602", "0x103"})
        EXPECT_EQ(engineA.LogStartingWith(std::string("A1 PropertyChanged type=0 key=") + key + " data=0").size(),
                  key == std::string("0x126") ? 2u : 1u)
            << key;
    EXPECT_EQ(LastError(context), "");
}

TEST_F(ContextParameterTest, SetterFailuresLeaveTheValue)
{
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    // A float for an unsigned parameter.
    EXPECT_EQ(kzrContextSetParameterByKey1f(handle, KZR_CONTEXT_ITERATIONS, 3.0f), KZR_ERROR_INVALID_PARAMETER_TYPE);
    EXPECT_EQ(LastError(context), "Property type does not match");
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_ITERATIONS), 1u);
    // A key the context node does not have.
    EXPECT_EQ(kzrContextSetParameterByKey1u(handle, KZR_CONTEXT_OCIO_CONFIG_PATH, 1), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastError(context), "Property not found");
    // A null text is refused, not copied.
    EXPECT_EQ(kzrContextSetParameterByKeyString(handle, KZR_CONTEXT_CACHE_PATH, nullptr), KZR_ERROR_INVALID_PARAMETER);
    // A success leaves the last error as it was.
    EXPECT_EQ(kzrContextSetParameterByKey1u(handle, KZR_CONTEXT_ITERATIONS, 2), KZR_SUCCESS);
    EXPECT_TRUE(StartsWith(LastError(context), "null text")) << LastError(context);
}

TEST_F(ContextParameterTest, ActivePluginIsSetByIdAndNeverReported)
{
    KzrContext* both = CreateContext({0, 1});
    ASSERT_TRUE(both);
    kzr_context_t handle = Handle(both);
    EXPECT_EQ(Get<SGRendererHolder>(both, KZR_CONTEXT_ACTIVE_PLUGIN)->pluginId, 1);
    EXPECT_EQ(kzrContextSetParameterByKey1u(handle, KZR_CONTEXT_ACTIVE_PLUGIN, 0), KZR_SUCCESS);
    EXPECT_EQ(Get<SGRendererHolder>(both, KZR_CONTEXT_ACTIVE_PLUGIN)->pluginId, 0);

    EXPECT_EQ(kzrContextSetParameterByKey1u(handle, KZR_CONTEXT_ACTIVE_PLUGIN, 7), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_TRUE(StartsWith(LastError(both), "No compute API matching value found  //// OBEXCEPTION"));
    EXPECT_EQ(Get<SGRendererHolder>(both, KZR_CONTEXT_ACTIVE_PLUGIN)->pluginId, 0);

    uint64_t value = 0;
    size_t size = 99;
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_ACTIVE_PLUGIN, 8, &value, &size), KZR_ERROR_UNIMPLEMENTED);
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_ACTIVE_PLUGIN, 0, nullptr, &size), KZR_ERROR_UNIMPLEMENTED);
}

TEST_F(ContextParameterTest, QueriesReportTheSizeFirst)
{
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    size_t size = 0;
    // The parameter count is widened to 64 bits.
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_PARAMETER_COUNT, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 8u);
    uint64_t count = ~0ull;
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_PARAMETER_COUNT, 8, &count, nullptr), KZR_SUCCESS);
    EXPECT_EQ(count, 7u);

    // A text: the size is length plus one; one byte short writes nothing.
    ASSERT_EQ(kzrContextSetParameterByKeyString(handle, KZR_CONTEXT_CACHE_PATH, "abc"), KZR_SUCCESS);
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_CACHE_PATH, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    char text[8] = "zzzzzzz";
    size = 0;
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_CACHE_PATH, 3, text, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_STREQ(text, "zzzzzzz");
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(StartsWith(LastError(context), kDecoratedEmpty));
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_CACHE_PATH, 4, text, &size), KZR_SUCCESS);
    EXPECT_STREQ(text, "abc");

    // Declared parameters by their type; the fresh last error is empty.
    ASSERT_EQ(kzrContextSetParameterByKey1u(handle, KZR_CONTEXT_ITERATIONS, 9), KZR_SUCCESS);
    uint32_t iterations = 0;
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_ITERATIONS, 4, &iterations, &size), KZR_SUCCESS);
    EXPECT_EQ(iterations, 9u);
    float plane[4] = {9, 9, 9, 9};
    ASSERT_EQ(kzrContextSetParameterByKey4f(handle, KZR_CONTEXT_CLIPPING_PLANE, 1, 2, 3, 4), KZR_SUCCESS);
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_CLIPPING_PLANE, 15, plane, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_CLIPPING_PLANE, 16, plane, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(plane[3], 4.0f);
    uint64_t version = 0;
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_PLUGIN_VERSION, 8, &version, &size), KZR_SUCCESS);
    EXPECT_EQ(version, 0x10002u);

    KzrContext* fresh = CreateContext({0});
    ASSERT_TRUE(fresh);
    char lastError[4] = "zzz";
    EXPECT_EQ(kzrContextGetInfo(Handle(fresh), KZR_CONTEXT_LAST_ERROR_MESSAGE, 4, lastError, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_STREQ(lastError, "");
}

TEST_F(ContextParameterTest, EmptyDeviceNameMeansNoSuchDevice)
{
    engineA.ClearParameters();
    engineA.DeclareParameter(KZR_CONTEXT_LAST_ERROR_MESSAGE, KZR_PARAMETER_TYPE_STRING, "last error", nullptr, 0, "");
    engineA.DeclareParameter(KZR_CONTEXT_GPU0_NAME, KZR_PARAMETER_TYPE_STRING, "device", nullptr, 0, "Test GPU");
    engineA.DeclareParameter(KZR_CONTEXT_GPU3_NAME, KZR_PARAMETER_TYPE_STRING, "device", nullptr, 0, "");
    engineA.DeclareParameter(KZR_CONTEXT_TILE_RECT, KZR_PARAMETER_TYPE_IMAGE, "not reportable", nullptr, 0, "");
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    char name[16] = "zzzzzzzzzzzzzzz";
    size_t size = 0;
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_GPU0_NAME, sizeof name, name, &size), KZR_SUCCESS);
    EXPECT_STREQ(name, "Test GPU");
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_GPU3_NAME, sizeof name, name, &size), KZR_ERROR_UNSUPPORTED);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(StartsWith(LastError(context), kDecoratedEmpty));
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_TILE_RECT, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(ContextParameterTest, ObjectListsAndEngineAnswers)
{
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    size_t size = 99;
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_LIST_CREATED_SHAPES, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);
    std::set<SGNode*> shapes = {MakeNode(context, NodeTypes::Mesh), MakeNode(context, NodeTypes::Mesh),
                                MakeNode(context, NodeTypes::Instance)};
    MakeNode(context, NodeTypes::Camera);
    SGNode* hidden = MakeNode(context, NodeTypes::MaterialNode);
    hidden->properties.SetProperty(ObrinSG::kMaterialNodeHiddenFromList, true);
    SGNode* shown = MakeNode(context, NodeTypes::MaterialNode);

    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_LIST_CREATED_SHAPES, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 24u);
    SGNode* listed[3] = {};
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_LIST_CREATED_SHAPES, 23, listed, &size),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_LIST_CREATED_SHAPES, 24, listed, &size), KZR_SUCCESS);
    EXPECT_EQ(std::set<SGNode*>(listed, listed + 3), shapes);
    SGNode* materials[2] = {};
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_LIST_CREATED_MATERIALNODES, 16, materials, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(materials[0], shown);

    // Statistics, the active pixel count and unknown keys come from the engine.
    engineA.SetRenderStatistics(1, 2, 3, 4);
    kzr_render_statistics statistics{};
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_RENDER_STATISTICS, 32, &statistics, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(statistics.gpuMemoryMax, 2u);
    EXPECT_EQ(statistics.reserved, 4u);
    const uint32_t pixels = 640 * 480;
    engineA.SetContextInfo(KZR_CONTEXT_ACTIVE_PIXEL_COUNT, &pixels, sizeof pixels);
    uint32_t active = 0;
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_ACTIVE_PIXEL_COUNT, 4, &active, &size), KZR_SUCCESS);
    EXPECT_EQ(active, pixels);
    const char answer[] = "engine says";
    engineA.SetContextInfo(0x999, answer, sizeof answer);
    char text[16] = {};
    EXPECT_EQ(kzrContextGetInfo(handle, 0x999, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, sizeof answer);
    EXPECT_EQ(kzrContextGetInfo(handle, 0x999, sizeof answer - 1, text, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetInfo(handle, 0x999, sizeof text, text, &size), KZR_SUCCESS);
    EXPECT_STREQ(text, answer);
    EXPECT_FALSE(engineA.LogStartingWith("A1 GetInfo key=0x999 size=16").empty());

    // Without an active engine these fail with -12.
    Get<SGRendererHolder>(context, KZR_CONTEXT_ACTIVE_PLUGIN).reset();
    EXPECT_EQ(kzrContextGetInfo(handle, KZR_CONTEXT_RENDER_STATISTICS, 32, &statistics, &size),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(context), "No active compute API set"));
}

TEST_F(ContextParameterTest, ParameterInfoByIndex)
{
    engineA.ClearParameters();
    const float gamma = 2.2f;
    const float offset[2] = {1, 2};
    const uint32_t iterations = 4;
    engineA.DeclareParameter(KZR_CONTEXT_DISPLAY_GAMMA, KZR_PARAMETER_TYPE_FLOAT, "gamma", &gamma, 4, "");
    engineA.DeclareParameter(KZR_CONTEXT_ITERATIONS, KZR_PARAMETER_TYPE_UINT, "iterations", &iterations, 4, "");
    engineA.DeclareParameter(KZR_CONTEXT_TILE_RECT, KZR_PARAMETER_TYPE_FLOAT2, "pair", offset, 8, "");
    engineA.DeclareParameter(KZR_CONTEXT_LAST_ERROR_MESSAGE, KZR_PARAMETER_TYPE_STRING, "last error", nullptr, 0, "");
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    // Ascending key order: 267, 292, 311, 362.
    uint32_t id = 0;
    size_t size = 0;
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 0, KZR_PARAMETER_ID, 4, &id, &size), KZR_SUCCESS);
    EXPECT_EQ(id, KZR_CONTEXT_ITERATIONS);
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 1, KZR_PARAMETER_ID, 4, &id, &size), KZR_SUCCESS);
    EXPECT_EQ(id, KZR_CONTEXT_DISPLAY_GAMMA);
    kzr_parameter_type type{};
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 1, KZR_PARAMETER_TYPE, 4, &type, &size), KZR_SUCCESS);
    EXPECT_EQ(type, KZR_PARAMETER_TYPE_FLOAT);
    char description[8] = {};
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 1, KZR_PARAMETER_DESCRIPTION, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 1, KZR_PARAMETER_DESCRIPTION, 5, description, &size),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 1, KZR_PARAMETER_DESCRIPTION, 8, description, &size), KZR_SUCCESS);
    EXPECT_STREQ(description, "gamma");
    float value = 0;
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 1, KZR_PARAMETER_VALUE, 4, &value, &size), KZR_SUCCESS);
    EXPECT_EQ(value, 2.2f);
    // A float2 value and an unknown info key report nothing.
    size = 99;
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 3, KZR_PARAMETER_VALUE, 8, &value, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 0, 0x1202, 8, &value, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);
    // The index must name a declared parameter.
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 4, KZR_PARAMETER_ID, 4, &id, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetParameterInfo(handle, -1, KZR_PARAMETER_ID, 4, &id, &size), KZR_ERROR_INVALID_PARAMETER);
}

// Parameter types are an open enumeration: a type no name stands for passes
// through declaration and query unchanged.
TEST_F(ContextParameterTest, UnnamedParameterTypeIsReportedAsDeclared)
{
    engineA.ClearParameters();
    const uint32_t value = 5;
    engineA.DeclareParameter(KZR_CONTEXT_ITERATIONS, static_cast<kzr_parameter_type>(77), "custom", &value, 4, "");
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    kzr_parameter_type type{};
    size_t size = 0;
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 0, KZR_PARAMETER_TYPE, 4, &type, &size), KZR_SUCCESS);
    EXPECT_EQ(static_cast<kzr_uint>(type), 77u);
    EXPECT_EQ(kzrContextGetParameterInfo(handle, 0, KZR_PARAMETER_VALUE, 4, nullptr, &size), KZR_SUCCESS);
}

TEST_F(ContextParameterTest, InternalParametersGoStraightToTheEngine)
{
    kzr_context_t handle = MakeContext();
    ASSERT_TRUE(handle);
    EXPECT_EQ(kzrContextSetInternalParameter4f(handle, 3, "tint", 1, 2, 3, 4), KZR_SUCCESS);
    EXPECT_EQ(kzrContextSetInternalParameter1u(handle, 0, "depth", 12), KZR_SUCCESS);
    const char bytes[] = "abcd";
    EXPECT_EQ(kzrContextSetInternalParameterBuffer(handle, 0, "blob", bytes, 4), KZR_SUCCESS);
    float x = 0, y = 0, z = 0, w = 0;
    EXPECT_EQ(kzrContextGetInternalParameter4f(handle, 0, "tint", &x, &y, &z, &w), KZR_SUCCESS);
    EXPECT_EQ(Kaltor::float3(x, y, z, w), Kaltor::float3(1, 2, 3, 4));
    kzr_uint depth = 0;
    EXPECT_EQ(kzrContextGetInternalParameter1u(handle, 0, "depth", &depth), KZR_SUCCESS);
    EXPECT_EQ(depth, 12u);
    EXPECT_FALSE(engineA.LogStartingWith("A1 InternalSetF4 tint 1 2 3 4").empty());
    EXPECT_FALSE(engineA.LogStartingWith("A1 InternalSet1u depth 12").empty());
    EXPECT_FALSE(engineA.LogStartingWith("A1 InternalSetBuffer blob size=4").empty());

    // The engine's status is the answer; nothing is stored on the context.
    engineA.SetInternalStatus(KZR_ERROR_INVALID_TAG);
    EXPECT_EQ(kzrContextSetInternalParameter1u(handle, 0, "depth", 1), KZR_ERROR_INVALID_TAG);
    EXPECT_EQ(LastError(context), "");

    // Null names and result pointers are refused before the engine is asked.
    const size_t logged = Calls(engineA).size();
    EXPECT_EQ(kzrContextSetInternalParameter1u(handle, 0, nullptr, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetInternalParameter1u(handle, 0, "depth", nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetInternalParameter4f(handle, 0, "tint", &x, &y, nullptr, &w), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Calls(engineA).size(), logged);

    Get<SGRendererHolder>(context, KZR_CONTEXT_ACTIVE_PLUGIN).reset();
    EXPECT_EQ(kzrContextSetInternalParameter1u(handle, 0, "depth", 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(context), "No active compute API set"));
}
