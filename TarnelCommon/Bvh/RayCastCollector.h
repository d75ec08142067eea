#pragma once

// Receivers of the leaves that a segment cast through a BVH meets.
#include "Base/Array.h"

namespace Tarnel
{
// Told of every leaf that a cast meets, in walk order. addHit returns the
// fraction of the cast segment up to which the walk goes on (1 keeps all of
// it). Collectors are never deleted through this interface.
class RayCastCollectorBase
{
public:
    virtual void reset() = 0;
    virtual float addHit(unsigned leafData) = 0;

protected:
    ~RayCastCollectorBase() = default;
};

// Keeps every id it is given; reset keeps them too.
class RayCastCollectorAll : public RayCastCollectorBase
{
public:
    void reset() override {}
    float addHit(unsigned leafData) override
    {
        m_hits.pushBack(leafData);
        return 1.f;
    }

    Array<unsigned> m_hits;
};

// Stores ids into a caller's buffer until it is full, then drops further
// hits silently.
class RayCastCollectorFixed : public RayCastCollectorBase
{
public:
    RayCastCollectorFixed(unsigned* out, int capacity) : m_out(out), m_count(0), m_capacity(capacity) {}

    void reset() override { m_count = 0; }
    float addHit(unsigned leafData) override
    {
        if (m_count < m_capacity)
            m_out[m_count++] = leafData;
        return 1.f;
    }

    unsigned* m_out;
    int m_count;
    int m_capacity;
};
} // namespace Tarnel
