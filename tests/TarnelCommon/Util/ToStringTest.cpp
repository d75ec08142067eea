/*
 * Pins the text Tarnel::ToString gives for int and double values: six significant digits, no
 * trailing zeros, and exponent form for very small or large numbers.
 */
#include "Util/ToString.h"

#include <gtest/gtest.h>

namespace
{
TEST(ToStringTest, FormatsLikeADefaultStream)
{
    EXPECT_EQ(Tarnel::ToString(42), "42");
    EXPECT_EQ(Tarnel::ToString(-7), "-7");

    // 1234567.0 needs seven digits and so turns to exponent form, while 123456.0 just fits.
    const struct
    {
        double value;
        const char* text;
    } doubles[] = {
        {3.0, "3"},     {0.5, "0.5"},          {1e-7, "1e-07"},   {1234567.0, "1.23457e+06"},
        {-90.0, "-90"}, {337.5, "337.5"},      {123456.0, "123456"}, {0.1 + 0.2, "0.3"},
    };
    for (const auto& c : doubles)
        EXPECT_EQ(Tarnel::ToString(c.value), c.text) << c.value;
}
} // namespace
