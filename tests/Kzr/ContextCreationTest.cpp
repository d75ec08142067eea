/*
 * Tests context creation from the argument checks to the finished context node. CreateRaw goes
 * through the C entry point and shows the status and the out pointer, while CreationMessage calls
 * the class directly to see the exception text that the status hides. The recording engines A and
 * B count their instances and log their calls, which shows the order of creation and whether a
 * failed attempt released everything. RegisterAB has to run before a context that uses them is
 * created, and their ids are then 0 and 1.
 */
#include "KzrTestSupport.h"

#include <algorithm>
#include <set>

#include <ObImageCache.h>

namespace {

// A marker that is compared but never dereferenced: a failed creation must leave the caller's out
// variable as it was, not set it to null.
const kzr_context_t kUntouched = reinterpret_cast<kzr_context_t>(0x5EED);

kzr_status CreateRaw(int version, const int* ids, size_t count, const kzr_context_properties_t* const* properties,
                     kzr_context_t* out)
{
    return kzrCreateContext(version, ids, count, KZR_CREATION_FLAGS_ENABLE_CPU, properties, nullptr, out);
}

// The message of the exception context creation raises for these arguments.
std::string CreationMessage(int version, std::vector<int> ids, const kzr_context_properties_t* const* properties = nullptr)
{
    KzrContext context;
    try {
        // An empty list is passed as a null pointer with count 0.
        context.Create(version, ids.empty() ? nullptr : ids.data(), ids.size(), 0, properties, nullptr);
    } catch (const ObException& e) {
        return e.what();
    } catch (const std::exception& e) {
        // The prefix separates standard exceptions, property errors among them, from an
        // ObException, whose text is returned bare.
        return std::string("std: ") + e.what();
    }
    // Reached only when creation succeeded, so the node of this local context has to be deleted
    // here.
    context.DeleteContextNode();
    return "no failure";
}

// One pointer-sized word of a creation-property list.
kzr_context_properties_t* Word(uintptr_t value)
{
    // A property list is an array of pointer-sized words in which keys and values alternate, so
    // plain numbers have to be cast to the pointer type.
    return reinterpret_cast<kzr_context_properties_t*>(value);
}

// A bare 0 would match both overloads equally well and not compile, so a null value is written as
// uintptr_t(0).
kzr_context_properties_t* Word(const void* value)
{
    return Word(reinterpret_cast<uintptr_t>(value));
}

} // namespace

using ContextCreationTest = KzrTest;

TEST_F(ContextCreationTest, OnlyTheInterfaceVersionIsAccepted)
{
    RegisterAB();
    const int ids[] = {0};
    // The last value differs in one digit from the 0x00200107 in the message below, so comparing
    // only the lower part of the version would let it through.
    for (int version : {0, KZR_API_VERSION - 1, KZR_API_VERSION + 1, -1, 0x00100107}) {
        kzr_context_t out = kUntouched;
        EXPECT_EQ(CreateRaw(version, ids, 1, nullptr, &out), KZR_ERROR_INVALID_API_VERSION) << version;
        EXPECT_EQ(out, kUntouched);
    }
    // The version is checked before an engine is made.
    EXPECT_EQ(engineA.GetCreateCount(), 0);
    EXPECT_EQ(CreationMessage(0x00200106, {0}),
              "\r\nHuman readable versioning:\r\nKZR_VERSION_MAJOR_MINOR_REVISION=0x00200107\r\n"
              "KZR_VERSION_BUILD=0x82ef93e4\r\n");
}

TEST_F(ContextCreationTest, BadPluginListOrOutPointer)
{
    RegisterAB();
    const int ids[] = {0};
    kzr_context_t out = kUntouched;
    // A null list with a count and a real list with count 0 are both refused, each with the out
    // variable untouched.
    EXPECT_EQ(CreateRaw(KZR_API_VERSION, nullptr, 1, nullptr, &out), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateRaw(KZR_API_VERSION, ids, 0, nullptr, &out), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(CreationMessage(KZR_API_VERSION, {}), "bad pluginID list.");
    EXPECT_EQ(CreateRaw(KZR_API_VERSION, ids, 1, nullptr, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(engineA.GetCreateCount(), 0);
}

TEST_F(ContextCreationTest, NoEngineMadeIsAnInternalError)
{
    ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_NULL_CREATE), 0);
    // The plug-in registered above has id 0, so the first two lists name no registered plug-in.
    // The third names one that is registered but still counts as no engine made.
    for (std::vector<int> ids : {std::vector<int>{5}, std::vector<int>{-1, 3}, std::vector<int>{0}}) {
        kzr_context_t out = kUntouched;
        EXPECT_EQ(CreateRaw(KZR_API_VERSION, ids.data(), ids.size(), nullptr, &out), KZR_ERROR_INTERNAL_ERROR);
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(CreationMessage(KZR_API_VERSION, ids), "No compute API plugin loaded!");
    }
}

TEST_F(ContextCreationTest, EnginesAreInitialisedInAscendingIdAndTheHighestIsActive)
{
    RegisterAB();
    // The ids are given in descending order, so list order and id order differ and the checks
    // below can tell them apart.
    KzrContext* context = CreateContext({1, 0});
    ASSERT_NE(context, nullptr);

    const auto& engines = Get<SGRendererMap>(context, KZR_CONTEXT_RENDERER_MAP);
    ASSERT_EQ(engines.size(), 2u);
    const SGRendererHolder& active = Get<SGRendererHolder>(context, KZR_CONTEXT_ACTIVE_PLUGIN);
    EXPECT_EQ(active, engines.at(1));
    EXPECT_EQ(active->pluginId, 1);

    // Engines are made in list order, initialised in id order.
    EXPECT_EQ(engineB.Log()[0], "B1 Create");
    // The two PropertyChanged lines for key 0x108 are A becoming active and then B replacing it.
    // B's log has just one, because B was not yet initialised when A became active.
    const std::vector<std::string> expectedA = {"A1 Create", "A1 GetContextParametersList count=7",
                                                "A1 InitializeProperties graph=1", "A1 Initialize context=1001",
                                                "A1 PropertyChanged type=0 key=0x108 data=0",
                                                "A1 PropertyChanged type=0 key=0x108 data=0"};
    EXPECT_EQ(engineA.Log(), expectedA); // A also hears B become active
    const std::vector<std::string> expectedB = {"B1 Create", "B1 GetContextParametersList count=0",
                                                "B1 InitializeProperties graph=1", "B1 Initialize context=1001",
                                                "B1 PropertyChanged type=0 key=0x108 data=0"};
    EXPECT_EQ(engineB.Log(), expectedB);
}

TEST_F(ContextCreationTest, UnregisteredAndRepeatedIdsArePassedOver)
{
    RegisterAB();
    // Id 5 is not registered, and the repeats of 1 must not create a second engine or replace the
    // first.
    KzrContext* context = CreateContext({1, 5, 1, 1});
    ASSERT_NE(context, nullptr);
    const auto& engines = Get<SGRendererMap>(context, KZR_CONTEXT_RENDERER_MAP);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines.begin()->first, 1);
    EXPECT_EQ(engineB.GetCreateCount(), 1);
    EXPECT_EQ(engineA.GetCreateCount(), 0);
}

TEST_F(ContextCreationTest, CreationPropertiesAreApplied)
{
    RegisterAB();
    int callbackTarget = 0;
    // Only the low 32 bits of a key count, so the first word still selects the thread limit
    // despite 0xAB in its upper half. An unsigned value is cut in the same way: 4 with bit 40 set
    // arrives as 4. The list ends at a key whose low half is zero, even if the word itself is not
    // null.
    const kzr_context_properties_t* const properties[] = {
        Word(uintptr_t(KZR_CONTEXT_CPU_THREAD_LIMIT) | (uintptr_t(0xAB) << 32)), Word(uintptr_t(4) | (uintptr_t(1) << 40)),
        Word(KZR_CONTEXT_CPU_NAME), Word("Some CPU"),
        Word(KZR_CONTEXT_COMPILE_CALLBACK_FUNC), Word(&callbackTarget),
        Word(KZR_CONTEXT_TRACING_ENABLED), Word(uintptr_t(1)),
        Word(uintptr_t(1) << 32), // low 32 bits zero: the end
        Word(KZR_CONTEXT_ITERATIONS), Word(uintptr_t(99))};
    KzrContext* context = CreateContext({0}, properties);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_CPU_THREAD_LIMIT), 4u);
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_CPU_NAME), "Some CPU");
    EXPECT_EQ(Get<SGPtr>(context, KZR_CONTEXT_COMPILE_CALLBACK_FUNC), &callbackTarget);
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_TRACING_ENABLED), 1u);
    // The pair after the end mark asked for 99; the declared default of 1 has to remain.
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_ITERATIONS), 1u);
}

TEST_F(ContextCreationTest, RefusedCreationPropertiesReleaseEverything)
{
    RegisterAB();
    struct Case
    {
        kzr_context_properties_t* key;
        kzr_context_properties_t* value;
        const char* message;
    };
    // A key has to exist, and its type has to be one that a word can carry. The first row fails
    // with a property error, the others with an explicit refusal, but the C entry point reports an
    // internal error for all four.
    const Case cases[] = {
        {Word(0x999), Word(uintptr_t(1)), "std: Property not found"},          // no engine declared it
        {Word(KZR_CONTEXT_DISPLAY_GAMMA), Word(uintptr_t(1)), "bad in_props"},  // a float parameter
        {Word(KZR_CONTEXT_SCENE), Word(uintptr_t(1)), "bad in_props"},          // a node parameter
        {Word(KZR_CONTEXT_CPU_NAME), Word(uintptr_t(0)), "bad in_props"}, // a null text
    };
    const int ids[] = {0, 1};
    for (const Case& c : cases) {
        const kzr_context_properties_t* const properties[] = {c.key, c.value, nullptr};
        kzr_context_t out = kUntouched;
        EXPECT_EQ(CreateRaw(KZR_API_VERSION, ids, 2, properties, &out), KZR_ERROR_INTERNAL_ERROR) << c.message;
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(CreationMessage(KZR_API_VERSION, {0, 1}, properties), c.message);
        // Both attempts, through the C entry point and through the class, must have destroyed the
        // engines they made.
        EXPECT_EQ(engineA.GetLiveCount(), 0);
        EXPECT_EQ(engineB.GetLiveCount(), 0);
    }
}

TEST_F(ContextCreationTest, EngineFailuresReturnTheEngineStatusAndReleaseEverything)
{
    RegisterAB();
    const int ids[] = {0, 1};
    // The four operations are listed in the order in which an engine goes through them, so each
    // round fails at a later stage with more to undo.
    for (const char* operation : {"Create", "GetContextParametersList", "InitializeProperties", "Initialize"}) {
        // Both engines are reset so that the counts and logs of one round do not carry over into
        // the next.
        engineA.Reset();
        engineB.Reset();
        // B has the higher id and is set up after A, so its failure finds A already at the same
        // stage or past it.
        engineB.SetThrow(operation, KZR_ERROR_OUT_OF_VIDEO_MEMORY, "engine failed", 1);
        kzr_context_t out = kUntouched;
        EXPECT_EQ(CreateRaw(KZR_API_VERSION, ids, 2, nullptr, &out), KZR_ERROR_OUT_OF_VIDEO_MEMORY) << operation;
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(engineA.GetLiveCount(), 0) << operation;
        EXPECT_EQ(engineB.GetLiveCount(), 0) << operation;
        EXPECT_EQ(engineA.GetDeleteCount(), engineA.GetCreateCount()) << operation;
    }
    // The initialised engine A was deleted while the context node still existed.
    EXPECT_EQ(engineA.LogStartingWith("A1 Destroyed"), std::vector<std::string>{"A1 Destroyed context=1001"});
    // The plug-in mutex is free again.
    EXPECT_NE(CreateContext({0, 1}), nullptr);
}

TEST_F(ContextCreationTest, ParameterCountIsTheNumberOfDistinctDeclaredKeys)
{
    RegisterAB();
    // B repeats one of A's keys and adds two of its own.
    const uint32_t one = 1;
    const int64_t frames = -5;
    engineB.ClearParameters();
    // A declares 7 parameters. This key is one of them, so B's three declarations add two: 7 + 2 =
    // 9.
    engineB.DeclareParameter(KZR_CONTEXT_ITERATIONS, KZR_PARAMETER_TYPE_UINT, "Iterations", &one, 4, nullptr);
    engineB.DeclareParameter(KZR_CONTEXT_FRAMECOUNT, KZR_PARAMETER_TYPE_LONGLONG, "Frames", &frames, 8, nullptr);
    engineB.DeclareParameter(KZR_CONTEXT_USER_TEXTURE_0, KZR_PARAMETER_TYPE_IMAGE, "User texture", nullptr, 0, nullptr);
    KzrContext* context = CreateContext({0, 1});
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_PARAMETER_COUNT), 9u);
    EXPECT_EQ(context->GetParameterDescs().size(), 9u);
    EXPECT_EQ(Get<SGInt64>(context, KZR_CONTEXT_FRAMECOUNT), -5);
    // An image parameter is held as a node pointer and starts out null when no default is given.
    EXPECT_EQ(Get<SGNode*>(context, KZR_CONTEXT_USER_TEXTURE_0), nullptr);
}

TEST_F(ContextCreationTest, ContextNodeHoldsExactlyTheCoreAndDeclaredProperties)
{
    RegisterAB();
    const float width = 3.5f;
    engineB.ClearParameters();
    // The default supplies 4 bytes for a parameter of 8, so x becomes 3.5 and y has to be filled
    // with 0.
    engineB.DeclareParameter(KZR_CONTEXT_TONE_MAPPING_LINEAR_SCALE, KZR_PARAMETER_TYPE_FLOAT2, "Scale", &width, 4,
                             nullptr);
    // A declaration of type 0 ends up as a plain pointer property, checked as null at the end of
    // this test.
    engineB.DeclareParameter(KZR_CONTEXT_RENDER_UPDATE_CALLBACK_FUNC, 0, "Callback", nullptr, 0, nullptr);
    // The core has already made this property as a string. The declaration must neither replace it
    // nor change its type, which the empty string read below confirms.
    engineB.DeclareParameter(KZR_CONTEXT_CACHE_PATH, KZR_PARAMETER_TYPE_UINT, "Shadowed by the core", nullptr, 0, nullptr);
    KzrContext* context = CreateContext({0, 1}, nullptr, nullptr, 0x41013u);
    ASSERT_NE(context, nullptr);
    SGNode* node = context->GetContextNode();

    std::set<uint32_t> keys;
    // Comparing the whole key set catches a property too many as well as one that is missing.
    for (const auto& entry : node->properties)
        keys.insert(entry.first);
    const std::set<uint32_t> expected = {
        // the template
        KZR_CONTEXT_LAST_ERROR_MESSAGE, KZR_OBJECT_UNIQUE_ID,
        // the core
        KZR_CONTEXT_RENDERER_MAP, KZR_CONTEXT_CREATION_FLAGS, KZR_CONTEXT_CACHE_PATH, KZR_NODE_SCENE_GRAPH,
        KZR_NODE_IMAGE_CACHE, KZR_CONTEXT_PARAMETER_COUNT, KZR_CONTEXT_ACTIVE_PLUGIN, KZR_CONTEXT_POST_EFFECT_LIST,
        KZR_OBJECT_NAME, KZR_CONTEXT_SCENE, KZR_CONTEXT_COMPILE_CALLBACK_FUNC, KZR_CONTEXT_COMPILE_CALLBACK_DATA,
        KZR_CONTEXT_RENDER_STATUS, KZR_CONTEXT_DEVICE_COUNT, KZR_CONTEXT_AOV_MAP, KZR_CONTEXT_TRACING_ENABLED,
        KZR_CONTEXT_TRACING_PATH,
        // declared by A
        KZR_CONTEXT_ITERATIONS, KZR_CONTEXT_DISPLAY_GAMMA, KZR_CONTEXT_CLIPPING_PLANE, KZR_CONTEXT_CPU_NAME,
        KZR_CONTEXT_CPU_THREAD_LIMIT, KZR_CONTEXT_PLUGIN_VERSION,
        // declared by B
        KZR_CONTEXT_TONE_MAPPING_LINEAR_SCALE, KZR_CONTEXT_RENDER_UPDATE_CALLBACK_FUNC};
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(Get<SGUInt>(context, KZR_OBJECT_UNIQUE_ID), 1001u);
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_CREATION_FLAGS), 0x41013u);
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_CACHE_PATH), "");
    const SGraphPtr& graph = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH);
    EXPECT_TRUE(graph->Contains(node));
    // The context node is the first and only node in its graph, so its id of 1001 is also the last
    // one given out.
    EXPECT_EQ(graph->NodeCount(), 1u);
    EXPECT_EQ(graph->lastUniqueId, 1001u);
    // The image cache has to point back to the node that holds it.
    EXPECT_EQ(Get<SGImageCachePtr>(context, KZR_NODE_IMAGE_CACHE)->GetContext(), node);
    // The count covers declarations, not added properties: A's 7 and B's 3 make 10, including
    // those whose property the core already had.
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_PARAMETER_COUNT), 10u);
    EXPECT_EQ(Get<SGRendererMap>(context, KZR_CONTEXT_RENDERER_MAP).size(), 2u);
    EXPECT_EQ(Get<SGRendererHolder>(context, KZR_CONTEXT_ACTIVE_PLUGIN)->pluginId, 1);
    EXPECT_TRUE(Get<SGNodeList>(context, KZR_CONTEXT_POST_EFFECT_LIST).empty());
    EXPECT_EQ(Get<SGString>(context, KZR_OBJECT_NAME), "");
    EXPECT_EQ(Get<SGNode*>(context, KZR_CONTEXT_SCENE), nullptr);
    EXPECT_EQ(Get<SGPtr>(context, KZR_CONTEXT_COMPILE_CALLBACK_FUNC), nullptr);
    EXPECT_EQ(Get<SGPtr>(context, KZR_CONTEXT_COMPILE_CALLBACK_DATA), nullptr);
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_RENDER_STATUS), 0u);
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_DEVICE_COUNT), 0u);
    EXPECT_TRUE(Get<SGAovNodeMap>(context, KZR_CONTEXT_AOV_MAP).empty());
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_TRACING_ENABLED), 0u);
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_TRACING_PATH), "");
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE), "");

    // Declared parameters carry their defaults in the types their declarations name.
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_ITERATIONS), 1u);
    EXPECT_EQ(Get<float>(context, KZR_CONTEXT_DISPLAY_GAMMA), 2.2f);
    EXPECT_EQ(Get<Kaltor::float3>(context, KZR_CONTEXT_CLIPPING_PLANE), Kaltor::float3());
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_CPU_NAME), "Test CPU");
    EXPECT_EQ(Get<SGUInt64>(context, KZR_CONTEXT_PLUGIN_VERSION), 0x10002u);
    EXPECT_EQ(Get<Kaltor::float2>(context, KZR_CONTEXT_TONE_MAPPING_LINEAR_SCALE), Kaltor::float2(3.5f, 0.0f));
    EXPECT_EQ(Get<SGPtr>(context, KZR_CONTEXT_RENDER_UPDATE_CALLBACK_FUNC), nullptr);
}

TEST_F(ContextCreationTest, EveryContextHasItsOwnGraphAndIds)
{
    RegisterAB();
    KzrContext* first = CreateContext({0}, nullptr, "/tmp/cache");
    KzrContext* second = CreateContext({0});
    ASSERT_TRUE(first && second);
    // Ids are unique within one graph only, so both contexts start at 1001 and an id alone does
    // not identify a node across contexts.
    EXPECT_EQ(Get<SGUInt>(first, KZR_OBJECT_UNIQUE_ID), 1001u);
    EXPECT_EQ(Get<SGUInt>(second, KZR_OBJECT_UNIQUE_ID), 1001u);
    EXPECT_NE(Get<SGraphPtr>(first, KZR_NODE_SCENE_GRAPH), Get<SGraphPtr>(second, KZR_NODE_SCENE_GRAPH));
    EXPECT_EQ(Get<SGString>(first, KZR_CONTEXT_CACHE_PATH), "/tmp/cache");
    // Engines are not shared: each context has made its own instance of A, and both are alive at
    // once.
    EXPECT_EQ(engineA.GetLiveCount(), 2);
}
