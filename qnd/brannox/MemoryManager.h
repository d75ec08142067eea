#pragma once

// The OpenCL side of a model's memory plan. Operations ask it for buffer
// objects while the model is planned: unmanaged buffers and the outputs of
// constant operations get device memory at once; every other request is
// recorded with the planner and gets an empty object, which the commit
// fills with a sub-buffer of one pool buffer (one OpenCL buffer per pool of
// at most the device's largest allocation) and the next release empties.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "brannox/cl/Buffer.h"
#include "brannox/cl/Context.h"
#include "engine/MemoryManager.h"

namespace QND::Brannox {

class MemoryManager : public QND::MemoryManager
{
public:
    // Reads the alignment and the largest allocation of the context's first
    // device.
    explicit MemoryManager(CL::Context context);
    ~MemoryManager() override;

    // A buffer object of `size` bytes: filled now for an unmanaged request
    // or the output of a constant operation, else planned and filled at
    // commit.
    std::shared_ptr<CL::Buffer> Allocate(size_t size, AllocType type);
    // The node being planned also uses this planned buffer (found by
    // identity); any other buffer is left alone.
    void Retain(const std::shared_ptr<CL::Buffer>& buffer);

    // Sub-buffer offsets are multiples of this.
    size_t Alignment() const { return m_alignment_mask + 1; }

protected:
    size_t DoAlignSize(size_t size) const override;
    size_t DoGetMaxAllocSize() const override;
    void DoCommitAllocs(const std::vector<size_t>& pool_sizes, const std::vector<Alloc>& allocs) override;
    void DoReleaseAllocs() override;

private:
    CL::Context m_context;
    size_t m_alignment_mask = 0;
    size_t m_max_alloc_size = 0;
    std::vector<CL::Buffer> m_pools;
    std::vector<std::shared_ptr<CL::Buffer>> m_buffers;
    // Position of each planned object in m_buffers.
    std::unordered_map<const CL::Buffer*, size_t> m_positions;
};

namespace Details {

// The PCI vendor id whose devices get pools of at most kCappedAllocSize.
constexpr uint32_t kCappedVendorId = 0x10DE;
constexpr size_t kCappedAllocSize = size_t(256) << 20;

// The alignment in bytes of a device reporting `bits` (at least 1; a
// count that is no power of two is raised to the next one).
size_t AlignmentOf(uint32_t bits);
// The largest pool for a device of `vendor_id` reporting `max_alloc_size`.
size_t MaxAllocSizeOf(uint32_t vendor_id, uint64_t max_alloc_size);

} // namespace Details

} // namespace QND::Brannox
