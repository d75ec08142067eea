/*
 * Gives tests one owner for the nodes of a hand-built graph. The typed helpers all create through
 * make(), which records the node before handing it out, and then wire it by slot number. Callers
 * get borrowed pointers that are valid until the ShaderGraph is destroyed. Results of connectInput
 * are not checked here, so a refused connection shows only when a test reads the slot.
 */
#pragma once

// Builds shader-node graphs for the material tests and destroys every node
// it made, the way a material's owner does.
#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include <memory>
#include <vector>

namespace shadergraphtest
{
using namespace TarnelNext;

class ShaderGraph
{
public:
    ~ShaderGraph()
    {
        for (ShaderNodeBase* n : m_nodes) delete n;
    }

    template <class T>
    T* make()
    {
        // The cast relies on T::create() returning a T behind its base pointer.
        auto* n = static_cast<T*>(T::create());
        m_nodes.push_back(n);
        return n;
    }
    ShaderNodeBase* make(ShaderNodeBase* (*create)())
    {
        ShaderNodeBase* n = create();
        m_nodes.push_back(n);
        return n;
    }
    ConstantTexture* constant(float x, float y, float z, float w = 1.f)
    {
        auto* c = make<ConstantTexture>();
        c->setValue({x, y, z, w});
        return c;
    }
    InputLookup* lookup(uint32_t kind)
    {
        auto* l = make<InputLookup>();
        l->setLookup(kind);
        return l;
    }
    Arithmetic* arithmetic(uint32_t op, const ShaderNodeBase* a, const ShaderNodeBase* b)
    {
        auto* n = make<Arithmetic>();
        n->setOp(op);
        n->connectInput(0, a);
        n->connectInput(1, b);
        return n;
    }
    // A closure of class T with its colour input (when given) connected.
    template <class T>
    T* closure(const ShaderNodeBase* colour = nullptr)
    {
        auto* n = make<T>();
        // Kinds 5 to 12, the MaterialX closures, have their weight in slot 0 and the colour in
        // slot 1. For other closures the colour is slot 0: kind 9 connects slot 1, kind 34 slot 0.
        if (colour) n->connectInput(T::kType >= 5 && T::kType <= 12 ? 1 : 0, colour);
        return n;
    }
    template <class T>
    T* op(const ShaderNodeBase* a, const ShaderNodeBase* b)
    {
        auto* n = make<T>();
        n->connectInput(0, a);
        n->connectInput(1, b);
        return n;
    }
    BlendClosure* blend(const ShaderNodeBase* weight, const ShaderNodeBase* c0, const ShaderNodeBase* c1)
    {
        auto* n = make<BlendClosure>();
        n->connectInput(0, weight);
        n->connectInput(1, c0);
        n->connectInput(2, c1);
        return n;
    }

private:
    std::vector<ShaderNodeBase*> m_nodes;
};
} // namespace shadergraphtest
