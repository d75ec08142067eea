// The XML material tools and the colour/alpha combining through the core's
// own entries, on test engine A.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "../Materials/MaterialTestSupport.h"

namespace {

// Reads material nodes back through the public queries and turns them into text, so that an
// exported node and its imported copy can be compared by content although their handles differ.
class MaterialTools : public MaterialTest
{
protected:
    template <typename T>
    static T InputInfo(kzr_material_node_t node, int index, kzr_material_node_input_info key)
    {
        // A failed query is recorded as a test failure and gives the zeroed value. EXPECT is used
        // because ASSERT returns without a value, which a function returning T cannot do. T must
        // have the size the key expects, as its size is passed along.
        T value{};
        EXPECT_EQ(kzrMaterialNodeGetInputInfo(node, index, key, sizeof value, &value, nullptr), KZR_SUCCESS);
        return value;
    }

    // The node's type and its set inputs as text, connected nodes in full.
    static std::string Describe(kzr_material_node_t node)
    {
        kzr_uint type = 0;
        uint64_t count = 0;
        EXPECT_EQ(kzrMaterialNodeGetInfo(node, KZR_MATERIAL_NODE_TYPE, sizeof type, &type, nullptr), 0);
        EXPECT_EQ(kzrMaterialNodeGetInfo(node, KZR_MATERIAL_NODE_INPUT_COUNT, sizeof count, &count, nullptr), 0);
        std::ostringstream out;
        out << "node(" << type;
        for (int i = 0; i < int(count); ++i) {
            // Inputs are written in index order, so two descriptions match only if the inputs come
            // in the same order too.
            out << "; " << InputInfo<kzr_uint>(node, i, KZR_MATERIAL_NODE_INPUT_NAME) << "=";
            switch (InputInfo<kzr_uint>(node, i, KZR_MATERIAL_NODE_INPUT_TYPE)) {
            case KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4: {
                const auto v = InputInfo<std::array<float, 4>>(node, i, KZR_MATERIAL_NODE_INPUT_VALUE);
                out << v[0] << "," << v[1] << "," << v[2] << "," << v[3];
                break;
            }
            case KZR_MATERIAL_NODE_INPUT_TYPE_UINT:
                out << InputInfo<kzr_uint>(node, i, KZR_MATERIAL_NODE_INPUT_VALUE);
                break;
            case KZR_MATERIAL_NODE_INPUT_TYPE_NODE: {
                const auto source = InputInfo<kzr_material_node_t>(node, i, KZR_MATERIAL_NODE_INPUT_VALUE);
                // Follows the connection recursively, so a node used by several inputs is written
                // out each time, and a cycle of nodes would never end.
                out << (source ? Describe(source) : "none");
                break;
            }
            default:
                out << "?";
            }
        }
        return out.str() + ")";
    }
};

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Writes two connected nodes to a file, checks parts of the text, then loads it and compares the
// new nodes with the originals.
TEST_F(MaterialTools, ExportThenImportThroughTheLibrary)
{
    kzr_material_node_t top = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    kzr_material_node_t mul = NewNode(KZR_MATERIAL_NODE_ARITHMETIC);
    ASSERT_EQ(kzrObjectSetName(top, "top"), 0);
    // The ampersand has to be escaped in the XML and come back as a plain character after the
    // import.
    ASSERT_EQ(kzrObjectSetName(mul, "mul & co"), 0);
    ASSERT_EQ(kzrMaterialNodeSetInputFByKey(top, KZR_MATERIAL_INPUT_COLOR, 0.25f, 0.5f, 0.75f, 1.0f), 0);
    // This node is reached twice, as an input of the first node and as the displacement root, yet
    // the file must give only two records.
    ASSERT_EQ(kzrMaterialNodeSetInputNByKey(top, KZR_MATERIAL_INPUT_NORMAL, mul), 0);
    ASSERT_EQ(kzrMaterialNodeSetInputUByKey(mul, KZR_MATERIAL_INPUT_OP, 2), 0);
    ASSERT_EQ(kzrMaterialNodeSetInputFByKey(mul, KZR_MATERIAL_INPUT_COLOR1, 2.0f, 1.0f, 0.0f, 0.0f), 0);

    char folder[] = "/tmp/kzr_xml_e2e_XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/m.xml";
    ASSERT_EQ(kzrtools_MaterialXMLExport(top, mul, path.c_str(), "m"), 0);
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("closure_node=\"top\" displacement_node=\"mul &amp; co\">\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        <param name=\"color\" type=\"float4\" value=\"0.250000, 0.500000, 0.750000, "
                        "1.000000\"/>\n"),
              std::string::npos)
        << text;

    int closure = 9, displacement = 9;
    std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED> records;
    std::vector<kzr_material_node_t> auxiliary;
    ASSERT_EQ(kzrtools_MaterialXMLImport(ContextHandle(context), system, "", path.c_str(), closure, records,
                                         displacement, auxiliary),
              0);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_GE(closure, 0);
    ASSERT_GE(displacement, 0);
    EXPECT_EQ(records[size_t(displacement)].name, "mul & co");
    // The indices returned by the import pick the roots, so the order of the records does not
    // matter here.
    EXPECT_EQ(Describe(records[size_t(closure)].materialNode), Describe(top));
    EXPECT_EQ(Describe(records[size_t(displacement)].materialNode), Describe(mul));
    EXPECT_NE(records[size_t(closure)].materialNode, top);

    // With neither root given the export is refused, and this must happen before the existing file
    // is opened for writing, which would empty it.
    EXPECT_EQ(kzrtools_MaterialXMLExport(nullptr, nullptr, path.c_str(), "m"), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadText(path), text) << "a failed export leaves the file";
    // rmdir removes only an empty directory, so the file has to go first.
    std::remove(path.c_str());
    rmdir(folder);
}

// A name holding a control character XML 1.0 cannot carry is refused: the
// status and the context's last error say so, and no file is written.
TEST_F(MaterialTools, ExportRefusesANameXmlCannotCarry)
{
    kzr_material_node_t top = NewNode(KZR_MATERIAL_NODE_DIFFUSE);
    ASSERT_EQ(kzrObjectSetName(top, "top\x01"), 0);
    char folder[] = "/tmp/kzr_xml_refused_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/m.xml";
    EXPECT_EQ(kzrtools_MaterialXMLExport(top, nullptr, path.c_str(), "m"), KZR_ERROR_INVALID_PARAMETER);
    // The message spells the unprintable byte as the four characters \x01, so the text itself
    // stays printable.
    EXPECT_EQ(LastMessage(), "XML 1.0 cannot carry the control character 0x01 in \"top\\x01\"");
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    rmdir(folder);
}

// Passes one buffer as both sources. Colour comes from the first, while the output alpha is the
// first component of the second and not its fourth: pixel 0 gets 0.1 rather than 0.9, pixel 1 gets
// 0.4 rather than 0.8.
TEST_F(MaterialTools, CombiningOneFrameBufferWithItself)
{
    const kzr_framebuffer_format format{4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc{2, 1};
    kzr_framebuffer_t fb = nullptr;
    ASSERT_EQ(kzrContextCreateFrameBuffer(ContextHandle(context), format, &desc, &fb), 0);
    const float pixels[8] = {0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f, 0.6f, 0.8f};
    engineA.SetPixelData(pixels, sizeof pixels);

    float out[9];
    // The result fills eight floats. The ninth keeps its -1 and would show a write past the end.
    std::fill(std::begin(out), std::end(out), -1.0f);
    // Two pixels of four floats need 32 bytes, so 28 is one float short. The call must refuse
    // before it writes anything.
    EXPECT_EQ(kzrtools_Compositing_CombineRGBAlpha(fb, fb, out, 28), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(kzrtools_Compositing_CombineRGBAlpha(nullptr, fb, out, 32), KZR_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(kzrtools_Compositing_CombineRGBAlpha(fb, fb, out, 32), 0);
    const float expected[9] = {0.1f, 0.2f, 0.3f, 0.1f, 0.4f, 0.5f, 0.6f, 0.4f, -1.0f};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}
