#include "Composite/Compositor.h"

#include "Composite/CompositorImpl.h"
#include <Base/NodeType.h>

#include <Base/Error.h>
#include <Lut/Lut.h>

namespace Tarnel
{
namespace
{
using CreateFn = CompositeNodeBase* (*)();

// Creating function by type; exposure and contrast make arithmetic nodes.
constexpr CreateFn kCreate[] = {
    CNodeArithmetic::create,      CLerpValue::create,           CInverse::create,
    CNormalize::create,           CGammaCorrection::create,     CNodeArithmetic::create,
    CNodeArithmetic::create,      CNodeSideBySide::create,      CNodeColorSpace::create,
    CNodeVignette::create,        CNodeToneMapAces::create,     CNodeToneMapReinhard::create,
    CNodeToneMapLinear::create,   CNodeLut::create,             CNodeFrameBuffer::create,
    CNodeConstant::create,
};
static_assert(sizeof(kCreate) / sizeof(kCreate[0]) == CNODE_CONSTANT + 1);

std::map<int32_t, CompParamNames> makeParamMap()
{
    std::map<int32_t, CompParamNames> map;
    for (int32_t type = 0; type <= CNODE_CONSTANT; ++type)
    {
        CompParamNames entry{};
        for (int s = 0; s < CompositeNodeBase::kNumSlots; ++s) entry.m_names[s] = compositeNodeTraits(type)->m_names[s];
        entry.m_create = kCreate[type];
        map.emplace(type, entry);
    }
    return map;
}

void releaseLut(const Lut* lut)
{
    if (lut) const_cast<Lut*>(lut)->removeReference();
}
} // namespace

const std::map<int32_t, CompParamNames> Compositor::s_paramMap = makeParamMap();

Compositor::Compositor(kvn::Device* device) : m_impl(std::make_unique<CompositorImpl>(device))
{
    setType(NODE_COMPOSITOR);
}

Compositor::~Compositor()
{
    for (const Lut* lut : m_luts) releaseLut(lut);
}

int Compositor::pushBack(const Lut* lut)
{
    TN_ASSERT(m_luts.pushBack(lut), "host memory allocation failed", 1);
    return static_cast<int>(m_luts.getSize());
}

void Compositor::remove(const Lut* lut)
{
    for (uint64_t i = 0; i < m_luts.getSize(); ++i)
    {
        if (m_luts[i] != lut) continue;
        m_luts[i] = m_luts.back();
        m_luts.popBack();
        releaseLut(lut);
        return;
    }
}

void Compositor::execute(const CompositeNodeBase* root, FrameBufferBase* output)
{
    m_impl->execute(root, output);
}
} // namespace Tarnel
