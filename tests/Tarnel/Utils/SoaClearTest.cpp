// Clearing structure-of-arrays device buffers behind their 32-byte header:
// the element choice by payload size, the header kept, the refused sizes.
#include "TarnelTestSupport.h"
#include "Utils/SoaUtils.h"
#include "World/KernelTextsGuard.h"
#include "World/gpu/SoaBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarnel;

namespace
{
// Each test gets a fresh fixture, and the base class supplies the m_device that the tests allocate
// and copy with.
class SoaClear : public kvntest::ClFixture
{
protected:
    // Being a member of the derived class, the guard is built after the base part and destroyed
    // before it.
    tarneltest::KernelTextsGuard m_texts{true};
};

TEST_F(SoaClear, PlansByPayloadSize)
{
    struct Case
    {
        int64_t bytes;
        int32_t count, offset;
        const char* options;
    };
    // A payload divisible by 16 is cleared as int4, otherwise as int, and the offset is the
    // 32-byte header counted in those elements. So 48 bytes give 48/16 = 3 elements from 32/16 =
    // 2, and 20 bytes give 20/4 = 5 from 32/4 = 8.
    const Case cases[] = {
        {32, 0, 0, nullptr},  // header only: nothing to launch
        {16, 0, 0, nullptr},  // shorter than a header: no underflow
        {0, 0, 0, nullptr},
        {32 + 48, 3, 2, "-I ../ -D TYPE=int4"},
        {32 + 20, 5, 8, "-I ../ -D TYPE=int"},
        {32 + 4, 1, 8, "-I ../ -D TYPE=int"},
    };
    for (const Case& c : cases)
    {
        const SoaClearPlan plan = soaClearPlan(c.bytes);
        EXPECT_EQ(plan.m_count, c.count) << c.bytes;
        EXPECT_EQ(plan.m_offset, c.offset) << c.bytes;
        EXPECT_STREQ(plan.m_options ? plan.m_options : "", c.options ? c.options : "") << c.bytes;
    }
    // Six bytes are no whole number of ints. The second payload is a multiple of 4 but not of 16,
    // which forces int and makes 2^31 + 1 elements, while int4 would have brought the count back
    // into range.
    tarneltest::expectEngineCode([] { soaClearPlan(32 + 6); }, 5);
    // More elements than the kernel's 32-bit index reaches.
    tarneltest::expectEngineCode([] { soaClearPlan(32 + (int64_t(1) << 33) + 4); }, 5);
}

TEST_F(SoaClear, ZeroesThePayloadAndKeepsTheHeader)
{
    for (const int64_t bytes : {int64_t(32), int64_t(32 + 48), int64_t(32 + 20), int64_t(32 + 6)})
    {
        kvn::Buffer<uint8_t> buffer;
        buffer.allocate(m_device.get(), bytes);
        std::vector<uint8_t> before(static_cast<size_t>(bytes));
        // The largest index is 79, so the pattern ends at 0xEF without wrapping. No byte starts as
        // zero, so a cleared byte can't be mistaken for an untouched one.
        for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(0xA0 + i);
        m_device->copyH2D(&buffer, before.data(), bytes, 0, nullptr);
        if (bytes == 32 + 6)
            tarneltest::expectEngineCode([&] { soaClear(m_device.get(), &buffer); }, 5);
        else
            EXPECT_TRUE(soaClear(m_device.get(), &buffer)) << bytes;
        std::vector<uint8_t> after(before.size());
        m_device->copyD2H(after.data(), &buffer, bytes, 0, nullptr);
        // The wait has to come before the host looks at the bytes.
        m_device->waitForCompletion();
        // A refused size must leave the payload as it was, not just the header.
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i], i < 32 || bytes == 32 + 6 ? before[i] : 0) << bytes << " byte " << i;
    }
}

TEST_F(SoaClear, SoaBufferClearKeepsItsHeader)
{
    SoaBuffer soa(m_device.get(), {16, 4}, 10, 0);
    ASSERT_FALSE(soa.isEmpty());
    const int64_t bytes = soa.getBuffer().getSize();
    std::vector<uint8_t> junk(static_cast<size_t>(bytes - 32), 0x5A);
    // Junk goes in from byte 32 on, so the header on the device stays the one the buffer wrote
    // itself.
    m_device->copyH2D(&soa.getBuffer(), junk.data(), bytes - 32, 32, nullptr);
    soa.clear();
    std::vector<uint32_t> words(static_cast<size_t>(bytes / 4));
    m_device->copyD2H(words.data(), &soa.getBuffer(), bytes, 0, nullptr);
    m_device->waitForCompletion();
    // Eight 32-bit words make up the 32-byte header, compared here with the host's copy.
    for (int w = 0; w < 8; ++w) EXPECT_EQ(words[w], soa.getHeader()[w]) << w;
    for (size_t w = 8; w < words.size(); ++w) EXPECT_EQ(words[w], 0u) << w;
}
} // namespace
