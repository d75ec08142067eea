/*
 * Covers the static helpers that make, free and query devices, together with the memory counters
 * each device keeps. Devices are made by type and configuration, and buffers allocated on them
 * raise and lower the counters. No OpenCL device is opened: the cases use the host device, null
 * pointers or types that do not exist.
 */
#include "KvnTestSupport.h"

#include "kvn/DeviceHost.h"

namespace
{
using kvn::DeviceUtils;
using kvntest::DevicePtr;

TEST(DeviceUtils, UnknownTypesMakeNoDeviceAndCountOne)
{
    EXPECT_EQ(DeviceUtils::allocate(3, {}), nullptr);
    EXPECT_EQ(DeviceUtils::allocate(2, {}), nullptr);
    // The count is 1 even for a type that allocate refuses, so it cannot be used to tell whether a
    // type exists.
    EXPECT_EQ(DeviceUtils::getNDevices(3, DeviceUtils::Config::DEVICE_GPU, kvn::VENDOR_ALL), 1);
    EXPECT_EQ(DeviceUtils::getNDevices(kvn::DEVICE_TYPE_HOST, DeviceUtils::Config::DEVICE_GPU, kvn::VENDOR_ALL), 1);
    EXPECT_FALSE(kvn::init(kvn::DEVICE_TYPE_HOST));
    EXPECT_FALSE(kvn::init(3));
    kvn::quit(kvn::DEVICE_TYPE_HOST); // nothing to do
}

// Empty because the test compares its address and never has it called.
void buildCallback(int32_t, void*) {}

TEST(DeviceUtils, AllocateCopiesTheBuildCallback)
{
    int data = 0;
    DeviceUtils::Config config;
    config.m_buildCallback = buildCallback;
    config.m_callbackData = &data;
    DevicePtr device(DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->m_type, kvn::DEVICE_TYPE_HOST);
    EXPECT_EQ(device->m_buildCallback, &buildCallback);
    EXPECT_EQ(device->m_callbackData, &data);
    EXPECT_FALSE(device->isValid());
}

TEST(DeviceUtils, ExternalDeviceSurvivesDeallocate)
{
    auto* device = DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {});
    device->m_external = true;
    kvn::Buffer<int> buffer;
    buffer.allocate(device, 4);
    DeviceUtils::deallocate(device); // leaves it alone: the buffer can still go back
    // Four ints are 16 bytes, still counted because the device was not destroyed while the flag
    // was set.
    EXPECT_EQ(device->m_usedMemory, 16);
    buffer.release();
    EXPECT_EQ(device->m_usedMemory, 0);
    // With the flag cleared the next call really frees the device; left set, it would leak.
    device->m_external = false;
    DeviceUtils::deallocate(device);
}

TEST(DeviceUtils, ComputeUnitsOfTheHostDeviceComeFromTheTable)
{
    DevicePtr device(DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {}));
    EXPECT_EQ(DeviceUtils::getNCUs(device.get()), 20);
}

TEST(DeviceUtils, NullSyncObjectsAreComplete)
{
    EXPECT_TRUE(DeviceUtils::isComplete(nullptr));
    // The casts choose between the overloads, as a bare nullptr would fit both.
    DeviceUtils::waitForCompletion(static_cast<kvn::SyncObject*>(nullptr));
    DeviceUtils::waitForCompletion(static_cast<const kvn::Device*>(nullptr));
    DevicePtr host(DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {}));
    kvn::SyncObject sync(host.get());
    EXPECT_EQ(sync.m_ptr, nullptr);
    EXPECT_TRUE(DeviceUtils::isComplete(&sync));
}

TEST(DeviceUtils, CountersPerTagUsedAndPeak)
{
    DevicePtr device(DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {}));
    {
        kvn::Buffer<char> first, second;
        first.allocate(device.get(), 100, kvn::BufferBase::BUFFER_DEFAULT, 3);
        second.allocate(device.get(), 50, kvn::BufferBase::BUFFER_DEFAULT, 4);
        first.release();
        // Used memory follows the release, 150 - 100 = 50, while the peak keeps the 150 reached
        // when both buffers were alive.
        EXPECT_EQ(device->m_usedMemory, 50);
        EXPECT_EQ(device->m_peakMemory, 150);
        EXPECT_EQ(device->getMemoryPerTag(3), 0);
        EXPECT_EQ(device->getMemoryPerTag(4), 50);
        EXPECT_EQ(device->getPeakMemory(), 150);
        EXPECT_EQ(device->getUsedMemory(), 50);
    }
    // The second buffer gave its memory back at the end of the block, without an explicit release.
    // The peak does not go down with it.
    EXPECT_EQ(device->m_usedMemory, 0);
    EXPECT_EQ(device->getMemoryPerTag(4), 0);
    EXPECT_EQ(device->m_peakMemory, 150);
}

TEST(DeviceUtils, TagsOutsideTheTableAreRefused)
{
    DevicePtr device(DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {}));
    // The values lie on both sides of the valid range. A refused tag must leave no buffer and no
    // trace in the total.
    for (int32_t tag : {-1, 32, 1000})
    {
        kvn::Buffer<char> buffer;
        buffer.allocate(device.get(), 8, kvn::BufferBase::BUFFER_DEFAULT, tag);
        EXPECT_FALSE(buffer.isAllocated()) << tag;
        EXPECT_EQ(buffer.getHandle(), nullptr);
    }
    EXPECT_EQ(device->m_usedMemory, 0);
}
} // namespace
