// Material node creation: the engine's supported kinds, the per-context id
// counter, what the node carries and what the engine sees.

#include "MaterialTestSupport.h"

namespace {

constexpr const char* kUnsupported = "Requested material node type not supported by current plugin";

using MaterialNodeCreation = MaterialTest;

TEST_F(MaterialNodeCreation, KindOutsideTheEnginesSetIsRefusedAndUsesNoId)
{
    const size_t nodesBefore = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH)->NodeCount();
    // Values far beyond the named kinds are refused like any other.
    for (unsigned kind : {21u, 26u, 0u, 47u, unsigned(KZR_MATERIAL_NODE_MATX_MIX), 0x7777u, 0x80000000u, 0xFFFFFFFFu}) {
        kzr_material_node_t made = reinterpret_cast<kzr_material_node_t>(&made);
        EXPECT_EQ(kzrMaterialSystemCreateNode(system, static_cast<kzr_material_node_type>(kind), &made),
                  KZR_ERROR_UNSUPPORTED)
            << kind;
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(LastMessage(), kUnsupported);
    }
    EXPECT_EQ(Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH)->NodeCount(), nodesBefore);

    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    EXPECT_EQ(NodeOf(node)->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 1u);
}

TEST_F(MaterialNodeCreation, SystemWithoutKindsRefusesEveryKind)
{
    engineA.SetMaterialNodeKinds(nullptr, 0);
    kzr_material_system_t empty = NewSystem(context);
    for (unsigned kind : {1u, 11u, 46u}) {
        kzr_material_node_t made = nullptr;
        EXPECT_EQ(kzrMaterialSystemCreateNode(empty, static_cast<kzr_material_node_type>(kind), &made),
                  KZR_ERROR_UNSUPPORTED);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(LastMessage(), kUnsupported);
    }
    // Whatever the engine publishes is accepted, MaterialX kinds included.
    const unsigned matx[] = {KZR_MATERIAL_NODE_MATX_MIX};
    engineA.SetMaterialNodeKinds(matx, 1);
    kzr_material_system_t matxSystem = NewSystem(context);
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_MATX_MIX, matxSystem);
    EXPECT_EQ(NodeOf(node)->properties.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE),
              KZR_MATERIAL_NODE_MATX_MIX);
}

TEST_F(MaterialNodeCreation, IdsCountPerContextAcrossItsSystems)
{
    kzr_material_system_t second = NewSystem(context);
    kzr_material_node_t a = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    kzr_material_node_t b = NewNode(KZR_MATERIAL_NODE_ARITHMETIC, second);
    kzr_material_node_t c = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    EXPECT_EQ(NodeOf(a)->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 1u);
    EXPECT_EQ(NodeOf(b)->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 2u);
    EXPECT_EQ(NodeOf(c)->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 3u);

    // Another context counts on its own, and changing an id leaves the counter alone.
    ASSERT_EQ(kzrMaterialNodeSetID(c, 100), KZR_SUCCESS);
    KzrContext* other = CreateContext({0});
    ASSERT_NE(other, nullptr);
    kzr_material_node_t first = NewNode(KZR_MATERIAL_NODE_DIFFUSE, NewSystem(other));
    EXPECT_EQ(NodeOf(first)->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 1u);
    EXPECT_EQ(NodeOf(NewNode(KZR_MATERIAL_NODE_DIFFUSE))->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 4u);
}

TEST_F(MaterialNodeCreation, NodeCarriesTheCommonPropertiesAndTheEngineSeesItOnceComplete)
{
    const size_t mark = engineA.GetLogCount();
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    ASSERT_NE(node, nullptr);
    SGNode* n = NodeOf(node);
    const SGraphPtr graph = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH);

    EXPECT_EQ(n->type, NodeTypes::MaterialNode);
    EXPECT_EQ(n->context, context);
    EXPECT_EQ(n->properties.GetProperty<SGNode*>(KZR_NODE_CONTEXT), context->GetContextNode());
    EXPECT_EQ(n->properties.GetProperty<SGNode*>(KZR_MATERIAL_NODE_SYSTEM), NodeOf(system));
    EXPECT_EQ(n->properties.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE), KZR_MATERIAL_NODE_DIFFUSE);
    EXPECT_EQ(n->properties.GetProperty<SGString>(KZR_OBJECT_NAME), "");
    EXPECT_EQ(n->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), graph->lastUniqueId);
    EXPECT_EQ(n->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH), graph);
    EXPECT_EQ(n->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN), context->GetActivePlugin());
    EXPECT_EQ(n->properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys),
              (SGUIntVector{KZR_MATERIAL_INPUT_COLOR, KZR_MATERIAL_INPUT_NORMAL}));

    // One created callback, which already reads the kind, the system and the
    // id; none of the initialiser's notifications.
    EXPECT_EQ(LogSince(mark), (std::vector<std::string>{
                                  "A1 NodeCreated type=14 id=" + UniqueId(node),
                                  "A1 MaterialNodeCreated kind=1 system=" + UniqueId(system) + " id=1 inputs=2",
                              }));
}

TEST_F(MaterialNodeCreation, HandlesOfOtherKindsAreRefused)
{
    kzr_material_node_t node = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    SGNode* image = MakeObject(NodeTypes::Image);
    for (void* handle : {static_cast<void*>(node), static_cast<void*>(image)}) {
        kzr_material_node_t made = node;
        EXPECT_EQ(kzrMaterialSystemCreateNode(static_cast<kzr_material_system_t>(handle), KZR_MATERIAL_NODE_DIFFUSE,
                                              &made),
                  KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(LastMessage(), "invalid argument type");
    }
    EXPECT_EQ(kzrMaterialSystemCreateNode(nullptr, KZR_MATERIAL_NODE_DIFFUSE, nullptr), KZR_ERROR_INVALID_PARAMETER);

    // Without a place for the result nothing is made and no id is used.
    const size_t nodesBefore = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH)->NodeCount();
    EXPECT_EQ(kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH)->NodeCount(), nodesBefore);
    EXPECT_EQ(NodeOf(NewNode(KZR_MATERIAL_NODE_DIFFUSE))->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 2u);
}

TEST_F(MaterialNodeCreation, EngineFailureInTheCreatedCallbackKeepsNoNodeAndNoId)
{
    engineA.SetThrow("NodeCreated", KZR_ERROR_OUT_OF_VIDEO_MEMORY, "no room for the node", 1);
    const size_t nodesBefore = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH)->NodeCount();
    kzr_material_node_t made = nullptr;
    EXPECT_EQ(kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &made), KZR_ERROR_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(LastMessage(), "no room for the node");
    EXPECT_EQ(Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH)->NodeCount(), nodesBefore);
    EXPECT_EQ(NodeOf(NewNode(KZR_MATERIAL_NODE_DIFFUSE))->properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), 1u);
}

} // namespace
