// kzrLoadMaterialX end to end: documents written here become material nodes
// of a context on the test engine, connected and named as the document says.

#include <map>
#include <string>
#include <vector>

#include "../Materials/MaterialTestSupport.h"
#include "MaterialXDocuments.h"

namespace {

// Marks a root that was not found. Zero could not serve, because it is the position of the first
// node.
constexpr kzr_uint kNone = 0xFFFFFFFFu;

// Runs the loader on a text and holds what it returns. The set-up tells the test engine which
// inputs the two node types built from these documents have.
class MaterialXLoad : public MaterialTest
{
protected:
    // Collects the loader's outputs and frees the arrays when it goes out of scope. Pass it by
    // reference, because a copy would hand the same arrays to the free call twice.
    struct Result
    {
        kzr_status status = 0;
        kzr_material_node_t* nodes = nullptr;
        // The counts and roots start at 77, a value no test expects, so an output the loader
        // leaves untouched is noticed.
        kzr_uint nodeCount = 77;
        kzr_image_t* images = nullptr;
        kzr_uint imageCount = 77;
        kzr_uint rootClosure = 77;
        kzr_uint rootDisplacement = 77;

        // Runs after failed loads too, when both arrays are null, so the free call has to accept
        // null.
        ~Result() { kzrLoadMaterialX_free(nodes, images); }

        void ExpectReset() const
        {
            EXPECT_EQ(nodes, nullptr);
            EXPECT_EQ(nodeCount, 0u);
            EXPECT_EQ(images, nullptr);
            EXPECT_EQ(imageCount, 0u);
            EXPECT_EQ(rootClosure, kNone);
            EXPECT_EQ(rootDisplacement, kNone);
        }
    };

    void SetUp() override
    {
        MaterialTest::SetUp();
        const TestEngineMaterialInput constant[] = {
            {KZR_MATERIAL_INPUT_VALUE, TESTENGINE_INPUT_FLOAT4, {0, 0, 0, 0}, 0, 1}};
        engineA.SetMaterialInputs(KZR_MATERIAL_NODE_CONSTANT_TEXTURE, constant, std::size(constant));
        const TestEngineMaterialInput arithmetic[] = {
            {KZR_MATERIAL_INPUT_COLOR0, TESTENGINE_INPUT_FLOAT4, {0, 0, 0, 0}, 0, 1},
            {KZR_MATERIAL_INPUT_COLOR1, TESTENGINE_INPUT_FLOAT4, {0, 0, 0, 0}, 0, 1},
            {KZR_MATERIAL_INPUT_OP, TESTENGINE_INPUT_UINT, {0, 0, 0, 0}, KZR_MATERIAL_NODE_OP_ADD, 1}};
        engineA.SetMaterialInputs(KZR_MATERIAL_NODE_ARITHMETIC, arithmetic, std::size(arithmetic));
    }

    // Keeps the status without checking it, so that tests of success and of failure can share this
    // call.
    void Load(Result& r, const std::string& text, kzr_material_system_t into)
    {
        const char* folder = "";
        r.status = kzrLoadMaterialX(ContextHandle(context), into, text.c_str(), nullptr, 0, folder, 0, nullptr,
                                    nullptr, &r.nodes, &r.nodeCount, &r.images, &r.imageCount, &r.rootClosure,
                                    &r.rootDisplacement);
    }

    static std::string NameOf(kzr_material_node_t node)
    {
        // Reads the property straight from the graph node, not through the public query.
        return NodeOf(node)->properties.GetProperty<SGString>(KZR_OBJECT_NAME);
    }

    static kzr_uint TypeOf(kzr_material_node_t node)
    {
        kzr_uint type = 0;
        EXPECT_EQ(kzrMaterialNodeGetInfo(node, KZR_MATERIAL_NODE_TYPE, sizeof type, &type, nullptr), KZR_SUCCESS);
        return type;
    }
};

TEST_F(MaterialXLoad, BuildsNodesConnectionsAndRoots)
{
    Result r;
    Load(r, Document(kGraph), system);
    ASSERT_EQ(r.status, KZR_SUCCESS) << LastMessage();
    ASSERT_EQ(r.nodeCount, 4u);
    EXPECT_EQ(r.images, nullptr);
    EXPECT_EQ(r.imageCount, 0u);

    // Maps names to positions, so the test does not depend on the order of the nodes. A repeated
    // name would overwrite its entry, so a size of 4 also proves the names distinct.
    std::map<std::string, kzr_uint> position;
    for (kzr_uint i = 0; i < r.nodeCount; ++i)
        position[NameOf(r.nodes[i])] = i;
    ASSERT_EQ(position.size(), 4u);
    // at() throws on a missing name, where operator[] would add it with position 0 and return the
    // wrong node.
    const auto node = [&](const char* name) { return r.nodes[position.at(name)]; };

    EXPECT_EQ(TypeOf(node("c")), kzr_uint(KZR_MATERIAL_NODE_CONSTANT_TEXTURE));
    for (const char* name : {"inv", "surf", "disp"})
        EXPECT_EQ(TypeOf(node(name)), kzr_uint(KZR_MATERIAL_NODE_ARITHMETIC)) << name;

    const SGNode* inv = NodeOf(node("inv"));
    // The inversion becomes a subtraction, amount minus input: the amount goes to the first colour
    // and the connected constant to the second.
    EXPECT_EQ(inv->properties.GetProperty<SGUInt>(KZR_MATERIAL_INPUT_OP), SGUInt(KZR_MATERIAL_NODE_OP_SUB));
    const Kaltor::float3 amount = inv->properties.GetProperty<Kaltor::float3>(KZR_MATERIAL_INPUT_COLOR0);
    // The document writes this value as "1, 0.5 0.25", so a comma and a plain space must both
    // separate numbers.
    EXPECT_FLOAT_EQ(amount.x, 1.0f);
    EXPECT_FLOAT_EQ(amount.y, 0.5f);
    EXPECT_FLOAT_EQ(amount.z, 0.25f);
    // Connections replace the float inputs with the named nodes.
    EXPECT_EQ(inv->properties.GetProperty<SGNode*>(KZR_MATERIAL_INPUT_COLOR1), NodeOf(node("c")));
    EXPECT_EQ(NodeOf(node("surf"))->properties.GetProperty<SGNode*>(KZR_MATERIAL_INPUT_COLOR0), inv);

    // The output names a surface, whose first input carries the closure.
    EXPECT_EQ(r.rootClosure, position.at("inv"));
    // No output element names the displacement, yet it has to be found as a root.
    EXPECT_EQ(r.rootDisplacement, position.at("disp"));
}

// Whatever the reason for a failure, the caller must get null arrays, zero counts and no roots.
// Errors in the text give an internal error, a null system an invalid parameter.
TEST_F(MaterialXLoad, FailuresResetEveryOutput)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool nullSystem;
        kzr_status status;
    };
    const std::vector<Case> cases = {
        {"root element not materialx", "<?xml version=\"1.0\"?>\n<other/>\n", false, KZR_ERROR_INTERNAL_ERROR},
        {"unparsable text", "<?xml version=\"1.0\"?>\n<materialx><unclosed></materialx>", false,
         KZR_ERROR_INTERNAL_ERROR},
        {"colour of two numbers", Document(R"(<invert name="i" type="color3">
             <input name="amount" type="color3" value="1 2"/></invert>)"),
         false, KZR_ERROR_INTERNAL_ERROR},
        {"null material system", Document(kGraph), true, KZR_ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // A new result for each case brings back the 77s, so one case's reset cannot pass for the
        // next one's.
        Result r;
        Load(r, c.text, c.nullSystem ? nullptr : system);
        EXPECT_EQ(r.status, c.status) << c.what;
        r.ExpectReset();
    }
}

// Only the address for the node array is null. The document and the other arguments are those of a
// load that works, so nothing else can cause the refusal.
TEST_F(MaterialXLoad, MissingOutputPointerIsRefused)
{
    const std::string text = Document(kGraph);
    kzr_uint count = 0, imageCount = 0, closure = 0, displacement = 0;
    kzr_image_t* images = nullptr;
    EXPECT_EQ(kzrLoadMaterialX(ContextHandle(context), system, text.c_str(), nullptr, 0, "", 0, nullptr, nullptr,
                               nullptr, &count, &images, &imageCount, &closure, &displacement),
              KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(MaterialXLoad, FreeAcceptsNullArrays)
{
    EXPECT_EQ(kzrLoadMaterialX_free(nullptr, nullptr), KZR_SUCCESS);
}

} // namespace
