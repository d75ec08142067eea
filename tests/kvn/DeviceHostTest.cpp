/*
 * Exercises the device that works in plain host memory: fills, clears, copies, texture requests
 * and queries. A buffer is allocated on the device, written through it and read back into an
 * ordinary array, which is then compared with values worked out by hand. Sizes and offsets are
 * given in bytes, whatever the element type of the buffer. The queries pin down what this device
 * answers for things it has no use for, such as kernels and contexts.
 */
#include "KvnTestSupport.h"

#include "kvn/DeviceHost.h"

#include <cstring>
#include <vector>

namespace
{
using kvn::DeviceUtils;
using kvntest::DevicePtr;

class DeviceHostTest : public ::testing::Test
{
protected:
    // A member of the fixture outlives the buffers declared in a test body, so each buffer can
    // still go back to its device when it is destroyed.
    DevicePtr m_device{DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {})};
};

TEST_F(DeviceHostTest, FillRepeatsThePatternAndCutsTheLastCopy)
{
    // One byte more than the buffer asks for, to see that nothing is written
    // past its end.
    kvn::Buffer<unsigned char> buffer;
    buffer.allocate(m_device.get(), 10);
    ASSERT_TRUE(buffer.isAllocated());
    const unsigned char pattern[4] = {1, 2, 3, 4};
    // Ten bytes take two whole copies of the four-byte pattern and then its first two bytes, 1 and
    // 2.
    m_device->fill(&buffer, pattern, 4);
    std::vector<unsigned char> out(10);
    m_device->copyD2H(out.data(), &buffer, 10, 0, nullptr);
    EXPECT_EQ(out, (std::vector<unsigned char>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2}));

    m_device->clear(&buffer);
    m_device->copyD2H(out.data(), &buffer, 10, 0, nullptr);
    EXPECT_EQ(out, std::vector<unsigned char>(10, 0));
}

TEST_F(DeviceHostTest, PartialClearZeroesOnlyTheStart)
{
    EXPECT_EQ(kvntest::firstWrongPartialClear(m_device.get()), -1);
}

// Sizes below, at and between powers of two of the pattern length: every
// byte is the pattern's byte at its offset.
TEST_F(DeviceHostTest, FillRepeatsThePatternOverEverySize)
{
    const unsigned char pattern[5] = {9, 8, 7, 6, 5};
    // The pattern used is the first patternBytes bytes of the array. With 3 and a size of 7 the
    // buffer must read 9 8 7 9 8 7 9.
    for (const int patternBytes : {1, 3, 4, 5})
        for (const int size : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1000, 4099})
        {
            kvn::Buffer<unsigned char> buffer;
            buffer.allocate(m_device.get(), size);
            ASSERT_TRUE(buffer.isAllocated());
            // Zero is not in the pattern, so a byte that the fill misses shows up in the
            // comparison.
            m_device->clear(&buffer);
            m_device->fill(&buffer, pattern, patternBytes);
            std::vector<unsigned char> out(static_cast<size_t>(size)), expected(static_cast<size_t>(size));
            for (int i = 0; i < size; ++i) expected[size_t(i)] = pattern[i % patternBytes];
            m_device->copyD2H(out.data(), &buffer, size, 0, nullptr);
            EXPECT_EQ(out, expected) << patternBytes << "-byte pattern, " << size << " bytes";
        }
}

TEST_F(DeviceHostTest, CopiesBothWaysWithOffsets)
{
    kvn::Buffer<int> a, b;
    a.allocate(m_device.get(), 4);
    b.allocate(m_device.get(), 4);
    const int values[4] = {10, 20, 30, 40};
    m_device->copyH2D(&a, values, sizeof(values), 0, nullptr);

    int two[2] = {};
    // The arguments are the byte count and then the byte offset: 8 bytes from byte 8 are the third
    // and fourth int.
    m_device->copyD2H(two, &a, 8, 8, nullptr); // from byte 8
    EXPECT_EQ(two[0], 30);
    EXPECT_EQ(two[1], 40);

    m_device->clear(&b);
    // After the byte count come the source offset and then the destination offset. Swapping them
    // would copy 30 and 40 to the front of b.
    m_device->copyD2D(&b, &a, 8, 0, 8, nullptr); // a[0..1] -> b[2..3]
    int out[4] = {};
    m_device->copyD2H(out, &b, sizeof(out), 0, nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 20);
    EXPECT_EQ(m_device->getHostPtr(&a, 16, 1), a.getHandle());

    // Ranges outside a buffer are refused, not copied.
    int guard[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Each buffer holds 16 bytes. The three requests would end at byte 24, 32 and 20, so each must
    // leave its destination as it was; a still starting with 10 shows that no -1 got in.
    m_device->copyD2H(guard, &a, 16, 8, nullptr);
    m_device->copyH2D(&a, guard, 32, 0, nullptr);
    m_device->copyD2D(&b, &a, 16, 0, 4, nullptr);
    EXPECT_EQ(guard[0], -1);
    m_device->copyD2H(out, &a, sizeof(out), 0, nullptr);
    EXPECT_EQ(out[0], 10);
}

TEST_F(DeviceHostTest, NamesAndAnswers)
{
    char name[kvn::Device::kNameSize], board[kvn::Device::kNameSize], vendor[kvn::Device::kNameSize];
    char version[kvn::Device::kNameSize];
    // Filled with a letter first, so that the terminator found at index 2 must have been written
    // by the call.
    std::memset(version, 'x', sizeof(version));
    m_device->getDeviceName(name);
    m_device->getBoardName(board);
    m_device->getDeviceVendor(vendor);
    m_device->getDeviceVersion(version);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_STREQ(board, name);
    EXPECT_STREQ(vendor, std::strstr(name, "Orvand") ? "Orvand, Inc." : "Intel");
    EXPECT_EQ(version[0], 'N');
    EXPECT_EQ(version[1], 'A');
    EXPECT_EQ(version[2], '\0');

    // Not valid here does not mean unusable: the tests above copy through the same kind of device.
    EXPECT_FALSE(m_device->isValid());
    EXPECT_EQ(m_device->getContext(), nullptr);
    EXPECT_EQ(m_device->getKernel("f", "k", "", nullptr, 0, nullptr, 0, true), nullptr);
    EXPECT_FALSE(m_device->isKernelBuilt("f", "k", ""));
    EXPECT_EQ(m_device->getExecutionTimeNanoseconds(nullptr), 0);
    EXPECT_FALSE(m_device->checkFeatureAvailability(kvn::Device::FEATURE_FP16));
    EXPECT_EQ(m_device->getTotalMemory(), 0);
    EXPECT_EQ(m_device->getMaxAllocationSize(), -1);

    kvn::Texture texture;
    // The size is set by hand, so the missing image comes from the device and not from an empty
    // texture.
    texture.m_width = texture.m_height = 4;
    m_device->allocate(&texture, 4, 4);
    EXPECT_EQ(texture.m_image, nullptr);
    EXPECT_EQ(m_device->getHostPtr(&texture, true), nullptr);
}

TEST_F(DeviceHostTest, TypeOneMakesNoMemory)
{
    kvn::Buffer<char> buffer;
    buffer.allocate(m_device.get(), 8, kvn::BufferBase::BUFFER_NO_HOST_MEMORY);
    EXPECT_EQ(buffer.getHandle(), nullptr);
    EXPECT_FALSE(buffer.isAllocated());
    // A request that makes no memory must not be counted either, or the device's total would never
    // return to zero.
    EXPECT_EQ(m_device->m_usedMemory, 0);
}
} // namespace
