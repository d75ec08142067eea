// Conversion of simple materials into fixed graphs of the graph material system.
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/SimpleMaterialSystem/SimpleMaterial.h"

#include "TarnelTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialDesc;

namespace
{
// Converts simple materials, given by a few colours and numbers, and checks the closure graphs
// that come out. GscSystem runs the static initialize after its graphs member is constructed and
// before anything is converted. Each conversion appends a description, which gscConvert picks up
// as the last one; gscShape then flattens its surface graph to text that can be compared with a
// table. The conversion also writes to the material it is given, so the tests read the exponent
// back from there.
struct GscSystem
{
    GscSystem() { GraphMaterialSystem::initialize(); }
    GraphMaterialSystem graphs;
};

// The name "n" matters: it becomes the name of the description and the prefix of closure names
// such as n_SYSlb. The exponent is spread over all four components, because the tests read both x
// and w after the conversion.
Material gscMaterial(float4 kd, float4 ks, float d, float ni, float ns = 0.f)
{
    Material m("n", BRDF_DEFAULT);
    m.m_kd.m_value = kd;
    m.m_ks.m_value = ks;
    m.m_d = d;
    m.m_ni = ni;
    m.m_ns.m_value = {ns, ns, ns, ns};
    return m;
}

// The graph as nested text: node type, name in brackets, inputs in parentheses.
std::string gscShape(const gm::ShaderNodeBase* node, int depth = 0)
{
    if (!node) return "-";
    // Bounds the recursion, so a graph that is too deep or cyclic gives a text mismatch instead of
    // an endless descent.
    if (depth > 8) return "...";
    std::string s;
    switch (node->m_type)
    {
    case NODE_CLOSURE_DIFFUSE: s = "diffuse"; break;
    case NODE_CLOSURE_MICROFACET: s = "microfacet"; break;
    case NODE_CLOSURE_REFLECTION: s = "mirror"; break;
    case NODE_CLOSURE_REFRACTION: s = "refraction"; break;
    case NODE_CLOSURE_TRANSPARENT: s = "transparent"; break;
    case NODE_CLOSURE_EMISSIVE: s = "emissive"; break;
    case NODE_BLEND_CLOSURE: s = "blend"; break;
    // Returned at once, without name or inputs. For a constant this is needed, since its slots
    // hold numbers and must not be followed as links.
    case NODE_FRESNEL: return "fresnel";
    case NODE_CONSTANT_TEXTURE: return "const";
    case NODE_ARITHMETIC: s = "arith"; break;
    default: return "node" + std::to_string(node->m_type);
    }
    if (node->getName()[0]) s += std::string("[") + node->getName() + "]";
    // Only the leading inputs are printed: three for a blend, two for arithmetic, one for the
    // others. The exponent in slot 3 of a microfacet closure therefore never shows in the text and
    // needs its own test.
    const int n = node->m_type == NODE_BLEND_CLOSURE ? 3 : node->m_type == NODE_ARITHMETIC ? 2 : 1;
    s += "(";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + gscShape(node->getInputNode(i), depth + 1);
    return s + ")";
}

const GraphMaterialDesc* gscConvert(GraphMaterialSystem& graphs, Material& m)
{
    // The new description is appended, so the last index is the one just made, also when the
    // system already holds others.
    graphs.pushBack(&m, nullptr);
    return graphs.getGraphMaterialDescAt(graphs.getGraphMaterialDescCount() - 1);
}
} // namespace

TEST(GraphSimpleConversion, ResultTable)
{
    const float4 kd{0.5f, 0.5f, 0.5f, 1.f};
    const float4 ks{0.9f, 0.9f, 0.9f, 1.f};
    const float4 zero{0.f, 0.f, 0.f, 1.f};
    struct Case
    {
        const char* label;
        float4 kd, ks;
        float d, ni;
        const char* shape;
    };
    // With d at 0.5 a blend with a see-through closure is put on top: transparent for ni 1,
    // refraction for ni 1.5. A non-zero ks adds a fresnel blend of diffuse and microfacet; with kd
    // zero its diffuse side stays but has no name. In the last row kd has a component of 1.5,
    // above 1, and the whole material becomes emissive, whatever ks, d and ni say.
    const Case cases[] = {
        {"diffuse", kd, zero, 1.f, 1.f, "diffuse[n_SYSlb](const)"},
        {"diffuse ni>1", kd, zero, 1.f, 1.5f, "diffuse[n_SYSlb](arith(const,arith(const,fresnel)))"},
        {"diffuse+specular", kd, ks, 1.f, 1.5f, "blend(fresnel,diffuse[n_SYSlb](const),microfacet[n_SYSmf](const))"},
        {"specular only", zero, ks, 1.f, 1.5f, "blend(fresnel,diffuse(const),microfacet[n_SYSmf](const))"},
        {"cutout", kd, zero, 0.5f, 1.f, "blend(const,transparent(-),diffuse[n_SYSlb](const))"},
        {"tinted glass", kd, zero, 0.5f, 1.5f, "blend(const,refraction(-),diffuse[n_SYSlb](const))"},
        {"cutout+specular", kd, ks, 0.5f, 1.f,
         "blend(const,transparent(-),blend(fresnel,diffuse[n_SYSlb](const),microfacet[n_SYSmf](const)))"},
        {"glass+specular", kd, ks, 0.5f, 1.5f,
         "blend(fresnel,refraction(-),blend(fresnel,diffuse[n_SYSlb](const),microfacet[n_SYSmf](const)))"},
        {"bare glass", zero, zero, 0.5f, 1.5f, "blend(fresnel,refraction(-),-)"},
        {"bright diffuse", {1.5f, 0.2f, 0.2f, 1.f}, ks, 0.5f, 1.5f, "emissive(const)"},
    };
    for (const Case& k : cases)
    {
        // A new system for each row, so no row depends on nodes or descriptions left by an earlier
        // one.
        GscSystem s;
        Material m = gscMaterial(k.kd, k.ks, k.d, k.ni, 50.f);
        const GraphMaterialDesc* desc = gscConvert(s.graphs, m);
        EXPECT_STREQ(desc->getName(), "n") << k.label;
        EXPECT_EQ(gscShape(desc->m_surface), k.shape) << k.label;
        EXPECT_EQ(desc->m_emissive != nullptr, std::string(k.label) == "bright diffuse") << k.label;
    }
}

TEST(GraphSimpleConversion, EmissionAndExponent)
{
    GscSystem s;
    Material hot = gscMaterial({0.5f, 0.5f, 0.5f, 1.f}, {0.9f, 0.9f, 0.9f, 1.f}, 0.5f, 1.5f);
    // Emission takes precedence over kd, ks and the d of 0.5 alike: the surface is the emissive
    // closure itself, shared with m_emissive, and its constant carries the ke value.
    hot.m_ke.m_value = {2.f, 2.f, 2.f, 1.f};
    const GraphMaterialDesc* e = gscConvert(s.graphs, hot);
    ASSERT_EQ(e->m_surface, e->m_emissive);
    EXPECT_EQ(e->m_surface->getInputNode(0)->getInputFloat(0), 2.f);
    EXPECT_EQ(e->m_surface->getInputNode(0)->getInputFloat(3), 1.f);

    // The values written back match 1 - ns / 100, held at zero: 50 gives 0.5, 100 gives 0, and 250
    // would give -1.5 but also ends at 0. At zero the closure is a mirror and no longer a
    // microfacet.
    struct Case
    {
        float ns;
        uint32_t closure;
        float written;
    };
    for (const Case& k : {Case{50.f, NODE_CLOSURE_MICROFACET, 0.5f}, Case{100.f, NODE_CLOSURE_REFLECTION, 0.f},
                          Case{250.f, NODE_CLOSURE_REFLECTION, 0.f}})
    {
        // Made anew for each row, because the conversion overwrites m_ns and a second pass would
        // start from the converted value.
        Material m = gscMaterial({0.f, 0.f, 0.f, 1.f}, {0.9f, 0.9f, 0.9f, 1.f}, 1.f, 1.f, k.ns);
        const GraphMaterialDesc* d = gscConvert(s.graphs, m);
        // Input 2 of the blend is the specular side; inputs 0 and 1 are the weight and the diffuse
        // closure.
        const gm::ShaderNodeBase* spec = d->m_surface->getInputNode(2);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->m_type, k.closure) << k.ns;
        EXPECT_EQ(m.m_ns.m_value.x, k.written) << k.ns;
        EXPECT_EQ(m.m_ns.m_value.w, k.written) << k.ns;
        if (k.closure == NODE_CLOSURE_MICROFACET)
        {
            EXPECT_EQ(spec->getInputNode(3)->getInputFloat(0), 0.5f);
        }
    }
}

TEST(GraphSimpleConversion, TextureSlotsAndUvScale)
{
    GscSystem s;
    int fakeTexture = 0; // only its address travels
    Material m = gscMaterial({0.f, 0.f, 0.f, 1.f}, {0.9f, 0.9f, 0.9f, 1.f}, 1.f, 1.f);
    m.m_ns.m_kind = ParamSlot::KIND_TEXTURE;
    m.m_ns.m_texture = reinterpret_cast<const TextureBase*>(&fakeTexture);
    m.m_ns.m_value = {7.f, 7.f, 7.f, 7.f};
    // The scale is stored as its inverse and multiplied onto the uv look-up: 2 becomes 1 / 2 = 0.5
    // and 4 becomes 1 / 4 = 0.25, as read from the constant below.
    m.m_ns.m_sub[1] = {ParamSlot::KIND_TEXTURE, {2.f, 4.f, 1.f, 1.f}};
    // Taken after the system was set up, so that only nodes made by the conversion count towards
    // the difference.
    const uint64_t before = s.graphs.getMaterialNodeSize();
    const GraphMaterialDesc* d = gscConvert(s.graphs, m);
    const gm::ShaderNodeBase* spec = d->m_surface->getInputNode(2);
    ASSERT_EQ(spec->m_type, uint32_t(NODE_CLOSURE_MICROFACET)); // a texture exponent keeps full roughness
    EXPECT_EQ(m.m_ns.m_value.x, 7.f);                               // and is left unconverted
    const gm::ShaderNodeBase* image = spec->getInputNode(3);
    ASSERT_EQ(image->m_type, uint32_t(NODE_IMAGE_TEXTURE));
    EXPECT_EQ(image->getInputPointer(0), &fakeTexture);
    const gm::ShaderNodeBase* uv = image->getInputNode(1);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->getInputCode(4), uint32_t(OP_MUL));
    EXPECT_EQ(uv->getInputNode(0)->m_type, uint32_t(NODE_INPUT_LOOKUP));
    EXPECT_EQ(uv->getInputNode(1)->getInputFloat(0), 0.5f);
    EXPECT_EQ(uv->getInputNode(1)->getInputFloat(1), 0.25f);
    // Every node made is registered (released with the system).
    EXPECT_GT(s.graphs.getMaterialNodeSize(), before + 8);

    // Converting twice gives two descriptions of the same name.
    Material twice = gscMaterial({0.5f, 0.5f, 0.5f, 1.f}, {0.f, 0.f, 0.f, 1.f}, 1.f, 1.f);
    // Descriptions are not merged by name or by source material: the same object pushed twice adds
    // two entries.
    const uint64_t descs = s.graphs.getGraphMaterialDescCount();
    s.graphs.pushBack(&twice, nullptr);
    s.graphs.pushBack(&twice, nullptr);
    EXPECT_EQ(s.graphs.getGraphMaterialDescCount(), descs + 2);
}
