// Buffer growth and accounting, run on the host device and on the OpenCL
// device with the same cases.
#include "KvnTestSupport.h"

#include <numeric>
#include <vector>

namespace
{
using kvn::DeviceUtils;
using kvntest::DevicePtr;

class BufferTest : public ::testing::TestWithParam<int32_t>
{
protected:
    static void SetUpTestSuite() { s_loaded = kvntest::loadOpenCL(); }
    static void TearDownTestSuite() { kvn::quit(kvn::DEVICE_TYPE_CL); }

    void SetUp() override
    {
        kvntest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
        if (GetParam() == kvn::DEVICE_TYPE_CL && !s_loaded) GTEST_SKIP() << "no OpenCL library on this machine";
        m_device.reset(DeviceUtils::allocate(GetParam(), kvntest::gpuConfig()));
        if (GetParam() == kvn::DEVICE_TYPE_CL && !m_device->isValid())
            GTEST_SKIP() << "no OpenCL platform with a device on this machine";
    }

    std::vector<int> read(const kvn::Buffer<int>& buffer, int64_t n)
    {
        std::vector<int> out(static_cast<size_t>(n));
        m_device->copyD2H(out.data(), &buffer, n * 4, 0, nullptr);
        m_device->waitForCompletion();
        return out;
    }

    static inline bool s_loaded = false;
    DevicePtr m_device;
};

TEST_P(BufferTest, SetSizeOnEmptyAndSmallerCounts)
{
    kvn::Buffer<int> buffer;
    buffer.allocate(m_device.get(), 0, kvn::BufferBase::BUFFER_DEFAULT, 5);
    EXPECT_FALSE(buffer.setSize(0, true));
    EXPECT_FALSE(buffer.isAllocated());

    ASSERT_TRUE(buffer.setSize(8, false));
    EXPECT_EQ(buffer.getSize(), 8);
    EXPECT_EQ(m_device->getMemoryPerTag(5), 32);
    const void* handle = buffer.getHandle();
    EXPECT_TRUE(buffer.setSize(3, true)); // never shrinks
    EXPECT_EQ(buffer.getSize(), 8);
    EXPECT_EQ(buffer.getHandle(), handle);
}

TEST_P(BufferTest, GrowWithKeepCopiesTheElementsAndCountsOnce)
{
    const int64_t before = m_device->m_usedMemory;
    kvn::Buffer<int> buffer;
    buffer.allocate(m_device.get(), 10, kvn::BufferBase::BUFFER_DEFAULT, 4);
    std::vector<int> values(10);
    std::iota(values.begin(), values.end(), 100);
    m_device->copyH2D(&buffer, values.data(), 40, 0, nullptr);
    m_device->waitForCompletion();

    ASSERT_TRUE(buffer.setSize(20, true));
    EXPECT_EQ(buffer.getSize(), 20);
    EXPECT_EQ(m_device->m_usedMemory, before + 80);
    EXPECT_EQ(m_device->getMemoryPerTag(4), 80);
    EXPECT_EQ(m_device->m_peakMemory, before + 120); // old and new were held at once
    const std::vector<int> out = read(buffer, 10);
    EXPECT_EQ(out, values);

    ASSERT_TRUE(buffer.setSize(40, false));
    EXPECT_EQ(m_device->m_usedMemory, before + 160);
    buffer.release();
    EXPECT_EQ(m_device->m_usedMemory, before);
    EXPECT_EQ(m_device->getMemoryPerTag(4), 0);
}

TEST_P(BufferTest, CreateDestroyCyclesEndAtZero)
{
    for (int i = 0; i < 1000; ++i)
    {
        kvn::Buffer<float> buffer;
        buffer.allocate(m_device.get(), 1 + i % 37, kvn::BufferBase::BUFFER_DEFAULT, i % 32);
        ASSERT_TRUE(buffer.isAllocated());
        if (i % 3 == 0)
        {
            ASSERT_TRUE(buffer.setSize(64 + i % 5, i % 2 == 0));
        }
    }
    EXPECT_EQ(m_device->m_usedMemory, 0);
    for (int tag = 0; tag < kvn::BufferBase::kTagCount; ++tag) EXPECT_EQ(m_device->getMemoryPerTag(tag), 0) << tag;
    EXPECT_GT(m_device->m_peakMemory, 0);
}

TEST_P(BufferTest, HugeElementCountsAreRefusedWithoutAllocating)
{
    kvn::Buffer<double> buffer;
    buffer.allocate(m_device.get(), INT64_MAX / 4);
    EXPECT_FALSE(buffer.isAllocated());
    EXPECT_FALSE(buffer.setSize(INT64_MAX, false));
    buffer.allocate(m_device.get(), -5);
    EXPECT_FALSE(buffer.isAllocated());
    EXPECT_EQ(m_device->m_usedMemory, 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, BufferTest, ::testing::Values(kvn::DEVICE_TYPE_HOST, kvn::DEVICE_TYPE_CL),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param == kvn::DEVICE_TYPE_HOST ? std::string("Host") : std::string("OpenCL");
                         });
} // namespace
