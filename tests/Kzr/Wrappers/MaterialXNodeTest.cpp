// kzr::MaterialXNode owns the graph it was built from, and
// kzr::Context::CreateMaterialXNode builds one from a MaterialX document.
// Leaks and double deletions of the arrays show under the sanitizers.

#include "WrapperTestSupport.h"
#include "../MaterialX/MaterialXDocuments.h"

namespace {

// Runs every test on the context that WrapperTest makes, with the inputs of two node types
// declared to the test engine. The tests build a graph by hand from C handles or have the factory
// build it from a document, then destroy the wrapper and read the context's own lists to see what
// is left. Those lists come through the context, so the counts can be read only while it is alive.
class MaterialXNodes : public WrapperTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it resets the engine before making the context. A failed
        // assertion there returns only from the base's SetUp, so the lines below still run; they
        // use the engine and never the context.
        WrapperTest::SetUp();
        const TestEngineMaterialInput constant[] = {
            {KZR_MATERIAL_INPUT_VALUE, TESTENGINE_INPUT_FLOAT4, {0, 0, 0, 0}, 0, 1}};
        engine.SetMaterialInputs(KZR_MATERIAL_NODE_CONSTANT_TEXTURE, constant, std::size(constant));
        const TestEngineMaterialInput arithmetic[] = {
            {KZR_MATERIAL_INPUT_COLOR0, TESTENGINE_INPUT_FLOAT4, {0, 0, 0, 0}, 0, 1},
            {KZR_MATERIAL_INPUT_COLOR1, TESTENGINE_INPUT_FLOAT4, {0, 0, 0, 0}, 0, 1},
            {KZR_MATERIAL_INPUT_OP, TESTENGINE_INPUT_UINT, {0, 0, 0, 0}, KZR_MATERIAL_NODE_OP_ADD, 1}};
        engine.SetMaterialInputs(KZR_MATERIAL_NODE_ARITHMETIC, arithmetic, std::size(arithmetic));
    }

    // A node made through the C interface in the context's default system.
    kzr_material_node_t NewNode()
    {
        // The handle is looked up on each call. This function returns a value, so it cannot use
        // ASSERT_EQ; with an empty list, at(0) throws instead of reading past the end.
        const std::vector<void*> systems = Listed(KZR_CONTEXT_LIST_CREATED_MATERIALSYSTEM);
        EXPECT_EQ(systems.size(), 1u);
        kzr_material_node_t node = nullptr;
        EXPECT_EQ(kzrMaterialSystemCreateNode(static_cast<kzr_material_system_t>(systems.at(0)),
                                              KZR_MATERIAL_NODE_DIFFUSE, &node),
                  KZR_SUCCESS);
        return node;
    }

    kzr_image_t NewImage()
    {
        const kzr_image_desc desc{1, 1, 1, 4, 4};
        // Four components of one byte each make one pixel, so four bytes are all the image needs.
        const unsigned char pixel[4] = {};
        kzr_image_t image = nullptr;
        EXPECT_EQ(kzrContextCreateImage(handle, {4, KZR_COMPONENT_TYPE_UINT8}, &desc, pixel, &image), KZR_SUCCESS);
        return image;
    }

    size_t NodeCount() { return Listed(KZR_CONTEXT_LIST_CREATED_MATERIALNODES).size(); }
    size_t ImageCount() { return Listed(KZR_CONTEXT_LIST_CREATED_IMAGES).size(); }
};

TEST_F(MaterialXNodes, OnlyTheRootDeletesJustThatNode)
{
    kzr_material_node_t root = NewNode();
    // The array must come from new[], since the wrapper frees it. The null entries on both sides
    // of the root check that empty slots are skipped.
    auto* nodes = new kzr_material_node_t[3]{nullptr, root, nullptr};
    auto* wrapper = new kzr::MaterialXNode(*context, nodes, 3, nullptr, 0, 1);
    // The array belongs to the wrapper by now, so it may be read only until the delete below.
    EXPECT_EQ(nodes[1], nullptr); // taken out of the array: deleted once, by the base
    ASSERT_EQ(NodeCount(), 1u);

    // The wrapper stands for the root.
    kzr_uint type = 0;
    ASSERT_EQ(wrapper->GetInfo(KZR_MATERIAL_NODE_TYPE, sizeof type, &type, nullptr), KZR_SUCCESS);
    EXPECT_EQ(type, kzr_uint(KZR_MATERIAL_NODE_DIFFUSE));

    delete wrapper; // frees both arrays: a leak or a double free shows under the sanitizers
    EXPECT_EQ(NodeCount(), 0u);
    // The empty list alone would not show how often the engine was told; exactly one log line
    // does.
    EXPECT_EQ(engine.LogStartingWith("A1 NodeDeleted type=14").size(), 1u);
}

TEST_F(MaterialXNodes, WholeGraphAndItsImagesGoWithTheWrapper)
{
    kzr_material_node_t a = NewNode(), b = NewNode(), root = NewNode();
    // Three nodes in four slots, with the hole before the root at index 2, so that neither the
    // hole nor the root's position stops the deletion of b behind it.
    auto* nodes = new kzr_material_node_t[4]{a, nullptr, root, b};
    auto* images = new kzr_image_t[2]{NewImage(), NewImage()};
    kzr_image_t keep = NewImage(); // not the graph's
    auto wrapper = std::make_unique<kzr::MaterialXNode>(*context, nodes, 4, images, 2, 2);
    ASSERT_EQ(NodeCount(), 3u);
    ASSERT_EQ(ImageCount(), 3u);
    wrapper.reset();
    EXPECT_EQ(NodeCount(), 0u);
    // Of the three images listed before, the two in the array are gone and the one never handed
    // over remains.
    EXPECT_EQ(Listed(KZR_CONTEXT_LIST_CREATED_IMAGES), std::vector<void*>{keep});
    // No wrapper owns this image, so the test deletes it through the C interface.
    kzrObjectDelete(keep);
}

// A root position outside the array (the -1 of an absent root) stands for no
// node, but the graph is owned all the same.
TEST_F(MaterialXNodes, RootOutsideTheArrayStandsForNoNode)
{
    kzr_material_node_t only = NewNode();
    auto* nodes = new kzr_material_node_t[1]{only};
    auto wrapper = std::make_unique<kzr::MaterialXNode>(*context, nodes, 1, nullptr, 0, 0xFFFFFFFFu);
    // With one entry and a root position of 0xFFFFFFFF, nothing is taken out of the array, unlike
    // the valid root above, whose slot becomes null.
    EXPECT_EQ(nodes[0], only);
    EXPECT_EQ(wrapper->SetInput(KZR_MATERIAL_INPUT_COLOR, 1.0f, 0.0f, 0.0f, 0.0f), KZR_ERROR_INVALID_PARAMETER);
    wrapper.reset();
    EXPECT_EQ(NodeCount(), 0u);
}

TEST_F(MaterialXNodes, FactoryWrapsTheClosureAndOwnsTheGraph)
{
    const std::string text = Document(kGraph);
    kzr_status status = kUntouched;
    std::unique_ptr<kzr::MaterialXNode> material(
        context->CreateMaterialXNode(text.c_str(), "", 0, nullptr, nullptr, &status));
    ASSERT_NE(material, nullptr) << status;
    // Success is told by the returned pointer alone; the factory writes the status only when it
    // fails.
    EXPECT_EQ(status, kUntouched);
    ASSERT_EQ(NodeCount(), 4u);

    // The closure is the inversion: an arithmetic node, bound to the wrapper.
    void* root = HandleOf(material.get(), KZR_CONTEXT_LIST_CREATED_MATERIALNODES);
    ASSERT_NE(root, nullptr);
    char name[8] = {};
    ASSERT_EQ(material->GetInfo(KZR_OBJECT_NAME, sizeof name, name, nullptr), KZR_SUCCESS);
    EXPECT_STREQ(name, "inv");

    material.reset();
    EXPECT_EQ(NodeCount(), 0u);
}

TEST_F(MaterialXNodes, DisplacementStandsInForAMissingClosure)
{
    const std::string text = Document(
        R"(<displacement name="disp" type="vector3"><input name="displacement" type="float" value="0.1"/></displacement>)");
    // The status pointer is null here, so the factory has to work without one.
    std::unique_ptr<kzr::MaterialXNode> material(
        context->CreateMaterialXNode(text.c_str(), "", 0, nullptr, nullptr, nullptr));
    ASSERT_NE(material, nullptr);
    char name[8] = {};
    ASSERT_EQ(material->GetInfo(KZR_OBJECT_NAME, sizeof name, name, nullptr), KZR_SUCCESS);
    EXPECT_STREQ(name, "disp");
}

TEST_F(MaterialXNodes, KnownImagesAreUsedAndNotOwned)
{
    const kzr_image_desc desc{1, 1, 1, 4, 4};
    const unsigned char pixel[4] = {};
    std::unique_ptr<kzr::Image> image(context->CreateImage({4, KZR_COMPONENT_TYPE_UINT8}, desc, pixel, nullptr));
    ASSERT_NE(image, nullptr);
    // No file of that name exists: only the known image lets the load succeed.
    const std::string text = Document(R"(
      <image name="img" type="color3"><parameter name="file" type="filename" value="known-only.png"/></image>
      <surface name="surf" type="surfaceshader"><input name="bsdf" type="BSDF" nodename="img"/></surface>
      <output name="out" type="surfaceshader" nodename="surf"/>)");
    // The two arrays run in parallel: the path at index 0 names the image at index 0, and it must
    // match the file value in the document.
    const char* paths[1] = {"known-only.png"};
    kzr::Image* images[1] = {image.get()};
    kzr_status status = kUntouched;
    std::unique_ptr<kzr::MaterialXNode> material(
        context->CreateMaterialXNode(text.c_str(), "/nonexistent", 1, paths, images, &status));
    ASSERT_NE(material, nullptr) << status;
    // Still one image: the graph uses the caller's and makes no second one.
    EXPECT_EQ(ImageCount(), 1u);

    material.reset();
    EXPECT_EQ(NodeCount(), 0u);
    EXPECT_EQ(ImageCount(), 1u); // the caller's image stays
}

TEST_F(MaterialXNodes, FactoryFailuresLeaveNothingBehind)
{
    struct Case
    {
        const char* what;
        // A std::string keeps the text that Document returns alive for the whole loop; a bare
        // pointer to that temporary would dangle.
        std::string document;
        int imageCount;
        kzr_status status;
    };
    // Failures in the document itself give an internal error, while a bad argument, here a count
    // of 1 with both arrays null, gives an invalid parameter even though the document is a good
    // one.
    const Case cases[] = {
        {"no closure and no displacement",
         Document(R"(<constant name="c" type="float"><input name="value" type="float" value="0.5"/></constant>)"), 0,
         KZR_ERROR_INTERNAL_ERROR},
        {"unreadable document", "<?xml version=\"1.0\"?>\n<other/>\n", 0, KZR_ERROR_INTERNAL_ERROR},
        {"image count without images", Document(kGraph), 1, KZR_ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set afresh for each case, so a status left from the case before cannot pass for this
        // one.
        kzr_status status = kUntouched;
        EXPECT_EQ(context->CreateMaterialXNode(c.document.c_str(), "", c.imageCount, nullptr, nullptr, &status),
                  nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(NodeCount(), 0u);
        EXPECT_EQ(ImageCount(), 0u);
    }
}

} // namespace
