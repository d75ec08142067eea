#pragma once

// A device buffer in structure-of-arrays form (ClKernels/SoaAccess.h gives
// the format) and the host's copy of its 32-byte header. The buffer only
// grows; a grown buffer loses its contents and gets its header uploaded
// again.
#include "kvn/Buffer.h"

#include <cstdint>
#include <initializer_list>

namespace Tarnel
{
class SoaBuffer
{
public:
    static constexpr uint32_t kHeaderBytes = 32;
    static constexpr int kHeaderWords = 8;
    static constexpr int kMaxArrays = kHeaderWords - 1;
    // Element capacities are 24-bit header fields.
    static constexpr uint32_t kMaxCapacity = 0xFFFFFFu;

    // The header of a buffer of n elements with arrays of the given element
    // sizes (at most seven, each below 256 bytes).
    static void makeHeader(std::initializer_list<uint32_t> elementSizes, uint32_t n, uint32_t (&header)[kHeaderWords]);

    // Allocates n elements (n at most kMaxCapacity) on the device under the
    // memory tag, uploads the header and waits for the device. A failed
    // allocation leaves the buffer empty (logged by the device layer).
    SoaBuffer(kvn::Device* device, std::initializer_list<uint32_t> elementSizes, uint32_t n, int32_t tag);
    SoaBuffer(const SoaBuffer&) = delete;
    SoaBuffer& operator=(const SoaBuffer&) = delete;

    // Makes room for at least n elements; false when the buffer is empty
    // afterwards or n does not fit the header.
    bool reserve(uint32_t n);
    // Zeroes everything after the header.
    void clear();

    uint32_t getCapacity() const { return m_header[0] & kMaxCapacity; }
    // Bytes of one element over all arrays.
    uint32_t getElementBytes() const { return m_elementBytes; }
    const uint32_t* getHeader() const { return m_header; }
    bool isEmpty() const { return m_buffer.getSize() == 0; }
    kvn::Buffer<char>& getBuffer() { return m_buffer; }
    const kvn::Buffer<char>& getBuffer() const { return m_buffer; }

private:
    // Allocates bytes for n elements and uploads the header; false when the
    // allocation failed.
    bool allocateFor(uint32_t n);

    kvn::Device* m_device;
    int32_t m_tag;
    uint32_t m_elementBytes = 0;
    uint32_t m_header[kHeaderWords] = {};
    kvn::Buffer<char> m_buffer;
};
} // namespace Tarnel
