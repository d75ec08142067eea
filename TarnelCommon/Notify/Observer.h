#pragma once

// An engine object that watches observables and is told when they change.
#include "Base/Node.h"

namespace Tarnel
{
class Observer : public Node
{
public:
    using Node::Node;
    ~Observer() override = default;

    // Called by every observable this object watches, with the kind of the
    // change. The base ignores it.
    virtual void notify(unsigned kind);
};
} // namespace Tarnel
