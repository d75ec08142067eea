// Material graphs and composites as a host builds them, through the core with
// the first engine registered: chains as long as a host may make link in
// either direction and import from an XML material file, a link that would
// close a cycle is refused with a status, and a composite that reads no frame
// buffer is computed into its output.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "KzrCheck.h"
#include "MaterialChainFile.h"
#include "SampleContext.h"

namespace
{
constexpr int kChainLength = 100000;

class MaterialLinks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
        ASSERT_GE(plugin, 0);
        ASSERT_NO_THROW(owner = std::make_unique<sample::SampleContext>(plugin, 2, false));
        context = owner->get();
        KZR_CHECK(context, kzrContextCreateMaterialSystem(context, kzr_material_system_type(0), &system));
        owner->keep(system);
    }
    void TearDown() override
    {
        if (owner)
        {
            EXPECT_EQ(owner->release(), KZR_SUCCESS);
        }
    }

    kzr_material_node_t arithmetic()
    {
        kzr_material_node_t node = nullptr;
        KZR_CHECK(context, kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_ARITHMETIC, &node));
        return owner->keep(node);
    }

    std::unique_ptr<sample::SampleContext> owner;
    kzr_context_t context = nullptr;
    kzr_material_system_t system = nullptr;
};

std::string lastError(kzr_context_t context)
{
    size_t size = 0;
    if (kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, 0, nullptr, &size) != KZR_SUCCESS || size == 0)
        return {};
    std::string text(size, '\0');
    kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, size, text.data(), nullptr);
    text.resize(size - 1);
    return text;
}

// The node an input of node holds (null for none).
kzr_material_node_t input(kzr_material_node_t node, kzr_material_node_input key)
{
    uint64_t count = 0;
    EXPECT_EQ(kzrMaterialNodeGetInfo(node, KZR_MATERIAL_NODE_INPUT_COUNT, sizeof count, &count, nullptr), KZR_SUCCESS);
    for (uint64_t i = 0; i < count; ++i)
    {
        kzr_uint name = 0;
        kzrMaterialNodeGetInputInfo(node, kzr_int(i), KZR_MATERIAL_NODE_INPUT_NAME, sizeof name, &name, nullptr);
        if (name != key) continue;
        kzr_material_node_t value = nullptr;
        EXPECT_EQ(kzrMaterialNodeGetInputInfo(node, kzr_int(i), KZR_MATERIAL_NODE_INPUT_VALUE, sizeof value, &value,
                                              nullptr),
                  KZR_SUCCESS);
        return value;
    }
    ADD_FAILURE() << "no input " << key;
    return nullptr;
}

TEST_F(MaterialLinks, LongChainsLinkFromEitherEndAndCyclesAreRefused)
{
    std::vector<kzr_material_node_t> nodes(kChainLength);
    for (kzr_material_node_t& node : nodes) node = arithmetic();
    const size_t half = nodes.size() / 2;
    // The first half from its start: each node takes the one made before.
    for (size_t i = 1; i < half; ++i)
        ASSERT_EQ(kzrMaterialNodeSetInputNByKey(nodes[i], KZR_MATERIAL_INPUT_COLOR0, nodes[i - 1]), KZR_SUCCESS);
    // The second half from its far end: each node takes the one made after
    // it, the last link first.
    for (size_t i = nodes.size() - 1; i-- > half;)
        ASSERT_EQ(kzrMaterialNodeSetInputNByKey(nodes[i], KZR_MATERIAL_INPUT_COLOR0, nodes[i + 1]), KZR_SUCCESS);
    // One chain: the second half's end takes the first half's top.
    ASSERT_EQ(kzrMaterialNodeSetInputNByKey(nodes.back(), KZR_MATERIAL_INPUT_COLOR0, nodes[half - 1]), KZR_SUCCESS);

    // The chain's start feeding its top would close a cycle through all of
    // it; so would a node feeding itself. Sharing a node is no cycle.
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes.front(), KZR_MATERIAL_INPUT_COLOR1, nodes[half]),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(lastError(context).rfind("can't apply the setting", 0), 0u) << lastError(context);
    // The refused link is not kept: the input still holds what it held.
    EXPECT_EQ(input(nodes.front(), KZR_MATERIAL_INPUT_COLOR1), nullptr);
    const kzr_material_node_t spare = arithmetic();
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes.front(), KZR_MATERIAL_INPUT_COLOR1, spare), KZR_SUCCESS);
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes.front(), KZR_MATERIAL_INPUT_COLOR1, nodes[half]),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(input(nodes.front(), KZR_MATERIAL_INPUT_COLOR1), spare);
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes.front(), KZR_MATERIAL_INPUT_COLOR1, nullptr), KZR_SUCCESS);
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes[7], KZR_MATERIAL_INPUT_COLOR1, nodes[7]),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes[half], KZR_MATERIAL_INPUT_COLOR1, nodes.front()), KZR_SUCCESS);
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes[half + 3], KZR_MATERIAL_INPUT_COLOR1, nodes[half + 5]),
              KZR_SUCCESS);
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes[half + 5], KZR_MATERIAL_INPUT_COLOR1, nodes[half + 3]),
              KZR_ERROR_INVALID_PARAMETER);
    // Cutting the chain in the middle lets the two halves be linked the
    // other way round.
    ASSERT_EQ(kzrMaterialNodeSetInputNByKey(nodes.back(), KZR_MATERIAL_INPUT_COLOR0, nullptr), KZR_SUCCESS);
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(nodes.front(), KZR_MATERIAL_INPUT_COLOR0, nodes[half + 7]),
              KZR_SUCCESS);
}

// A refused link leaves a number in place as well as a node: the input reads
// back the four floats (or the integer) it held before the call.
TEST_F(MaterialLinks, ARefusedLinkKeepsTheNumberTheInputHeld)
{
    const kzr_material_node_t below = arithmetic();
    const kzr_material_node_t above = arithmetic();
    KZR_CHECK(context, kzrMaterialNodeSetInputNByKey(above, KZR_MATERIAL_INPUT_COLOR0, below));
    KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(below, KZR_MATERIAL_INPUT_COLOR1, 0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(below, KZR_MATERIAL_INPUT_COLOR1, above), KZR_ERROR_INVALID_PARAMETER);

    uint64_t count = 0;
    KZR_CHECK(context, kzrMaterialNodeGetInfo(below, KZR_MATERIAL_NODE_INPUT_COUNT, sizeof count, &count, nullptr));
    bool found = false;
    for (uint64_t i = 0; i < count; ++i)
    {
        kzr_uint name = 0;
        KZR_CHECK(context, kzrMaterialNodeGetInputInfo(below, kzr_int(i), KZR_MATERIAL_NODE_INPUT_NAME, sizeof name,
                                                       &name, nullptr));
        if (name != KZR_MATERIAL_INPUT_COLOR1) continue;
        found = true;
        kzr_uint kind = 0;
        KZR_CHECK(context, kzrMaterialNodeGetInputInfo(below, kzr_int(i), KZR_MATERIAL_NODE_INPUT_TYPE, sizeof kind,
                                                       &kind, nullptr));
        EXPECT_EQ(kind, KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4);
        float value[4] = {};
        KZR_CHECK(context, kzrMaterialNodeGetInputInfo(below, kzr_int(i), KZR_MATERIAL_NODE_INPUT_VALUE, sizeof value,
                                                       value, nullptr));
        EXPECT_EQ(value[0], 0.25f);
        EXPECT_EQ(value[1], 0.5f);
        EXPECT_EQ(value[2], 0.75f);
        EXPECT_EQ(value[3], 1.0f);
    }
    EXPECT_TRUE(found);
}

TEST_F(MaterialLinks, ALongChainImportsFromAnXmlFile)
{
    char folder[] = "/tmp/kzr_chain_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/chain.xml";
    kzr_status status = KZR_SUCCESS;
    int closure = -1, displacement = -1;
    std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED> records;
    std::vector<kzr_material_node_t> auxiliary;
    // The folder goes also when writing the file fails an assertion.
    [&] {
        const std::string text = endtoend::xmlChainText(kChainLength);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file.get()), text.size());
        file.reset();
        status =
            kzrtools_MaterialXMLImport(context, system, "", path.c_str(), closure, records, displacement, auxiliary);
    }();
    std::filesystem::remove_all(folder);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(status, KZR_SUCCESS) << lastError(context);
    ASSERT_EQ(records.size(), size_t(kChainLength));
    EXPECT_EQ(closure, kChainLength - 1);
    for (const KZR_TOOL_NODE_MATERIAL_IMPORTED& record : records) owner->keep(record.materialNode);
    for (kzr_material_node_t node : auxiliary) owner->keep(node);
    // The imported chain is linked in the engine: its start cannot take its
    // top.
    EXPECT_EQ(kzrMaterialNodeSetInputNByKey(records.front().materialNode, KZR_MATERIAL_INPUT_COLOR1,
                                            records.back().materialNode),
              KZR_ERROR_INVALID_PARAMETER);
}

// A composite of constants reads no frame buffer: the output takes its value
// in every pixel (a lookup of the constant as well).
TEST_F(MaterialLinks, ACompositeWithoutFrameBufferInputsWritesItsValue)
{
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {5, 3};
    kzr_framebuffer_t fb = nullptr;
    KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &fb));
    owner->keep(fb);
    KZR_CHECK(context, kzrFrameBufferFillWithColor(fb, -9, -9, -9, -9));
    kzr_composite_t constant = nullptr, sum = nullptr, other = nullptr;
    KZR_CHECK(context, kzrContextCreateComposite(context, KZR_COMPOSITE_CONSTANT, &constant));
    owner->keep(constant);
    KZR_CHECK(context, kzrContextCreateComposite(context, KZR_COMPOSITE_CONSTANT, &other));
    owner->keep(other);
    KZR_CHECK(context, kzrContextCreateComposite(context, KZR_COMPOSITE_ARITHMETIC, &sum));
    owner->keep(sum);
    KZR_CHECK(context, kzrCompositeSetInput4f(constant, "constant.input", 0.25f, 0.5f, 1.0f, 2.0f));
    KZR_CHECK(context, kzrCompositeSetInput4f(other, "constant.input", 1, 1, 1, 1));
    KZR_CHECK(context, kzrCompositeSetInputC(sum, "arithmetic.color0", constant));
    KZR_CHECK(context, kzrCompositeSetInputC(sum, "arithmetic.color1", other));
    KZR_CHECK(context, kzrCompositeSetInputOp(sum, "arithmetic.op", KZR_MATERIAL_NODE_OP_ADD));

    const auto read = [&] {
        std::vector<float> pixels(size_t(desc.fb_width) * desc.fb_height * 4);
        KZR_CHECK(context, kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                                 pixels.data(), nullptr));
        return pixels;
    };
    KZR_CHECK(context, kzrCompositeCompute(constant, fb));
    std::vector<float> pixels = read();
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        EXPECT_EQ(pixels[i], 0.25f);
        EXPECT_EQ(pixels[i + 1], 0.5f);
        EXPECT_EQ(pixels[i + 2], 1.0f);
        EXPECT_EQ(pixels[i + 3], 2.0f);
    }
    KZR_CHECK(context, kzrCompositeCompute(sum, fb));
    pixels = read();
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        EXPECT_EQ(pixels[i], 1.25f);
        EXPECT_EQ(pixels[i + 3], 3.0f);
    }
}
} // namespace
