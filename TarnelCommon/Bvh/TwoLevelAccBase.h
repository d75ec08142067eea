#pragma once

// An acceleration structure of two levels: lower trees over the primitives of
// each object, and an upper tree over boxes of the objects.
#include "Bvh/AccBase.h"

namespace Tarnel
{
class TwoLevelAccBase : public AccBase
{
public:
    // The box and root index of one tree.
    struct NodeData
    {
        Aabb m_box;
        unsigned m_root;
    };

    using AccBase::AccBase;
    ~TwoLevelAccBase() override = default;

    // Appends a tree over n primitives and returns its box and root.
    virtual NodeData appendLower(const unsigned* ids, const Aabb* boxes, int n) = 0;
    // Builds (or rebuilds) the upper tree over n boxes with the given ids.
    virtual void buildUpper(const unsigned* ids, const Aabb* boxes, int n) = 0;
    virtual void completeBuild() = 0;
    virtual int getRootKey() const = 0;
    virtual Aabb getVolume(unsigned index) const = 0;
    // The box of the whole world, for structures that need it; the base
    // ignores it.
    virtual void setWorldAabb(const Aabb&) {}
};
} // namespace Tarnel
