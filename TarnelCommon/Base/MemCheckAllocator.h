#pragma once

// The accounting allocator: a header in front of every block and the current
// and peak number of bytes in use, so that leaks and growth can be measured.
//
// Block layout from the start of the malloc'ed block:
//   0  tag pointer (not copied)        8 bytes
//   8  total block size (size + 40)    4 bytes
//  12  allocation number (low 16 bits) 2 bytes
//  14  check word 0xC0DE               2 bytes
//  16  gap aligning the user area      0..15 bytes
//  user - 8  address of the block start
//  user      the caller's bytes (16-byte aligned)
#include "Base/Allocator.h"

#include <atomic>
#include <cstdint>

namespace Tarnel
{
class MemCheckAllocator : public AllocatorBase
{
public:
    static constexpr uint16_t kCheckWord = 0xC0DE;
    // Header 16, back pointer 8, alignment slack 16.
    static constexpr size_t kOverhead = 40;

    void* allocate(size_t size, const char* tag, unsigned line) override;
    void deallocate(void* p) override;

    static constexpr size_t headerSize() { return 16; }

    Marker getMarker() const;
    // True for equal markers; otherwise logs both and returns false.
    bool checkError(const Marker& a, const Marker& b) const;
    // True when every block has been released.
    bool checkConsistency() const { return getCurrentUsage() == 0; }
    void clear() {}

    int64_t getCurrentUsage() const { return m_currentUsage.load(); }
    int64_t getPeakUsage() const { return m_peakUsage.load(); }
    // Writes the peak to standard output in decimal kilo- or megabytes.
    void printStatistics() const;

    // Allocations made so far (its low 16 bits number each block).
    static std::atomic<uint32_t> s_uid;

private:
    void raisePeak(int64_t usage);

    std::atomic<int64_t> m_currentUsage{0};
    std::atomic<int64_t> m_peakUsage{0};
};
} // namespace Tarnel
