#pragma once

// A sparse grid of a heterogeneous volume, read at points in the volume's
// own frame. Grids of each storage kind derive from it.
#include "Math/VectorTypes.h"

namespace Tarnel
{
class GridBase
{
public:
    virtual ~GridBase() = default;
    // True, with the value (one half) written to value, when the grid holds
    // data at position; false outside its data.
    virtual bool sample(const float4& position, void* value) const = 0;
};
} // namespace Tarnel
