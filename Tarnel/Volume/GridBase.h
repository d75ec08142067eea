#pragma once

// A voxel grid of a heterogeneous volume (node kind 9, change kind 0x10000),
// read at points in the volume's own frame. `allocate` makes the engine's one
// grid class, the sparse grid of half values.
#include "Math/Aabb.h"
#include "Math/VectorTypes.h"
#include "Volume/GridCallback.h"

#include <cstdint>

namespace Tarnel
{
class GridBase : public GridCallback
{
public:
    // A new empty grid with a single owner; the argument is not used.
    static GridBase* allocate(int unused);

    GridBase() = default;
    ~GridBase() override = default;

    int compile() override = 0;
    // Builds from a dense array of res.x x res.y x res.z values (x fastest).
    virtual void set(const Aabb& box, const int4& res, const void* data) = 0;
    // Builds from count (coordinate triple, value) pairs.
    virtual void setSparse(const Aabb& box, const int4& res, const int* coords, const void* values, int count) = 0;
    // An empty grid of that resolution; occupancy sizes the reservations.
    virtual void set(const Aabb& box, const int4& res, float occupancy) = 0;
    // Writes one voxel of the current structure.
    virtual void insert(const int* xyz, const void* value) = 0;
    // True, with the voxel's value written to out, when the grid holds data
    // at p; false outside its data.
    virtual bool sample(const float4& p, void* out) const = 0;
    virtual float getMajorant() const = 0;
    virtual Aabb getAabb() const = 0;
    virtual uint32_t getHeaderSize() const = 0;
    virtual uint64_t getSerializedDataSize() const { return 0; }
    // Auxiliary vectors: the base stores nothing and answers zero.
    virtual void setAux(int, const float4&) {}
    virtual float4 getAux(int) const { return {0.f, 0.f, 0.f, 0.f}; }
};
} // namespace Tarnel
