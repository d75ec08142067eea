// Operation-type codes, their names in both directions and their printed
// form, before any custom type is registered.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <Ondrel_Brannox.h>

#include "common/RunSafe.h"
#include "common/OpTypes.h"

namespace {

// Streams a code between brackets, so that an operator printing nothing would show up as "[]". For
// a code without a name the operator throws std::out_of_range; the catch then writes a fixed text
// to the same stream. The result "[out of range]" therefore also shows that nothing was printed
// before the throw.
std::string PrintedOpType(int code)
{
    std::ostringstream stream;
    stream << "[";
    try {
        stream << static_cast<_qnd_op_type>(code);
    } catch (const std::out_of_range&) {
        stream << "out of range";
    }
    return stream.str() + "]";
}

TEST(QndOpTypes, NamesOfCodes)
{
    // Several names can't be derived from their constants: 1010 is "AbsParams" and 1510,
    // QND_OP_PRELU, is "ParametrizedRelu". The table has to be changed by hand.
    const struct
    {
        int code;
        const char* name;
    } cases[] = {
        {1010, "AbsParams"},       {1020, "Acos"},          {1030, "Add"},
        {1160, "Const"},           {1190, "Conv"},          {1200, "Conv2dDepthwise"},
        {1210, "Conv2dTranspose"}, {1410, "LRN"},           {1510, "ParametrizedRelu"},
        {1520, "Placeholder"},     {1740, "ReduceLognAddExp"}, {1790, "Relu6"},
        {1880, "Selu"},            {2000, "Squeeze"},       {2100, "Xor"},
    };
    for (const auto& c : cases) {
        const auto code = static_cast<_qnd_op_type>(c.code);
        EXPECT_EQ(QND::APIOpTypeToString(code), c.name);
        EXPECT_EQ(PrintedOpType(c.code), std::string("[") + c.name + "]");
        EXPECT_EQ(QND::StringToAPIOpType(c.name), code);
    }
    EXPECT_EQ(QND_OP_CONV_2D_TRANSPOSE, 1210);
    EXPECT_EQ(QND_OP_PRELU, 1510);
}

TEST(QndOpTypes, MapHoldsExactlyTheBuiltInsAndBothDirectionsAgree)
{
    const auto& names = QND::GetOpTypeToStringMap();
    EXPECT_EQ(names.size(), 87u);
    EXPECT_EQ(QND::kNumBuiltInOpTypes, 87u);
    // The reverse lookup needs unique names; two codes sharing one would make this set smaller
    // than the map.
    std::set<std::string> distinct;
    for (const auto& [code, name] : names) {
        EXPECT_GE(code, 1010);
        EXPECT_LE(code, 2100);
        // Steps of ten from 1010 to 2100 give 110 possible codes. With 87 in use, 23 remain, and
        // these are the gaps listed in the next test.
        EXPECT_EQ(code % 10, 0);
        EXPECT_EQ(QND::StringToAPIOpType(name), code) << name;
        distinct.insert(name);
    }
    EXPECT_EQ(distinct.size(), 87u);
}

TEST(QndOpTypes, CodesAndNamesWithoutAnEntryFail)
{
    const int unassigned[] = {1130, 1170, 1180, 1220, 1230, 1260, 1280, 1350, 1530, 1540, 1550, 1590,
                              1600, 1610, 1620, 1640, 1830, 1840, 1850, 1860, 1940, 1980, 2060,
                              // outside the table: below, between, above, custom not registered
                              0, 1000, 1015, 2110, 9000, 9001, -1030};
    for (int code : unassigned) {
        EXPECT_THROW(QND::APIOpTypeToString(static_cast<_qnd_op_type>(code)), std::out_of_range) << code;
        EXPECT_EQ(PrintedOpType(code), "[out of range]") << code;
    }
    // Lookup is by the exact text: case, a trailing space and the irregular spellings all count.
    for (const char* name : {"Abs", "", "add", "Custom", "Relu6 ", "Conv2DDepthwise"})
        EXPECT_THROW(QND::StringToAPIOpType(name), std::out_of_range) << name;

    // Through the entry frame such a miss is an internal error.
    qndSetLoggingEnabled(QND_FALSE);
    EXPECT_EQ(QND::RunSafe([] { QND::APIOpTypeToString(static_cast<_qnd_op_type>(1130)); }),
              QND_ERROR_INTERNAL);
    // The switch outlives this test, so it is set back. The check above is an EXPECT, which lets
    // this line run even if it fails.
    qndSetLoggingEnabled(QND_TRUE);
}

TEST(QndOpTypes, OpTypeNameConstantsFollowTheTable)
{
    EXPECT_STREQ(QND::OpTypeNames::ABS, "AbsParams");
    EXPECT_STREQ(QND::OpTypeNames::CONV_2D_DEPTHWISE, "Conv2dDepthwise");
    EXPECT_STREQ(QND::OpTypeNames::RELU6, "Relu6");
}

} // namespace
