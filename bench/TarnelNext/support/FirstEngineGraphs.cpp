#include "FirstEngineGraphs.h"

#include "DataBuffer/DataBuffer.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"

#include <initializer_list>
#include <utility>

namespace benchfirst
{
using namespace Tarnel;
using Tarnel::gm::ShaderNodeBase;

struct FirstEngineGraphs::Impl
{
    GraphMaterialSystem graphs;
    gm::GraphMaterialDesc* chain = nullptr;
    int nodes = 0;

    ShaderNodeBase* node(uint32_t type, std::initializer_list<std::pair<int, ShaderNodeBase*>> inputs = {})
    {
        ShaderNodeBase* n = gm::createShaderNode(type);
        graphs.pushBack(n);
        for (const auto& [slot, input] : inputs) n->connectInput(slot, input);
        ++nodes;
        return n;
    }
    ShaderNodeBase* constant(float v)
    {
        ShaderNodeBase* c = node(NODE_CONSTANT_TEXTURE);
        for (int i = 0; i < 4; ++i) c->setInputFloat(i, v);
        return c;
    }
    ShaderNodeBase* lookup(uint32_t kind)
    {
        ShaderNodeBase* l = node(NODE_INPUT_LOOKUP);
        l->setInputCode(0, kind);
        return l;
    }
    ShaderNodeBase* arithmetic(uint32_t op, ShaderNodeBase* a, ShaderNodeBase* b)
    {
        ShaderNodeBase* n = node(NODE_ARITHMETIC, {{0, a}, {1, b}});
        n->setInputCode(4, op);
        return n;
    }
    gm::GraphMaterialDesc* describe(ShaderNodeBase* surface)
    {
        auto* desc = new gm::GraphMaterialDesc("bench");
        desc->m_surface = surface;
        graphs.pushBackDesc(desc);
        return desc;
    }
    // The same shape as the second engine's benchmark graph.
    void material(int seed)
    {
        nodes = 0;
        const float s = 0.001f * static_cast<float>(seed % 500);
        ShaderNodeBase* checker = node(NODE_CHECKER_TEXTURE, {{0, lookup(INPUT_UV)}});
        ShaderNodeBase* tint = node(NODE_LERP_VALUE, {{0, checker}, {1, constant(0.2f + s)}, {2, constant(0.8f)}});
        ShaderNodeBase* diffuse = node(NODE_CLOSURE_DIFFUSE, {{0, arithmetic(OP_MUL, tint, constant(1.f))}});
        ShaderNodeBase* height = node(NODE_NOISE2D_TEXTURE, {{0, lookup(INPUT_UV)}});
        ShaderNodeBase* bump = node(NODE_BUMP_MAP, {{0, height}, {1, constant(0.05f)}});
        ShaderNodeBase* roughness = arithmetic(OP_MUL, constant(0.5f), constant(0.4f + s));
        ShaderNodeBase* glossy = node(NODE_CLOSURE_MICROFACET, {{1, bump}, {2, constant(1.5f)}, {3, roughness}});
        ShaderNodeBase* weight = node(NODE_FRESNEL, {{0, lookup(INPUT_IN)}, {2, constant(1.5f)}});
        describe(node(NODE_BLEND_CLOSURE, {{0, weight}, {1, diffuse}, {2, glossy}}));
    }
};

FirstEngineGraphs::FirstEngineGraphs(int materials, int chainNodes) : m_impl(std::make_unique<Impl>())
{
    for (int i = 0; i < materials; ++i) m_impl->material(i);
    const int perMaterial = m_impl->nodes;
    ShaderNodeBase* value = m_impl->lookup(INPUT_P);
    for (int i = 2; i < chainNodes; ++i) value = m_impl->arithmetic(OP_SIN, value, nullptr);
    m_impl->chain = m_impl->describe(m_impl->node(NODE_CLOSURE_DIFFUSE, {{0, value}}));
    m_impl->nodes = perMaterial;
}

FirstEngineGraphs::~FirstEngineGraphs() = default;

int FirstEngineGraphs::nodesPerMaterial() const { return m_impl->nodes; }

uint64_t FirstEngineGraphs::compileMaterials()
{
    Array<DataBuffer*> buffers;
    Array<GridBase*> grids;
    Array<uint4> program;
    Array<gm::GraphMaterialDescCmp> records;
    bool emissiveVolume = false;
    unsigned unused = 0;
    m_impl->graphs.compile(nullptr, buffers, program, records, grids, emissiveVolume, unused);
    return program.getSize();
}

uint64_t FirstEngineGraphs::compileChain()
{
    Array<DataBuffer*> buffers;
    Array<uint4> program;
    m_impl->graphs.compile(nullptr, buffers, *m_impl->chain, program);
    return program.getSize();
}
} // namespace benchfirst
