// Enumeration names, the hexadecimal form of addresses, the version text
// and the copy of info texts into a caller's buffer.

#include <gtest/gtest.h>

#include <tools/StringUtils.h>

#include <Ferrow.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Checks the text helpers against fixed expected strings. The name tables are tried with known
// values and with numbers that have no name, for which they answer the decimal number, and a scan
// counts the named filter types. The other tests cover hexadecimal output to a stream, the version
// text unpacked from a 64-bit number, and the copy of a text into a buffer of limited size. The
// tests share no state and can run in any order.
TEST(FerrowStringUtils, NameTablesAnswerHeaderNamesOrTheNumber)
{
    struct Case
    {
        std::function<std::string(uint32_t)> table;
        uint32_t value;
        const char* expected;
    };
    // Values without a name come back in decimal even where the header counts in hexadecimal:
    // 0x1206 gives 4614. The largest 32-bit value shows that the number is printed unsigned.
    const Case cases[] = {
        {StringUtils::ToFilterType, 4, "FWX_IMAGE_FILTER_GAUSSIAN_BLUR"},
        {StringUtils::ToFilterType, 50, "FWX_CUSTOM_AI_MODEL"},
        {StringUtils::ToFilterType, 1, "FWX_IMAGE_FILTER_NORMALIZATION"},
        {StringUtils::ToFilterType, 85, "FWX_IMAGE_FILTER_MIN"},
        {StringUtils::ToFilterType, 25, "25"},
        {StringUtils::ToFilterType, 0, "0"},
        {StringUtils::ToFilterType, 86, "86"},
        {StringUtils::ToFilterType, 4294967295u, "4294967295"},
        {StringUtils::ToImageInfo, 769, "FWX_IMAGE_DESC"},
        {StringUtils::ToImageInfo, 770, "FWX_IMAGE_DATA_SIZEBYTE"},
        {StringUtils::ToImageInfo, 1, "1"},
        {StringUtils::ToParameterInfo, 0x1205, "FWX_PARAMETER_VALUE"},
        {StringUtils::ToParameterInfo, 0x1202, "FWX_PARAMETER_NAME_STRING"},
        {StringUtils::ToParameterInfo, 0x1206, "4614"},
        {StringUtils::ToContextInfo, 2, "FWX_CONTEXT_KERNELS_CACHE_DIR"},
        {StringUtils::ToContextInfo, 0, "0"},
        {StringUtils::ToImageMapType, 1, "FWX_IMAGE_MAP_READ"},
        {StringUtils::ToComputeType, 1, "FWX_COMPUTE_TYPE_HALF"},
        {StringUtils::ToFilterInfo, 0, "FWX_IMAGE_FILTER_TYPE"},
        {StringUtils::ToFilterInfo, 3, "3"},
        {StringUtils::ToBackendAPIType, 2, "FWX_BACKEND_API_DIRECTX12"},
        {StringUtils::ToDeviceInfo, 3, "FWX_DEVICE_MEMORY_SIZE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.table(c.value), c.expected) << c.value;
}

TEST(FerrowStringUtils, FilterTypesNamedAreExactlyTheFiftyEight)
{
    int named = 0;
    for (uint32_t value = 0; value < 200; ++value) {
        const std::string name = StringUtils::ToFilterType(value);
        // A value counts as named when the answer is not its own decimal text.
        if (name != std::to_string(value)) {
            ++named;
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix. Value 50 is the one with a different prefix.
            EXPECT_EQ(name.rfind(value == 50 ? "FWX_CUSTOM_" : "FWX_IMAGE_FILTER_", 0), 0u) << name;
        }
    }
    EXPECT_EQ(named, 58);
    // The total alone would miss one name lost and another gained, so some of the gaps are checked
    // by value.
    for (uint32_t gap : {25u, 42u, 47u, 55u, 61u, 64u, 66u, 77u})
        EXPECT_EQ(StringUtils::ToFilterType(gap), std::to_string(gap));
}

TEST(FerrowStringUtils, PrintHexWritesTheBasePrefixOnlyForNonZeroValues)
{
    std::ostringstream out;
    StringUtils::PrintHex(out, 0x7f001000u, '\0', 0);
    out << '|';
    StringUtils::PrintHex(out, 0, '\0', 0);
    out << '|';
    StringUtils::PrintHex(out, 0xffffffffffffffffull, '\0', 0);
    // The stream is decimal again afterwards.
    out << '|' << 255;
    EXPECT_EQ(out.str(), "0x7f001000|0|0xffffffffffffffff|255");

    std::ostringstream padded;
    // The width of 10 includes the prefix, and the fill goes between prefix and digits: 0x, six
    // zeros, then ab.
    StringUtils::PrintHex(padded, 0xab, '0', 10);
    padded << '|' << 7;
    EXPECT_EQ(padded.str(), "0x000000ab|7");
}

TEST(FerrowStringUtils, VersionTextHasEightBuildDigitsOrTenZeros)
{
    // Major takes the top 8 bits, minor the next 8, patch 16 and build the low 32. The parts are
    // not masked, so a larger one would spill into its neighbour.
    const auto pack = [](uint64_t major, uint64_t minor, uint64_t patch, uint64_t build) {
        return major << 56 | minor << 48 | patch << 32 | build;
    };
    EXPECT_EQ(GetVersionString(pack(1, 6, 1, 1)), "1.6.1.0x00000001");
    // A zero build has no 0x prefix, so the fill takes up all ten places.
    EXPECT_EQ(GetVersionString(pack(1, 6, 1, 0)), "1.6.1.0000000000");
    EXPECT_EQ(GetVersionString(pack(2, 0, 3, 0x1a2b)), "2.0.3.0x00001a2b");
    EXPECT_EQ(GetVersionString(pack(255, 255, 65535, 0xffffffff)), "255.255.65535.0xffffffff");
    // The build number is left open, but it has to be non-zero for the 0x to appear.
    EXPECT_EQ(GetVersionString(FWX_API_VERSION).rfind("1.6.1.0x", 0), 0u);
}

TEST(FerrowStringUtils, CopyInfoCutsToSizeMinusOneAndAlwaysTerminates)
{
    struct Case
    {
        size_t size;
        const char* written; // what the buffer holds after the copy
    };
    // The text needs 6 bytes with its terminator. Size 6 just fits it, size 5 drops the last
    // letter, and size 1 leaves room for the terminator alone.
    const Case cases[] = {{6, "abcde"}, {5, "abcd"}, {2, "a"}, {1, ""}, {64, "abcde"}};
    for (const Case& c : cases) {
        char buffer[80];
        // The buffer is larger than the largest size tried, so some marks always lie beyond the
        // part CopyInfo may write.
        std::memset(buffer, '#', sizeof(buffer));
        size_t needed = 0;
        CopyInfo("abcde", &needed, buffer, c.size);
        EXPECT_EQ(needed, 6u) << c.size;
        EXPECT_STREQ(buffer, c.written) << c.size;
        // Nothing beyond the buffer's size.
        for (size_t i = c.size; i < sizeof(buffer); ++i)
            ASSERT_EQ(buffer[i], '#') << c.size << " at " << i;
    }

    char untouched[4] = {'#', '#', '#', '#'};
    size_t needed = 0;
    // With size 0 not even a terminator is written, though the needed size is still reported. The
    // array is therefore compared by length, not as a C string.
    CopyInfo("abcde", &needed, untouched, 0);
    EXPECT_EQ(needed, 6u);
    EXPECT_EQ(std::string(untouched, 4), "####");
    // Reset so that the 6 expected next has to come from the call with the null buffer.
    needed = 0;
    CopyInfo("abcde", &needed, nullptr, 100);
    EXPECT_EQ(needed, 6u);
    CopyInfo("abcde", nullptr, untouched, 3);
    EXPECT_STREQ(untouched, "ab");
    // A null text counts as an empty one: one byte is needed, and the buffer receives just the
    // terminator.
    CopyInfo(nullptr, &needed, untouched, 4);
    EXPECT_EQ(needed, 1u);
    EXPECT_STREQ(untouched, "");
}

} // namespace
