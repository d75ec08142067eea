/*
 * Runs whole loads, from document text to created nodes and images, against a fake core that
 * records what was made, set, named and deleted. A helper builds the request, fills the numeric
 * outputs with stale values and stores the results in an object that frees them when the test
 * ends. The tests cover the choice of graph, the binding of inputs, the expansion of custom nodes,
 * image lookup and the limits on recursion and work. Failing loads must return a status, reset the
 * outputs and delete what they created, newest first.
 */
#include <gtest/gtest.h>

#include "FakeCoreCalls.h"
#include "MatxGraphTranslator.h"
#include "MatxLoader.h"
#include "MatxTestSupport.h"

namespace {

// Stands for "no such root node" in the two root outputs. Zero can't serve for that because it is
// the index of the first node.
constexpr kzr_uint kNone = 0xFFFFFFFFu;

// Holds the outputs of one load and owns the two returned arrays until it goes out of scope.
struct Loaded
{
    kzr_status status = 0;
    kzr_material_node_t* nodes = nullptr;
    kzr_uint nodeCount = 0;
    kzr_image_t* images = nullptr;
    kzr_uint imageCount = 0;
    kzr_uint rootClosure = 0;
    kzr_uint rootDisplacement = 0;

    Loaded() = default;
    // A copy would hold the same arrays and its destructor would free them a second time.
    Loaded(const Loaded&) = delete;
    // Runs after failed loads as well. The pointers are null then, which the free function
    // accepts.
    ~Loaded() { kzrLoadMaterialX_free(nodes, images); }

    // The state expected after a failed load, and after a successful one that created nothing.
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

// An image the caller already has, listed under the file name used in the document. Either member
// may be null, and the image test passes both kinds of entry.
struct KnownImage
{
    const char* path;
    kzr_image_t image;
};

// Parameters after the main text default to no additional documents, an empty folder and no known
// images. The status goes into "out" instead of being returned, so the test decides whether a
// failure is expected.
void Load(Loaded& out, FakeCoreCalls& core, const std::string& main, const std::vector<std::string>& more = {},
          const char* folder = "", const std::vector<KnownImage>& known = {})
{
    std::vector<const char*> texts;
    for (const std::string& t : more)
        texts.push_back(t.c_str());
    // Known images travel as two parallel arrays, so the path and the image of an entry must be
    // pushed together to keep the same index.
    std::vector<const char*> knownPaths;
    std::vector<kzr_image_t> knownImages;
    for (const KnownImage& k : known) {
        knownPaths.push_back(k.path);
        knownImages.push_back(k.image);
    }
    // The request only borrows pointers to the strings and the local arrays, so these have to stay
    // unchanged until the load returns.
    MatxLoadRequest request;
    // Made-up handle values that are merely not null, since the fake core stands in for the real
    // objects.
    request.context = reinterpret_cast<kzr_context_t>(uintptr_t(0x10));
    request.materialSystem = reinterpret_cast<kzr_material_system_t>(uintptr_t(0x20));
    request.mainDocument = main.c_str();
    request.additionalDocuments = texts.data();
    request.additionalCount = static_cast<int32_t>(texts.size());
    request.resourceFolder = folder;
    request.knownImageCount = static_cast<int32_t>(known.size());
    request.knownImagePaths = knownPaths.data();
    request.knownImages = knownImages.data();
    // Stale values, so the test sees that every output is written.
    out.nodeCount = out.imageCount = out.rootClosure = out.rootDisplacement = 77;
    out.status = LoadMaterialX(core, request,
                               {&out.nodes, &out.nodeCount, &out.images, &out.imageCount, &out.rootClosure,
                                &out.rootDisplacement});
}

// Returns the first node with the name, which matters when a graph is built more than once and
// names repeat. A missing name throws, which ends the test with a failure instead of returning a
// dangling reference.
const FakeCoreCalls::Node& Named(FakeCoreCalls& core, const std::string& name)
{
    for (const auto& n : core.nodes)
        if (n.name == name)
            return n;
    throw std::logic_error("no node named " + name);
}

// Turns a handle into its position in the returned list, the form in which the root outputs refer
// to nodes. The result for a missing handle is SIZE_MAX, which differs from the 32-bit "none"
// value where size_t has 64 bits, so a node that is not there can't pass as an expected absence.
size_t IndexOf(const Loaded& l, kzr_material_node_t handle)
{
    for (size_t i = 0; i < l.nodeCount; ++i)
        if (l.nodes[i] == handle)
            return i;
    return SIZE_MAX;
}

// The fake core derives handles from the creation position, so the first node with the name gives
// the handle. The result is null if no node has it.
kzr_material_node_t HandleOf(FakeCoreCalls& core, const std::string& name)
{
    for (size_t i = 0; i < core.nodes.size(); ++i)
        if (core.nodes[i].name == name)
            return FakeCoreCalls::NodeHandle(i);
    return nullptr;
}

// Kind 'F' marks an input set from four floats, as opposed to 'N' for a node and 'I' for an image.
// The key is looked up before it is read, and a failed assertion leaves only this helper, so the
// calling test goes on.
void ExpectF(const FakeCoreCalls::Node& n, kzr_material_node_input key, std::array<float, 4> v)
{
    const auto it = n.inputs.find(key);
    ASSERT_NE(it, n.inputs.end()) << n.name << " input " << key;
    ASSERT_EQ(it->second.kind, 'F') << n.name << " input " << key;
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(it->second.f[i], v[static_cast<size_t>(i)]) << n.name << " input " << key << "[" << i << "]";
}

// Compares handles instead of names, so the input must be connected to the first node created
// under the source name.
void ExpectN(FakeCoreCalls& core, const std::string& node, kzr_material_node_input key, const std::string& source)
{
    const auto& n = Named(core, node);
    const auto it = n.inputs.find(key);
    ASSERT_NE(it, n.inputs.end()) << node << " input " << key;
    EXPECT_EQ(it->second.kind, 'N');
    EXPECT_EQ(it->second.handle, HandleOf(core, source)) << node << " input " << key << " should be " << source;
}

// A standard-surface-like graph right under "materialx": no material and no
// node graph, so the root record serves as the graph.
const char* kTopLevel = R"(
  <diffuse_brdf name="diffuse" type="BSDF">
    <input name="color" type="color3" value="0.8, 0.5, 0.25"/>
    <input name="weight" type="float" value="0.25"/>
    <input name="roughness" type="float" nodename="rough"/>
    <input name="normal" type="vector3" defaultgeomprop="Nworld"/>
  </diffuse_brdf>
  <constant name="rough" type="float"><input name="value" type="float" value="0.5"/></constant>
  <invert name="inv" type="color3">
    <input name="amount" type="color3" value="1 1 1"/>
    <input name="in" type="color3" nodename="rough"/>
  </invert>
  <clamp name="cl" type="float"><input name="in" type="float" value="2"/><input name="low" type="float" value="0"/>
    <input name="high" type="float" value="1"/></clamp>
  <saturate name="sat" type="color3"><input name="in" type="color3" nodename="inv"/></saturate>
  <uniform_edf name="edf" type="EDF"/>
  <surface name="surf" type="surfaceshader">
    <input name="bsdf" type="BSDF" nodename="diffuse"/>
    <input name="edf" type="EDF" nodename="edf"/>
  </surface>
  <displacement name="disp" type="vector3"><input name="displacement" type="float" value="0.1"/></displacement>
  <fractal3d name="fr" type="float"><input name="octaves" type="float" value="5"/></fractal3d>
  <output name="out" type="surfaceshader" nodename="surf"/>
)";

TEST(MatxLoader, TranslatesTopLevelNodesWithPresetsValuesAndConnections)
{
    FakeCoreCalls core;
    Loaded l;
    Load(l, core, MatxDocument(kTopLevel));
    ASSERT_EQ(l.status, 0);
    // The ten elements give nine nodes, because "output" only names the root and creates nothing.
    ASSERT_EQ(l.nodeCount, 9u);
    EXPECT_EQ(l.imageCount, 0u);
    EXPECT_EQ(l.images, nullptr);
    for (kzr_uint i = 0; i < l.nodeCount; ++i)
        EXPECT_EQ(l.nodes[i], FakeCoreCalls::NodeHandle(i)); // creation order

    const auto& diffuse = Named(core, "diffuse");
    EXPECT_EQ(diffuse.type, KZR_MATERIAL_NODE_MATX_DIFFUSE_BRDF);
    ExpectF(diffuse, KZR_MATERIAL_INPUT_COLOR, {0.8f, 0.5f, 0.25f, 0});
    // A float input is widened to three equal components with a fourth of zero before it is set.
    ExpectF(diffuse, KZR_MATERIAL_INPUT_WEIGHT, {0.25f, 0.25f, 0.25f, 0});
    EXPECT_EQ(diffuse.inputs.count(KZR_MATERIAL_INPUT_NORMAL), 0u); // keeps the node's default
    ExpectN(core, "diffuse", KZR_MATERIAL_INPUT_ROUGHNESS, "rough");

    ExpectF(Named(core, "rough"), KZR_MATERIAL_INPUT_VALUE, {0.5f, 0.5f, 0.5f, 0});
    const auto& inv = Named(core, "inv");
    EXPECT_EQ(inv.type, KZR_MATERIAL_NODE_ARITHMETIC);
    // The operation comes from the category's preset and is set as an unsigned value, since the
    // document has no input for it.
    EXPECT_EQ(inv.inputs.at(KZR_MATERIAL_INPUT_OP).u, KZR_MATERIAL_NODE_OP_SUB);
    ExpectF(inv, KZR_MATERIAL_INPUT_COLOR0, {1, 1, 1, 0});
    ExpectN(core, "inv", KZR_MATERIAL_INPUT_COLOR1, "rough");

    const auto& cl = Named(core, "cl");
    EXPECT_EQ(cl.inputs.at(KZR_MATERIAL_INPUT_OP).u, KZR_MATERIAL_NODE_OP_MAX);
    ExpectF(cl, KZR_MATERIAL_INPUT_COLOR0, {2, 2, 2, 0});
    ExpectF(cl, KZR_MATERIAL_INPUT_COLOR1, {0, 0, 0, 0});
    EXPECT_EQ(cl.inputs.size(), 3u); // "high" is not read

    const auto& sat = Named(core, "sat");
    EXPECT_EQ(sat.inputs.at(KZR_MATERIAL_INPUT_OP).u, KZR_MATERIAL_NODE_OP_ADD);
    // The zero operand is a preset. Only "in" comes from the document.
    ExpectF(sat, KZR_MATERIAL_INPUT_COLOR1, {0, 0, 0, 0});
    ExpectN(core, "sat", KZR_MATERIAL_INPUT_COLOR0, "inv");

    EXPECT_EQ(Named(core, "edf").type, KZR_MATERIAL_NODE_EMISSIVE);
    ExpectN(core, "surf", KZR_MATERIAL_INPUT_COLOR0, "diffuse");
    ExpectN(core, "surf", KZR_MATERIAL_INPUT_COLOR1, "edf");

    const auto& fr = Named(core, "fr");
    ExpectF(fr, KZR_MATERIAL_INPUT_AMPLITUDE, {1, 1, 1, 0});
    ExpectF(fr, KZR_MATERIAL_INPUT_OCTAVES, {5, 5, 5, 0}); // the preset, then the document's value
    ExpectF(fr, KZR_MATERIAL_INPUT_LACUNARITY, {2, 2, 2, 0});
    ExpectF(fr, KZR_MATERIAL_INPUT_DIMINISH, {0.5f, 0.5f, 0.5f, 0});

    // The output names a surface: the root closure is its first input's node.
    EXPECT_EQ(l.rootClosure, IndexOf(l, HandleOf(core, "diffuse")));
    // No output element names the displacement. Its node becomes the displacement root because of
    // its category.
    EXPECT_EQ(l.rootDisplacement, IndexOf(l, HandleOf(core, "disp")));
}

TEST(MatxLoader, EmptyLoadSucceedsWithNothing)
{
    FakeCoreCalls core;
    Loaded l;
    // A document without elements is no error, yet its outputs look the same as after a failure,
    // so only the status tells the two apart.
    Load(l, core, MatxDocument("<!-- nothing -->"));
    EXPECT_EQ(l.status, 0);
    l.ExpectReset();
}

TEST(MatxLoader, RootClosureCases)
{
    struct Case
    {
        const char* body;
        const char* expected; // name of the root node, or null for none
    };
    // An output that leads to no node gives "none" and not a failure. With several outputs the
    // last one decides, so the case with "o1" and "o2" ends at "b". For a surface the first child
    // must be an input that names a node, and a "parameter" child is not followed.
    const Case cases[] = {
        {R"(<add name="a"/><output name="o" nodename="a"/>)", "a"},
        {R"(<surface name="s"/><output name="o" nodename="s"/>)", nullptr},     // surface without children
        {R"(<surface name="s"><parameter name="bsdf" nodename="a"/></surface><add name="a"/>
            <output name="o" nodename="s"/>)", nullptr},                         // first child is no input
        {R"(<add name="a"/><output name="o" nodename="missing"/>)", nullptr},
        {R"(<custom name="c"/><output name="o" nodename="c"/>)", nullptr},      // element without a node
        {R"(<add name="a"/><add name="b"/><output name="o1" nodename="a"/><output name="o2" nodename="b"/>)", "b"},
        {R"(<add name="a"/>)", nullptr},
    };
    for (const Case& c : cases) {
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, MatxDocument(c.body));
        // The status is asserted even for cases without a root, since an unresolved output must
        // not make the load fail.
        ASSERT_EQ(l.status, 0) << c.body;
        if (c.expected)
            EXPECT_EQ(l.rootClosure, IndexOf(l, HandleOf(core, c.expected))) << c.body;
        else
            EXPECT_EQ(l.rootClosure, kNone) << c.body;
    }
}

const char* kMaterial = R"(
  <nodedef name="ND_plastic" node="plastic">
    <input name="base_color" type="color3" value="0.1, 0.2, 0.3"/>
    <input name="rough" type="float" value="0.7"/>
  </nodedef>
  <nodegraph name="NG_plastic" nodedef="ND_plastic">
    <diffuse_brdf name="d" type="BSDF">
      <input name="color" type="color3" interfacename="base_color"/>
      <input name="roughness" type="float" interfacename="rough"/>
      <input name="weight" type="float" interfacename="not_declared" value="0.5"/>
    </diffuse_brdf>
    <displacement name="disp" type="vector3"/>
    <output name="out" type="BSDF" nodename="d"/>
  </nodegraph>
  <material name="M">
    <shaderref name="SR" node="plastic">
      <bindinput name="base_color" type="color3" value="0.9, 0.8, 0.7"/>
    </shaderref>
  </material>
)";

TEST(MatxLoader, MaterialBindsInterfaceInputsFromTheShaderReferenceOrTheDefinition)
{
    FakeCoreCalls core;
    Loaded l;
    // The load follows the material to its shader reference, from the "node" name there to the
    // definition "ND_plastic", and from that to the graph whose "nodedef" names it. The inputs
    // with an interface name are resolved while this graph is built.
    Load(l, core, MatxDocument(kMaterial));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.nodeCount, 2u);
    const auto& d = Named(core, "d");
    ExpectF(d, KZR_MATERIAL_INPUT_COLOR, {0.9f, 0.8f, 0.7f, 0});          // bound by the shader reference
    ExpectF(d, KZR_MATERIAL_INPUT_ROUGHNESS, {0.7f, 0.7f, 0.7f, 0});      // the definition's default
    ExpectF(d, KZR_MATERIAL_INPUT_WEIGHT, {0.5f, 0.5f, 0.5f, 0});         // undeclared: its own value
    EXPECT_EQ(l.rootClosure, IndexOf(l, HandleOf(core, "d")));
    // The displacement is the second element of the graph and so the second node created. It is
    // found even though the graph's output names "d".
    EXPECT_EQ(l.rootDisplacement, 1u);
}

TEST(MatxLoader, MaterialPartsMayComeFromAdditionalDocuments)
{
    const std::string text(kMaterial);
    // Everything before the material, the definition and its graph, moves to the additional
    // document. A material may use a graph from there, although such a graph is not chosen on its
    // own.
    const size_t split = text.find("<material ");
    FakeCoreCalls core;
    Loaded l;
    Load(l, core, MatxDocument(text.substr(split)), {MatxDocument(text.substr(0, split))});
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.nodeCount, 2u);
}

TEST(MatxLoader, StructuralFailuresOfTheMaterialResetTheOutputs)
{
    // Without a material this graph would load by itself. The failures therefore show that an
    // incomplete material stops the load instead of being passed over.
    const char* graph = R"(<nodegraph name="NG"><add name="a"/></nodegraph>)";
    const std::string cases[] = {
        std::string(graph) + R"(<material name="M"/>)",                                   // no shaderref
        std::string(graph) + R"(<material name="M"><shaderref name="S" node="p"/></material>)", // no nodedef
        std::string(graph) + R"(<nodedef name="ND" node="p"/>
           <material name="M"><shaderref name="S" node="p"/></material>)",                  // no implementing graph
    };
    for (const std::string& body : cases) {
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, MatxDocument(body));
        EXPECT_EQ(l.status, KZR_ERROR_INTERNAL_ERROR) << body;
        l.ExpectReset();
        // The material chain is resolved before nodes are created, so there is nothing to delete.
        EXPECT_TRUE(core.nodes.empty()) << body;
    }
}

TEST(MatxLoader, ChoosesTheMainDocumentsFirstNodeGraph)
{
    FakeCoreCalls core;
    Loaded l;
    // The additional document comes first in the joined tree, yet "m1" is built: graphs from other
    // documents are passed over, and so are the top-level node "top" and the second graph.
    Load(l, core, MatxDocument(R"(<add name="top"/><nodegraph name="main1"><add name="m1"/></nodegraph>
                                  <nodegraph name="main2"><add name="m2"/></nodegraph>)"),
         {MatxDocument(R"(<nodegraph name="extra"><add name="x"/></nodegraph>)")});
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(core.nodes.size(), 1u);
    EXPECT_EQ(core.nodes[0].name, "m1");

    // Graphs of additional documents alone are never chosen: the root is.
    FakeCoreCalls core2;
    Loaded l2;
    Load(l2, core2, MatxDocument(R"(<add name="top"/>)"),
         {MatxDocument(R"(<nodegraph name="extra"><add name="x"/></nodegraph>)")});
    ASSERT_EQ(l2.status, 0);
    ASSERT_EQ(core2.nodes.size(), 1u);
    EXPECT_EQ(core2.nodes[0].name, "top");
}

TEST(MatxLoader, MixOfTwoClosuresIsABlend)
{
    FakeCoreCalls core;
    Loaded l;
    Load(l, core, MatxDocument(R"(
  <mix name="m1" type="BSDF"><input name="fg" type="BSDF" nodename="a"/><input name="bg" type="BSDF" nodename="b"/>
    <input name="mix" type="float" value="0.3"/></mix>
  <mix name="m2" type="color3"><input name="fg" type="color3" value="1,0,0"/><input name="bg" type="color3" value="0,1,0"/></mix>
  <diffuse_brdf name="a"/><diffuse_brdf name="b"/>)"));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(Named(core, "m1").type, KZR_MATERIAL_NODE_BLEND);
    // The foreground goes to COLOR1 and the background to COLOR0, so the keys run opposite to the
    // order in the document. The plain mix below uses the same key for its foreground.
    ExpectN(core, "m1", KZR_MATERIAL_INPUT_COLOR1, "a");
    ExpectN(core, "m1", KZR_MATERIAL_INPUT_COLOR0, "b");
    ExpectF(Named(core, "m1"), KZR_MATERIAL_INPUT_WEIGHT, {0.3f, 0.3f, 0.3f, 0});
    EXPECT_EQ(Named(core, "m2").type, KZR_MATERIAL_NODE_MATX_MIX);
    ExpectF(Named(core, "m2"), KZR_MATERIAL_INPUT_COLOR1, {1, 0, 0, 0});
}

TEST(MatxLoader, ImagesAreReadFromTheResourceFolderOrTakenFromTheCaller)
{
    FakeCoreCalls core;
    // An arbitrary value that the fake core did not hand out, which makes it easy to tell from the
    // images it creates.
    const kzr_image_t known = reinterpret_cast<kzr_image_t>(uintptr_t(0x700000));
    Loaded l;
    Load(l, core, MatxDocument(R"(
  <image name="i1" type="color3"><parameter name="file" type="filename" value="maps/a.png"/></image>
  <tiledimage name="i2" type="color3"><parameter name="file" type="filename" value="maps/a.png"/></tiledimage>
  <image name="i3" type="color3"><parameter name="file" type="filename" value="C:/maps/b.png"/></image>
  <image name="i4" type="color3"><parameter name="file" type="filename" value="/maps/c.png"/></image>
  <image name="i5" type="color3"><parameter name="file" type="filename" value="known.png"/></image>
  <image name="i6" type="color3"><parameter name="file" type="filename" value="nullknown.png"/></image>
  <image name="i7" type="color3"><input name="file" type="filename" value="maps/d.png"/></image>
  <normalmap name="nm" type="vector3"><input name="in" type="vector3" nodename="i1"/></normalmap>
)"),
         {}, "tex", {{"nullknown.png", nullptr}, {nullptr, known}, {"known.png", known}});
    ASSERT_EQ(l.status, 0);
    // Five files are read: i1 to i4 and i6. The image for i5 is taken from the caller, and i7
    // gives its file through an "input" instead of a "parameter", so nothing is read for it.
    ASSERT_EQ(core.images.size(), 5u);
    EXPECT_EQ(core.images[0].path, "tex/maps/a.png");
    // The image is named after the path written in the document, without the resource folder.
    EXPECT_EQ(core.images[0].name, "maps/a.png");
    EXPECT_EQ(core.images[1].path, "tex/maps/a.png"); // the same file twice: two images
    EXPECT_EQ(core.images[2].path, "C:/maps/b.png");
    EXPECT_EQ(core.images[3].path, "/maps/c.png");
    EXPECT_EQ(core.images[4].path, "tex/nullknown.png"); // a known name without an image is read
    // The caller's own image is used but not returned, so the list holds just the images this load
    // created.
    ASSERT_EQ(l.imageCount, 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(l.images[i], FakeCoreCalls::ImageHandle(i));

    // Six texture nodes (none for the "input" file) and the normal map.
    ASSERT_EQ(l.nodeCount, 7u);
    size_t textures = 0;
    for (const auto& n : core.nodes)
        if (n.type == KZR_MATERIAL_NODE_IMAGE_TEXTURE) {
            ++textures;
            EXPECT_EQ(n.name, ""); // texture nodes are not named
            EXPECT_EQ(n.inputs.at(KZR_MATERIAL_INPUT_DATA).kind, 'I');
        }
    EXPECT_EQ(textures, 6u);
    // The fifth node belongs to i5 and points to the caller's image directly. The entry with a
    // null path that precedes it in the known list is skipped.
    EXPECT_EQ(core.nodes[4].inputs.at(KZR_MATERIAL_INPUT_DATA).handle, known);
    // The texture node has no name in the core, so the connection to "i1" is resolved through the
    // element's name in the document.
    EXPECT_EQ(Named(core, "nm").inputs.at(KZR_MATERIAL_INPUT_COLOR).handle, FakeCoreCalls::NodeHandle(0));
}

TEST(MatxLoader, ConnectionsResolveAfterTheWholeGraphAndTheLastOneWins)
{
    FakeCoreCalls core;
    Loaded l;
    // Node "a" refers to an element that comes after it, so connections can only be set once the
    // whole graph has been walked. A name that leads to no node leaves the input unset and the
    // load goes on.
    Load(l, core, MatxDocument(R"(
  <add name="a"><input name="in1" type="color3" nodename="later"/><input name="in2" type="color3" nodename="missing"/></add>
  <add name="later"/>
  <nodedef name="ND_c" node="custom"/>
  <custom name="cust"/>
  <add name="b"><input name="in1" type="color3" nodename="cust"/></add>
  <output name="o" nodename="a"/>)"));
    ASSERT_EQ(l.status, 0);
    ExpectN(core, "a", KZR_MATERIAL_INPUT_COLOR0, "later");
    EXPECT_EQ(Named(core, "a").inputs.count(KZR_MATERIAL_INPUT_COLOR1), 0u); // names nothing
    // The definition "ND_c" has no implementing graph. Inside a graph that just means no node for
    // "cust", whereas for a material it fails the load.
    EXPECT_EQ(Named(core, "b").inputs.count(KZR_MATERIAL_INPUT_COLOR0), 0u); // names an element without a node
}

TEST(MatxLoader, NamedNodeGraphIsBuiltForEveryInputThatNamesIt)
{
    FakeCoreCalls core;
    Loaded l;
    // The name "nowhere" matches no graph. That input stays without a connection and the load
    // still succeeds.
    Load(l, core, MatxDocument(R"(
  <nodegraph name="main">
    <add name="a"><input name="in1" type="color3" nodegraph="shared"/><input name="in2" type="color3" nodegraph="shared"/></add>
    <add name="b"><input name="in1" type="color3" nodegraph="nowhere"/></add>
    <output name="o" nodename="a"/>
  </nodegraph>
  <nodegraph name="shared">
    <constant name="k"><input name="value" type="float" value="2"/></constant>
    <output name="so" nodename="k"/>
  </nodegraph>)"));
    ASSERT_EQ(l.status, 0);
    // "a" is created first, then "shared" is built once per input; in the
    // returned list the nodes of both builds come before "a", and the
    // connections by name find the node of the later build.
    ASSERT_EQ(core.nodes.size(), 4u);
    EXPECT_EQ(core.nodes[0].name, "a");
    EXPECT_EQ(core.nodes[1].name, "k");
    EXPECT_EQ(core.nodes[2].name, "k");
    ASSERT_EQ(l.nodeCount, 4u);
    EXPECT_EQ(l.nodes[0], FakeCoreCalls::NodeHandle(1));
    EXPECT_EQ(l.nodes[1], FakeCoreCalls::NodeHandle(2));
    EXPECT_EQ(l.nodes[2], FakeCoreCalls::NodeHandle(0));
    // Both inputs point to the second "k". The first one remains in the list, although nothing
    // refers to it.
    const auto& a = core.nodes[0];
    EXPECT_EQ(a.inputs.at(KZR_MATERIAL_INPUT_COLOR0).handle, FakeCoreCalls::NodeHandle(2));
    EXPECT_EQ(a.inputs.at(KZR_MATERIAL_INPUT_COLOR1).handle, FakeCoreCalls::NodeHandle(2));
    // The index counts positions in the returned list, where "a" stands behind the two nodes of
    // the inner builds, and not the creation order.
    EXPECT_EQ(l.rootClosure, 2u);
}

TEST(MatxLoader, CustomNodeIsReplacedByItsImplementingGraph)
{
    FakeCoreCalls core;
    Loaded l;
    Load(l, core, MatxDocument(R"(
  <nodegraph name="main">
    <nodedef name="ND_tint" node="tint"><input name="amount" type="float" value="0.25"/></nodedef>
    <nodegraph name="NG_tint" nodedef="ND_tint">
      <multiply name="mul">
        <input name="in1" type="float" interfacename="amount"/>
        <input name="in2" type="float" interfacename="src"/>
      </multiply>
      <output name="tint_out" nodename="mul"/>
    </nodegraph>
    <constant name="src_node"/>
    <tint name="t1"><input name="amount" type="float" value="0.75"/><input name="src" type="float" nodename="src_node"/></tint>
    <add name="user"><input name="in1" type="float" nodename="t1"/></add>
  </nodegraph>)"));
    ASSERT_EQ(l.status, 0);
    // The nodes are "mul", "src_node" and "user". The element "t1" makes none itself, as the graph
    // implementing its definition is built in its place, and the definition and graph elements are
    // not built where they stand.
    ASSERT_EQ(core.nodes.size(), 3u);
    const auto& mul = Named(core, "mul");
    EXPECT_EQ(mul.inputs.at(KZR_MATERIAL_INPUT_OP).u, KZR_MATERIAL_NODE_OP_MUL);
    // "amount" is declared and bound by the instance: its value, not the default.
    ExpectF(mul, KZR_MATERIAL_INPUT_COLOR0, {0.75f, 0.75f, 0.75f, 0});
    // "src" is not declared by the definition: the input keeps its own
    // (absent, so zero) float value, not the instance's connection.
    ExpectF(mul, KZR_MATERIAL_INPUT_COLOR1, {0, 0, 0, 0});
    // Connections that name the expanded element find no node.
    EXPECT_EQ(Named(core, "user").inputs.count(KZR_MATERIAL_INPUT_COLOR0), 0u);
    // The graph has no output of its own, so the expanded graph's counts.
    EXPECT_EQ(l.rootClosure, IndexOf(l, HandleOf(core, "mul")));
}

TEST(MatxLoader, ExpandedOutputCountsOnlyWithoutAnOutputOfTheGraphsOwn)
{
    const char* defs = R"(<nodedef name="ND_w" node="wrap"/>
    <nodegraph name="NG_w" nodedef="ND_w"><add name="inner"/><output name="wo" nodename="inner"/></nodegraph>
    <add name="own"/>)";
    // The second case puts the output before the expanded element, so a rule that simply lets the
    // last output win would pick "inner" there. Only the third case has no output of its own and
    // takes the root from the expansion.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(defs) + R"(<wrap name="w"/><output name="o" nodename="own"/>)", "own"},
        {std::string(R"(<output name="o" nodename="own"/>)") + defs + R"(<wrap name="w"/>)", "own"},
        {std::string(defs) + R"(<wrap name="w"/>)", "inner"},
    };
    for (const auto& [body, expected] : cases) {
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, MatxDocument("<nodegraph name=\"g\">" + body + "</nodegraph>"));
        ASSERT_EQ(l.status, 0) << body;
        EXPECT_EQ(l.rootClosure, IndexOf(l, HandleOf(core, expected))) << body;
    }
}

TEST(MatxLoader, CyclicNodeGraphsFailInsteadOfRecursing)
{
    const std::string cases[] = {
        // A graph naming itself.
        R"(<nodegraph name="A"><add name="a"><input name="in1" nodegraph="A"/></add></nodegraph>)",
        // Two graphs naming each other.
        R"(<nodegraph name="A"><add name="a"><input name="in1" nodegraph="B"/></add></nodegraph>
           <nodegraph name="B"><add name="b"><input name="in1" nodegraph="A"/></add></nodegraph>)",
        // The material's own graph named from inside it.
        R"(<nodedef name="ND" node="p"/>
           <nodegraph name="G" nodedef="ND"><add name="a"><input name="in1" nodegraph="H"/></add></nodegraph>
           <nodegraph name="H"><add name="h"><input name="in1" nodegraph="H"/></add></nodegraph>
           <material name="M"><shaderref name="S" node="p"/></material>)",
    };
    for (const std::string& body : cases) {
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, MatxDocument(body));
        // The cycle is reported as a failed load in each case, including the one where "H" names
        // itself while the material's graph "G" is being built.
        EXPECT_EQ(l.status, KZR_ERROR_INTERNAL_ERROR) << body;
        l.ExpectReset();
        // A node is created before its inputs are followed, so at least one exists when the cycle
        // is found and has to be deleted again.
        EXPECT_FALSE(core.nodes.empty()) << body;
        EXPECT_TRUE(core.AllDeletedNewestFirst()) << body;
    }
}

TEST(MatxLoader, FailedLoadKeepsTheCallersImages)
{
    FakeCoreCalls core;
    const kzr_image_t known = reinterpret_cast<kzr_image_t>(uintptr_t(0x700000));
    Loaded l;
    Load(l, core, MatxDocument(R"(
  <image name="i1"><parameter name="file" type="filename" value="known.png"/></image>
  <image name="i2"><parameter name="file" type="filename" value="new.png"/></image>
  <constant name="c" type="color3" value="1 2 3 4"/>)"),
         {}, "", {{"known.png", known}});
    // The value fails while reading, before anything is made.
    EXPECT_EQ(l.status, KZR_ERROR_INTERNAL_ERROR);
    EXPECT_TRUE(core.nodes.empty());

    FakeCoreCalls core2;
    // Makes the third element fail, after the two image elements before it have been handled.
    core2.unsupportedTypes = {KZR_MATERIAL_NODE_CONSTANT_TEXTURE};
    Loaded l2;
    Load(l2, core2, MatxDocument(R"(
  <image name="i1"><parameter name="file" type="filename" value="known.png"/></image>
  <image name="i2"><parameter name="file" type="filename" value="new.png"/></image>
  <constant name="c"/>)"),
         {}, "", {{"known.png", known}});
    EXPECT_EQ(l2.status, KZR_ERROR_UNSUPPORTED);
    l2.ExpectReset();
    // Only "new.png" was read. "known.png" was answered by the caller's list.
    EXPECT_EQ(core2.images.size(), 1u);
    EXPECT_TRUE(core2.AllDeletedNewestFirst());
    // Cleaning up must leave the caller's image alone, since the load did not create it and the
    // caller still owns it.
    EXPECT_EQ(std::count(core2.deleted.begin(), core2.deleted.end(), static_cast<void*>(known)), 0);
}

TEST(MatxLoader, SameGraphWithAnotherInterfaceIsNoCycle)
{
    // The material's graph is built with the material's interface; an input
    // bound through it names the same graph, which is then built once more
    // without an interface, where the binding no longer applies.
    FakeCoreCalls core;
    Loaded l;
    // The material binds "x" to the graph "G" itself. Building "a" follows that binding into a
    // second build of "G", and since that build has no interface, "a" falls back to its own value
    // of 3 and the recursion ends after two nodes.
    Load(l, core, MatxDocument(R"(
  <nodedef name="ND" node="p"><input name="x" type="float" value="1"/></nodedef>
  <nodegraph name="G" nodedef="ND">
    <add name="a"><input name="in1" type="float" interfacename="x" value="3"/></add>
    <output name="o" nodename="a"/>
  </nodegraph>
  <material name="M"><shaderref name="S" node="p"><bindinput name="x" nodegraph="G"/></shaderref></material>)"));
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(core.nodes.size(), 2u);
    ExpectF(core.nodes[1], KZR_MATERIAL_INPUT_COLOR0, {3, 3, 3, 0});
    // Both builds share the element record of "a"; the outer build numbers it
    // last, so the connection to the inner graph's output finds the outer node.
    EXPECT_EQ(core.nodes[0].inputs.at(KZR_MATERIAL_INPUT_COLOR0).handle, FakeCoreCalls::NodeHandle(0));
}

TEST(MatxLoader, ExponentialReuseOfNamedGraphsIsBounded)
{
    // Each graph names the next one twice: 2^40 builds if nothing stopped it.
    std::string body = R"(<add name="top"><input name="in1" nodegraph="g0"/></add>)";
    // The graphs run from "g0" to "g39", and the last one names "g40", which does not exist. Forty
    // levels are fewer than the hundred that load in the depth test, so it is the number of builds
    // that stops this load.
    for (int i = 0; i < 40; ++i)
        body += "<nodegraph name=\"g" + std::to_string(i) + "\"><add name=\"n\"><input name=\"in1\" nodegraph=\"g" +
                std::to_string(i + 1) + "\"/><input name=\"in2\" nodegraph=\"g" + std::to_string(i + 1) +
                "\"/></add></nodegraph>";
    FakeCoreCalls core;
    Loaded l;
    Load(l, core, MatxDocument(body));
    EXPECT_EQ(l.status, KZR_ERROR_INTERNAL_ERROR);
    l.ExpectReset();
}

// The work a load may do grows with its document: many elements of unknown
// categories (each looked up once and skipped) load, while a small document
// whose custom categories each use the next one twice is refused before it
// has made more nodes than its budget allows.
TEST(MatxLoader, WorkBudgetIsLinearInTheDocument)
{
    {
        // The definition gives the document a custom category to look up, while the 1500 unknown
        // elements match neither a rule nor a definition. Only "a" becomes a node.
        std::string body = R"(<nodedef name="ND" node="custom"/><add name="a"/>)";
        for (int i = 0; i < 1500; ++i)
            body += "<unknown" + std::to_string(i) + " name=\"u" + std::to_string(i) + "\"/>";
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, MatxDocument(body));
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.nodeCount, 1u);
    }
    {
        // Category c<i> is implemented by a graph holding two nodes of
        // category c<i+1> (defined inside that graph) and one "add": 2^30
        // nodes in full, from about 150 elements.
        std::string body = "<add name=\"z\"/>";
        // The text is built from the inside out, with i running from 29 down to 0. Every pass
        // wraps the body so far in the graph for c<i> and puts two uses of c<i> behind it.
        for (int i = 30; i-- > 0;) {
            const std::string n = std::to_string(i);
            body = "<nodedef name=\"ND" + n + "\" node=\"c" + n + "\"/><nodegraph name=\"G" + n + "\" nodedef=\"ND" + n +
                   "\">" + body + "</nodegraph><c" + n + " name=\"x\"/><c" + n + " name=\"y\"/><add name=\"z\"/>";
        }
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, MatxDocument(body));
        EXPECT_EQ(l.status, KZR_ERROR_INTERNAL_ERROR);
        l.ExpectReset();
        // Each of the 30 levels adds a definition, a graph, two custom elements and one "add", and
        // the innermost "add" makes one more: 151 elements.
        const size_t records = 30 * 5 + 1;
        // The limit is a fixed amount plus a share per element. Staying below it shows that the
        // load stopped early instead of building the full 2^30 nodes and failing afterwards.
        EXPECT_LT(core.nodes.size(), kMatxBaseWork + kMatxWorkPerRecord * records);
        EXPECT_TRUE(core.AllDeletedNewestFirst());
    }
}

TEST(MatxLoader, ChainsOfNamedGraphsAreBoundedInDepth)
{
    // Each graph names the next once, starting from "g0", the graph the load
    // chooses: a chain within the nesting limit loads, a longer one fails
    // instead of exhausting the stack.
    const auto chain = [](size_t length) {
        std::string body;
        for (size_t i = 0; i < length; ++i)
            body += "<nodegraph name=\"g" + std::to_string(i) + "\"><add name=\"n\"><input name=\"in1\" nodegraph=\"g" +
                    std::to_string(i + 1) + "\"/></add><output name=\"o\" nodename=\"n\"/></nodegraph>";
        return MatxDocument(body);
    };
    {
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, chain(100));
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.nodeCount, 100u);
    }
    {
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, chain(5000));
        EXPECT_EQ(l.status, KZR_ERROR_INTERNAL_ERROR);
        l.ExpectReset();
    }
}

TEST(MatxLoader, CoreFailuresPassThroughAndResetTheOutputs)
{
    {
        FakeCoreCalls core;
        // The very first element of the document has this type, so the first creation is refused.
        core.unsupportedTypes = {KZR_MATERIAL_NODE_MATX_DIFFUSE_BRDF};
        Loaded l;
        Load(l, core, MatxDocument(kTopLevel));
        EXPECT_EQ(l.status, KZR_ERROR_UNSUPPORTED);
        l.ExpectReset();
        EXPECT_TRUE(core.AllDeletedNewestFirst());
    }
    {
        FakeCoreCalls core;
        // The folder and the file name join to exactly this path, so reading the image fails while
        // the "add" before it has already been created.
        core.unreadablePaths = {"tex/a.png"};
        Loaded l;
        Load(l, core, MatxDocument(R"(<add name="x"/><image name="i"><parameter name="file" type="filename" value="a.png"/></image>)"),
             {}, "tex/");
        EXPECT_EQ(l.status, KZR_ERROR_INVALID_IMAGE);
        l.ExpectReset();
        ASSERT_EQ(core.nodes.size(), 1u); // made before the failure, and deleted again
        EXPECT_EQ(core.deleted, std::vector<void*>{FakeCoreCalls::NodeHandle(0)});
    }
    {
        FakeCoreCalls core;
        core.setNodeInputStatus = KZR_ERROR_INVALID_PARAMETER;
        Loaded l;
        Load(l, core, MatxDocument(kTopLevel));
        EXPECT_EQ(l.status, KZR_ERROR_INVALID_PARAMETER);
        // The first refused connection ends the load and no other is tried. All nine nodes exist
        // by then, because connections are set after the graph has been walked, and all nine are
        // deleted.
        EXPECT_EQ(core.setNCalls, 1);
        l.ExpectReset();
        EXPECT_EQ(core.nodes.size(), 9u);
        EXPECT_TRUE(core.AllDeletedNewestFirst());
    }
    {
        // A failed naming of a node is ignored; of an image it is not.
        FakeCoreCalls core;
        core.setNameStatus = KZR_ERROR_INVALID_PARAMETER;
        Loaded l;
        Load(l, core, MatxDocument(R"(<add name="x"/>)"));
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.nodeCount, 1u);
        EXPECT_TRUE(core.deleted.empty());
        FakeCoreCalls core2;
        core2.setNameStatus = KZR_ERROR_INVALID_PARAMETER;
        Loaded l2;
        Load(l2, core2, MatxDocument(R"(<add name="x"/><image name="i"><parameter name="file" type="filename" value="a.png"/></image>)"));
        EXPECT_EQ(l2.status, KZR_ERROR_INVALID_PARAMETER);
        l2.ExpectReset();
        // The image was read before its naming failed, so it has to be deleted although it never
        // reached a texture node.
        EXPECT_EQ(core2.images.size(), 1u);
        EXPECT_TRUE(core2.AllDeletedNewestFirst()); // the image is deleted with the node

    }
    {
        FakeCoreCalls core;
        Loaded l;
        Load(l, core, MatxDocument(R"(<constant name="c" type="color3" value="1 2"/>)"));
        EXPECT_EQ(l.status, KZR_ERROR_INTERNAL_ERROR);
        l.ExpectReset();
    }
}

TEST(MatxLoader, BadArguments)
{
    FakeCoreCalls core;
    const std::string doc = MatxDocument(R"(<add name="x"/>)");
    MatxLoadRequest request;
    request.mainDocument = doc.c_str();
    request.resourceFolder = nullptr;
    // Both root outputs start at zero here, so finding the "none" value later proves that the
    // failing call wrote them.
    Loaded l;
    MatxLoadResults results{&l.nodes, &l.nodeCount, &l.images, &l.imageCount, &l.rootClosure, &l.rootDisplacement};
    // A null folder is refused, while an empty one is valid and is used for the calls below.
    EXPECT_EQ(LoadMaterialX(core, request, results), KZR_ERROR_INTERNAL_ERROR);
    l.ExpectReset();

    request.resourceFolder = "";
    request.knownImageCount = 2; // without arrays
    // A count without arrays is refused before they are read, and the outputs are still reset.
    EXPECT_EQ(LoadMaterialX(core, request, results), KZR_ERROR_INVALID_PARAMETER);
    l.ExpectReset();

    request.knownImageCount = 0;
    // One missing output pointer is enough to refuse the call. A copy is changed so that the
    // complete set stays available for the last load.
    MatxLoadResults missing = results;
    missing.rootDisplacement = nullptr;
    EXPECT_EQ(LoadMaterialX(core, request, missing), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(core.nodes.empty());

    // The same request now loads, so the failures above came from the one value changed in each of
    // them and left nothing behind that affects a later call.
    EXPECT_EQ(LoadMaterialX(core, request, results), 0);
    EXPECT_EQ(l.nodeCount, 1u);
    // Freeing nothing counts as success, which callers rely on when they free the outputs of a
    // failed load.
    EXPECT_EQ(kzrLoadMaterialX_free(nullptr, nullptr), 0);
}

} // namespace
