#pragma once

// TarnelNext::SoaBuffer: a device buffer laid out as a structure of arrays
// behind a 32-byte header of eight little-endian words. Word 0 holds the
// header size in bytes (bits 24-31) and the element count n (bits 0-23);
// word 1 + a describes array a: its element size (bits 24-31) and the sum of
// the element sizes of the arrays before it (bits 0-23). Element e of array
// a lies at byte 32 + p(a) x n + s(a) x e, as the kernels' soaGetPtr reads
// it. The shading data of the wavefront integrators is the one layout in
// use: five arrays of 40, 8, 32, 16 and 16 bytes (112 bytes per element).
#include "Core/KernelTypes.h"

#include <kvn/Buffer.h>

#include <cstdint>

namespace TarnelNext
{
class SoaBuffer
{
public:
    static constexpr uint32_t kHeaderBytes = 32;
    static constexpr uint32_t kHeaderWords = 8;
    // The element count must stay below 2^24.
    static constexpr uint32_t kMaxElements = (1u << 24) - 1u;
    static constexpr uint32_t kShadingArrays = 5;
    // ShaderInputsHot, incoming direction (float2), ShaderInputsCold,
    // position derivative (float4), RayCone.
    static constexpr uint32_t kShadingElementBytes[kShadingArrays] = {40, 8, 32, 16, 16};
    static constexpr uint64_t kShadingBytesPerElement = 112;

    // The shading-data header for n elements; false (words untouched) when n
    // does not fit 24 bits.
    static bool makeShadingHeader(uint32_t n, uint32_t (&words)[kHeaderWords]);
    // Header plus n shading-data elements, in bytes.
    static uint64_t shadingBytes(uint64_t n) { return kHeaderBytes + kShadingBytesPerElement * n; }

    // A record over a buffer; an owned buffer is deleted with the record.
    SoaBuffer(kvn::Buffer<unsigned char>* buffer, bool owned) : m_buffer(buffer), m_owned(owned) {}
    ~SoaBuffer();
    SoaBuffer(const SoaBuffer&) = delete;
    SoaBuffer& operator=(const SoaBuffer&) = delete;

    // Writes the shading header for n elements into the record and, when the
    // buffer holds it, into the buffer's first 32 bytes. False when n is too
    // large or the buffer cannot hold header and arrays.
    bool writeShadingHeader(uint32_t n);

    kvn::Buffer<unsigned char>* getBuffer() const { return m_buffer; }
    // The same memory as the casters and kernels take it: the layout is the
    // header's, the element type only names the parameter.
    const kvn::Buffer<ShaderInputs>* asShaderInputs() const;
    kvn::Buffer<ShaderInputs>* asShaderInputs();
    const uint32_t* getHeader() const { return m_header; }
    uint32_t getElementCount() const { return m_header[0] & kMaxElements; }
    bool isOwned() const { return m_owned; }

private:
    kvn::Buffer<unsigned char>* m_buffer;
    bool m_owned;
    uint32_t m_header[kHeaderWords] = {};
    // The device of the last header copy, which may still be queued.
    kvn::Device* m_copyDevice = nullptr;
};
} // namespace TarnelNext
