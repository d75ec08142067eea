#pragma once

// The shader nodes of a benchmark's material graphs: each made, connected to
// its inputs and kept by one owner, which deletes them (release, or its
// destructor).
#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace nextbench
{
class GraphNodes
{
public:
    GraphNodes() = default;
    GraphNodes(const GraphNodes&) = delete;
    GraphNodes& operator=(const GraphNodes&) = delete;
    ~GraphNodes() { release(); }

    void release()
    {
        for (TarnelNext::ShaderNodeBase* n : nodes) delete n;
        nodes.clear();
    }
    template <class T>
    T* node(std::initializer_list<std::pair<int, const TarnelNext::ShaderNodeBase*>> inputs = {})
    {
        auto* n = static_cast<T*>(T::create());
        nodes.push_back(n);
        for (const auto& [slot, input] : inputs) n->connectInput(slot, input);
        return n;
    }
    TarnelNext::ConstantTexture* constant(float v)
    {
        auto* c = node<TarnelNext::ConstantTexture>();
        c->setValue({v, v, v, v});
        return c;
    }
    TarnelNext::InputLookup* lookup(uint32_t kind)
    {
        auto* l = node<TarnelNext::InputLookup>();
        l->setLookup(kind);
        return l;
    }

    std::vector<TarnelNext::ShaderNodeBase*> nodes;
};
} // namespace nextbench
