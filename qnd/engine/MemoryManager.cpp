/*
 * Plans the memory of a compute graph and hands the finished plan to DoCommitAllocs. For each
 * node, in graph order, BeforeAlloc opens a step, ReserveAlloc and RetainAlloc add records to it,
 * and AfterAlloc closes it. CommitAllocs then walks the nodes backwards to find when each
 * reservation can be released, and forwards to place them in pools, so tensors that are not needed
 * at the same time can share space. ReleaseAllocs drops the plan so that a new one can start.
 */
#include "engine/MemoryManager.h"

#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "common/Exception.h"
#include "common/LogStream.h"
#include "engine/MemoryPool.h"

namespace QND {

namespace {

using GNode = GraphNode<Operation>;

// Marks a reservation that no pool has placed yet.
constexpr size_t kNoPool = std::numeric_limits<size_t>::max();

// What one planning step allocates and releases, in order.
struct Step
{
    // These point into the records that CommitAllocs works on, so no record may be added or moved
    // while steps are in use.
    std::vector<Alloc*> allocate;
    std::vector<Alloc*> release;
};

} // namespace

void MemoryManager::BeforeAlloc(const GNode& node, bool is_const)
{
    m_nodes.push_back(Node{&node, {}});
    m_current_node = &node;
    m_is_const_op = is_const;
}

// The last record must also belong to the open node, because new reservations are appended to that
// record.
void MemoryManager::AssertOpenStep(const char* what) const
{
    if (!m_current_node || m_nodes.empty() || m_nodes.back().graph_node != m_current_node)
        throw Exception() << what;
}

void MemoryManager::ReserveAlloc(size_t size, AllocType type)
{
    AssertOpenStep("Unexpected memory allocation");
    if (size == 0)
        throw Exception() << "Unexpected memory allocation of 0 bytes for " << *m_current_node;
    if (type != AllocType::kInternal && type != AllocType::kOutput)
        throw Exception() << "Unexpected " << type << " memory allocation for " << *m_current_node;
    const size_t aligned = DoAlignSize(size);
    // Rounding up a size near the top of size_t wraps to a small number, which this catches.
    if (aligned < size)
        throw Exception() << "Memory allocation of " << size << " bytes cannot be aligned for " << *m_current_node;
    m_nodes.back().allocs.push_back(Alloc{type, size, aligned, 0, 0, nullptr});
}

// The index counts reservations over all nodes in planning order and skips retained copies. If A
// reserves an output and scratch and B an output, index 2 is the output of B, and index 1 throws
// because scratch ends with its node.
void MemoryManager::RetainAlloc(size_t index)
{
    AssertOpenStep("Unexpected memory retention");
    for (const Node& record : m_nodes) {
        for (const Alloc& alloc : record.allocs) {
            if (alloc.owner)
                continue;
            if (index-- != 0)
                continue;
            if (alloc.type == AllocType::kInternal)
                throw Exception() << "Trying to retain internal allocation of " << *record.graph_node;
            if (alloc.type == AllocType::kOutput) {
                // Copied before the append, which may move the vector that alloc lives in when the
                // open node is the owner.
                Alloc copy = alloc;
                copy.owner = record.graph_node;
                m_nodes.back().allocs.push_back(copy);
            }
            return;
        }
    }
    throw Exception() << "Trying to retain unknown allocation";
}

void MemoryManager::AfterAlloc(const GNode& node)
{
    if (m_current_node != &node || m_nodes.empty() || m_nodes.back().graph_node != &node)
        throw Exception() << "Closing the memory planning of " << node << ", which is not open";
    m_current_node = nullptr;
}

void MemoryManager::CommitAllocs(const Graph<Operation>& graph)
{
    const std::vector<GNode*>& nodes = graph.GetNodes();
    const size_t n = nodes.size();
    if (m_current_node || m_nodes.size() != n)
        throw Exception() << "Memory plan does not match the graph";

    // Work on a copy: a failed commit leaves the records as they were.
    std::vector<Node> records = m_nodes;
    std::unordered_map<const GNode*, size_t> position;
    position.reserve(n);
    for (size_t j = 0; j < n; ++j) {
        if (records[j].graph_node != nodes[j])
            throw Exception() << "Memory plan does not match the graph at " << *nodes[j];
        position.emplace(nodes[j], j);
        // Records of an earlier commit come back with their pools filled in, so the mark is set
        // anew.
        for (Alloc& alloc : records[j].allocs)
            if (!alloc.owner)
                alloc.pool = kNoPool;
    }

    // Lifetimes, from the last node back: an output is released after the
    // last node that reads it, scratch after its own node, and the outputs
    // of an unread node right away. A retained copy keeps its owner live.
    std::vector<Step> steps(n);
    std::unordered_set<const GNode*> live;
    for (size_t j = n; j-- > 0;) {
        const GNode* node = nodes[j];
        // Nodes further on have been walked already, so a node not yet live here has no reader.
        const bool unread = live.insert(node).second;
        for (const GNode* input : node->inputs) {
            // The walk runs backwards, so the first reader met is the last to run, and only that
            // one schedules the release.
            if (!live.insert(input).second)
                continue;
            const auto found = position.find(input);
            if (found == position.end() || found->second >= j)
                throw Exception() << "Memory plan: input " << *input << " of " << *node << " is not before it";
            for (Alloc& alloc : records[found->second].allocs) {
                // The copy shares the owner's bytes. Marking the owner live keeps readers earlier
                // in the graph from scheduling a release while this node still needs them.
                if (alloc.owner)
                    live.insert(alloc.owner);
                else if (alloc.type == AllocType::kOutput)
                    steps[j].release.push_back(&alloc);
            }
        }
        for (Alloc& alloc : records[j].allocs) {
            steps[j].allocate.push_back(&alloc);
            if (alloc.type == AllocType::kInternal || (unread && !alloc.owner))
                steps[j].release.push_back(&alloc);
        }
        // Forgotten here so that a node placed earlier that reads this one inserts it again and
        // reaches the order check above.
        live.erase(node);
    }

    // Placement, first node first, into the first pool that takes each.
    std::vector<std::unique_ptr<MemoryPool>> pools;
    // Allocation precedes release within a step, so a node's output never lands on an input it
    // still reads. In a chain A, B, C the output of A is released after step B, and the output of
    // C may take its place.
    for (size_t j = 0; j < n; ++j) {
        for (Alloc* alloc : steps[j].allocate) {
            if (alloc->owner)
                continue;
            size_t refused = 0;
            bool placed = false;
            for (const auto& pool : pools) {
                if ((placed = pool->Allocate(*alloc, records[j])))
                    break;
                refused += pool->Size();
            }
            // A fresh pool that refuses as well means the reservation fits nowhere; the size
            // reported is the sum of the pools tried before it.
            if (!placed) {
                pools.push_back(std::make_unique<MemoryPool>(DoGetMaxAllocSize(), pools.size()));
                if (!pools.back()->Allocate(*alloc, records[j]))
                    throw Exception(QND_ERROR_OUT_OF_MEMORY)
                        << *nodes[j] << ": Failed to allocate memory, size: " << alloc->aligned_size
                        << ", pool size: " << refused;
            }
        }
        for (const Alloc* alloc : steps[j].release)
            for (const auto& pool : pools)
                if (pool->Release(*alloc, records[j]))
                    break;
    }

    size_t total = 0, best = 0, worst = 0;
    std::vector<size_t> pool_sizes;
    for (const auto& pool : pools) {
        total += pool->Size();
        best += pool->BestMemoryInUse();
        worst += pool->WorstMemoryInUse();
        if (pool->Size() != 0)
            pool_sizes.push_back(pool->Size());
    }
    std::vector<Alloc> allocs;
    for (const Node& record : records)
        for (const Alloc& alloc : record.allocs)
            if (!alloc.owner)
                allocs.push_back(alloc);

    // Called before the members change, so an exception from it leaves the plan uncommitted.
    DoCommitAllocs(pool_sizes, allocs);
    m_nodes = std::move(records);
    m_total_size = total;
    if (LogStream::IsEnabled())
        LogStream(LogLevel::Info) << "Memory: allocated: " << total << ", best: " << best << ", worst: " << worst;
}

void MemoryManager::ReleaseAllocs()
{
    DoReleaseAllocs();
    m_nodes.clear();
    m_current_node = nullptr;
}

} // namespace QND
