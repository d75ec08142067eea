#pragma once

// The memory plan of a prepared model. While the back end sets up each
// operation, node by node, the operation reserves the buffers it needs and
// may declare that its output reuses an input's buffer; CommitAllocs then
// derives every buffer's lifetime from the graph, places the buffers into
// as few pools as first fit allows, and hands pool sizes and placements to
// the back end, which makes one device buffer per pool and a sub-buffer
// per reservation.

#include <cstddef>
#include <vector>

#include "engine/Alloc.h"

namespace QND {

class MemoryManager
{
public:
    MemoryManager() = default;
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;
    virtual ~MemoryManager() = default;

    // Opens the planning step of `node`.
    void BeforeAlloc(const GraphNode<Operation>& node, bool is_const);
    bool IsConstOp() const { return m_is_const_op; }
    // A reservation of the open step; its index among all reservations made
    // so far names its planned buffer. Without an open step, or for a size
    // of 0 or an unmanaged kind, fails with QND_ERROR_INTERNAL.
    void ReserveAlloc(size_t size, AllocType type);
    // The open step's node uses the output reservation of that index as its
    // own; an internal one or an unknown index fails with QND_ERROR_INTERNAL.
    void RetainAlloc(size_t index);
    // Closes the open step, which must be `node`'s.
    void AfterAlloc(const GraphNode<Operation>& node);

    // Lifetimes, placement and hand-over; one record per graph node in
    // graph order is required. A reservation no empty pool can hold fails
    // with QND_ERROR_OUT_OF_MEMORY; a failed commit hands nothing over and
    // keeps the previous total.
    void CommitAllocs(const Graph<Operation>& graph);
    // The bytes of all pools of the last commit.
    size_t GetMemoryInfo() const { return m_total_size; }
    // Drops the pool buffers and every record.
    void ReleaseAllocs();

    const std::vector<Node>& Nodes() const { return m_nodes; }

protected:
    virtual size_t DoAlignSize(size_t size) const = 0;
    virtual size_t DoGetMaxAllocSize() const = 0;
    virtual void DoCommitAllocs(const std::vector<size_t>& pool_sizes, const std::vector<Alloc>& allocs) = 0;
    virtual void DoReleaseAllocs() = 0;

private:
    void AssertOpenStep(const char* what) const;

    std::vector<Node> m_nodes;
    const GraphNode<Operation>* m_current_node = nullptr;
    bool m_is_const_op = false;
    size_t m_total_size = 0;
};

} // namespace QND
