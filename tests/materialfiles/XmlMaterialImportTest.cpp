/*
 * Feeds XML files to ImportXmlMaterial over a fake core and checks the status, the records, the
 * closure and displacement indices, the auxiliary nodes and what the core then holds. Text written
 * by hand goes through Material, which adds the envelope, and ImportText, which puts it in a
 * temporary file and calls Import. Round-trip tests export from one core and import into a second,
 * so the file is the only link between them. The final two tests call the readers for float4 and
 * unsigned values directly, including the exceptions they throw.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <functional>
#include <cmath>

#include "XmlMaterialExport.h"
#include "XmlMaterialImport.h"
#include "XmlTestSupport.h"

namespace {

using Core = FakeMaterialToolCore;
using Records = std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED>;

// The declaration is required: a material element without it is refused, as the case "a single
// top-level node" in FormatErrors expects.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A material element around `body`, with the given closure and optional
// displacement names.
std::string Material(const std::string& body, const std::string& closure = "c",
                     const char* displacement = nullptr)
{
    // The names are inserted unescaped, so callers must pass text that is valid inside an
    // attribute.
    std::string text = kHead + "<material name=\"m\" version_exporter=\"10\" version_kzr=\"0x200107\" closure_node=\"" +
                       closure + "\"";
    // Null leaves the attribute out, the same form the export writes for a material without
    // displacement.
    if (displacement)
        text += std::string(" displacement_node=\"") + displacement + "\"";
    return text + ">\n    <description></description>\n" + body + "</material>\n";
}

struct Imported
{
    kzr_status status = 0;
    // 7 is neither -1 nor an index the tests expect, so an index the import forgot to set stands
    // out.
    int closure = 7;
    int displacement = 7;
    Records records;
    std::vector<kzr_material_node_t> auxiliary;
};

Imported Import(Core& core, const std::string& path, const char* resources = "res/")
{
    Imported out;
    // The context and the material system are just the numbers 1 and 2 cast to handles; a core
    // used here must not dereference them.
    const XmlImportRequest request{reinterpret_cast<kzr_context_t>(1), reinterpret_cast<kzr_material_system_t>(2),
                                   resources, path.c_str()};
    // The import writes its results into the fields of out through this argument, so they can be
    // inspected after the call.
    out.status = ImportXmlMaterial(core, request, {out.closure, out.records, out.displacement, out.auxiliary});
    return out;
}

Imported ImportText(Core& core, const std::string& text, const char* resources = "res/")
{
    // The folder lives until the function returns, so the import has to be done with the file by
    // then. The results do not refer to it.
    TempFolder folder;
    return Import(core, folder.Write("m.xml", text), resources);
}

// Finds the first input with the given identifier and reinterprets its stored bytes as T. The
// caller has to name the type that was stored; a different size is reported as a failure.
template <typename T>
T InputValue(const Core::Node& node, kzr_uint id)
{
    for (const auto& input : node.inputs)
        if (input.id == id) {
            T value;
            EXPECT_EQ(input.value.size(), sizeof value);
            // The value is kept as raw bytes, so it is copied out instead of being read through a
            // cast pointer, which could break alignment and aliasing rules.
            std::memcpy(&value, input.value.data(), sizeof value);
            return value;
        }
    // Records the failure without ending the test; the zero value lets the remaining checks run.
    ADD_FAILURE() << "input " << id << " not set";
    return T{};
}

} // namespace

TEST(XmlMaterialImport, ExportThenImportGivesAnEquivalentGraph)
{
    Core source;
    auto closure = source.AddNode(0x2B, "surface");
    auto tex = source.AddNode(0xE, "tex");
    auto normal = source.AddNode(0xD, "surface"); // same name: exported as surface0
    // Has no name of its own, so the export calls it "node", and the displacement record is looked
    // up under that name below.
    auto displacement = source.AddNode(0x1C, "");
    // The values survive printing with six decimals: 1e-3 is written as 0.001000 and read back as
    // the same float.
    const float color[4] = {0.5f, 0.25f, 1e-3f, 7.0f};
    Core::Put(*Core::NodeOf(closure), 0x910, KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4, color);
    // Above the largest signed 32-bit integer, 2147483647, so a signed conversion on either side
    // would show.
    Core::Put(*Core::NodeOf(closure), 0x917, KZR_MATERIAL_NODE_INPUT_TYPE_UINT, kzr_uint(4000000000u));
    Core::Put(*Core::NodeOf(closure), 0x913, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, tex);
    Core::Put(*Core::NodeOf(closure), 0x912, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, normal);
    Core::Put(*Core::NodeOf(normal), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, tex);
    // Quotes, ampersand and angle brackets have to be escaped on the way out and restored on the
    // way in.
    Core::Put(*Core::NodeOf(tex), 0x5, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, source.AddImage("wood \"&\" <1>.png", 2.2f));
    Core::Put(*Core::NodeOf(displacement), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, tex);
    Core::Put(*Core::NodeOf(displacement), 0x1, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, source.AddImage("h.png", 1.0f));

    TempFolder folder;
    const std::string path = folder.File("m.xml");
    ASSERT_EQ(ExportXmlMaterial(source, closure, displacement, path.c_str(), "m"), 0);

    Core target;
    const Imported imported = Import(target, path, "");
    ASSERT_EQ(imported.status, 0) << ReadFile(path);
    // Four nodes and two images: an INPUT_TEXTURE element gets a record of its own.
    ASSERT_EQ(imported.records.size(), 6u);
    // The import uses -1 for "none". Cast to size_t that would be a huge index, so the test must
    // stop here before indexing the records.
    ASSERT_GE(imported.closure, 0);
    ASSERT_GE(imported.displacement, 0);
    EXPECT_EQ(imported.records[size_t(imported.closure)].name, "surface");
    EXPECT_EQ(imported.records[size_t(imported.displacement)].name, "node");
    // The second "surface" comes back as "surface0", so the two descriptions can match only as
    // long as DescribeGraph leaves node names out.
    EXPECT_EQ(DescribeGraph(target, imported.records[size_t(imported.closure)].materialNode),
              DescribeGraph(source, closure));
    EXPECT_EQ(DescribeGraph(target, imported.records[size_t(imported.displacement)].materialNode),
              DescribeGraph(source, displacement));
    // Auxiliary nodes are created for tiled textures, and the export writes no tiling parameters.
    EXPECT_TRUE(imported.auxiliary.empty());
    // One node and one image per element: the shared texture was written once.
    EXPECT_EQ(target.nodes.size(), 4u);
    EXPECT_EQ(target.images.size(), 2u);
    EXPECT_EQ(target.images[0].path, "wood \"&\" <1>.png");
}

// Tab, line feed, carriage return and delete in names are written as
// character references: written as they are, a tab or a line break would come
// back as a blank.
TEST(XmlMaterialImport, NamesWithTabsAndLineBreaksRoundTrip)
{
    // The literal is split because a hex escape takes in every hex digit that follows: "\x7fe"
    // would be one oversized character instead of delete and "e".
    const std::string nodeName = "a\tb\nc\rd\x7f" "e";
    const std::string imageName = "tex\t\x7f.png";
    Core source;
    auto closure = source.AddNode(0xE, nodeName);
    Core::Put(*Core::NodeOf(closure), 0x5, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, source.AddImage(imageName, 1.0f));

    TempFolder folder;
    const std::string path = folder.File("m.xml");
    // The material name also ends in a line feed, so the root attribute has to come through the
    // import too.
    ASSERT_EQ(ExportXmlMaterial(source, closure, nullptr, path.c_str(), "m\n"), 0);
    const std::string text = ReadFile(path);
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // comparison. Line feeds are let through because the file's own lines end with them.
    for (char c : text)
        EXPECT_TRUE((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\n') << int(c);
    EXPECT_NE(text.find("name=\"a&#9;b&#10;c&#13;d&#127;e\""), std::string::npos) << text;

    Core target;
    const Imported imported = Import(target, path, "");
    ASSERT_EQ(imported.status, 0) << text;
    ASSERT_GE(imported.closure, 0);
    EXPECT_EQ(imported.records[size_t(imported.closure)].name, nodeName);
    ASSERT_EQ(target.images.size(), 1u);
    EXPECT_EQ(target.images[0].path, imageName);
}

// XML 1.0 cannot carry the other control characters, not even as character
// references: a name or value holding one is refused with a text naming it,
// before the file is touched.
TEST(XmlMaterialImport, NamesWithOtherControlCharactersAreRefused)
{
    struct Case
    {
        const char* what;
        std::string nodeName;
        std::string imageName;
        std::string materialName;
        // The part of the message that names the code and quotes the text. The character appears
        // there as an escape with uppercase digits, so "\x1f" is reported as \x1F.
        const char* shown;
    };
    // "a\x01" and "b" are separate literals because b is a hex digit and would otherwise join the
    // escape.
    const Case cases[] = {
        {"node name", "a\x01" "b", "t.png", "m", "0x01 in \"a\\x01b\""},
        {"image path", "n", "t\x1f.png", "m", "0x1F in \"t\\x1F.png\""},
        {"material name", "n", "t.png", "m\x02", "0x02 in \"m\\x02\""},
    };
    for (const Case& c : cases) {
        Core source;
        auto closure = source.AddNode(0xE, c.nodeName);
        Core::Put(*Core::NodeOf(closure), 0x5, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, source.AddImage(c.imageName, 1.0f));
        TempFolder folder;
        const std::string path = folder.Write("m.xml", "keep me");
        // Passed as the optional last argument, which receives the text explaining the refusal.
        std::string error;
        EXPECT_EQ(ExportXmlMaterial(source, closure, nullptr, path.c_str(), c.materialName.c_str(), &error),
                  KZR_ERROR_INVALID_PARAMETER)
            << c.what;
        EXPECT_NE(error.find("XML 1.0 cannot carry the control character"), std::string::npos) << c.what << error;
        EXPECT_NE(error.find(c.shown), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(ReadFile(path), "keep me") << c.what;
    }
}

// A chain as long as a host may make one: the export walks it without
// recursion, and the import rebuilds it.
TEST(XmlMaterialImport, HundredThousandNodeChainRoundTrips)
{
    // Long enough that one stack frame per node would be likely to exhaust a usual thread stack.
    constexpr size_t kLength = 100000;
    Core source;
    std::vector<kzr_material_node_t> chain;
    chain.reserve(kLength);
    // All nodes share one name, which also loads the naming: chain[0] keeps "n", chain[1] becomes
    // "n0" and chain[99999] becomes "n99998". Trying suffixes from 0 again for each node would
    // take about 5 billion lookups.
    for (size_t i = 0; i < kLength; ++i)
        chain.push_back(source.AddNode(0xD, "n")); // normal maps, named n, n0, n1, ...
    // Links each node to its successor; i + 1 < kLength leaves the last one without an input.
    for (size_t i = 0; i + 1 < kLength; ++i)
        Core::Put(*Core::NodeOf(chain[i]), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, chain[i + 1]);

    TempFolder folder;
    const std::string path = folder.File("chain.xml");
    ASSERT_EQ(ExportXmlMaterial(source, chain.front(), nullptr, path.c_str(), "chain"), 0);
    const std::string text = ReadFile(path);
    // Inputs before the node: the chain's end comes first, its start last.
    EXPECT_LT(text.find("<node name=\"n99998\""), text.find("<node name=\"n\""));

    Core target;
    const Imported imported = Import(target, path, "");
    ASSERT_EQ(imported.status, 0);
    ASSERT_EQ(imported.records.size(), kLength);
    ASSERT_GE(imported.closure, 0);
    EXPECT_EQ(imported.records[size_t(imported.closure)].name, "n");
    // Every node but the last is connected to the next one.
    size_t connected = 0;
    // Adds 1 for each input that is a node connection. 100000 nodes in a row have 99999 links.
    for (const auto& node : target.nodes)
        for (const auto& input : node.inputs)
            connected += input.type == KZR_MATERIAL_NODE_INPUT_TYPE_NODE;
    EXPECT_EQ(connected, kLength - 1);
}

TEST(XmlMaterialImport, ReadsBackUnderADecimalCommaLocale)
{
    // Copied, because a later setlocale call may overwrite the string it returned.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Skipping here needs no restore, since both failed calls left the locale unchanged.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    Core core;
    // A reader that follows the locale would stop at the point and turn 0.500000 into 0. The last
    // component also covers exponent notation.
    const Imported imported = ImportText(
        core, Material("    <node name=\"c\" type=\"diffuse\">\n        <param name=\"color\" type=\"float4\" "
                       "value=\"0.500000, 0.250000, 1.500000, 2e-1\"/>\n    </node>\n"
                       "    <node name=\"t\" type=\"INPUT_TEXTURE\">\n        <param name=\"gamma\" type=\"float\" "
                       "value=\"2.200000\"/>\n    </node>\n"));
    // Restored before the first ASSERT: a failing one returns at once and would leave the comma
    // locale set for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(imported.status, 0);
    // Records keep the order of the elements in the file, so c is record 0 and the texture t is
    // record 1.
    const auto v = InputValue<std::array<float, 4>>(*Core::NodeOf(imported.records[0].materialNode), 0x0);
    EXPECT_EQ(v, (std::array<float, 4>{0.5f, 0.25f, 1.5f, 0.2f}));
    EXPECT_FLOAT_EQ(imported.records[1].gamma, 2.2f);
}

TEST(XmlMaterialImport, FormatErrors)
{
    // The smallest closure node that is accepted, matching Material's default closure name. Cases
    // add it so that the error they describe is not hidden by a missing closure.
    const std::string c = "    <node name=\"c\" type=\"diffuse\">\n    </node>\n";
    struct Case
    {
        const char* what;
        std::string text;
        // Only the last case overrides this default: input names are resolved by the core, whose
        // own status is passed on.
        kzr_status expected = KZR_ERROR_INTERNAL_ERROR;
    };
    // Ordinary nodes may share a name, as NamesTypesAndDisplacementRules shows, but the names
    // given by closure_node and displacement_node must not fit two nodes. The overlong uint,
    // 99999999999999999999, lies above the 64-bit maximum 18446744073709551615, whereas a value
    // that merely exceeds 32 bits is accepted and cut.
    const Case cases[] = {
        {"not XML", "<material"},
        {"a single top-level node", "<material name=\"m\" version_exporter=\"10\" version_kzr=\"1\" closure_node=\"c\">"
                                    "<description/>" + c + "</material>"},
        {"root is not material", kHead + "<materials name=\"m\" version_exporter=\"10\" version_kzr=\"1\" "
                                          "closure_node=\"c\"><description/></materials>"},
        {"no name", kHead + "<material version_exporter=\"10\" version_kzr=\"1\" closure_node=\"c\"><description/>" +
                        c + "</material>"},
        {"no version_kzr", kHead + "<material name=\"m\" version_exporter=\"10\" closure_node=\"c\"><description/>" +
                               c + "</material>"},
        {"no closure_node", kHead + "<material name=\"m\" version_exporter=\"10\" version_kzr=\"1\"><description/>" +
                                c + "</material>"},
        {"exporter version 11", kHead + "<material name=\"m\" version_exporter=\"11\" version_kzr=\"1\" "
                                        "closure_node=\"c\"><description/>" + c + "</material>"},
        {"no children", kHead + "<material name=\"m\" version_exporter=\"10\" version_kzr=\"1\" closure_node=\"c\"/>"},
        {"first child not description", kHead + "<material name=\"m\" version_exporter=\"10\" version_kzr=\"1\" "
                                                "closure_node=\"c\">" + c + "</material>"},
        {"a child that is not a node", Material(c + "    <nodes name=\"x\" type=\"diffuse\"/>\n")},
        {"a comment among the nodes", Material(c + "    <!-- x -->\n")},
        {"a node without type", Material("    <node name=\"c\"/>\n")},
        {"a child of a node that is not a param",
         Material("    <node name=\"c\" type=\"diffuse\"><value name=\"a\" type=\"uint\" value=\"1\"/></node>\n")},
        {"a param without value",
         Material("    <node name=\"c\" type=\"diffuse\"><param name=\"color\" type=\"uint\"/></node>\n")},
        {"a node type without a row", Material("    <node name=\"c\" type=\"sparkle\"/>\n")},
        {"two closure nodes", Material(c + c)},
        {"two displacement nodes",
         Material(c + "    <node name=\"d\" type=\"diffuse\"/>\n    <node name=\"d\" type=\"diffuse\"/>\n", "c", "d")},
        {"unknown texture parameter",
         Material(c + "    <node name=\"t\" type=\"INPUT_TEXTURE\"><param name=\"scale\" type=\"float\" "
                      "value=\"1\"/></node>\n")},
        {"texture path of type float",
         Material(c + "    <node name=\"t\" type=\"INPUT_TEXTURE\"><param name=\"path\" type=\"float\" "
                      "value=\"1\"/></node>\n")},
        {"texture gamma not a number",
         Material(c + "    <node name=\"t\" type=\"INPUT_TEXTURE\"><param name=\"gamma\" type=\"float\" "
                      "value=\"bright\"/></node>\n")},
        {"float4 with two commas",
         Material("    <node name=\"c\" type=\"diffuse\"><param name=\"color\" type=\"float4\" "
                  "value=\"1, 2, 3\"/></node>\n")},
        {"float4 with four commas",
         Material("    <node name=\"c\" type=\"diffuse\"><param name=\"color\" type=\"float4\" "
                  "value=\"1, 2, 3, 4, 5\"/></node>\n")},
        {"float4 whose fourth part is no number",
         Material("    <node name=\"c\" type=\"diffuse\"><param name=\"color\" type=\"float4\" "
                  "value=\"1, 2, 3, w\"/></node>\n")},
        {"empty uint", Material("    <node name=\"c\" type=\"diffuse\"><param name=\"op\" type=\"uint\" "
                                "value=\"\"/></node>\n")},
        {"uint beyond 64 bits", Material("    <node name=\"c\" type=\"diffuse\"><param name=\"op\" type=\"uint\" "
                                         "value=\"99999999999999999999\"/></node>\n")},
        {"unknown parameter type", Material("    <node name=\"c\" type=\"diffuse\"><param name=\"op\" "
                                            "type=\"bool\" value=\"1\"/></node>\n")},
        {"UBER displacement that is not a connection",
         Material("    <node name=\"c\" type=\"UBER\"><param name=\"displacement\" type=\"uint\" "
                  "value=\"1\"/></node>\n")},
        {"connection to a missing node",
         Material("    <node name=\"c\" type=\"diffuse\"><param name=\"color\" type=\"connection\" "
                  "value=\"nowhere\"/></node>\n")},
        {"connection to a texture entry without image",
         Material("    <node name=\"t\" type=\"INPUT_TEXTURE\"/>\n    <node name=\"c\" type=\"diffuse\"><param "
                  "name=\"color\" type=\"connection\" value=\"t\"/></node>\n")},
        {"no node named like closure_node", Material(c, "other")},
        {"an input name without a row: the core's refusal",
         Material("    <node name=\"c\" type=\"diffuse\"><param name=\"glitter\" type=\"uint\" "
                  "value=\"1\"/></node>\n"),
         KZR_ERROR_INVALID_PARAMETER},
    };
    // The value readers throw on text such as "w" or on numbers out of range. The import has to
    // turn that into a status, since an escaping exception would fail the test.
    for (const Case& c : cases) {
        Core core;
        const Imported imported = ImportText(core, c.text);
        EXPECT_EQ(imported.status, c.expected) << c.what;
    }
    Core core;
    // A file that cannot be read gives the same status as a malformed one.
    EXPECT_EQ(Import(core, "/nonexistent/m.xml").status, KZR_ERROR_INTERNAL_ERROR);
}

TEST(XmlMaterialImport, CoreFailuresEndTheImportWithTheirStatus)
{
    // Built so that a successful import would need every call listed below: the path creates an
    // image, the gamma differs from 1 and so must be set, and c has one uint, one float4 and one
    // image input.
    const std::string text = Material(
        "    <node name=\"t\" type=\"INPUT_TEXTURE\"><param name=\"path\" type=\"file_path\" value=\"a.png\"/>"
        "<param name=\"gamma\" type=\"float\" value=\"2\"/></node>\n"
        "    <node name=\"c\" type=\"image_texture\"><param name=\"op\" type=\"uint\" value=\"1\"/>"
        "<param name=\"color\" type=\"float4\" value=\"1,2,3,4\"/>"
        "<param name=\"data\" type=\"connection\" value=\"t\"/></node>\n");
    const char* calls[] = {"MaterialSystemCreateNode", "ObjectSetName", "ContextCreateImageFromFile",
                           "ImageSetGamma", "MaterialNodeSetInputUByKey", "MaterialNodeSetInputFByKey",
                           "MaterialNodeSetInputImageDataByKey"};
    for (const char* call : calls) {
        Core core;
        // Differs from KZR_ERROR_INTERNAL_ERROR, the import's own status for bad files, so a match
        // proves that the core's status came through unchanged.
        core.failing[call] = KZR_ERROR_UNSUPPORTED;
        EXPECT_EQ(ImportText(core, text).status, KZR_ERROR_UNSUPPORTED) << call;
    }
    Core core;
    EXPECT_EQ(ImportText(core, text, nullptr).status, KZR_ERROR_INTERNAL_ERROR) << "null resource folder";
}

TEST(XmlMaterialImport, TiledTexturesGetScaledCoordinates)
{
    Core core;
    // Two textures side by side, one with tiling_u and one without. The blank in " 2" must be
    // skipped, the missing tiling_v counts as 1, and the type "IMAGE_Texture" must be recognised
    // despite its case.
    const Imported imported = ImportText(
        core, Material("    <node name=\"t\" type=\"INPUT_TEXTURE\"><param name=\"path\" type=\"file_path\" "
                       "value=\"wood.png\"/><param name=\"tiling_u\" type=\"float\" value=\" 2\"/></node>\n"
                       "    <node name=\"c\" type=\"IMAGE_Texture\"><param name=\"data\" type=\"connection\" "
                       "value=\"t\"/></node>\n"
                       "    <node name=\"u\" type=\"INPUT_TEXTURE\"><param name=\"path\" type=\"file_path\" "
                       "value=\"plain.png\"/><param name=\"gamma\" type=\"float\" value=\"1\"/></node>\n"
                       "    <node name=\"p\" type=\"image_texture\"><param name=\"data\" type=\"connection\" "
                       "value=\"u\"/></node>\n",
                       "c"));
    ASSERT_EQ(imported.status, 0);
    // The closure is an index into the records, which also count textures: t is 0, c is 1.
    EXPECT_EQ(imported.closure, 1);
    EXPECT_EQ(imported.displacement, -1);
    // The resource folder is put directly in front of the path, so it has to bring its own
    // separator. The image's name and the record keep the path as it stands in the file.
    EXPECT_EQ(core.images[0].path, "res/wood.png");
    EXPECT_EQ(core.images[0].name, "wood.png");
    EXPECT_EQ(imported.records[0].path, "wood.png");
    // A texture record carries an image and no node, so code that walks the records has to expect
    // a null materialNode.
    EXPECT_EQ(imported.records[0].materialNode, nullptr);
    EXPECT_EQ(imported.records[0].nodeType, 0);
    // Counts the calls, because setting the gamma to 1 would leave the same value and go
    // unnoticed.
    EXPECT_EQ(core.images[1].gammaSets, 0) << "gamma 1 leaves the image alone";

    ASSERT_EQ(imported.auxiliary.size(), 2u) << "only the tiled texture adds nodes";
    // The order in the list is fixed: the lookup node first, then the multiplication that uses it.
    const Core::Node& lookup = *Core::NodeOf(imported.auxiliary[0]);
    const Core::Node& multiply = *Core::NodeOf(imported.auxiliary[1]);
    EXPECT_EQ(lookup.type, 0x14u);
    EXPECT_EQ(InputValue<kzr_uint>(lookup, 0xF), 0u);
    EXPECT_EQ(multiply.type, 0xBu);
    EXPECT_EQ(InputValue<kzr_uint>(multiply, 0xC), 2u);
    // The coordinates run from the lookup node into input 0x1 of the multiplication. Input 0x2
    // holds the factors, here 2 for u and 1 for v.
    EXPECT_EQ(InputValue<kzr_material_node_t>(multiply, 0x1), imported.auxiliary[0]);
    EXPECT_EQ((InputValue<std::array<float, 4>>(multiply, 0x2)), (std::array<float, 4>{2, 1, 0, 0}));
    // Only the prefix is compared; the rest of a generated name is left open.
    EXPECT_EQ(lookup.name.rfind("node_autoname_0x", 0), 0u);
    EXPECT_EQ(multiply.name.rfind("node_autoname_0x", 0), 0u);
    const Core::Node& texture = *Core::NodeOf(imported.records[1].materialNode);
    // The scaled coordinates arrive at input 0x4 of the texture node, while its image still sits
    // at 0x5 as it would without tiling.
    EXPECT_EQ(InputValue<kzr_material_node_t>(texture, 0x4), imported.auxiliary[1]);
    EXPECT_EQ(InputValue<kzr_image_t>(texture, 0x5), imported.records[0].image);
}

TEST(XmlMaterialImport, NamesTypesAndDisplacementRules)
{
    Core core;
    // Two nodes are called "x" and two displacements compete, d from the root attribute and x from
    // the UBER node. The records are d, x, x and c, numbered 0 to 3.
    const Imported imported = ImportText(
        core,
        Material("    <node name=\"d\" type=\"diffuse\"/>\n"
                 "    <node name=\"x\" type=\"diffuse\"><param name=\"color\" type=\"uint\" "
                 "value=\" 4294967297 tail\"/></node>\n"
                 "    <node name=\"x\" type=\"microfacet\"/>\n"
                 "    <node name=\"c\" type=\"UBER\"><param name=\"displacement\" type=\"connection\" "
                 "value=\"x\"/><param name=\"Diffuse.Color\" type=\"connection\" value=\"x\"/>"
                 "<param name=\"uberv2.diffuse_color\" type=\"float4\" value=\"1,2,3,4\"/></node>\n",
                 "c", "d"));
    ASSERT_EQ(imported.status, 0);
    EXPECT_EQ(imported.closure, 3);
    EXPECT_EQ(imported.displacement, 2) << "the UBER displacement wins; the last record of that name";
    EXPECT_EQ(imported.records[0].materialNode != nullptr, true);
    // The node named by displacement_node is still created, although its role goes to the other
    // one.
    EXPECT_TRUE(Core::NodeOf(imported.records[0].materialNode)->inputs.empty());
    // 4294967297 is 2^32 + 1, of which the low 32 bits are 1. The leading blank and the trailing
    // text are ignored.
    EXPECT_EQ(InputValue<kzr_uint>(*Core::NodeOf(imported.records[1].materialNode), 0x0), 1u);
    const Core::Node& uber = *Core::NodeOf(imported.records[3].materialNode);
    // "UBER" is accepted as another name for the type that the export writes as "uberv2".
    EXPECT_EQ(uber.type, 0x2Bu);
    EXPECT_EQ(uber.name, "c");
    // Both names address input 0x910; the connection, set last, reaches the first "x".
    EXPECT_EQ(uber.inputs.size(), 1u);
    // The connection row comes before the float4 row in the text and still wins, so connections
    // are made after the plain values have been set. For a repeated name a connection takes the
    // first record, whereas the displacement above takes the last.
    EXPECT_EQ(InputValue<kzr_material_node_t>(uber, 0x910), imported.records[1].materialNode);
    // The displacement parameter sets the displacement index and is not listed as a connection.
    EXPECT_EQ(imported.records[3].connections.size(), 1u);
    // The parameter name is kept as spelled in the file, even though it is matched without regard
    // to case.
    EXPECT_EQ(imported.records[3].connections[0].second.first, "Diffuse.Color");
}

TEST(XmlValueReaders, FourFloats)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::array<float, 4> value;
    };
    // The text must hold exactly three commas. What follows the fourth number is ignored, so "4
    // and more" passes, but a fourth comma makes the whole text invalid, and the result is then
    // all zeros.
    const Case cases[] = {
        {"0.500000, 0.250000, 1.000000, 0.000000", true, {0.5f, 0.25f, 1, 0}},
        {"1,2,3,4 and more", true, {1, 2, 3, 4}},
        {" -1e2 ,+3, inf ,4", true, {-100, 3, INFINITY, 4}},
        {"", false, {0, 0, 0, 0}},
        {"1, 2, 3", false, {0, 0, 0, 0}},
        {"1, 2, 3, 4, 5", false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected result, so the reader has to set it in both
        // cases.
        bool ok = !c.ok;
        const kzrx_float4 v = kzrx4FloatFromXMLString(c.text, ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ((std::array<float, 4>{v.x, v.y, v.z, v.w}), c.value) << c.text;
    }
    bool ok = true;
    // The comma count is right here, so the failure appears only on converting "w". It is thrown,
    // with ok already false.
    EXPECT_THROW(kzrx4FloatFromXMLString("1, 2, 3, w", ok), std::invalid_argument);
    EXPECT_FALSE(ok);
    // 1e99 is far above the largest float, about 3.4e38.
    EXPECT_THROW(kzrx4FloatFromXMLString("1, 2, 3, 1e99", ok), std::out_of_range);
    EXPECT_FALSE(ok);
    // Checked apart from the table because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(kzrx4FloatFromXMLString("nan,1,2,3", ok).x));
}

TEST(XmlValueReaders, UnsignedKeepsTheLow32Bits)
{
    bool ok = false;
    // 4294967297 is 2^32 + 1: the number is read with 64 bits and then cut to 32, which leaves 1.
    EXPECT_EQ(kzrxUintFromXMLString(" 4294967297", ok), 1u);
    EXPECT_TRUE(ok);
    // Reading stops at the first character that is not a digit, and the rest is ignored.
    EXPECT_EQ(kzrxUintFromXMLString("12abc", ok), 12u);
    ok = false;
    EXPECT_THROW(kzrxUintFromXMLString("abc", ok), std::invalid_argument);
    // Unlike the float4 reader, this one has set ok to true by the time it throws. A caller
    // therefore cannot rely on ok alone and has to handle the exception.
    EXPECT_TRUE(ok);
    // This is 2^64, one more than 64 bits can hold. Smaller values are cut without an error.
    EXPECT_THROW(kzrxUintFromXMLString("18446744073709551616", ok), std::out_of_range);
}
