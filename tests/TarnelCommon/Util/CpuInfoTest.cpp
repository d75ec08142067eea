#include "Util/CpuInfo.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <cstring>
#include <string>

namespace
{
// True when the processor's brand-string leaves hold a visible character
// before their first zero byte.
// Virtual processors may leave those leaves zero, or report a name there that
// differs from the one the kernel shows, so the test checks the text's form
// against what the processor offers, never one machine's name.
bool processorOffersBrandString()
{
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u) return false;
    for (unsigned int leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf)
    {
        unsigned int regs[4] = {};
        __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
        for (unsigned int r : regs)
        {
            for (int b = 0; b < 4; ++b)
            {
                const unsigned char c = static_cast<unsigned char>(r >> (8 * b));
                if (c == 0) return false;
                if (c > 0x20 && c < 0x7F) return true;
            }
        }
    }
    return false;
}

TEST(CpuInfoTest, BrandStringFitsItsBufferAndIsPrintable)
{
    constexpr size_t kCanary = 16;
    char buffer[Tarnel::CpuInfo::kBrandStringSize + kCanary];
    std::memset(buffer, 0x5A, sizeof(buffer));
    Tarnel::CpuInfo::getCpuInfo(buffer, Tarnel::CpuInfo::TYPE_NAME);

    for (size_t i = Tarnel::CpuInfo::kBrandStringSize; i < sizeof(buffer); ++i)
        EXPECT_EQ(buffer[i], 0x5A) << "wrote past the brand string at " << i;
    const size_t length = strnlen(buffer, Tarnel::CpuInfo::kBrandStringSize);
    ASSERT_LT(length, size_t(Tarnel::CpuInfo::kBrandStringSize)) << "the brand string is not terminated";

    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << i << " is 0x" << std::hex << int(c);
    }
    if (processorOffersBrandString())
    {
        EXPECT_NE(std::string(buffer).find_first_not_of(' '), std::string::npos)
            << "the processor offers a brand string, but the text is blank";
    }

    // A second call gives the same text.
    char again[Tarnel::CpuInfo::kBrandStringSize];
    Tarnel::CpuInfo::getCpuInfo(again);
    EXPECT_STREQ(again, buffer);
}
} // namespace
