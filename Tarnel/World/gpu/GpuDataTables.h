#pragma once

// The GPU world's user data-buffer table (gDataBufferHeaders, gDataBuffers)
// and light tables (gLightHeader, gLightData, the sampled-light list): how
// they are laid out on the host and how they reach the world's buffers.
#include <Base/Array.h>
#include <Math/VectorTypes.h>

#include "World/gpu/WorldRTGpu.h"
#include "World/gpu/WorldRTGpuFactoryImpl.h"

#include <cstdint>

namespace Tarnel
{
class DataBuffer;
class LightBase;
class TextureSystemBase;

namespace GpuDataTables
{
constexpr int kOk = 0;
constexpr int kNoMemory = 2;

// One header per buffer, in list order: m_offset = bytes of all earlier
// buffers / 4, the channel count, element count = bytes / (channels x 4)
// (0 for a buffer without channels) and the element type. Returns the
// number of 32-bit values gDataBuffers needs, or -1 when the offsets leave
// 32 bits or the headers cannot be allocated.
int64_t buildDataBufferHeaders(const Array<const DataBuffer*>& buffers,
                               Array<WorldRTGpu::DataBufferHeader>& headers);

// Writes the headers and the buffers' bytes (each cut down to a multiple of 4
// bytes, at its header's offset) into the world's two tables. Returns kOk, or
// kNoMemory when the table cannot be built or the device buffers cannot be
// had (the tables then keep what they held).
int uploadDataBuffers(WorldRTGpu* world, const Array<const DataBuffer*>& buffers);

// Serializes the lights one after the other into archive, each record at a
// multiple of 16 bytes (an image-based light writes its device header
// through textures, every other light its record), and appends one header
// per light: x = its light type, y = the byte offset of its record.
void serializeLights(const Array<LightBase*>& lights, TextureSystemBase* textures,
                     WorldRTGpuFactoryImpl::ArchiveWriterWOffset& archive, Array<int2>& headers);

// The number of serialized mesh-light records (headers of type LIGHT_MESH,
// records in archive at their offsets) that the kernels read as a portal:
// an environment light type of at least 0 and an environment index of at
// least 0. Records that do not lie whole in the archive are not counted.
int32_t countPortalRecords(const Array<int2>& headers, const DataStreamWriter& archive);

// Indices of the lights that take part in explicit light sampling: every
// light that is not environmental, and the base environment light.
void collectSampledLights(const Array<LightBase*>& lights, const LightBase* baseEnvLight, Array<int>& sampled);

// Replaces the world's light header and sampled-light buffers with new ones
// filled from the arrays and copies the archive's bytes into its light data
// (grown when too small; unchanged when the archive is empty). A buffer
// that cannot be allocated is logged and left empty; returns kNoMemory then,
// else kOk.
int uploadLights(WorldRTGpu* world, const Array<int2>& headers, const Array<int>& sampled,
                 const DataStreamWriter& archive);
} // namespace GpuDataTables
} // namespace Tarnel
