// Conversions of imported values: tensor bytes, half precision, checked and
// clamped narrowing, lists, copies and the printed forms of lists and of
// model-file enumerations.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <Imath/half.h>

#include "common/utils/Half.h"
#include "common/utils/ListUtils.h"
#include "common/utils/Narrow.h"
#include "common/utils/TensorBytes.h"
#include "graph/ModelFilePrinters.h"
#include "graph/onnx/NarrowClip.h"
#include "Thrown.h"

namespace {

using QND::Bytes;
using QndTest::Printed;
using QndTest::Thrown;

// Compares unequal to everything, itself included, so results meant to be NaN are tested through
// isnan, bit masks or the refusal text.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Extra mantissa bits are cut off, not rounded. Halves between 2048 and 4096 lie 2 apart, so 2051
// gives 2050 (0x6801), where rounding to even would give 2052 (0x6802). In the same way 65519
// stays at 65504 (0x7BFF), and -3e-8, just over half the smallest subnormal, becomes minus zero.
TEST(QndTensorBytes, FloatsToHalfDropTheDiscardedBits)
{
    const struct
    {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},        {2051.0f, 0x6801},     {65519.0f, 0x7BFF},   {65536.0f, 0x7C00},
        {1e-8f, 0x0000},       {-1.0f, 0xBC00},       {-0.0f, 0x8000},      {65504.0f, 0x7BFF},
        {kInf, 0x7C00},        {-kInf, 0xFC00},       {0x1p-24f, 0x0001},   {0x1.fp-15f, 0x03E0},
        {0x1p-14f, 0x0400},    {-3e-8f, 0x8000},      {0.1f, 0x2E66},       {1e30f, 0x7C00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A list of one value, so exactly one half of two bytes must come back.
        const Bytes bytes = QND::GetBytes<float>({c.value}, QND_DTYPE_FLOAT16);
        ASSERT_EQ(bytes.size(), 2u);
        // The low byte comes first: 1.0f is stored as 0x00, 0x3C and put together again as 0x3C00.
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), c.half);
    }
    // Not a number stays one.
    const uint16_t nan = QND::FloatToHalfBits(kNaN);
    // An exponent of all ones marks infinity or NaN; the nonzero mantissa checked next is what
    // tells NaN from infinity.
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);

    // Every half widens exactly (compared with Imath's widening), and
    // narrowing a widened half gives it back.
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        // The loop counter has 32 bits because a 16-bit one would wrap from 0xFFFF to 0 and the
        // loop would not end.
        Imath::half reference;
        reference.setBits(static_cast<uint16_t>(bits));
        const float wide = QND::HalfBitsToFloat(static_cast<uint16_t>(bits));
        // NaN fails every equality test, so it is handled apart, and its exact payload bits are
        // not required to survive the round trip.
        if (std::isnan(static_cast<float>(reference))) {
            EXPECT_TRUE(std::isnan(wide));
            continue;
        }
        // Plus and minus zero compare equal here; the bit comparison that follows is what catches
        // a lost sign. Both stop at the first mismatch, which keeps a broken conversion from
        // printing thousands of failures.
        ASSERT_EQ(wide, static_cast<float>(reference)) << bits;
        ASSERT_EQ(QND::FloatToHalfBits(wide), bits);
    }
}

TEST(QndTensorBytes, ValuesInEveryDataType)
{
    // Expected bytes are low byte first. 2.7 and -2.7 are cut towards zero to 2 and -2
    // (0xFFFFFFFE). 16777217 is 2^24 + 1, which float32 cannot hold, so it becomes 16777216
    // (0x4B800000) without a refusal.
    const struct
    {
        Bytes bytes;
        Bytes expected;
    } cases[] = {
        {QND::GetBytes<float>({2.7f, -2.7f}, QND_DTYPE_INT32), {0x02, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {QND::GetBytes<int>({1, -1}, QND_DTYPE_INT32), {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {QND::GetBytes<int>({1, -1}, QND_DTYPE_FLOAT16), {0x00, 0x3C, 0x00, 0xBC}},
        {QND::GetBytes<int>({16777217}, QND_DTYPE_FLOAT32), {0x00, 0x00, 0x80, 0x4B}},
        {QND::GetBytes<float>({6.0f}, QND_DTYPE_FLOAT32), {0x00, 0x00, 0xC0, 0x40}},
        {QND::GetBytes<float>(std::vector<float>{}, QND_DTYPE_FLOAT16), {}},
        {QND::GetBytes<int>(std::vector<int>{}, QND_DTYPE_INT32), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, c.expected);

    // The first two entries pass empty lists, so an unusable dtype must be refused even when there
    // is no item to convert.
    const struct
    {
        // Stored uncalled, so that the exception is thrown inside Thrown and not while the table
        // is being built.
        std::function<void()> call;
        const char* text;
    } refused[] = {
        {[] { QND::GetBytes<float>(std::vector<float>{}, static_cast<_qnd_dtype>(0)); }, "Undefined dtype"},
        {[] { QND::GetBytes<int>(std::vector<int>{}, static_cast<_qnd_dtype>(150)); },
         "Unsupported dtype unknown dtype 150"},
        // Floats that int32 cannot hold are refused, never converted.
        {[] { QND::GetBytes<float>({kNaN}, QND_DTYPE_INT32); }, "Could not apply narrow cast for nan"},
        {[] { QND::GetBytes<float>({3e9f}, QND_DTYPE_INT32); }, "Could not apply narrow cast for 3e+09"},
        {[] { QND::GetBytes<float>({-kInf}, QND_DTYPE_INT32); }, "Could not apply narrow cast for -inf"},
        {[] { QND::GetFloatScalar({0, 0, 0, 0}, QND_DTYPE_INT32); }, "Unsupported dtype: int32"},
        {[] { QND::GetFloatScalar({0, 0, 0x80}, QND_DTYPE_FLOAT32); }, "Too few bytes for a float32 scalar: 3"},
        {[] { QND::GetFloatScalar({0x3C}, QND_DTYPE_FLOAT16); }, "Too few bytes for a float16 scalar: 1"},
    };
    for (const auto& r : refused) {
        // An accepted call yields QND_OK and "(no exception)", so a missing refusal fails both
        // comparisons.
        const auto [status, text] = Thrown(r.call);
        EXPECT_EQ(status, QND_ERROR_INTERNAL);
        EXPECT_EQ(text, r.text);
    }
    EXPECT_EQ(QND::GetFloatScalar({0x00, 0x3C}, QND_DTYPE_FLOAT16), 1.0f);
    // The buffer holds two floats; the scalar is read from the first four bytes and the rest is
    // ignored.
    EXPECT_EQ(QND::GetFloatScalar(QND::GetBytes<float>({0.5f, 7.0f}, QND_DTYPE_FLOAT32), QND_DTYPE_FLOAT32), 0.5f);
    EXPECT_EQ(QND::GetFloatScalar({0x01, 0x00}, QND_DTYPE_FLOAT16), 0x1p-24f);
}

TEST(QndTensorBytes, AssignDataReadsWholeItems)
{
    // Six bytes hold one whole int32 and two bytes over. The partial item is dropped, and the
    // three old values are replaced, not kept behind the new one.
    std::vector<int32_t> ints = {9, 9, 9};
    QND::AssignData(ints, Bytes{1, 0, 0, 0, 2, 0});
    EXPECT_EQ(ints, (std::vector<int32_t>{1}));

    Bytes bytes;
    // The length is given because a string built from the bare literal would end at the embedded
    // zero byte.
    QND::CopyBytes(bytes, std::string("ab\0c", 4));
    EXPECT_EQ(bytes, (Bytes{'a', 'b', 0, 'c'}));
    // The four earlier bytes are replaced: the vector shrinks to the two bytes of the new value.
    QND::CopyBytes(bytes, uint16_t(0x3C00));
    EXPECT_EQ(bytes, (Bytes{0x00, 0x3C}));
    QND::CopyBytes(bytes, 1.0f);
    EXPECT_EQ(bytes, (Bytes{0x00, 0x00, 0x80, 0x3F}));
    std::vector<float> floats;
    QND::AssignData(floats, bytes);
    EXPECT_EQ(floats, (std::vector<float>{1.0f}));
    // Two bytes make no whole float, so the value left from the call before must go as well.
    QND::AssignData(floats, Bytes{1, 2});
    EXPECT_TRUE(floats.empty());
}

// Returns the refusal's text, or "(no exception)" if the value was accepted, so a value that slips
// through fails the comparison. To is named by the caller and From is deduced, which makes the
// literal's suffix choose the source type.
template <class To, class From>
std::string NarrowText(From value)
{
    return Thrown([&] { QND::Narrow<To>(value); }).second;
}

TEST(QndNarrow, ChangedValuesAreRefused)
{
    EXPECT_EQ(NarrowText<unsigned int>(-1L), "Could not apply narrow cast for -1");
    // 2^32 would wrap to 0 in 32 bits; the refusal has to come from the value having changed, as
    // its sign has not.
    EXPECT_EQ(NarrowText<unsigned int>(4294967296L), "Could not apply narrow cast for 4294967296");
    EXPECT_EQ(NarrowText<unsigned int>(4294967296UL), "Could not apply narrow cast for 4294967296");
    EXPECT_EQ(NarrowText<int>(2147483648L), "Could not apply narrow cast for 2147483648");
    EXPECT_EQ(NarrowText<int>(2.5f), "Could not apply narrow cast for 2.5");
    // 2^31 is one past the largest int. The text shows the stream's six significant digits, not
    // the full number.
    EXPECT_EQ(NarrowText<int>(2147483648.0f), "Could not apply narrow cast for 2.14748e+09");
    EXPECT_EQ(NarrowText<int>(kNaN), "Could not apply narrow cast for nan");
    EXPECT_EQ(NarrowText<int>(kInf), "Could not apply narrow cast for inf");
    // NaN is refused even from float to float, while infinity passes the same conversion below.
    EXPECT_EQ(NarrowText<float>(kNaN), "Could not apply narrow cast for nan");
    EXPECT_EQ(NarrowText<unsigned int>(-1), "Could not apply narrow cast for -1");
    EXPECT_EQ(Thrown([] { QND::Narrow<unsigned int>(-1.0f); }).first, QND_ERROR_INTERNAL);

    // The outermost values that still fit: 2^32 - 1 for unsigned int and -2^31 for int, the latter
    // also exact as a float.
    EXPECT_EQ(QND::Narrow<unsigned int>(4294967295L), 4294967295u);
    EXPECT_EQ(QND::Narrow<int>(-2147483648L), std::numeric_limits<int>::min());
    EXPECT_EQ(QND::Narrow<int>(3.0f), 3);
    EXPECT_EQ(QND::Narrow<int>(-2147483648.0f), std::numeric_limits<int>::min());
    EXPECT_EQ(QND::Narrow<float>(-kInf), -kInf);
    EXPECT_EQ(QND::Narrow<long>(std::numeric_limits<long>::min()), std::numeric_limits<long>::min());
    EXPECT_EQ(QND::Narrow<unsigned int>(7), 7u);

    // Lists: the first refused item ends the conversion.
    const auto [status, text] = Thrown([] { QND::AsVector<int>(std::vector<long>{1, 2, 4294967296L}); });
    // 1 and 2 fit; the text names the third item, 2^32.
    EXPECT_EQ(text, "Could not apply narrow cast for 4294967296");
    EXPECT_EQ(QND::AsVector<int>(std::vector<float>{1.0f, -4.0f}), (std::vector<int>{1, -4}));
    EXPECT_EQ(QND::AsVector<unsigned int>({1UL, 2UL}), (std::vector<unsigned int>{1, 2}));
}

TEST(QndNarrow, SliceBoundsAreClamped)
{
    const struct
    {
        // Values outside int stop at the nearer limit instead of being refused as Narrow does:
        // 2147483648 becomes 2147483647, and -5 is unchanged.
        long value;
        int clipped;
    } cases[] = {{9223372036854775807L, 2147483647},
                 {std::numeric_limits<long>::min(), std::numeric_limits<int>::min()},
                 {-5, -5},
                 {2147483648L, 2147483647}};
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    for (const auto& c : cases)
        EXPECT_EQ((QND::ONNXGraph::NarrowClip<int, long>(c.value)), c.clipped);
    EXPECT_EQ(QND::ONNXGraph::AsClippedVector<int>(std::vector<long>{-9223372036854775807L, 3}),
              (std::vector<int>{std::numeric_limits<int>::min(), 3}));
}

TEST(QndListHelpers, CopyNeverWritesPastTheDestination)
{
    // Two values go to the front, and the three slots after them keep their 9.
    std::array<int, 5> axes = {9, 9, 9, 9, 9};
    QND::Copy(std::vector<int>{3, 1}, axes);
    EXPECT_EQ(axes, (std::array<int, 5>{3, 1, 9, 9, 9}));

    // Six entries into five slots: refused before anything is written.
    int raw[5] = {9, 9, 9, 9, 9};
    const auto [status, text] = Thrown([&] { QND::Copy(std::vector<int>{1, 2, 3, 4, 5, 6}, raw); });
    EXPECT_EQ(status, QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(text, "Too many values: 6, at most 5");
    EXPECT_EQ(raw[0], 9);
    // A vector is bounded by its current size, 2 here: Copy refuses the third value and does not
    // grow it.
    std::vector<unsigned long> shortVector(2);
    EXPECT_EQ(Thrown([&] { QND::Copy(std::vector<int>{1, 2, 3}, shortVector); }).first, QND_ERROR_BAD_PARAMETER);
}

TEST(QndListHelpers, JoinSeparatorsContainsIfAndModelEnums)
{
    const std::vector<std::string> names = {"a", "b", "c"};
    EXPECT_EQ(Printed(QND::Join(names)), "a, b, c");
    EXPECT_EQ(Printed(QND::Join(names, " and ")), "a and b and c");
    EXPECT_EQ(Printed(QND::Join(std::vector<int>{}, "; ")), "");
    // The callback writes each item, and the separator still goes between items, with none at the
    // ends.
    EXPECT_EQ(Printed(QND::Join(names, "/", [](std::ostream& s, const std::string& n) { s << "[" << n << "]"; })),
              "[a]/[b]/[c]");

    EXPECT_TRUE(QND::ContainsIf(names, [](const std::string& n) { return n == "b"; }));
    // The range ends after "a", so the "b" behind it must not be found.
    EXPECT_FALSE(QND::ContainsIf(names.begin(), names.begin() + 1, [](const std::string& n) { return n == "b"; }));

    EXPECT_EQ(Printed(onnx::AttributeProto_AttributeType(7)), "ints");
    EXPECT_EQ(Printed(onnx::AttributeProto_AttributeType(0)), "undefined");
    EXPECT_EQ(Printed(onnx::AttributeProto_AttributeType(12)), "sparse_tensors");
    // One past the last named type tested above: the printer falls back to the number instead of
    // failing.
    EXPECT_EQ(Printed(onnx::AttributeProto_AttributeType(13)), "unknown(13)");
    EXPECT_EQ(Printed(onnx::TensorProto_DataType_FLOAT16), "10");
    EXPECT_EQ(Printed(tensorflow::DT_HALF), "19");
    // The same printer has to work when the enumeration is streamed into an exception, where error
    // messages are put together.
    const auto [status, text] =
        Thrown([] { throw QND::Exception() << "Bad attribute type: " << onnx::AttributeProto_AttributeType(4); });
    EXPECT_EQ(text, "Bad attribute type: tensor");
}

} // namespace
