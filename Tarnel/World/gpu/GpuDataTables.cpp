/*
 * Lays out the world's data buffers and lights as flat host arrays and copies them to the device.
 * For data buffers, uploadDataBuffers builds the headers first and then uses their offsets to
 * place the bytes. For lights, serializeLights fills an archive with matching headers,
 * collectSampledLights picks indices into the same light list, and uploadLights sends the three
 * results. The host arrays have to stay alive until the waitForCompletion that follows their
 * copies.
 */
#include "World/gpu/GpuDataTables.h"

#include <Base/LogWriter.h>

#include "DataBuffer/DataBuffer.h"
#include "Light/Ibl.h"
#include "Light/LightBase.h"
#include "Light/MeshLight.h"

#include <cstring>
#include <memory>

namespace Tarnel
{
namespace
{
// Memory tag of the light tables.
constexpr int32_t kTablesLightTag = 0;
constexpr unsigned long long kTablesRecordAlignment = 16;

int tablesAllocationFailure()
{
    LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
    return GpuDataTables::kNoMemory;
}

// A new device buffer of n elements filled from host; empty (and logged)
// when it cannot be allocated.
template <typename T>
std::unique_ptr<kvn::Buffer<T>> tablesFilledBuffer(kvn::Device* device, const Array<T>& values, bool& failed)
{
    auto buffer = std::make_unique<kvn::Buffer<T>>();
    const int64_t n = static_cast<int64_t>(values.getSize());
    buffer->allocate(device, n, kvn::BufferBase::BUFFER_DEFAULT, kTablesLightTag);
    // An empty table counts as success: this return comes before the allocation check, so failed
    // keeps its value.
    if (n == 0) return buffer;
    if (!buffer->isAllocated())
    {
        failed = true;
        return buffer;
    }
    // The copy may still be reading values when this function returns, so the caller waits for the
    // device before the array goes away.
    device->copyH2D(buffer.get(), values.getPtr(), n * static_cast<int64_t>(sizeof(T)), 0, nullptr);
    return buffer;
}
} // namespace

int64_t GpuDataTables::buildDataBufferHeaders(const Array<const DataBuffer*>& buffers,
                                              Array<WorldRTGpu::DataBufferHeader>& headers)
{
    if (!headers.setSize(buffers.getSize(), false)) return -1;
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < buffers.getSize(); ++i)
    {
        // A null entry still gets a header, with no channels and no elements, so header i goes on
        // describing buffer i.
        const DataBuffer* b = buffers[i];
        const uint64_t size = b ? b->m_bytes.getSize() : 0;
        const uint64_t channels = b && b->m_components > 0 ? static_cast<uint64_t>(b->m_components) : 0;
        WorldRTGpu::DataBufferHeader& h = headers[i];
        // Sizes of 6 and 8 bytes give offsets 0 and 6 / 4 = 1, and a total of 14 / 4 = 3 values.
        // The upload cuts the first buffer to 4 bytes, so it fills value 0 and ends where the
        // second begins.
        h.m_offset = static_cast<uint32_t>(bytes / 4);
        h.m_channels = static_cast<uint32_t>(channels);
        // 24 bytes in 3 channels make 24 / 12 = 2 elements. The test also keeps a channel count of
        // 0 out of the division.
        h.m_size = channels ? static_cast<uint32_t>(size / (channels * 4)) : 0;
        h.m_type = b ? static_cast<uint32_t>(b->m_elementType) : 1u;
        bytes += size;
        // Offsets are 32-bit value indices.
        if (bytes / 4 > UINT32_MAX) return -1;
    }
    return static_cast<int64_t>(bytes / 4);
}

int GpuDataTables::uploadDataBuffers(WorldRTGpu* world, const Array<const DataBuffer*>& buffers)
{
    Array<WorldRTGpu::DataBufferHeader> headers;
    const int64_t values = buildDataBufferHeaders(buffers, headers);
    if (values < 0) return tablesAllocationFailure();
    kvn::Device* device = world->getDevice();
    kvn::Buffer<WorldRTGpu::DataBufferHeader>* headerBuffer = world->getDataBufferHeaders();
    kvn::Buffer<float>* data = world->getDataBuffers();
    const int64_t count = static_cast<int64_t>(headers.getSize());
    if (count > 0)
    {
        if (!headerBuffer->setSize(count, false)) return tablesAllocationFailure();
        device->copyH2D(headerBuffer, headers.getPtr(), count * 16, 0, nullptr);
        device->waitForCompletion();
    }
    // With no values the data table keeps its size, and with an empty list neither table is
    // touched.
    if (values > 0 && !data->setSize(values, false)) return tablesAllocationFailure();
    for (uint64_t i = 0; i < buffers.getSize(); ++i)
    {
        const uint64_t bytes = buffers[i] ? buffers[i]->m_bytes.getSize() / 4 * 4 : 0;
        if (bytes < 4) continue;
        device->copyH2D(data, buffers[i]->m_bytes.getPtr(), static_cast<int64_t>(bytes),
                        static_cast<int64_t>(headers[i].m_offset) * 4, nullptr);
    }
    device->waitForCompletion();
    return kOk;
}

void GpuDataTables::serializeLights(const Array<LightBase*>& lights, TextureSystemBase* textures,
                                    WorldRTGpuFactoryImpl::ArchiveWriterWOffset& archive, Array<int2>& headers)
{
    for (const LightBase* light : lights)
    {
        // Taken before the record is written, while the archive's size is still the record's
        // start. If the first record is 100 bytes long, the padding after it moves the archive to
        // 112, and the second header gets y = 112.
        const int2 header = {static_cast<int32_t>(light->getLightType()), static_cast<int32_t>(archive.getSize())};
        if (light->getLightType() == LIGHT_IBL)
            static_cast<const Ibl*>(light)->serializeHeader(archive, textures);
        else
            light->serialize(archive);
        if (!headers.pushBack(header))
            ErrorStruct::processError(__FILE__, __LINE__, "0", "light headers cannot grow", kNoMemory);
        archive.moveToMultipleOf(kTablesRecordAlignment);
    }
}

int32_t GpuDataTables::countPortalRecords(const Array<int2>& headers, const DataStreamWriter& archive)
{
    int32_t count = 0;
    const uint64_t bytes = archive.getSize();
    for (const int2& header : headers)
    {
        if (header.x != static_cast<int32_t>(LIGHT_MESH) || header.y < 0) continue;
        const uint64_t at = static_cast<uint64_t>(header.y);
        if (at + sizeof(MeshLightRecord) > bytes) continue;
        MeshLightRecord record;
        // Copied into a local record because the archive is plain bytes; this way the read does
        // not depend on how its storage is aligned.
        std::memcpy(&record, archive.getData() + at, sizeof record);
        if (record.m_envLightType >= 0 && record.m_envIndex >= 0) ++count;
    }
    return count;
}

void GpuDataTables::collectSampledLights(const Array<LightBase*>& lights, const LightBase* baseEnvLight,
                                         Array<int>& sampled)
{
    // The stored numbers are positions in the full light list, so they also index the light
    // headers. With a mesh light, environment A and environment B, and B as the base, the result
    // is 0 and 2.
    for (uint64_t i = 0; i < lights.getSize(); ++i)
        if ((!lights[i]->isEnvironmental() || lights[i] == baseEnvLight) && !sampled.pushBack(static_cast<int>(i)))
            ErrorStruct::processError(__FILE__, __LINE__, "0", "sampled-light list cannot grow", kNoMemory);
}

int GpuDataTables::uploadLights(WorldRTGpu* world, const Array<int2>& headers, const Array<int>& sampled,
                                const DataStreamWriter& archive)
{
    kvn::Device* device = world->getDevice();
    bool failed = false;
    world->lightHeaderSlot() = tablesFilledBuffer(device, headers, failed);
    world->sceneLightsSlot() = tablesFilledBuffer(device, sampled, failed);
    // Both copies read the caller's arrays, so they finish here, before the archive is dealt with.
    device->waitForCompletion();
    const int64_t bytes = static_cast<int64_t>(archive.getSize());
    if (bytes > 0)
    {
        std::unique_ptr<kvn::Buffer<char>>& data = world->lightDataSlot();
        // On first use the buffer has neither storage nor a device, and allocate gives it both.
        // Later calls go straight to setSize.
        if (!data->isAllocated() && !data->m_device)
            data->allocate(device, bytes, kvn::BufferBase::BUFFER_DEFAULT, kTablesLightTag);
        // A refused growth is logged by the buffer and keeps the old bytes.
        if (data->setSize(bytes, false))
        {
            device->copyH2D(data.get(), archive.getData(), bytes, 0, nullptr);
            device->waitForCompletion();
        }
        else
            failed = true;
    }
    return failed ? kNoMemory : kOk;
}
} // namespace Tarnel
