/*
 * Drives ExportXmlMaterial with node graphs held in a fake core and compares the written file with
 * exact XML text. A test builds its graph with AddNode, AddImage and Put, exports it to a path in
 * a TempFolder and reads the file back. Two tests share BuildMaterial and kGolden, so a change to
 * the graph and a change to the text have to go together. The failure tests check the returned
 * status and that nothing reached the target path. The last test calls the naming helper
 * GiveUniqueNodeName directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <functional>

#include "XmlMaterialExport.h"
#include "XmlTestSupport.h"

namespace {

using Core = FakeMaterialToolCore;

// Node type numbers as the core reports them. The export turns them into the type attribute: 0x2B
// becomes "uberv2", 0xD "normal_map", 0xE "image_texture", 0x1C "bump_map" and 0x1 "diffuse".
constexpr kzr_uint kUberV2 = 0x2B, kNormalMap = 0xD, kImageTexture = 0xE, kBumpMap = 0x1C, kDiffuse = 0x1;

struct Handles
{
    kzr_material_node_t closure = nullptr;
    kzr_material_node_t displacement = nullptr;
    kzr_image_t wood = nullptr;
};

// surface (uberv2) -> bump (normal map) -> tex (image texture) -> wood image;
// surface also uses tex directly and a second image; the displacement
// graph (named like the closure) uses tex as well.
Handles BuildMaterial(Core& core, const std::string& secondImageName, float secondImageGamma)
{
    Handles h;
    h.closure = core.AddNode(kUberV2, "surface");
    kzr_material_node_t bump = core.AddNode(kNormalMap, "bump");
    kzr_material_node_t tex = core.AddNode(kImageTexture, "tex");
    h.wood = core.AddImage("tex/wood&grain.png", 2.2f);
    kzr_image_t second = core.AddImage(secondImageName, secondImageGamma);
    // Deliberately shares the closure's name. The closure is named first and keeps "surface", so
    // this node is written as "surface0", also in the displacement_node attribute.
    h.displacement = core.AddNode(kBumpMap, "surface");

    // 0.5, 0.25 and 1 are exact in binary, so the six decimals expected in kGolden involve no
    // rounding.
    const float color[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    auto& surface = *Core::NodeOf(h.closure);
    // The order of these Put calls decides the expected text: parameter rows follow input order,
    // and connected nodes are written in the order they are first reached. Through 0x912 the walk
    // goes surface, bump, tex, wood, and elements are written on the way back, hence img, tex,
    // bump, then img0 and finally surface.
    Core::Put(surface, 0x910, KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4, color);
    Core::Put(surface, 0x917, KZR_MATERIAL_NODE_INPUT_TYPE_UINT, kzr_uint(3));
    Core::Put(surface, 0x912, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, bump);
    // By now tex has been written by way of bump, so this input adds a connection row but no
    // second element.
    Core::Put(surface, 0x913, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, tex);
    // An unconnected node input is legal and leaves no row; kGolden has nothing for 0x926.
    Core::Put(surface, 0x926, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, kzr_material_node_t(nullptr));
    Core::Put(surface, 0x924, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, second);
    Core::Put(*Core::NodeOf(bump), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, tex);
    Core::Put(*Core::NodeOf(tex), 0x5, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, h.wood);
    // Buffer inputs are left out of the file as well. The value still has to be the size of one
    // handle, which is why a pointer is stored here.
    Core::Put(*Core::NodeOf(tex), 0x4, KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER, static_cast<void*>(tex));
    Core::Put(*Core::NodeOf(h.displacement), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, tex);
    return h;
}

// Compared byte for byte, indentation and line ends included. It pins the escaping of &, quotes
// and angle brackets, the numbering of repeated names, and both fallbacks of the second image: the
// ____ERROR_UNDEF_PATH____ marker as its path, and 1.000000 in place of the gamma -2.2 that the
// tests pass in.
const char* const kGolden =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<material name=\"wood &amp; &quot;oak&quot; &lt;1&gt;\" version_exporter=\"10\" version_kzr=\"0x200107\" "
    "closure_node=\"surface\" displacement_node=\"surface0\">\n"
    "    <description></description>\n"
    "    <node name=\"img\" type=\"INPUT_TEXTURE\">\n"
    "        <param name=\"path\" type=\"file_path\" value=\"tex/wood&amp;grain.png\"/>\n"
    "        <param name=\"gamma\" type=\"float\" value=\"2.200000\"/>\n"
    "    </node>\n"
    "    <node name=\"tex\" type=\"image_texture\">\n"
    "        <param name=\"data\" type=\"connection\" value=\"img\"/>\n"
    "    </node>\n"
    "    <node name=\"bump\" type=\"normal_map\">\n"
    "        <param name=\"color\" type=\"connection\" value=\"tex\"/>\n"
    "    </node>\n"
    "    <node name=\"img0\" type=\"INPUT_TEXTURE\">\n"
    "        <param name=\"path\" type=\"file_path\" value=\"____ERROR_UNDEF_PATH____\"/>\n"
    "        <param name=\"gamma\" type=\"float\" value=\"1.000000\"/>\n"
    "    </node>\n"
    "    <node name=\"surface\" type=\"uberv2\">\n"
    "        <param name=\"diffuse.color\" type=\"float4\" value=\"0.500000, 0.250000, 1.000000, 0.000000\"/>\n"
    "        <param name=\"reflection.mode\" type=\"uint\" value=\"3\"/>\n"
    "        <param name=\"diffuse.normal\" type=\"connection\" value=\"bump\"/>\n"
    "        <param name=\"reflection.color\" type=\"connection\" value=\"tex\"/>\n"
    "        <param name=\"emission.color\" type=\"connection\" value=\"img0\"/>\n"
    "    </node>\n"
    "    <node name=\"surface0\" type=\"bump_map\">\n"
    "        <param name=\"color\" type=\"connection\" value=\"tex\"/>\n"
    "    </node>\n"
    "</material>\n";

// Restores the process locale when a test leaves.
class LocaleGuard
{
public:
    // Passing nullptr only queries the locale. The returned string belongs to the C library and
    // may be overwritten by the next setlocale call, so it is copied.
    LocaleGuard() : m_saved(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

} // namespace

TEST(XmlMaterialExport, WritesTheGoldenFile)
{
    Core core;
    const Handles h = BuildMaterial(core, "", -2.2f);
    TempFolder folder;
    const std::string path = folder.File("m.xml");
    ASSERT_EQ(ExportXmlMaterial(core, h.closure, h.displacement, path.c_str(), "wood & \"oak\" <1>"), 0);
    EXPECT_EQ(ReadFile(path), kGolden);
}

TEST(XmlMaterialExport, NumbersDoNotFollowADecimalCommaLocale)
{
    // Has to be constructed before the locale changes. The destructor then also runs when
    // GTEST_SKIP or a failed ASSERT returns early.
    LocaleGuard guard;
    // The spelling of the UTF-8 suffix differs between systems. A failed setlocale returns null
    // and leaves the locale as it was.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    // Shows that printf really follows the new locale. If it still printed "0.5", the comparison
    // below would pass without having tested anything.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale does not use a decimal comma";

    Core core;
    const Handles h = BuildMaterial(core, "", -2.2f);
    TempFolder folder;
    const std::string path = folder.File("m.xml");
    ASSERT_EQ(ExportXmlMaterial(core, h.closure, h.displacement, path.c_str(), "wood & \"oak\" <1>"), 0);
    EXPECT_EQ(ReadFile(path), kGolden);
}

TEST(XmlMaterialExport, NamesAndRowsOfSmallGraphs)
{
    struct Case
    {
        const char* what;
        std::function<kzr_material_node_t(Core&)> build;
        // Holds the elements in file order, so a connected node or image comes before the node
        // that uses it.
        const char* expectedBody; // the lines after <description>, before </material>
    };
    const Case cases[] = {
        {"unnamed nodes are node, node0; a node without rows closes at once",
         [](Core& c) {
             // Names are given on the way down and elements written on the way up: a is reached
             // first and becomes "node", b becomes "node0", yet b's element comes first.
             auto a = c.AddNode(kDiffuse, "");
             auto b = c.AddNode(kDiffuse, "");
             Core::Put(*Core::NodeOf(a), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, b);
             return a;
         },
         "    <node name=\"node0\" type=\"diffuse\">\n    </node>\n"
         "    <node name=\"node\" type=\"diffuse\">\n"
         "        <param name=\"color\" type=\"connection\" value=\"node0\"/>\n    </node>\n"},
        {"a node named img reached first keeps it; the image becomes img0",
         [](Core& c) {
             // The node's name is taken before its inputs are visited, so "img" is no longer free
             // when the image needs a name.
             auto a = c.AddNode(kImageTexture, "img");
             Core::Put(*Core::NodeOf(a), 0x5, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, c.AddImage("a.png", 1.0f));
             return a;
         },
         "    <node name=\"img0\" type=\"INPUT_TEXTURE\">\n"
         "        <param name=\"path\" type=\"file_path\" value=\"a.png\"/>\n"
         "        <param name=\"gamma\" type=\"float\" value=\"1.000000\"/>\n    </node>\n"
         "    <node name=\"img\" type=\"image_texture\">\n"
         "        <param name=\"data\" type=\"connection\" value=\"img0\"/>\n    </node>\n"},
        {"a type without a name, unconnected inputs and buffers give no rows",
         [](Core& c) {
             // An unknown node type is not an error; it is written with an empty type attribute.
             // An unknown input identifier does fail, as FailuresLeaveAnExistingFileUntouched
             // shows.
             auto a = c.AddNode(0x15, "odd");
             Core::Put(*Core::NodeOf(a), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, kzr_material_node_t(nullptr));
             Core::Put(*Core::NodeOf(a), 0x1, KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER, static_cast<void*>(a));
             Core::Put(*Core::NodeOf(a), 0x2, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, kzr_image_t(nullptr));
             return a;
         },
         "    <node name=\"odd\" type=\"\">\n    </node>\n"},
        {"NaN and negative zero print as the C library prints them",
         [](Core& c) {
             auto a = c.AddNode(kDiffuse, "n");
             // 1e-7 vanishes in six decimals. The float nearest to 123456.789 is 123456.7890625,
             // which prints as 123456.789062.
             const float v[4] = {std::nanf(""), -0.0f, 1e-7f, 123456.789f};
             Core::Put(*Core::NodeOf(a), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4, v);
             // The largest 32-bit value; printed as a signed number it would come out as -1.
             Core::Put(*Core::NodeOf(a), 0x1, KZR_MATERIAL_NODE_INPUT_TYPE_UINT, kzr_uint(4294967295u));
             return a;
         },
         "    <node name=\"n\" type=\"diffuse\">\n"
         "        <param name=\"color\" type=\"float4\" value=\"nan, -0.000000, 0.000000, 123456.789062\"/>\n"
         "        <param name=\"color0\" type=\"uint\" value=\"4294967295\"/>\n    </node>\n"},
    };
    for (const Case& c : cases) {
        Core core;
        const kzr_material_node_t root = c.build(core);
        TempFolder folder;
        const std::string path = folder.File("m.xml");
        ASSERT_EQ(ExportXmlMaterial(core, root, nullptr, path.c_str(), "m"), 0) << c.what;
        const std::string text = ReadFile(path);
        // Stops before the value of closure_node because the root's name differs from case to
        // case.
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<material name=\"m\" version_exporter="
                                 "\"10\" version_kzr=\"0x200107\" closure_node=\"";
        // rfind with position 0 can match only at the start, so this is a starts-with test.
        ASSERT_EQ(text.rfind(head, 0), 0u) << c.what << "\n" << text;
        const std::string description = "    <description></description>\n";
        const size_t body = text.find(description) + description.size();
        EXPECT_EQ(text.substr(body), std::string(c.expectedBody) + "</material>\n") << c.what;
        // With a null displacement the attribute is left out altogether, not written empty.
        EXPECT_EQ(text.find("displacement_node"), std::string::npos) << c.what;
    }
}

TEST(XmlMaterialExport, DisplacementInsideTheClosureGraphIsWrittenOnce)
{
    Core core;
    auto closure = core.AddNode(kDiffuse, "top");
    auto shared = core.AddNode(kDiffuse, "shared");
    // The node shared is reached three times: through two inputs of top and again as the
    // displacement root.
    Core::Put(*Core::NodeOf(closure), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, shared);
    Core::Put(*Core::NodeOf(closure), 0x1, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, shared);
    TempFolder folder;
    const std::string path = folder.File("m.xml");
    ASSERT_EQ(ExportXmlMaterial(core, closure, shared, path.c_str(), "m"), 0);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("closure_node=\"top\" displacement_node=\"shared\">"), std::string::npos) << text;
    // A second element would make the first and the last position differ.
    EXPECT_EQ(text.find("<node name=\"shared\""), text.rfind("<node name=\"shared\"")) << text;
    EXPECT_NE(text.find("name=\"color\" type=\"connection\" value=\"shared\""), std::string::npos);
    EXPECT_NE(text.find("name=\"color0\" type=\"connection\" value=\"shared\""), std::string::npos);
}

TEST(XmlMaterialExport, FailuresLeaveAnExistingFileUntouched)
{
    struct Case
    {
        const char* what;
        // Problems found by the export itself give KZR_ERROR_INTERNAL_ERROR, while a failing core
        // call hands its own status through.
        kzr_status expected;
        std::function<kzr_material_node_t(Core&)> build;
    };
    const Case cases[] = {
        {"null closure: the first query's status", KZR_ERROR_INVALID_PARAMETER,
         [](Core&) { return kzr_material_node_t(nullptr); }},
        {"a node reaching itself", KZR_ERROR_INTERNAL_ERROR,
         [](Core& c) {
             auto a = c.AddNode(kDiffuse, "a");
             // Meeting a node again is legal once it is finished, as with shared nodes, but not
             // while its own inputs are still being walked.
             Core::Put(*Core::NodeOf(a), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, a);
             return a;
         }},
        {"a cycle through two nodes", KZR_ERROR_INTERNAL_ERROR,
         [](Core& c) {
             auto a = c.AddNode(kDiffuse, "a");
             auto b = c.AddNode(kDiffuse, "b");
             Core::Put(*Core::NodeOf(a), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, b);
             // The way back uses another input than the way out, so the cycle shows only by
             // following nodes.
             Core::Put(*Core::NodeOf(b), 0x1, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, a);
             return a;
         }},
        {"an input identifier without a name", KZR_ERROR_INTERNAL_ERROR,
         [](Core& c) {
             auto a = c.AddNode(kDiffuse, "a");
             Core::Put(*Core::NodeOf(a), 0x936, KZR_MATERIAL_NODE_INPUT_TYPE_UINT, kzr_uint(1));
             return a;
         }},
        {"a node value that is not one handle", KZR_ERROR_INTERNAL_ERROR,
         [](Core& c) {
             auto a = c.AddNode(kDiffuse, "a");
             // A kzr_uint has 4 bytes, a handle has 8 on a 64-bit build. The size must be checked
             // before the bytes are taken as a handle.
             Core::Put(*Core::NodeOf(a), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_NODE, kzr_uint(7));
             return a;
         }},
        {"a buffer value that is not one handle", KZR_ERROR_INTERNAL_ERROR,
         [](Core& c) {
             auto a = c.AddNode(kDiffuse, "a");
             // Buffers produce no row, but a value of the wrong size is still refused.
             Core::Put(*Core::NodeOf(a), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER, kzr_uint(7));
             return a;
         }},
        {"a float4 value of the wrong size", KZR_ERROR_INTERNAL_ERROR,
         [](Core& c) {
             auto a = c.AddNode(kDiffuse, "a");
             // 4 bytes where four floats need 16.
             Core::Put(*Core::NodeOf(a), 0x0, KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4, kzr_uint(7));
             return a;
         }},
        {"a failing image query", KZR_ERROR_INVALID_OBJECT,
         [](Core& c) {
             // Makes the named call on this core return the given status.
             c.failing["ImageGetInfo"] = KZR_ERROR_INVALID_OBJECT;
             auto a = c.AddNode(kImageTexture, "a");
             Core::Put(*Core::NodeOf(a), 0x5, KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE, c.AddImage("x.png", 1.0f));
             return a;
         }},
    };
    for (const Case& c : cases) {
        Core core;
        const kzr_material_node_t root = c.build(core);
        TempFolder folder;
        // The file exists beforehand, so the export may not truncate it until the whole graph has
        // been accepted.
        const std::string path = folder.Write("m.xml", "keep me");
        EXPECT_EQ(ExportXmlMaterial(core, root, nullptr, path.c_str(), "m"), c.expected) << c.what;
        EXPECT_EQ(ReadFile(path), "keep me") << c.what;
    }
}

TEST(XmlMaterialExport, ArgumentAndWriteFailures)
{
    Core core;
    auto node = core.AddNode(kDiffuse, "a");
    TempFolder folder;
    // The parent folder does not exist, so the file cannot be created.
    EXPECT_EQ(ExportXmlMaterial(core, node, nullptr, folder.File("missing/m.xml").c_str(), "m"), KZR_ERROR_IO_ERROR);
    // On Linux this device opens normally and then fails writes with "no space left", so the error
    // shows up only when data is written or flushed.
    EXPECT_EQ(ExportXmlMaterial(core, node, nullptr, "/dev/full", "m"), KZR_ERROR_IO_ERROR);
    EXPECT_EQ(ExportXmlMaterial(core, node, nullptr, folder.File("n.xml").c_str(), nullptr), KZR_ERROR_INTERNAL_ERROR);
    // The null name is refused before the file is created.
    EXPECT_FALSE(FileExists(folder.File("n.xml")));
    EXPECT_EQ(ExportXmlMaterial(core, node, nullptr, nullptr, "m"), KZR_ERROR_INTERNAL_ERROR);
}

TEST(XmlMaterialExport, GiveUniqueNodeNameCountsFromZero)
{
    XmlExportNameSet names;
    std::string out;
    const char* expected[] = {"mix", "mix0", "mix1"};
    for (const char* e : expected) {
        // The call also records the name it hands out; nothing else here inserts "mix", yet the
        // suffix moves on.
        GiveUniqueNodeName(names, "mix", out);
        EXPECT_EQ(out, e);
    }
    // With "node" taken, the fallback for a node without a name counts on from there like any
    // other name.
    names.insert("node");
    GiveUniqueNodeName(names, "", out);
    EXPECT_EQ(out, "node0");
}
