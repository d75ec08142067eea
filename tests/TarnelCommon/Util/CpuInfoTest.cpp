#include "Util/CpuInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace
{
std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The "model name" line of the first processor in /proc/cpuinfo.
std::string systemModelName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0)
            return trim(line.substr(line.find(':') + 1));
    return "";
}

TEST(CpuInfoTest, BrandStringFitsAndMatchesTheSystemsModelName)
{
    char buffer[Tarnel::CpuInfo::kBrandStringSize + 16];
    std::memset(buffer, 0x5A, sizeof(buffer));
    Tarnel::CpuInfo::getCpuInfo(buffer, Tarnel::CpuInfo::TYPE_NAME);

    const size_t length = strnlen(buffer, sizeof(buffer));
    ASSERT_LE(length, 48u);
    for (size_t i = Tarnel::CpuInfo::kBrandStringSize; i < sizeof(buffer); ++i)
        EXPECT_EQ(buffer[i], 0x5A) << "wrote past the brand string at " << i;

    const std::string expected = systemModelName();
    if (expected.empty())
        GTEST_SKIP() << "/proc/cpuinfo has no model name";
    // The kernel strips the blanks some processors pad their name with.
    EXPECT_EQ(trim(buffer), expected);
}
} // namespace
