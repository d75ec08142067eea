/*
 * Hands out buffer objects while a model is being planned and gives them memory later. A planned
 * request yields an empty object that is shared with the caller and recorded by position; the
 * commit assigns a sub-buffer into that same object, and the release empties it again. The
 * planner's list and m_buffers must therefore stay in the same order. Constant outputs and
 * unmanaged buffers bypass the plan.
 */
#include "brannox/MemoryManager.h"

#include <algorithm>
#include <utility>

#include "common/Exception.h"

namespace QND::Brannox {

namespace Details {

size_t AlignmentOf(uint32_t bits)
{
    size_t bytes = std::max<size_t>(bits / 8, 1);
    // The mask arithmetic of DoAlignSize needs a power of two.
    size_t power = 1;
    // 1024 bits are 128 bytes and stay 128; 100 bits are 12 bytes and become 16; 0 bits give 1.
    while (power < bytes)
        power <<= 1;
    return power;
}

size_t MaxAllocSizeOf(uint32_t vendor_id, uint64_t max_alloc_size)
{
    // The cap only lowers the limit: a capped device reporting 1 GiB gets 256 MiB, one reporting
    // 128 MiB keeps 128 MiB.
    if (vendor_id == kCappedVendorId)
        return std::min<uint64_t>(max_alloc_size, kCappedAllocSize);
    return max_alloc_size;
}

} // namespace Details

namespace {

template <class T>
T DeviceValue(cl_device_id device, cl_device_info param)
{
    // T has to match the type OpenCL defines for the parameter, since its size is passed to the
    // query: cl_uint for the alignment and vendor id, cl_ulong for the largest allocation.
    T value{};
    CL::CheckStatus("clGetDeviceInfo", CL::DeviceInfo(device, param, sizeof value, &value, nullptr));
    return value;
}

} // namespace

MemoryManager::MemoryManager(CL::Context context)
    : m_context(std::move(context))
{
    const cl_device_id device = m_context.GetDevices().at(0);
    // Stored as a mask, the alignment less one: 128 bytes become 127, and DoAlignSize then rounds
    // 100 up to 128 and leaves 128 alone.
    m_alignment_mask = Details::AlignmentOf(DeviceValue<cl_uint>(device, CL_DEVICE_MEM_BASE_ADDR_ALIGN)) - 1;
    const cl_ulong max_alloc = DeviceValue<cl_ulong>(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE);
    m_max_alloc_size = Details::MaxAllocSizeOf(DeviceValue<cl_uint>(device, CL_DEVICE_VENDOR_ID), max_alloc);
}

MemoryManager::~MemoryManager() = default;

std::shared_ptr<CL::Buffer> MemoryManager::Allocate(size_t size, AllocType type)
{
    // A constant node runs once, in Model::DoPrepare, and inference skips it, so its output has to
    // keep its contents between runs and gets memory outside the planned pools.
    if (type == AllocType::kUnmanaged || (type == AllocType::kOutput && IsConstOp()))
        return std::make_shared<CL::Buffer>(m_context, size);
    // Everything that can fail comes before the planner records the
    // request, so the planner and m_buffers keep one entry each.
    auto buffer = std::make_shared<CL::Buffer>();
    m_buffers.reserve(m_buffers.size() + 1);
    m_positions.reserve(m_buffers.size() + 1);
    ReserveAlloc(size, type);
    // The size before the push is the new buffer's index, so the first planned buffer gets
    // position 0. The address is a valid key because m_buffers keeps the object alive until both
    // are cleared.
    m_positions.emplace(buffer.get(), m_buffers.size());
    m_buffers.push_back(buffer);
    return buffer;
}

void MemoryManager::Retain(const std::shared_ptr<CL::Buffer>& buffer)
{
    const auto found = m_positions.find(buffer.get());
    if (found != m_positions.end())
        RetainAlloc(found->second);
}

size_t MemoryManager::DoAlignSize(size_t size) const
{
    // Wraps to a smaller value for sizes near the top, which the planner
    // refuses.
    return (size + m_alignment_mask) & ~m_alignment_mask;
}

size_t MemoryManager::DoGetMaxAllocSize() const
{
    return m_max_alloc_size;
}

void MemoryManager::DoCommitAllocs(const std::vector<size_t>& pool_sizes, const std::vector<Alloc>& allocs)
{
    // Entries are paired by index below, so unequal counts would fill the wrong buffers.
    if (allocs.size() != m_buffers.size())
        throw Exception() << "Memory plan of " << uint64_t(allocs.size()) << " allocations for "
                          << uint64_t(m_buffers.size()) << " buffers";
    // Pools left by a commit that failed halfway stay until the release;
    // this plan's pools follow them.
    const size_t first = m_pools.size();
    m_pools.reserve(first + pool_sizes.size());
    for (size_t size : pool_sizes)
        m_pools.emplace_back(m_context, size);
    // alloc.pool counts within this plan only. If two older pools remain, first is 2 and the
    // plan's pool 0 is m_pools[2].
    for (size_t i = 0; i < allocs.size(); ++i) {
        const Alloc& alloc = allocs[i];
        if (alloc.pool >= pool_sizes.size())
            throw Exception() << "Memory plan places an allocation in pool " << uint64_t(alloc.pool) << " of "
                              << uint64_t(pool_sizes.size());
        *m_buffers[i] = CL::Buffer(m_pools[first + alloc.pool], alloc.size, alloc.offset);
    }
}

void MemoryManager::DoReleaseAllocs()
{
    // The operations hold these same objects, so they are emptied in place; clearing the list
    // alone would leave the sub-buffers alive in their holders.
    for (const std::shared_ptr<CL::Buffer>& buffer : m_buffers)
        *buffer = CL::Buffer();
    m_buffers.clear();
    m_positions.clear();
    m_pools.clear();
}

} // namespace QND::Brannox
