/*
 * Writes an archive as a run of blocks that each start at a multiple of 16, and notes where each
 * one starts. Entry i of m_offsets belongs to the i-th write since the last reset, so stream and
 * table must grow and be cleared together.
 */
#include <Base/Error.h>

#include "World/gpu/WorldRTGpuFactoryImpl.h"

#include <cstdint>

namespace Tarnel
{
namespace
{
constexpr const char* kArchiveSource = "World/WorldRTGpu/Factory/WorldRTGpuFactory";
constexpr int kArchiveReadLine = 371;
constexpr int kArchiveSkipLine = 376;
constexpr unsigned long long kArchiveAlignment = 16;

// Appends n zero bytes in chunks of a small block.
void archivePad(DataStreamWriter& stream, unsigned long long n)
{
    static constexpr char kZeros[64] = {};
    while (n > 0)
    {
        // 150 bytes go out as 64, 64 and 22.
        const unsigned long long chunk = n < sizeof kZeros ? n : sizeof kZeros;
        stream.write(static_cast<const void*>(kZeros), chunk);
        n -= chunk;
    }
}
} // namespace

WorldRTGpuFactoryImpl::ArchiveWriterWOffset::ArchiveWriterWOffset(unsigned long long extent)
    : DataStreamWriter(extent)
{
}

void WorldRTGpuFactoryImpl::ArchiveWriterWOffset::reset()
{
    DataStreamWriter::reset();
    // Old offsets would otherwise point into a stream that has been emptied.
    m_offsets.clear();
}

void WorldRTGpuFactoryImpl::ArchiveWriterWOffset::read(void*, unsigned long long)
{
    ErrorStruct::processError(kArchiveSource, kArchiveReadLine, "0", "not implemented", kNotImplemented);
}

void WorldRTGpuFactoryImpl::ArchiveWriterWOffset::skip(unsigned long long)
{
    ErrorStruct::processError(kArchiveSource, kArchiveSkipLine, "0", "not implemented", kNotImplemented);
}

void WorldRTGpuFactoryImpl::ArchiveWriterWOffset::write(void* src, unsigned long long len)
{
    const unsigned long long size = getSize();
    // Rounds up: a size of 20 gives 32, hence 12 bytes of padding, and 32 stays 32.
    const unsigned long long aligned = (size + kArchiveAlignment - 1) / kArchiveAlignment * kArchiveAlignment;
    // A sum that wraps past 64 bits comes out below size, and table entries hold 32 bits.
    if (aligned < size || aligned > UINT32_MAX)
        ErrorStruct::processError(__FILE__, __LINE__, "0", "archive offset exceeds 32 bits", kNoMemory);
    // The table grows first, so a failure leaves the stream as it was.
    if (!m_offsets.pushBack(static_cast<unsigned int>(aligned)))
        ErrorStruct::processError(__FILE__, __LINE__, "0", "archive offsets cannot grow", kNoMemory);
    archivePad(*this, aligned - size);
    DataStreamWriter::write(static_cast<const void*>(src), len);
}

// Pads without recording an offset. The step need not be a power of two: from size 20, a step of
// 12 leads to 24.
void WorldRTGpuFactoryImpl::ArchiveWriterWOffset::moveToMultipleOf(unsigned long long a)
{
    if (a == 0) return;
    const unsigned long long size = getSize();
    const unsigned long long target = (size + a - 1) / a * a;
    if (target > size) archivePad(*this, target - size);
}
} // namespace Tarnel
