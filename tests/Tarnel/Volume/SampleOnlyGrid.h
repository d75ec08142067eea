#pragma once

// A grid for tests of the grid's users: every building operation does
// nothing, and the derived test class decides what sample answers.
#include "Volume/GridBase.h"

namespace TarnelTest
{
class SampleOnlyGrid : public Tarnel::GridBase
{
public:
    int compile() override { return 0; }
    void set(const Tarnel::Aabb&, const Tarnel::int4&, const void*) override {}
    void setSparse(const Tarnel::Aabb&, const Tarnel::int4&, const int*, const void*, int) override {}
    void set(const Tarnel::Aabb&, const Tarnel::int4&, float) override {}
    void insert(const int*, const void*) override {}
    float getMajorant() const override { return 0.f; }
    Tarnel::Aabb getAabb() const override { return {}; }
    uint32_t getHeaderSize() const override { return 0; }
};
} // namespace TarnelTest
