// The byte streams the GPU scene compiler serializes into: the growable
// writer, the 16-byte aligned archive with its offset table, and the light
// and data-buffer tables built from them.
#include "World/gpu/DataStreamWriter.h"
#include "World/gpu/GpuDataTables.h"
#include "World/gpu/WorldRTGpuFactoryImpl.h"

#include <Base/Error.h>

#include "DataBuffer/DataBuffer.h"
#include "Light/DirectionalLight.h"
#include "Light/Ibl.h"
#include "Light/MeshLight.h"
#include "Light/SkyLight.h"
#include "Light/PointLight.h"
#include "World/gpu/WorldRTGpu.h"
#include "World/KernelTextsGuard.h"
#include "kvn/DeviceHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using Tarnel::DataStreamWriter;
using Archive = Tarnel::WorldRTGpuFactoryImpl::ArchiveWriterWOffset;

// Copies exactly the bytes written so far. The range ends at getSize(), so reserved storage past
// the write position stays out of comparisons.
std::vector<unsigned char> gsaBytes(const DataStreamWriter& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.getData());
    return {p, p + s.getSize()};
}

// Runs body and turns a thrown Tarnel::Exception into its code; 0 means body returned normally.
// Other exception types pass through. The parameter is a plain function pointer, so a lambda given
// here can't capture anything.
int gsaErrorCode(void (*body)())
{
    try
    {
        body();
    }
    catch (const Tarnel::Exception& e)
    {
        return e.getCode();
    }
    return 0;
}

// A buffer of count 32-bit words valued first, first + 1, ...
Tarnel::DataBuffer* gsaBuffer(int components, int words, float first, Tarnel::DataBufferType type)
{
    // The caller owns the returned buffer and must delete it.
    auto* b = new Tarnel::DataBuffer();
    b->m_components = components;
    b->m_elementType = type;
    b->m_bytes.setSize(static_cast<uint64_t>(words) * 4);
    for (int i = 0; i < words; ++i)
    {
        const float v = first + static_cast<float>(i);
        // The bits of a float are stored whatever type was asked for. An INT32 buffer therefore
        // holds float patterns too, which lets the upload test below compare every word through
        // one float pointer.
        std::memcpy(b->m_bytes.getPtr() + 4 * i, &v, 4);
    }
    return b;
}
} // namespace

// Padding goes in front of a block, not behind it. The 5-byte block fills 0 to 4, the next one
// moves up to 16, and the archive ends at 16 + 3 = 19 without being rounded to 32.
TEST(GpuSceneArchive, AlignedBlocksRecordTheirOffsets)
{
    Archive a(0);
    char five[5] = {1, 2, 3, 4, 5};
    char three[3] = {6, 7, 8};
    a.write(static_cast<void*>(five), 5);
    a.write(static_cast<void*>(three), 3);
    ASSERT_EQ(a.getOffsets().getSize(), 2u);
    EXPECT_EQ(a.getOffsets()[0], 0u);
    EXPECT_EQ(a.getOffsets()[1], 16u);
    std::vector<unsigned char> expected(19, 0);
    for (int i = 0; i < 5; ++i) expected[i] = static_cast<unsigned char>(i + 1);
    expected[16] = 6, expected[17] = 7, expected[18] = 8;
    EXPECT_EQ(gsaBytes(a), expected);

    // Plain writes through the stream interface append unaligned and record
    // nothing.
    Tarnel::StreamBase& plain = a;
    // The call goes through a StreamBase reference, so the three bytes land at 19 directly and the
    // size becomes 22.
    plain.write(three, 3);
    EXPECT_EQ(a.getSize(), 22u);
    EXPECT_EQ(a.getOffsets().getSize(), 2u);
}

TEST(GpuSceneArchive, MoveToMultipleOfPadsWithZeros)
{
    struct Case
    {
        unsigned size, multiple, after;
    };
    // The cases cover a size that is already a multiple (32), one byte over (33 becomes 48), an
    // empty archive that must stay empty, a multiple other than 16, and a multiple of 1, which
    // can't need padding.
    for (const Case c : {Case{32, 16, 32}, Case{33, 16, 48}, Case{0, 16, 0}, Case{5, 4, 8}, Case{7, 1, 7}})
    {
        Archive a(0);
        const std::vector<char> fill(c.size, 'x');
        // The qualified call takes the base class's plain write, so the archive starts at exactly
        // c.size bytes and the padding seen afterwards comes from moveToMultipleOf alone.
        a.DataStreamWriter::write(fill.data(), fill.size());
        a.moveToMultipleOf(c.multiple);
        // This has to be fatal: the loop below reads bytes up to c.after, which are written bytes
        // only if the size matches.
        ASSERT_EQ(a.getSize(), c.after) << c.size << " to a multiple of " << c.multiple;
        for (unsigned i = c.size; i < c.after; ++i) EXPECT_EQ(a.getData()[i], 0);
    }
}

TEST(GpuSceneArchive, ResetKeepsStorageAndDropsOffsets)
{
    Archive a(64);
    EXPECT_EQ(a.getExtent(), 64u);
    // The pointer is kept to show later that no reallocation took place. That holds because
    // nothing here outgrows the 64 bytes asked for: the second 20-byte block starts at 32 and ends
    // at 52, and the block after the reset ends at 40.
    const char* storage = a.getData();
    char block[40] = {};
    a.write(static_cast<void*>(block), 20);
    a.write(static_cast<void*>(block), 20);
    a.reset();
    EXPECT_EQ(a.getSize(), 0u);
    EXPECT_TRUE(a.getOffsets().isEmpty());
    a.write(static_cast<void*>(block), 40);
    EXPECT_EQ(a.getData(), storage);
    // The table starts over after a reset: one entry, at 0, rather than a third one after the two
    // earlier blocks.
    EXPECT_EQ(a.getOffsets().getSize(), 1u);
    EXPECT_EQ(a.getOffsets()[0], 0u);
}

TEST(GpuSceneArchive, WriterGrowsByItsRuleAndKeepsItsBytes)
{
    DataStreamWriter w;
    EXPECT_EQ(w.getExtent(), 0u);
    // Extent and capacity are separate numbers. Extent follows the size asked for and starts at 0,
    // while capacity is the storage held, which is 128 bytes before anything is written.
    EXPECT_EQ(w.getCapacity(), 128u);
    std::vector<char> data(210);
    // Since 7 is odd, i * 7 gives 210 different values modulo 256, so a byte lost or moved while
    // the storage grows shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    w.write(data.data(), 10); // extent max(0, 10); the capacity suffices
    EXPECT_EQ(w.getExtent(), 10u);
    EXPECT_EQ(w.getCapacity(), 128u);
    w.write(data.data() + 10, 200); // extent max(20, 210) > 128: max(256, 210)
    EXPECT_EQ(w.getExtent(), 210u);
    EXPECT_EQ(w.getCapacity(), 256u);
    EXPECT_EQ(gsaBytes(w), std::vector<unsigned char>(data.begin(), data.end()));
    w.reset();
    EXPECT_EQ(w.getSize(), 0u);
    // Reset rewinds the position but leaves the extent, so later growth is still worked out from
    // 210.
    EXPECT_EQ(w.getExtent(), 210u);
}

// Code 5 marks an operation the stream doesn't support, and code 2 a write whose length overflows.
TEST(GpuSceneArchive, RefusedOperationsThrowTheirCodes)
{
    EXPECT_EQ(gsaErrorCode([] { DataStreamWriter().clone(); }), 5);
    EXPECT_EQ(gsaErrorCode([] { Archive(0).clone(); }), 5);
    EXPECT_EQ(gsaErrorCode([] {
                  char b[4];
                  Archive(0).read(b, 4);
              }),
              5);
    EXPECT_EQ(gsaErrorCode([] { Archive(0).skip(4); }), 5);
    // The writer's read does nothing.
    EXPECT_EQ(gsaErrorCode([] {
                  char b[4];
                  DataStreamWriter().read(b, 4);
              }),
              0);
    // A length that wraps the position is refused and writes nothing.
    DataStreamWriter w;
    w.write("ab", 2);
    try
    {
        // With 2 bytes written, the end would be 2 + (2^64 - 1), which wraps to 1. A bare
        // comparison of that end with the capacity would let the write through.
        w.write("c", ~0ull);
        ADD_FAILURE() << "an overflowing write was accepted";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 2);
    }
    // The position must be the same as before the refused write.
    EXPECT_EQ(w.getSize(), 2u);
}

TEST(GpuSceneArchive, DataBufferHeadersAndValues)
{
    Tarnel::Array<const Tarnel::DataBuffer*> buffers;
    // 3 channels of 12 bytes, 1 channel of 8 integer bytes, a 6-byte buffer
    // (cut to one word) and a buffer without channels.
    buffers.pushBack(gsaBuffer(3, 3, 1.f, Tarnel::DATA_BUFFER_FLOAT32));
    buffers.pushBack(gsaBuffer(1, 2, 10.f, Tarnel::DATA_BUFFER_INT32));
    Tarnel::DataBuffer* odd = gsaBuffer(2, 2, 20.f, Tarnel::DATA_BUFFER_FLOAT32);
    // Six bytes hold one whole word, so the value 21 is cut off and only 20 is expected in the
    // upload.
    odd->m_bytes.setSize(6);
    buffers.pushBack(odd);
    Tarnel::DataBuffer* none = gsaBuffer(1, 1, 30.f, Tarnel::DATA_BUFFER_FLOAT32);
    // The channel count is cleared but the four bytes stay, so this buffer still takes up one word
    // in the value table.
    none->m_components = 0;
    buffers.pushBack(none);

    Tarnel::Array<Tarnel::WorldRTGpu::DataBufferHeader> headers;
    const int64_t values = Tarnel::GpuDataTables::buildDataBufferHeaders(buffers, headers);
    EXPECT_EQ(values, 7); // (12 + 8 + 6 + 4) / 4
    struct H
    {
        uint32_t offset, channels, size, type;
    };
    // Offsets count 32-bit words over all earlier buffers: 0, 3, 3 + 2 = 5, 5 + 1 = 6. Size is
    // whole words per channel, so one word over two channels gives 0, and a buffer without
    // channels also gets 0 instead of a division by zero.
    const H expected[] = {{0, 3, 1, 1}, {3, 1, 2, 0}, {5, 2, 0, 1}, {6, 0, 0, 1}};
    ASSERT_EQ(headers.getSize(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(headers[i].m_offset, expected[i].offset) << i;
        EXPECT_EQ(headers[i].m_channels, expected[i].channels) << i;
        EXPECT_EQ(headers[i].m_size, expected[i].size) << i;
        EXPECT_EQ(headers[i].m_type, expected[i].type) << i;
    }

    kvn::DeviceHost device;
    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    // The world holds a pointer to the device. Locals are destroyed in reverse order, so the
    // device and the guard must be declared before it.
    Tarnel::WorldRTGpu world(&device, nullptr);
    ASSERT_EQ(Tarnel::GpuDataTables::uploadDataBuffers(&world, buffers), 0);
    // The handle of a buffer on this host device is read here as ordinary memory.
    const auto* h = static_cast<const Tarnel::WorldRTGpu::DataBufferHeader*>(world.getDataBufferHeaders()->getHandle());
    EXPECT_EQ(h[1].m_offset, 3u);
    EXPECT_EQ(h[1].m_size, 2u);
    const auto* v = static_cast<const float*>(world.getDataBuffers()->getHandle());
    const float words[] = {1, 2, 3, 10, 11, 20, 30};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i], words[i]) << i;
    for (const Tarnel::DataBuffer* b : buffers) delete b;
}

TEST(GpuSceneArchive, LightRecordsStartAtMultiplesOf16)
{
    auto* point = new Tarnel::PointLight();
    auto* sun = new Tarnel::DirectionalLight();
    auto* spare = new Tarnel::PointLight();
    point->m_translation = {1.f, 2.f, 3.f, 0.f};
    Tarnel::Array<Tarnel::LightBase*> lights;
    lights.pushBack(point);
    lights.pushBack(sun);
    lights.pushBack(spare);

    // Each light's record on its own.
    std::vector<std::vector<unsigned char>> records;
    for (Tarnel::LightBase* l : lights)
    {
        // A fresh writer per light gives the record without padding or neighbours, as the
        // reference for the archive's bytes.
        DataStreamWriter one;
        l->serialize(one);
        records.push_back(gsaBytes(one));
    }

    Archive archive(1024);
    Tarnel::Array<Tarnel::int2> headers;
    Tarnel::GpuDataTables::serializeLights(lights, nullptr, archive, headers);
    ASSERT_EQ(headers.getSize(), 3u);
    uint64_t offset = 0;
    for (int i = 0; i < 3; ++i)
    {
        // A header pairs the light's type (x) with the byte offset of its record (y).
        EXPECT_EQ(headers[i].x, static_cast<int>(lights[i]->getLightType()));
        EXPECT_EQ(static_cast<uint64_t>(headers[i].y), offset) << i;
        EXPECT_EQ(std::memcmp(archive.getData() + offset, records[i].data(), records[i].size()), 0) << i;
        // Rounds the record's end up to 16: a 20-byte record at 0 would put the next at (0 + 20 +
        // 15) / 16 * 16 = 32.
        offset = (offset + records[i].size() + 15) / 16 * 16;
    }
    // The offset was rounded after the last light as well, so serializeLights must also pad the
    // end of the archive.
    EXPECT_EQ(archive.getSize(), offset);

    kvn::DeviceHost device;
    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    Tarnel::WorldRTGpu world(&device, nullptr);
    Tarnel::Array<int> sampled;
    sampled.pushBack(0);
    sampled.pushBack(2);
    ASSERT_EQ(Tarnel::GpuDataTables::uploadLights(&world, headers, sampled, archive), 0);
    // The count follows the sampled list, not the header table, which still holds all three
    // lights.
    EXPECT_EQ(world.getNSceneLights(), 2);
    const auto* h = static_cast<const Tarnel::int2*>(world.lightHeaderSlot()->getHandle());
    EXPECT_EQ(h[2].y, headers[2].y);
    EXPECT_EQ(std::memcmp(world.lightDataSlot()->getHandle(), archive.getData(), archive.getSize()), 0);
    for (Tarnel::LightBase* l : lights) l->removeReference();
}

// A mesh-light record counts as a portal as the kernels read it: bound to an
// environment light and with an environment index of at least 0. Other
// lights, plain mesh lights, a portal without an index and a record cut off
// by the archive's end do not count.
TEST(GpuSceneArchive, PortalRecordsCountAsTheKernelsReadThem)
{
    auto* sky = new Tarnel::SkyLight();
    auto* plain = new Tarnel::MeshLight();
    auto* portal = new Tarnel::MeshLight();
    auto* unindexed = new Tarnel::MeshLight();
    auto* point = new Tarnel::PointLight();
    portal->setEnvLight(sky, 0);
    unindexed->setEnvLight(sky, -1);
    Tarnel::Array<Tarnel::LightBase*> lights;
    // The casts give the braced list one element type; without them it can't be deduced from
    // different light classes.
    for (Tarnel::LightBase* l : {static_cast<Tarnel::LightBase*>(sky), static_cast<Tarnel::LightBase*>(plain),
                                 static_cast<Tarnel::LightBase*>(portal), static_cast<Tarnel::LightBase*>(unindexed),
                                 static_cast<Tarnel::LightBase*>(point)})
        lights.pushBack(l);

    Archive archive(4096);
    Tarnel::Array<Tarnel::int2> headers;
    Tarnel::GpuDataTables::serializeLights(lights, nullptr, archive, headers);
    ASSERT_EQ(headers.getSize(), 5u);
    EXPECT_EQ(Tarnel::GpuDataTables::countPortalRecords(headers, archive), 1);

    // A second portal, and the same records with the portal's cut off.
    unindexed->setEnvLight(sky, 2);
    // Records are copies made at serialization, so the changed index calls for a new archive.
    Archive again(4096);
    Tarnel::Array<Tarnel::int2> more;
    Tarnel::GpuDataTables::serializeLights(lights, nullptr, again, more);
    EXPECT_EQ(Tarnel::GpuDataTables::countPortalRecords(more, again), 2);
    // Entry 2 is the portal. Its record now starts 16 bytes before the end and would run past it,
    // leaving the other portal as the one counted.
    more[2].y = static_cast<int32_t>(again.getSize()) - 16;
    EXPECT_EQ(Tarnel::GpuDataTables::countPortalRecords(more, again), 1);
    // A negative offset must be rejected before it is used to read the archive.
    more[2].y = -16;
    EXPECT_EQ(Tarnel::GpuDataTables::countPortalRecords(more, again), 1);
    EXPECT_EQ(Tarnel::GpuDataTables::countPortalRecords(Tarnel::Array<Tarnel::int2>(), again), 0);
    for (Tarnel::LightBase* l : lights) l->removeReference();
}

TEST(GpuSceneArchive, SampledLightsSkipEnvironmentsButTheBaseOne)
{
    auto* base = new Tarnel::Ibl();
    auto* other = new Tarnel::Ibl();
    auto* a = new Tarnel::PointLight();
    auto* b = new Tarnel::PointLight();
    Tarnel::Array<Tarnel::LightBase*> lights;
    for (Tarnel::LightBase* l : {static_cast<Tarnel::LightBase*>(a), static_cast<Tarnel::LightBase*>(other),
                                 static_cast<Tarnel::LightBase*>(base), static_cast<Tarnel::LightBase*>(b)})
        lights.pushBack(l);
    Tarnel::Array<int> sampled;
    // The result holds positions in the full light list, in order and not renumbered: other, at 1,
    // is left out, while base keeps 2 and b keeps 3.
    Tarnel::GpuDataTables::collectSampledLights(lights, base, sampled);
    ASSERT_EQ(sampled.getSize(), 3u);
    EXPECT_EQ(sampled[0], 0);
    EXPECT_EQ(sampled[1], 2);
    EXPECT_EQ(sampled[2], 3);
    for (Tarnel::LightBase* l : lights) l->removeReference();
}
