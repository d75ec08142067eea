/*
 * Test graphs are built node by node through GraphBuilder, which registers what it creates in
 * graphs and wires inputs by slot; compile or child then appends the words of a root to program.
 * wordsOf turns that program into plain arrays that gtest can compare, while bitsOf and
 * constantWords give the expected side. One builder keeps one program for all its compiles and
 * does not clear it, so word indices go on from earlier content unless the test clears it.
 */
#pragma once

// A material system that owns the nodes of a test graph, with short ways to
// build graphs and to compare closure program words.
#include "Base/Array.h"
#include "DataBuffer/DataBuffer.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

namespace TarnelTest
{
using Word = std::array<uint32_t, 4>;
constexpr uint32_t N = Tarnel::NODE_NULL;

inline uint32_t bitsOf(float v)
{
    uint32_t bits;
    // Copying the bytes keeps the exact representation, so 0.f and -0.f give different words.
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

inline std::vector<Word> wordsOf(const Tarnel::Array<Tarnel::uint4>& program, uint64_t from = 0)
{
    std::vector<Word> words;
    for (uint64_t i = from; i < program.getSize(); ++i)
        words.push_back({program[i].x, program[i].y, program[i].z, program[i].w});
    return words;
}

// The two words of a constant.
inline std::vector<Word> constantWords(float x, float y, float z, float w)
{
    // Readers link to the second word: a constant at words 3 and 4 is referred to as 4.
    return {{Tarnel::NODE_CONSTANT_TEXTURE, bitsOf(x), bitsOf(y), bitsOf(z)}, {N, bitsOf(w), N, N}};
}

struct GraphBuilder
{
    Tarnel::GraphMaterialSystem graphs;
    Tarnel::Array<Tarnel::uint4> program;
    Tarnel::Array<Tarnel::DataBuffer*> buffers;

    // A registered node of the type with the given inputs connected.
    Tarnel::gm::ShaderNodeBase* node(uint32_t type,
                                     std::initializer_list<std::pair<int, Tarnel::gm::ShaderNodeBase*>> inputs = {})
    {
        Tarnel::gm::ShaderNodeBase* n = Tarnel::gm::createShaderNode(type);
        graphs.pushBack(n);
        // A null input has to be accepted too, since arithmetic passes empty operands through
        // here. A refused connection is reported, but the node is still returned.
        for (const auto& [slot, input] : inputs) EXPECT_TRUE(n->connectInput(slot, input));
        return n;
    }
    Tarnel::gm::ShaderNodeBase* constant(float x, float y, float z, float w)
    {
        Tarnel::gm::ShaderNodeBase* c = node(Tarnel::NODE_CONSTANT_TEXTURE);
        c->setInputFloat(0, x);
        c->setInputFloat(1, y);
        c->setInputFloat(2, z);
        c->setInputFloat(3, w);
        return c;
    }
    Tarnel::gm::ShaderNodeBase* constant(float v) { return constant(v, v, v, v); }
    Tarnel::gm::ShaderNodeBase* lookup(uint32_t kind)
    {
        Tarnel::gm::ShaderNodeBase* l = node(Tarnel::NODE_INPUT_LOOKUP);
        l->setInputCode(0, kind);
        return l;
    }
    Tarnel::gm::ShaderNodeBase* arithmetic(uint32_t op, Tarnel::gm::ShaderNodeBase* a, Tarnel::gm::ShaderNodeBase* b)
    {
        Tarnel::gm::ShaderNodeBase* n = node(Tarnel::NODE_ARITHMETIC, {{0, a}, {1, b}});
        n->setInputCode(4, op);
        return n;
    }
    // A sum of fresh input look-ups that needs count value-stack slots.
    Tarnel::gm::ShaderNodeBase* slots(int count)
    {
        // count must be at least 1, because 0 halves to 0 and would never reach this case. 5
        // splits into 2 + 3, then 1 + 1 and 1 + 2, which ends in five separate look-ups.
        if (count == 1) return lookup(Tarnel::INPUT_UV);
        return arithmetic(Tarnel::OP_ADD, slots(count / 2), slots(count - count / 2));
    }
    // A registered description with the given roots.
    Tarnel::gm::GraphMaterialDesc* desc(const char* name, Tarnel::gm::ShaderNodeBase* surface,
                                        Tarnel::gm::ShaderNodeBase* volume = nullptr)
    {
        auto* d = new Tarnel::gm::GraphMaterialDesc(name);
        d->m_surface = surface;
        d->m_volume = volume;
        graphs.pushBackDesc(d);
        return d;
    }
    Tarnel::gm::GraphMaterialDescCmp compile(Tarnel::gm::GraphMaterialDesc& d,
                                             const Tarnel::TextureSystemBase* textures = nullptr)
    {
        // Roots in the returned record are absolute indices into program.
        return Tarnel::gm::GraphMaterialSystemImpl::compile(buffers, d, program, textures);
    }
    // processChild on an empty program.
    uint32_t child(const Tarnel::gm::ShaderNodeBase* n, bool* transmission = nullptr)
    {
        Tarnel::gm::GraphMaterialDescCmp record{};
        bool flag = false;
        // The result is the word a parent would link to: 1 for a lone constant in words 0 and 1, N
        // when the node folds away to nothing.
        const uint32_t last = Tarnel::gm::GraphMaterialSystemImpl::processChild(n, program, record, nullptr, buffers,
                                                                                flag, N);
        if (transmission) *transmission = flag;
        return last;
    }
};
} // namespace TarnelTest
