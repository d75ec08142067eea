#pragma once

// Composite trees for the compositor tests: a builder that owns its nodes
// and makes them through the factory table, and a one-pixel run of the host
// evaluator over the program the compositor builds.
#include <ClKernels/CompEval.h>
#include <Composite/CompositeNode.h>
#include <Composite/Compositor.h>
#include <Composite/CompositorImpl.h>
#include <Base/Error.h>
#include <FrameBuffer/FrameBufferBase.h>
#include <Lut/Lut.h>

#include <gtest/gtest.h>

#include "../TarnelTestSupport.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace compositetest
{
using tarneltest::expectEngineCode;
using Tarnel::CompNodeType;
using Tarnel::CompositeNodeBase;
using Tarnel::float4;

class Tree
{
public:
    CompositeNodeBase* make(int type)
    {
        m_nodes.emplace_back(Tarnel::Compositor::s_paramMap.at(type).m_create());
        return m_nodes.back().get();
    }

    // A node of the type with its child slots filled in order (null skips a slot).
    CompositeNodeBase* node(int type, std::initializer_list<CompositeNodeBase*> children)
    {
        CompositeNodeBase* n = make(type);
        int slot = 0;
        for (CompositeNodeBase* c : children)
        {
            EXPECT_TRUE(n->connectInput(slot, c));
            ++slot;
        }
        return n;
    }

    CompositeNodeBase* constant(float x, float y, float z, float w)
    {
        CompositeNodeBase* n = make(Tarnel::CNODE_CONSTANT);
        const float v[4] = {x, y, z, w};
        for (int s = 0; s < 4; ++s) n->setFloat(s, v[s]);
        return n;
    }
    CompositeNodeBase* constant(float4 c) { return constant(c.x, c.y, c.z, c.w); }

    CompositeNodeBase* arithmetic(uint32_t op, std::initializer_list<CompositeNodeBase*> children)
    {
        CompositeNodeBase* n = node(Tarnel::CNODE_ARITHMETIC, children);
        n->setValue(4, op);
        return n;
    }

    CompositeNodeBase* frameBuffer(Tarnel::FrameBufferBase* fb, CompositeNodeBase* uv = nullptr)
    {
        CompositeNodeBase* n = make(Tarnel::CNODE_FRAMEBUFFER);
        n->setPointer(0, fb);
        n->connectInput(1, uv);
        return n;
    }

    CompositeNodeBase* lut(const Tarnel::Lut* table, CompositeNodeBase* color)
    {
        CompositeNodeBase* n = make(Tarnel::CNODE_LUT);
        n->setPointer(0, table);
        n->connectInput(1, color);
        return n;
    }

private:
    std::vector<std::unique_ptr<CompositeNodeBase>> m_nodes;
};

// The root's value at one pixel by the host evaluator, over the frame buffers'
// float4 pixel arrays (listed as the compositor lists them) and its tables.
inline float4 evalPixel(const CompositeNodeBase* root, Tarnel::int2 uv = {0, 0}, Tarnel::int2 res = {1, 1},
                        const std::vector<const float4*>& fbs = {})
{
    Tarnel::CompResources resources;
    Tarnel::CompositorImpl::gatherResources(root, resources);
    Tarnel::Array<Tarnel::uint4> program;
    const int32_t rootIdx = Tarnel::CompositorImpl::processChild(root, program, resources);
    Tarnel::SharedImplementation::CompInputs in;
    in.m_uv = uv;
    in.m_res = res;
    return Tarnel::SharedImplementation::compEval(static_cast<uint32_t>(rootIdx), in, program.getPtr(), fbs.data(),
                                                  static_cast<int>(fbs.size()), resources.m_luts);
}

// A res^3 table whose entry (i, j, k) is f(i / res, j / res, k / res).
template <typename F>
std::unique_ptr<Tarnel::Lut> makeLut(int res, F f)
{
    // Entry n stands for n / (res - 1), as in a .cube file.
    const float last = res > 1 ? float(res - 1) : 1.0f;
    std::vector<float4> entries;
    for (int k = 0; k < res; ++k)
        for (int j = 0; j < res; ++j)
            for (int i = 0; i < res; ++i) entries.push_back(f(float(i) / last, float(j) / last, float(k) / last));
    auto lut = std::make_unique<Tarnel::Lut>();
    EXPECT_TRUE(lut->load(entries.data(), res));
    return lut;
}

} // namespace compositetest
