#include "KzrTestSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

size_t IndexOf(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

} // namespace

using ContextLifetimeTest = KzrTest;

TEST_F(ContextLifetimeTest, EngineExceptionBecomesTheLastErrorByteForByte)
{
    RegisterAB();
    KzrContext* context = CreateContext({0});
    ASSERT_NE(context, nullptr);
    engineA.SetThrow("Render", KZR_ERROR_INVALID_LIGHTPATH_EXPR, "render failed", 1);

    const kzr_status status = context->RunOperation([&] {
        context->GetActivePlugin()->renderer->Render();
        return KZR_SUCCESS;
    });
    EXPECT_EQ(status, KZR_ERROR_INVALID_LIGHTPATH_EXPR);
    const std::string thrown = engineA.GetLastThrownText();
    EXPECT_EQ(thrown.rfind("render failed  //// OBEXCEPTION : FILE=", 0), 0u) << thrown;
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE), thrown);
    // The engines hear of the change of key 311.
    EXPECT_EQ(engineA.LogStartingWith("A1 PropertyChanged type=0 key=0x137").size(), 1u);

    // Success leaves the text; the next failure replaces it with a plain
    // property-error text.
    EXPECT_EQ(context->RunOperation([] { return KZR_SUCCESS; }), KZR_SUCCESS);
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE), thrown);
    EXPECT_EQ(context->RunOperation([&] {
        Get<float>(context, KZR_CONTEXT_ITERATIONS) = 1.0f;
        return KZR_SUCCESS;
    }),
              KZR_ERROR_INVALID_PARAMETER_TYPE);
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE), "Property type does not match");
    EXPECT_EQ(context->RunOperation([&] {
        context->GetContextNode()->properties.SetProperty(0x12345u, SGUInt(1));
        return KZR_SUCCESS;
    }),
              KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE), "Property not found");
}

TEST_F(ContextLifetimeTest, EngineThrowingWhileHearingTheLastErrorKeepsTheStatus)
{
    RegisterAB();
    KzrContext* context = CreateContext({0});
    ASSERT_NE(context, nullptr);
    engineA.SetThrow("PropertyChanged:311", KZR_ERROR_IO_ERROR, "callback failed", -1);
    EXPECT_EQ(context->RunOperation([]() -> kzr_status { throw std::out_of_range("index"); }), KZR_ERROR_INTERNAL_ERROR);
    // The value was stored before the notification failed.
    EXPECT_EQ(Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE), "index");
}

TEST_F(ContextLifetimeTest, SetLastErrorWithoutContextNodeDoesNothing)
{
    KzrContext context;
    context.SetLastError("ignored");
    EXPECT_EQ(context.RunOperation([]() -> kzr_status { throw ObException("f", 1, -11, "m", nullptr); }), -11);
    EXPECT_EQ(context.GetContextNode(), nullptr);
}

TEST_F(ContextLifetimeTest, DeletingTheContextDeletesEnginesBeforeNodes)
{
    RegisterAB();
    KzrContext* context = CreateContext({0, 1});
    ASSERT_NE(context, nullptr);
    std::weak_ptr<SGraph> graph = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH);

    context->DeleteContextNode();
    EXPECT_EQ(context->GetContextNode(), nullptr);
    EXPECT_TRUE(graph.expired());
    for (TestEngineClient* engine : {&engineA, &engineB}) {
        const std::string name = engine == &engineA ? "A1" : "B1";
        const std::vector<std::string> log = engine->Log();
        const size_t deleted = IndexOf(log, name + " NodeDeleted type=0 id=1001");
        const size_t destroyed = IndexOf(log, name + " Destroyed context=1001");
        EXPECT_LT(deleted, destroyed) << name;
        EXPECT_LT(destroyed, log.size()) << name;
        EXPECT_EQ(engine->GetDeleteCount(), 1) << name;
    }
}

TEST_F(ContextLifetimeTest, ObjectsLeftBehindKeepNoEngine)
{
    RegisterAB();
    KzrContext* context = CreateContext({0});
    ASSERT_NE(context, nullptr);
    SGNode* contextNode = context->GetContextNode();
    SGraphPtr graphRef = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH);
    SGraph* graph = graphRef.get();
    const SGRendererHolder holder = context->GetActivePlugin();

    // An object that holds the graph and the engine holder, as every created object does.
    SGNode* camera = graph->CreateNode(
        NodeTypes::Camera,
        [&](SGNode* node) {
            node->properties.SetProperty(KZR_NODE_CONTEXT, contextNode);
            node->properties.SetProperty(KZR_OBJECT_UNIQUE_ID, SGUInt(graph->TakeNextUniqueId()));
            node->properties.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(graphRef));
            node->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder(holder));
        },
        context);
    graphRef.reset();
    EXPECT_EQ(engineA.LogStartingWith("A1 NodeCreated"), std::vector<std::string>{"A1 NodeCreated type=2 id=1002"});

    context->DeleteContextNode();
    EXPECT_EQ(engineA.GetDeleteCount(), 1);
    EXPECT_EQ(holder->renderer, nullptr);
    EXPECT_TRUE(graph->Contains(camera));
    EXPECT_FALSE(graph->notificationsEnabled);

    // Nothing reaches the deleted engine any more; the last object takes the graph with it.
    const size_t logSize = engineA.GetLogCount();
    camera->NotifyPropertyChanged(KZR_CAMERA_FSTOP);
    graph->DeleteNode(camera);
    EXPECT_EQ(engineA.GetLogCount(), logSize);
}

TEST_F(ContextLifetimeTest, ContextsAreMadeAndDeletedFromSeveralThreadsAtOnce)
{
    RegisterAB();
    constexpr int kThreads = 4;
    constexpr int kRounds = 10;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures] {
            const int ids[] = {0, 1, 0};
            for (int round = 0; round < kRounds; ++round) {
                kzr_context_t handle = nullptr;
                if (kzrCreateContext(KZR_API_VERSION, ids, 3, 0, nullptr, nullptr, &handle) != KZR_SUCCESS) {
                    ++failures;
                    continue;
                }
                std::unique_ptr<KzrContext> context(reinterpret_cast<SGNode*>(handle)->context);
                context->DeleteContextNode();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(engineA.GetCreateCount(), kThreads * kRounds);
    EXPECT_EQ(engineB.GetDeleteCount(), kThreads * kRounds);
}
