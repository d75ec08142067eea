#pragma once

// The records of the memory plan: the kind of a reservation, one
// reservation, and the reservations made while planning one graph node.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "graph/Graph.h"

namespace QND {

enum class AllocType : uint32_t {
    kUnmanaged = 0, // never planned: the back end gives a buffer at once
    kInternal = 1,  // scratch needed only while its node runs
    kOutput = 2,    // needed until the last node reading it has run
};

// "unmanaged", "internal", "output", or "unknown(<number>)".
std::ostream& operator<<(std::ostream& stream, AllocType type);

struct Alloc
{
    AllocType type = AllocType::kUnmanaged;
    size_t size = 0;
    size_t aligned_size = 0; // the bytes it occupies in a pool
    size_t pool = 0;         // set when the plan is committed
    size_t offset = 0;       // set when the plan is committed
    // Null for a reservation its own node made; for a retained copy, the
    // node whose reservation it repeats.
    const GraphNode<Operation>* owner = nullptr;
};

// "output 100[128]@256", a retained copy followed by " (owned by name:Type)".
std::ostream& operator<<(std::ostream& stream, const Alloc& alloc);

// The reservations and retained copies of one graph node, in order.
struct Node
{
    const GraphNode<Operation>* graph_node = nullptr;
    std::vector<Alloc> allocs;
};

} // namespace QND
