#pragma once

// The free list of a device memory pool as (offset, size) pairs in list
// order, for the tests of both forms of the pool.
#include "kvn/DeviceMemManager.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvntest
{
using Segs = std::vector<std::pair<uint64_t, uint64_t>>;

inline Segs freeSegs(const Tarnel::DeviceMemManager& m)
{
    Segs out;
    for (int i = 0; i < m.getNFreeSegs(); ++i) out.emplace_back(m.getFreeSeg(i).offset, m.getFreeSeg(i).size);
    return out;
}
} // namespace kvntest
