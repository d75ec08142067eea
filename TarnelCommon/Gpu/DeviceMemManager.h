#pragma once

// Tarnel::DeviceMemManager carves many small, variable-sized data sets (texture
// data, volume grids) out of one device buffer: segments are handed out first
// fit from a free list, taken back, merged with touching free neighbours, and
// the buffer grows on request, optionally keeping its contents so that
// segments already handed out stay valid. Handed-out segments are not tracked.
#include "Base/Array.h"
#include "Base/ReferencedObject.h"

#include "kvn/Buffer.h"

#include <cstdint>
#include <memory>

namespace Tarnel
{
struct MemSegment
{
    // The buffer the segment lies in; null for the empty segment.
    kvn::Buffer<char>* buffer;
    uint64_t offset;
    uint64_t size;
    // Handed back unchanged to the caller of allocate.
    uint64_t value;
};

class DeviceMemManager : public ReferencedObject
{
public:
    // The buffer's bytes are counted on the device under memoryType. The
    // manager starts with a 16-byte buffer, all of it free.
    DeviceMemManager(kvn::Device* device, unsigned memoryType);
    ~DeviceMemManager() override;
    DeviceMemManager(const DeviceMemManager&) = delete;
    DeviceMemManager& operator=(const DeviceMemManager&) = delete;

    // First fit. A request whose size x 1.2 exceeds the chosen free segment
    // takes all of it; otherwise the segment is split. No fitting segment
    // gives the empty segment (null buffer, size 0): grow and try again.
    MemSegment allocate(unsigned long long size, unsigned long long value);
    // Takes the segment back and zeroes the caller's copy; the free list is
    // merged whenever its length becomes a multiple of 10. Empty segments
    // and segments of another buffer are ignored.
    void free(MemSegment& segment);
    // Orders the free list by offset and merges touching segments.
    void gc();
    // Orders the free list by offset without merging.
    void optimize();
    // Grows the buffer to newSize bytes (never shrinks). With keepContents
    // the old bytes are copied into the new memory and the new tail joins
    // the free list; a growth that cannot be had keeps the old memory, its
    // contents and the free list and returns false, and a size that does not
    // grow the buffer is refused (false, nothing changes). Without
    // keepContents the whole buffer becomes one free segment and every
    // segment handed out before is void. True when the buffer has device
    // memory afterwards.
    bool resize(unsigned long long newSize, bool keepContents);

    int getNFreeSegs() const { return static_cast<int>(m_freeList.getSize()); }
    unsigned long long getMemSize() const;
    kvn::Buffer<char>* getMemPtr() const { return m_buffer.get(); }
    const MemSegment& getFreeSeg(int i) const { return m_freeList[static_cast<uint64_t>(i)]; }

    // The size every manager starts with.
    static constexpr unsigned long long kInitialSize = 16;

private:
    void sortByOffset();
    void resetFreeList();

    kvn::Device* m_device;
    std::unique_ptr<kvn::Buffer<char>> m_buffer;
    unsigned m_memoryType;
    Array<MemSegment> m_freeList;
};
} // namespace Tarnel
