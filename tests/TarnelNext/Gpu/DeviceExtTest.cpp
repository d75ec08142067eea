// The device wrapper's scratch buffers: made on first request, kept and
// grown by key, never shrunk; a growth the device refuses keeps the old
// buffer and its bytes; the device and its memory go with the wrapper.
#include "FakeDevices.h"

#include "Common/DeviceExt.h"

#include <Math/VectorTypes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace
{
using TarnelNext::DeviceExt;

std::vector<uint8_t> bytesOf(const kvn::BufferBase& b)
{
    const auto* p = static_cast<const uint8_t*>(b.m_ptr);
    return std::vector<uint8_t>(p, p + b.getByteSize());
}

void writeRamp(kvn::BufferBase& b)
{
    auto* p = static_cast<uint8_t*>(b.m_ptr);
    for (int64_t i = 0; i < b.getByteSize(); ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
}

TEST(DeviceExt, BuffersByKeyGrowKeepingBytesAndNeverShrink)
{
    bool released = false;
    auto* device = new nexttest::LimitedHostDevice(1 << 20, &released);
    {
        DeviceExt ext(device);
        kvn::Buffer<uint8_t>* a = ext.requestBuffer<uint8_t>(5, 64, 3, false);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getByteSize(), 64);
        EXPECT_EQ(device->getMemoryPerTag(3), 64);
        writeRamp(*a);
        const std::vector<uint8_t> before = bytesOf(*a);

        // Smaller: the same buffer, unchanged.
        EXPECT_EQ(ext.requestBuffer<uint8_t>(5, 16, 3, true), a);
        EXPECT_EQ(bytesOf(*a), before);
        // Larger with keep: the old bytes open the new storage.
        EXPECT_EQ(ext.requestBuffer<uint8_t>(5, 1000, 3, true), a);
        ASSERT_EQ(a->getByteSize(), 1000);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), bytesOf(*a).begin()));
        EXPECT_EQ(device->getMemoryPerTag(3), 1000);
        // Larger without keep: grown; contents are not promised.
        EXPECT_EQ(ext.requestBuffer<uint8_t>(5, 4000, 3, false)->getByteSize(), 4000);

        // A size in bytes, in whole elements of the view; another key is
        // another buffer; another element type for a key is refused.
        kvn::Buffer<Tarnel::float4>* f = ext.requestBuffer<Tarnel::float4>(6, 20, 3, false);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getSize(), 2);
        EXPECT_EQ(ext.requestBuffer<uint32_t>(6, 20, 3, false), nullptr);
        EXPECT_EQ(ext.getBufferCount(), 2u);
        // Zero bytes: a buffer without memory, grown later on its tag.
        kvn::Buffer<uint32_t>* z = ext.requestBuffer<uint32_t>(7, 0, 9, false);
        EXPECT_FALSE(z->isAllocated());
        ext.requestBuffer<uint32_t>(7, 8, 9, false);
        EXPECT_EQ(device->getMemoryPerTag(9), 8);
        EXPECT_FALSE(released);
    }
    EXPECT_TRUE(released);
}

TEST(DeviceExt, RefusedGrowthKeepsTheOldBufferAndItsBytes)
{
    for (bool keep : {false, true})
    {
        auto* device = new nexttest::LimitedHostDevice(256, nullptr);
        device->m_external = true;
        {
            DeviceExt ext(device);
            kvn::Buffer<uint8_t>* a = ext.requestBuffer<uint8_t>(1, 128, 2, false);
            writeRamp(*a);
            const std::vector<uint8_t> before = bytesOf(*a);
            EXPECT_EQ(ext.requestBuffer<uint8_t>(1, 1024, 2, keep), a) << keep;
            EXPECT_TRUE(a->isAllocated());
            EXPECT_EQ(bytesOf(*a), before) << keep;
            EXPECT_EQ(device->getMemoryPerTag(2), 128);
            // A first request the device refuses leaves an empty buffer.
            EXPECT_FALSE(ext.requestBuffer<uint8_t>(2, 4096, 2, keep)->isAllocated());
        }
        // The wrapper gave every byte back; an external device stays.
        EXPECT_EQ(device->getUsedMemory(), 0);
        EXPECT_EQ(device->getMemoryPerTag(2), 0);
        delete device;
    }
}
} // namespace
