#include "KvnTestSupport.h"

#include "Base/TestSupport.h"
#include "kvn/FillKernels.h"
#include "kvn/Flavour.h"
#include "kvn/KernelManager.h"

#include <cstring>
#include <vector>

namespace
{
using kvn::DeviceUtils;
using kvntest::ClFixture;
using kvntest::DevicePtr;
using kvntest::ScopedEnv;

constexpr int64_t MiB = 1024 * 1024;

using DeviceSelection = ClFixture;

TEST_F(DeviceSelection, CpuStandsInForGpuOnlyWithTheSwitch)
{
    {
        ScopedEnv on("KVN_CPU_AS_GPU", "1");
        EXPECT_GE(DeviceUtils::getNDevices(kvn::DEVICE_TYPE_CL, DeviceUtils::Config::DEVICE_GPU, 13), 1);
        DevicePtr device(DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvntest::gpuConfig(13)));
        EXPECT_TRUE(device->isValid());
        EXPECT_NE(device->getContext(), nullptr);
        EXPECT_GT(kvn::DeviceUtils::getNCUs(device.get()), 0);
        EXPECT_GT(device->getTotalMemory(), 0);
        EXPECT_GT(device->getMaxAllocationSize(), 0);
        // The stand-in says what it is.
        EXPECT_TRUE(device->isCpuClass());
        const auto& cl = static_cast<const kvn::DeviceCL&>(*device);
        EXPECT_GT(cl.m_maxWorkItemSizes[0], 0);
        EXPECT_NE(cl.m_deviceName[0], ' ');
        EXPECT_NE(cl.m_deviceName[0], '\0');
    }
    ScopedEnv off("KVN_CPU_AS_GPU", nullptr);
    if (DeviceUtils::getNDevices(kvn::DEVICE_TYPE_CL, DeviceUtils::Config::DEVICE_GPU, kvn::VENDOR_ALL) > 0)
        GTEST_SKIP() << "this machine has a real GPU";
    DevicePtr gpu(DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvntest::gpuConfig(kvn::VENDOR_ALL)));
    EXPECT_FALSE(gpu->isValid());
    EXPECT_EQ(gpu->getContext(), nullptr);
}

TEST_F(DeviceSelection, VendorMaskAndIndex)
{
    ScopedEnv off("KVN_CPU_AS_GPU", nullptr);
    DeviceUtils::Config cpu;
    cpu.m_type = DeviceUtils::Config::DEVICE_CPU;
    const int32_t n = DeviceUtils::getNDevices(kvn::DEVICE_TYPE_CL, cpu.m_type, kvn::VENDOR_ALL);
    if (n == 0) GTEST_SKIP() << "no CPU-type OpenCL device";

    // Every platform here is outside the known vendor table (PoCL is "The
    // pocl project"), so the engines' GPU mask alone admits none of them.
    if (DeviceUtils::getNDevices(kvn::DEVICE_TYPE_CL, cpu.m_type, 13) == 0)
    {
        cpu.m_vendor = 13;
        DevicePtr masked(DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, cpu));
        EXPECT_FALSE(masked->isValid());
    }

    cpu.m_vendor = kvn::VENDOR_ALL;
    cpu.m_deviceIdx = n - 1;
    DevicePtr last(DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, cpu));
    cpu.m_deviceIdx = n + 6;
    DevicePtr past(DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, cpu));
    ASSERT_TRUE(last->isValid() && past->isValid());
    EXPECT_EQ(static_cast<kvn::DeviceCL&>(*past).m_deviceId, static_cast<kvn::DeviceCL&>(*last).m_deviceId);
    EXPECT_EQ(past->m_configType, DeviceUtils::Config::DEVICE_CPU);
}

TEST(DeviceCLVendor, VendorStringsAreComparedExactly)
{
    EXPECT_EQ(kvn::DeviceCL::getVendorType("NVIDIA Corporation"), kvn::VENDOR_NVIDIA);
    EXPECT_EQ(kvn::DeviceCL::getVendorType("Orvand, Inc."), kvn::VENDOR_ORVAND);
    EXPECT_EQ(kvn::DeviceCL::getVendorType("Intel(R) Corporation"), kvn::VENDOR_INTEL);
    EXPECT_EQ(kvn::DeviceCL::getVendorType("Apple"), kvn::VENDOR_APPLE);
    EXPECT_EQ(kvn::DeviceCL::getVendorType("Apple Inc."), kvn::VENDOR_OTHER);
    EXPECT_EQ(kvn::DeviceCL::getVendorType("The pocl project"), kvn::VENDOR_OTHER);
}

using DeviceCLMemory = ClFixture;

TEST_F(DeviceCLMemory, GuardKeepsTheReserveFree)
{
    TarnelTest::TempDir dir;
    Tarnel::LogWriter& log = Tarnel::LogWriter::getInstance();
    log.reset();
    log.setLogPath(dir.path().c_str());
    log.addFilter(Tarnel::LOG_ALL);

    // 1 GiB total with 700 MiB used: the limit is 768 MiB plus one byte.
    m_device->m_totalMemory = 1024 * MiB;
    m_device->m_usedMemory = 700 * MiB;
    cl().m_maxAllocationSize = 512 * MiB;
    {
        kvn::Buffer<char> refused, passed;
        refused.allocate(m_device.get(), 100 * MiB);
        EXPECT_FALSE(refused.isAllocated());
        EXPECT_EQ(refused.getHandle(), nullptr);
        passed.allocate(m_device.get(), 50 * MiB);
        EXPECT_TRUE(passed.isAllocated());
        EXPECT_EQ(passed.m_hostPtr, nullptr);
        EXPECT_EQ(m_device->m_usedMemory, 750 * MiB);
    }
    EXPECT_EQ(m_device->m_usedMemory, 700 * MiB);
    m_device->m_usedMemory = 0;
    const std::string text = TarnelTest::readFile(dir.file("tarnel.log"));
    log.reset();
    EXPECT_NE(text.find("CL Memory Allocation Failure: 100.00MB, Total used memory: 700.00MB\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Buffer allocation failure\n"), std::string::npos);
}

TEST_F(DeviceCLMemory, HostMemoryFallbackFromTheMaximum)
{
    cl().m_maxAllocationSize = 1 * MiB;
    struct Case
    {
        uint32_t flags;
        int64_t bytes;
        bool allocated;
        bool hostMemory;
    };
    // The first engine's form: the host-memory buffer is taken from the
    // maximum on; with the checks on, anything above it is refused.
    const Case cases[] = {
        {1, 2 * MiB, true, true},
        {1, 1 * MiB, true, kvn::kHostMemoryFromMaximum},
        {1, MiB / 2, true, false},
        {0, 2 * MiB, false, false},
        {0, 1 * MiB, true, kvn::kHostMemoryFromMaximum},
    };
    for (const Case& c : cases)
    {
        m_device->m_flags = c.flags;
        kvn::Buffer<unsigned char> buffer;
        buffer.allocate(m_device.get(), c.bytes);
        EXPECT_EQ(buffer.isAllocated(), c.allocated) << c.flags << " " << c.bytes;
        EXPECT_EQ(buffer.m_hostPtr != nullptr, c.hostMemory) << c.flags << " " << c.bytes;
        if (!buffer.isAllocated()) continue;
        // The memory works either way: write a pattern and read it back.
        std::vector<unsigned char> in(static_cast<size_t>(c.bytes)), out(in.size());
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 7);
        m_device->copyH2D(&buffer, in.data(), c.bytes, 0, nullptr);
        m_device->copyD2H(out.data(), &buffer, c.bytes, 0, nullptr);
        m_device->waitForCompletion();
        EXPECT_EQ(in, out);
    }
    EXPECT_EQ(m_device->m_usedMemory, 0);
}

TEST_F(DeviceCLMemory, FailedGrowKeepsTheOldBufferAndItsData)
{
    kvn::Buffer<int> buffer;
    buffer.allocate(m_device.get(), 4, kvn::BufferBase::BUFFER_DEFAULT, 7);
    const int values[4] = {5, 6, 7, 8};
    m_device->copyH2D(&buffer, values, sizeof(values), 0, nullptr);
    const void* handle = buffer.getHandle();

    const int64_t total = m_device->m_totalMemory;
    m_device->m_totalMemory = kvn::DeviceCL::kMemoryReserve + 1024; // room for 1 KiB in all
    EXPECT_FALSE(buffer.setSize(1024, true));
    m_device->m_totalMemory = total;

    EXPECT_EQ(buffer.getHandle(), handle);
    EXPECT_EQ(buffer.getSize(), 4);
    EXPECT_EQ(m_device->m_usedMemory, 16);
    EXPECT_EQ(m_device->getMemoryPerTag(7), 16);
    int out[4] = {};
    m_device->copyD2H(out, &buffer, sizeof(out), 0, nullptr);
    m_device->waitForCompletion();
    EXPECT_EQ(std::memcmp(out, values, sizeof(out)), 0);
}

TEST_F(DeviceCLMemory, FillClearAndMap)
{
    kvn::Buffer<unsigned char> odd, even;
    odd.allocate(m_device.get(), 10);
    even.allocate(m_device.get(), 96);
    const unsigned char pattern[4] = {1, 2, 3, 4};
    m_device->fill(&odd, pattern, 4);
    unsigned char out[10] = {};
    m_device->copyD2H(out, &odd, 10, 0, nullptr);
    m_device->waitForCompletion();
    const unsigned char expected[10] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
    EXPECT_EQ(std::memcmp(out, expected, 10), 0);

    m_device->fill(&even, pattern, 4);
    m_device->clear(&even);
    m_device->clear(&odd);
    auto* mapped = static_cast<unsigned char*>(m_device->getHostPtr(&even, 96, 1));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(mapped, mapped + 96), std::vector<unsigned char>(96, 0));
    mapped[5] = 9;
    m_device->returnHostPtr(&even, mapped);
    m_device->copyD2H(out, &even, 10, 0, nullptr);
    m_device->waitForCompletion();
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(m_device->getHostPtr(&even, 97, 1), nullptr); // beyond the buffer
}

// Every pattern size over sizes below, at and across whole work-groups and
// whole patterns; then a clear of the same buffer. In this form of the layer
// clears and 1- or 4-byte fills run the small fill kernels, which must leave
// what the fill command leaves.
TEST_F(DeviceCLMemory, FillsAndClearsMatchThePatternAtEverySize)
{
    const unsigned char pattern[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const int32_t patternBytes : {1, 2, 4, 16})
        for (const int64_t size : {int64_t(7), int64_t(64), int64_t(1000), int64_t(4099), int64_t(65536)})
        {
            SCOPED_TRACE(testing::Message() << patternBytes << "-byte pattern, " << size << " bytes");
            kvn::Buffer<unsigned char> buffer;
            buffer.allocate(m_device.get(), size);
            ASSERT_TRUE(buffer.isAllocated());
            m_device->fill(&buffer, pattern, patternBytes);
            std::vector<unsigned char> out(size_t(size), 0xEE);
            m_device->copyD2H(out.data(), &buffer, size, 0, nullptr);
            m_device->waitForCompletion();
            int64_t wrong = -1;
            for (int64_t i = 0; i < size && wrong < 0; ++i)
                if (out[size_t(i)] != pattern[i % patternBytes]) wrong = i;
            EXPECT_EQ(wrong, -1);

            m_device->clear(&buffer);
            m_device->copyD2H(out.data(), &buffer, size, 0, nullptr);
            m_device->waitForCompletion();
            EXPECT_EQ(out, std::vector<unsigned char>(size_t(size), 0));
        }
    if (kvn::kFillByKernels)
    {
        auto* device = static_cast<kvn::DeviceCL*>(m_device.get());
        for (const char* name : {"_memclear_c", "_memclear_u4", "fillC", "fillI"})
            EXPECT_TRUE(device->getKernelManager()->find(device, nullptr, name, nullptr)) << name;
    }
}

// Counts of whole 16-byte patterns and of single bytes.
TEST_F(DeviceCLMemory, PartialClearZeroesOnlyTheStart)
{
    EXPECT_EQ(kvntest::firstWrongPartialClear(m_device.get()), -1);
}

TEST_F(DeviceCLMemory, CopiesWithSyncObjects)
{
    kvn::Buffer<int> a, b;
    a.allocate(m_device.get(), 4);
    b.allocate(m_device.get(), 8);
    const int values[4] = {1, 2, 3, 4};
    kvn::SyncObject sync(m_device.get());
    ASSERT_NE(sync.m_ptr, nullptr);
    m_device->copyH2D(&a, values, sizeof(values), 0, &sync);
    EXPECT_NE(*static_cast<cl_event*>(sync.m_ptr), nullptr);
    DeviceUtils::waitForCompletion(&sync);
    EXPECT_EQ(*static_cast<cl_event*>(sync.m_ptr), nullptr);

    m_device->clear(&b);
    m_device->copyD2D(&b, &a, 16, 0, 16, &sync);
    int out[8] = {};
    m_device->copyD2H(out, &b, sizeof(out), 0, &sync); // replaces the event held
    while (!DeviceUtils::isComplete(&sync))
    {
    }
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 1);
    EXPECT_EQ(out[7], 4);
    // The queue is made without profiling: no time to read.
    EXPECT_EQ(m_device->getExecutionTimeNanoseconds(&sync), 0);
}

TEST_F(DeviceCLMemory, Images)
{
    kvn::Texture texture;
    texture.m_width = 640;
    texture.m_height = 480;
    texture.m_componentType = kvn::BufferBase::COMPONENT_F16_RGBA;
    m_device->allocate(&texture, 640, 480);
    ASSERT_NE(texture.m_image, nullptr);
    EXPECT_EQ(texture.m_size, 2457600);
    EXPECT_EQ(m_device->m_usedMemory, 2457600);
    EXPECT_EQ(m_device->getMemoryPerTag(0), 0); // images are not counted per tag
    auto* texels = static_cast<uint16_t*>(m_device->getHostPtr(&texture, true));
    ASSERT_NE(texels, nullptr);
    texels[0] = 0x3c00;
    m_device->returnHostPtr(&texture, texels);
    m_device->waitForCompletion();
    m_device->deallocate(&texture);
    EXPECT_EQ(m_device->m_usedMemory, 0);
    EXPECT_EQ(texture.m_width, 0u);

    for (auto format : {kvn::BufferBase::COMPONENT_F16_RGB, kvn::BufferBase::COMPONENT_F32_RGB})
    {
        kvn::Texture refused;
        refused.m_width = refused.m_height = 8;
        refused.m_componentType = format;
        m_device->allocate(&refused, 8, 8);
        EXPECT_EQ(refused.m_image, nullptr);
        EXPECT_EQ(refused.m_size, 0);
    }
    EXPECT_EQ(m_device->m_usedMemory, 0);
    EXPECT_EQ(kvn::DeviceCL::getChannelOrder(kvn::BufferBase::COMPONENT_U8_RA), static_cast<cl_channel_order>(CL_RA));
    EXPECT_EQ(kvn::DeviceCL::getChannelType(static_cast<kvn::BufferBase::ComponentType>(12)), 0u);
}
} // namespace
