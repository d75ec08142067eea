#pragma once

// Tarnel::DeviceMemManager carves many small, variable-sized data sets (texture
// data, volume grids, the second engine's compiled scene data) out of one
// device buffer: segments are handed out first fit from a free list, taken
// back, merged with touching free neighbours, and the buffer grows on
// request, optionally keeping its contents so that segments already handed
// out stay valid.
//
// The class has two forms, chosen by the device layer's flavour
// (kvn/Flavour.h) that it is compiled with:
// - the first engine's: a request whose size x 1.2 exceeds the chosen free
//   segment takes all of it; handed-out segments are not tracked; a
//   keep-contents resize that does not grow the buffer is refused.
// - the second engine's: a request takes exactly its size (all of a segment
//   of that size); handed-out segments are kept in a set, so that only a
//   segment handed out and not yet freed is taken back; a resize below the
//   current size never shrinks the buffer, and frees the whole buffer only
//   when no segment is handed out.
#include "Base/Array.h"
#include "Base/ReferencedObject.h"

#include "kvn/Buffer.h"
#include "kvn/Flavour.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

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
    // True in the second engine's form.
    static constexpr bool kTracksSegments = kvn::kFlavour == kvn::Flavour::SecondEngine;
    // The size every manager starts with.
    static constexpr unsigned long long kInitialSize = 16;
    // The step in which callers grow a pool (1 MiB).
    static constexpr unsigned kGrowSize = 1048576;

    // The buffer's bytes are counted on the device under memoryType. The
    // manager starts with a 16-byte buffer, all of it free.
    DeviceMemManager(kvn::Device* device, unsigned memoryType);
    ~DeviceMemManager() override;
    DeviceMemManager(const DeviceMemManager&) = delete;
    DeviceMemManager& operator=(const DeviceMemManager&) = delete;

    // First fit (see the forms above). No fitting segment, or size 0, gives
    // the empty segment (null buffer, size 0): grow and try again.
    MemSegment allocate(unsigned long long size, unsigned long long value);
    // Takes the segment back and zeroes the caller's copy; the free list is
    // merged whenever its length becomes a multiple of 10. Empty segments,
    // segments of another buffer and, in the second form, segments not
    // handed out (freed twice, or made up) are ignored.
    void free(MemSegment& segment);
    // Orders the free list by offset (the whole 64-bit offset) and merges
    // touching segments.
    void gc();
    // Orders the free list by offset without merging.
    void optimize();
    // Grows the buffer to newSize bytes (never shrinks). With keepContents
    // the old bytes are copied into the new memory and the new tail joins
    // the free list; a growth that cannot be had keeps the old memory, its
    // contents, the free list and the handed-out segments and returns false.
    // Without keepContents the whole buffer becomes one free segment and
    // every segment handed out before is void. True when the buffer has
    // device memory afterwards. Below the current size, see the forms.
    bool resize(unsigned long long newSize, bool keepContents);
    // Adopts buffer as the pool buffer without owning it (an owned buffer is
    // destroyed first); the free list and the handed-out segments stay.
    void setBuffer(kvn::Buffer<char>* buffer);

    int getNFreeSegs() const { return static_cast<int>(m_freeList.getSize()); }
    // Segments handed out and not freed (second form; 0 in the first).
    uint64_t getNAllocatedSegs() const { return m_allocated.size(); }
    unsigned long long getMemSize() const;
    kvn::Buffer<char>* getMemPtr() const { return m_buffer; }
    const MemSegment& getFreeSeg(int i) const { return m_freeList[static_cast<uint64_t>(i)]; }
    unsigned getGrowSize() const { return m_growSize; }

private:
    struct SegmentHash
    {
        size_t operator()(const MemSegment& s) const { return static_cast<size_t>(s.offset ^ s.size); }
    };
    struct SegmentEqual
    {
        bool operator()(const MemSegment& a, const MemSegment& b) const
        {
            return a.buffer == b.buffer && a.offset == b.offset && a.size == b.size;
        }
    };

    void sortByOffset();
    // The whole buffer as one free segment, nothing handed out.
    void resetFreeList();

    kvn::Device* m_device;
    // The pool buffer: m_ownedBuffer's, or one given by setBuffer.
    kvn::Buffer<char>* m_buffer = nullptr;
    std::unique_ptr<kvn::Buffer<char>> m_ownedBuffer;
    unsigned m_memoryType;
    Array<MemSegment> m_freeList;
    std::unordered_set<MemSegment, SegmentHash, SegmentEqual> m_allocated;
    unsigned m_growSize = 0;
};
} // namespace Tarnel
