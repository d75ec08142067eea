// The MaterialX loader through the engine's back end: the node graph made
// from small documents, literals and default lookups, image files, UDIM
// tiles and address modes, and documents it must refuse or cut.
#include "TextureTestSupport.h"

#include "../NextTestSupport.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrBackendTarnelNextImpl.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/MaterialXLoader.h"
#include "Material/MaterialSystem/MaterialXSupport.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/Texture/UdimTexture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace texturetest
{
namespace
{
using namespace TarnelNext;

// Records what the loader makes, so that the test can release it the way
// the front end's graph material would.
class TrackingBackend : public KzrBackendTarnelNext
{
public:
    TrackingBackend() : KzrBackendTarnelNext(DeviceBackendType::OpenCL, 0) {}
    // Delegates the creation, then keeps the handle if it is a material node or a UDIM set.
    // Handles are stored in creation order, which releaseMade relies on to delete backwards.
    void* onCreate(NodeType type, int subtype) override
    {
        void* made = KzrBackendTarnelNext::onCreate(type, subtype);
        if (type == MaterialNode || (type == Texture && subtype == TEX_UDIM)) m_made.push_back(made); // not the cache's
        return made;
    }
    // Works in two passes. The first drops the texture references held by image nodes, while the
    // nodes and UDIM sets still exist to be asked; the second deletes what was recorded. With the
    // passes swapped, the first would read deleted objects.
    void releaseMade()
    {
        for (void* h : m_made)
        {
            // The list also holds UDIM sets, so the node type is tested before the static downcast
            // to ShaderNodeBase, which has no check of its own.
            auto* node = static_cast<Tarnel::Node*>(h);
            if (node->getType() != Tarnel::NODE_MATERIAL) continue;
            // Closures, constants and lookups give null here. An image whose file was not found
            // has no texture, so there is no reference to drop.
            auto* image = dynamic_cast<ImageTexture*>(static_cast<ShaderNodeBase*>(node));
            if (!image || !image->getTexture()) continue;
            const TextureBase* t = image->getTexture();
            if (t->getTextureType() == TEX_UDIM)
            {
                // The set itself was recorded by onCreate and goes in the second pass; only its
                // tiles lose a reference here. The grid of u and v from 0 to 9 covers tiles 1001
                // to 1100, and empty cells return null.
                const auto* set = static_cast<const UdimTexture*>(t);
                for (int v = 0; v < 10; ++v)
                    for (int u = 0; u < 10; ++u)
                        if (const TextureBase* tile = set->getUdim(u, v)) const_cast<TextureBase*>(tile)->removeReference();
            }
            else
                const_cast<TextureBase*>(t)->removeReference();
        }
        // Later objects go first. Clearing the list afterwards makes a second call do nothing
        // instead of deleting twice.
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) onDelete(*it);
        m_made.clear();
    }
    std::vector<void*> m_made;
};

class MaterialXLoaderTest : public ::testing::Test
{
protected:
    MaterialXLoaderTest() : m_backend(std::make_unique<TrackingBackend>()) {}
    // Runs before m_backend is destroyed, so the nodes are released while the back end with its
    // material system and texture cache is alive. It also runs when an ASSERT leaves the test body
    // early.
    ~MaterialXLoaderTest() override { m_backend->releaseMade(); }
    // A borrowed pointer, like the one from cache(): the back end's state owns both objects, so
    // neither may be kept beyond m_backend.
    MaterialSystem* system() { return m_backend->getState().m_materialSystem.get(); }
    TextureCache* cache() { return m_backend->getState().m_textureCache.get(); }
    // A test may call this several times. Each result joins the same list in the back end, so
    // earlier roots stay valid until the fixture is destroyed.
    ShaderNodeBase* load(const std::string& xml, const char* base = "")
    {
        return MaterialXLoader::load(m_backend.get(), xml.c_str(), base, system(), cache());
    }
    // Finds the connection index by name, then asks for the node there. Null covers two cases: the
    // node has no input of that name, or nothing is connected to it.
    static const ShaderNodeBase* input(const ShaderNodeBase* n, const char* name)
    {
        const int i = n->getConnectionIndex(name);
        return i < 0 ? nullptr : n->getInputNode(i);
    }

    std::unique_ptr<TrackingBackend> m_backend;
};

// Puts the graph text into a node graph called "g". The second argument lands after that graph's
// closing tag but inside the materialx element, which is where a further node graph can go.
std::string doc(const std::string& graph, const std::string& more = "")
{
    return "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n<nodegraph name=\"g\">\n" + graph +
           "</nodegraph>\n" + more + "</materialx>\n";
}

// The surface refers to a node named "brdf" that is not defined here, so a test using this text
// has to add one. It is that node, not the surface, which load returns as the root.
const char* const kSurface = "<surface name=\"srf\" type=\"surfaceshader\">"
                             "<input name=\"bsdf\" type=\"BSDF\" nodename=\"brdf\"/>"
                             "<input name=\"edf\" type=\"EDF\" nodename=\"emit\"/></surface>\n"
                             "<uniform_edf name=\"emit\" type=\"EDF\"/>\n";

TEST_F(MaterialXLoaderTest, DielectricWithConstantsAndDefaultLookups)
{
    const std::string xml = doc(std::string(kSurface) +
                                "<dielectric_brdf name=\"brdf\" type=\"BSDF\">"
                                "<input name=\"ior\" type=\"float\" value=\"0.5\"/>"
                                "<input name=\"tint\" type=\"color3\" value=\"0.1, 0.2,0.3\"/>"
                                "<input name=\"weight\" type=\"vector4\" value=\"1,2,3,4,5\"/>"
                                "<input name=\"normal\" type=\"vector3\"/>"
                                "<input name=\"tangent\" type=\"vector3\"/>"
                                "</dielectric_brdf>\n");
    // The dielectric itself comes back as the root: the surface element only leads to it through
    // its first input.
    ShaderNodeBase* root = load(xml);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getShaderNodeType(), uint32_t(MATX_CLOSURE_DIELECTRIC_BRDF));
    EXPECT_TRUE(system()->isMaterialXEnabled());
    // Loading also fills the material system's map of custom textures with the whole set of math
    // nodes, although this document uses none of them.
    EXPECT_EQ(system()->getCustomTextures().size(), 51u);

    struct Literal
    {
        const char* name;
        float x, y, z, w;
    };
    // One number spreads to all four components, so "0.5" gives 0.5 in w too. Three numbers leave
    // w at 0, and of the five numbers in "1,2,3,4,5" the last is dropped. The blank after a comma
    // in "0.1, 0.2,0.3" does no harm.
    const Literal literals[] = {{"ior", 0.5f, 0.5f, 0.5f, 0.5f},
                                {"tint", 0.1f, 0.2f, 0.3f, 0.f},
                                {"weight", 1.f, 2.f, 3.f, 4.f}};
    for (const Literal& l : literals)
    {
        const auto* k = dynamic_cast<const ConstantTexture*>(input(root, l.name));
        ASSERT_NE(k, nullptr) << l.name;
        const float4 v = k->getValue();
        EXPECT_FLOAT_EQ(v.x, l.x) << l.name;
        EXPECT_FLOAT_EQ(v.y, l.y) << l.name;
        EXPECT_FLOAT_EQ(v.z, l.z) << l.name;
        EXPECT_FLOAT_EQ(v.w, l.w) << l.name;
    }
    // This input has neither a value nor a connection, yet it gets a node. The tangent below has
    // the same vector3 type but another lookup, so the input's name decides which one is made.
    const auto* n = dynamic_cast<const InputLookup*>(input(root, "normal"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getLookup(), uint32_t(INPUT_N));
    const auto* t = dynamic_cast<const InputLookup*>(input(root, "tangent"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getLookup(), uint32_t(INPUT_MATX_TAN));
}

TEST_F(MaterialXLoaderTest, SharedElementsConstantsLookupsAndMath)
{
    const std::string xml =
        doc(std::string(kSurface) +
            "<diffuse_brdf name=\"brdf\" type=\"BSDF\">"
            "<input name=\"color\" type=\"color3\" nodename=\"sum\"/>"
            "<input name=\"roughness\" type=\"float\" nodename=\"k\"/></diffuse_brdf>\n"
            "<add name=\"sum\" type=\"color3\"><input name=\"in1\" type=\"color3\" nodename=\"k\"/>"
            "<input name=\"in2\" type=\"color3\" nodename=\"uv\"/></add>\n"
            "<constant name=\"k\" type=\"color3\"><input name=\"value\" type=\"color3\" value=\"0.25\"/></constant>\n"
            "<texcoord name=\"uv\" type=\"vector2\"><input name=\"index\" type=\"integer\" value=\"0\"/></texcoord>\n");
    ShaderNodeBase* root = load(xml);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getShaderNodeType(), uint32_t(MATX_CLOSURE_DIFFUSE));
    const auto* sum = dynamic_cast<const CustomTexture*>(input(root, "color"));
    ASSERT_NE(sum, nullptr);
    // "add" becomes a custom texture, and its id is the first of the registered range, which ties
    // the loaded graph to the registry's order.
    EXPECT_EQ(uint32_t(sum->m_customId), MaterialXSupport::kFirstId);
    const auto* k = dynamic_cast<const ConstantTexture*>(input(sum, "in1"));
    ASSERT_NE(k, nullptr);
    // The constant element turns directly into a constant node holding its "value" input, and the
    // single 0.25 reaches z as well.
    EXPECT_EQ(k->getValue().z, 0.25f);
    // The two inputs that refer to "k" differ in declared type, color3 and float, and still share
    // it. Comparing pointers proves that, where comparing values would not.
    EXPECT_EQ(input(root, "roughness"), k); // one node for the shared element
    const auto* uv = dynamic_cast<const InputLookup*>(input(sum, "in2"));
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->getLookup(), uint32_t(INPUT_MATX_UV));
    // The literal index on texcoord makes no node of its own, so the lookup has nothing connected
    // there.
    EXPECT_EQ(input(uv, "index"), nullptr);
}

TEST_F(MaterialXLoaderTest, ImagesUdimTilesAndAddressModes)
{
    nexttest::TempDir dir;
    ASSERT_TRUE(writePng(dir.file("tex.1001.png"), 2, 2));
    ASSERT_TRUE(writePng(dir.file("tex.1012.png"), 2, 2));
    ASSERT_TRUE(writePng(dir.file("first.png"), 2, 2));
    ASSERT_TRUE(writePng(dir.file("second.png"), 3, 3));
    // The path must end in its separator, because both the loader and the cache lookups below
    // append the file name to it directly.
    const std::string base = dir.file("");
    // Builds a diffuse closure whose colour comes from one image element and puts the given text
    // inside that element. Callers pass "parameter" as well as "input" children, and the loader
    // reads both.
    auto imageDoc = [](const std::string& params) {
        return doc(std::string(kSurface) +
                   "<diffuse_brdf name=\"brdf\" type=\"BSDF\"><input name=\"color\" type=\"color3\" nodename=\"img\"/>"
                   "</diffuse_brdf>\n<image name=\"img\" type=\"color3\">" +
                   params + "</image>\n");
    };

    ShaderNodeBase* root = load(imageDoc("<parameter name=\"file\" type=\"filename\" value=\"tex.<UDIM>.png\"/>"
                                         "<parameter name=\"uaddressmode\" type=\"string\" value=\"mirror\"/>"
                                         "<parameter name=\"vaddressmode\" type=\"string\" value=\"Clamp\"/>"),
                                base.c_str());
    ASSERT_NE(root, nullptr);
    const auto* image = dynamic_cast<const ImageTexture*>(input(root, "color"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->m_wrapU, uint32_t(WRAP_MIRROR));
    EXPECT_EQ(image->m_wrapV, uint32_t(WRAP_NONE));
    ASSERT_NE(image->getTexture(), nullptr);
    // The type has to be confirmed before the static_cast below, which would otherwise treat a
    // plain texture as a UDIM set.
    ASSERT_EQ(image->getTexture()->getTextureType(), TEX_UDIM);
    const auto* set = static_cast<const UdimTexture*>(image->getTexture());
    // A tile number is 1001 + u + 10 * v. So 1001 lands at (0, 0), and 1012, being 1001 + 1 + 10,
    // at (1, 1). Cell (2, 0) would be 1003, which was never written, so it stays null. The tiles
    // are the cache's own entries, not copies.
    EXPECT_EQ(set->getUdim(0, 0), cache()->find(base + "tex.1001.png"));
    // Without this test the next comparison would also pass if the cell and the cache both gave
    // null.
    EXPECT_NE(set->getUdim(1, 1), nullptr);
    EXPECT_EQ(set->getUdim(1, 1), cache()->find(base + "tex.1012.png"));
    EXPECT_EQ(set->getUdim(2, 0), nullptr);

    // Two "file" parameters: the second; the base path is joined as it stands.
    root = load(imageDoc("<input name=\"file\" type=\"filename\" value=\"first.png\"/>"
                         "<input name=\"file\" type=\"filename\" value=\"second.png\"/>"),
                base.c_str());
    ASSERT_NE(root, nullptr);
    image = dynamic_cast<const ImageTexture*>(input(root, "color"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getTexture(), cache()->find(base + "second.png"));
    EXPECT_NE(image->getTexture(), nullptr);
    // An empty base path: the file name unchanged.
    root = load(imageDoc("<input name=\"file\" type=\"filename\" value=\"" + base + "first.png\"/>"));
    ASSERT_NE(root, nullptr);
    image = dynamic_cast<const ImageTexture*>(input(root, "color"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getTexture(), cache()->find(base + "first.png"));
    // A missing file: the image stays, without texture; no "file": no node.
    root = load(imageDoc("<input name=\"file\" type=\"filename\" value=\"nope.png\"/>"), base.c_str());
    ASSERT_NE(root, nullptr);
    image = dynamic_cast<const ImageTexture*>(input(root, "color"));
    ASSERT_NE(image, nullptr);
    // The node still exists, so the graph keeps its shape; releaseMade has to pass over such an
    // image.
    EXPECT_EQ(image->getTexture(), nullptr);
    root = load(imageDoc("<input name=\"uaddressmode\" type=\"string\" value=\"clamp\"/>"), base.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(input(root, "color"), nullptr);
}

TEST_F(MaterialXLoaderTest, UnusableDocumentsGiveNoNode)
{
    // A closure that would load if a surface led to it, so the cases that use it fail because of
    // the path to it and not because of the closure.
    const std::string brdf = "<diffuse_brdf name=\"brdf\" type=\"BSDF\"/>\n";
    struct Case
    {
        const char* what;
        std::string xml;
    };
    // The loader goes from the first node graph to its surface shader, through that shader's first
    // input to a node of known category. Each case breaks one link of that path. A connected
    // second input does not replace an empty first one, and a good surface in a second graph is
    // not looked for.
    const Case cases[] = {
        {"no node graph", "<?xml version=\"1.0\"?><materialx></materialx>"},
        {"no surface shader", doc(brdf)},
        {"surface shader not of category surface",
         doc("<standard name=\"srf\" type=\"surfaceshader\"><input name=\"bsdf\" nodename=\"brdf\"/></standard>" + brdf)},
        {"first input unconnected",
         doc("<surface name=\"srf\" type=\"surfaceshader\"><input name=\"bsdf\" type=\"BSDF\"/>"
             "<input name=\"x\" nodename=\"brdf\"/></surface>" + brdf)},
        {"connection to a missing node", doc("<surface name=\"srf\" type=\"surfaceshader\">"
                                              "<input name=\"bsdf\" nodename=\"ghost\"/></surface>")},
        {"unknown category at the root", doc("<surface name=\"srf\" type=\"surfaceshader\">"
                                              "<input name=\"bsdf\" nodename=\"b\"/></surface>"
                                              "<mystery_brdf name=\"b\" type=\"BSDF\"/>")},
        {"surface only in the second graph",
         doc(brdf, "<nodegraph name=\"h\"><surface name=\"srf\" type=\"surfaceshader\">"
                   "<input name=\"bsdf\" nodename=\"brdf2\"/></surface><diffuse_brdf name=\"brdf2\" type=\"BSDF\"/>"
                   "</nodegraph>")},
    };
    for (const Case& c : cases) EXPECT_EQ(load(c.xml), nullptr) << c.what;
    // Text that is not well-formed XML throws, while the well-formed cases above return null, so a
    // caller has to be ready for both.
    EXPECT_ANY_THROW(load("<materialx><nodegraph"));
}

TEST_F(MaterialXLoaderTest, CyclesAndUnknownCategoriesReturnCleanly)
{
    // Element "a" takes its input from "b", and "b" takes its input from "a" again. The unknown
    // "mystery" element also points into this loop.
    const std::string xml =
        doc("<surface name=\"srf\" type=\"surfaceshader\"><input name=\"bsdf\" nodename=\"brdf\"/></surface>"
            "<diffuse_brdf name=\"brdf\" type=\"BSDF\"><input name=\"color\" nodename=\"a\"/>"
            "<input name=\"roughness\" nodename=\"u\"/></diffuse_brdf>"
            "<multiply name=\"a\" type=\"color3\"><input name=\"in1\" nodename=\"b\"/></multiply>"
            "<add name=\"b\" type=\"color3\"><input name=\"in1\" nodename=\"a\"/></add>"
            "<mystery name=\"u\" type=\"float\"><input name=\"in\" nodename=\"a\"/></mystery>");
    ShaderNodeBase* root = load(xml);
    ASSERT_NE(root, nullptr);
    const ShaderNodeBase* a = input(root, "color");
    ASSERT_NE(a, nullptr);
    const ShaderNodeBase* b = input(a, "in1");
    ASSERT_NE(b, nullptr);
    // The second visit to "a" must give back the node already made for it. Building it anew would
    // follow the loop without end.
    EXPECT_EQ(input(b, "in1"), a);
    // An unknown category below the root only leaves that input empty. At the root, as in the test
    // before, it costs the whole result.
    EXPECT_EQ(input(root, "roughness"), nullptr);
}
} // namespace
} // namespace texturetest
