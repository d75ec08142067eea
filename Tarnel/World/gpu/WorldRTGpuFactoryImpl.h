#pragma once

// Helpers of the GPU scene compiler for one compile:
// the 16-byte aligned archive in which the light records are laid out, and
// the preparation of area-light registration.
#include <Base/Array.h>

#include "World/gpu/DataStreamWriter.h"

#include <cstdint>

namespace Tarnel
{
struct SceneProcessingInputs;

namespace WorldRTGpuFactoryImpl
{
// A DataStreamWriter whose block writes (the non-const overload of write)
// start at multiples of 16 bytes and record their start offsets; filler
// bytes are 0. Plain writes (through StreamBase) append as they are.
class ArchiveWriterWOffset : public DataStreamWriter
{
public:
    TN_DECLARE_ALLOCATOR(ArchiveWriterWOffset)

    // The storage is grown to extent bytes at once (the light step uses
    // 512 MiB), so writes up to it never reallocate.
    explicit ArchiveWriterWOffset(unsigned long long extent);
    ~ArchiveWriterWOffset() override = default;

    // Also empties the offsets.
    void reset() override;
    // Not implemented (code 5); they throw.
    void read(void* dst, unsigned long long len) override;
    void skip(unsigned long long len) override;

    using DataStreamWriter::write;
    // The aligned block write: pads to the next multiple of 16, records
    // that offset, then appends len bytes. An offset beyond 32 bits, or
    // an offset table that cannot grow, fails with kNoMemory (throws).
    virtual void write(void* src, unsigned long long len);

    // Pads with zero bytes up to the next multiple of a (a > 0).
    void moveToMultipleOf(unsigned long long a);

    const Array<unsigned int>& getOffsets() const { return m_offsets; }

private:
    Array<unsigned int> m_offsets;
};

// Before area lights are registered again: drops the scene's mesh lights
// from inputs' light array (walking it from the back, the last element
// taking each removed one's place; a light without another owner dies) and
// appends every emissive material of the material system to emissive, which
// is not cleared first.
void compilePrepare(SceneProcessingInputs* inputs, Array<const void*>& emissive);
} // namespace WorldRTGpuFactoryImpl
} // namespace Tarnel
