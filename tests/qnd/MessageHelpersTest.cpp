// Message texts: the exception's streamed message, the text stream's rules,
// the parameter checks and the list helpers.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/Assert.h"
#include "common/Exception.h"
#include "common/UTF8Stream.h"
#include "common/utils/ListUtils.h"
#include "Thrown.h"

namespace {

using QndTest::Printed;
using QndTest::Thrown;

// Pins the exact wording and status of QND errors and the text form of printed values, then checks
// the list helpers. Two helpers carry most checks: Printed gives the text a value streams as, and
// Thrown runs a callable and gives the status and message of the exception as a pair. The same
// printing rules show up in both, so a change to how a data type, layout or null prints also
// changes the expected error texts.
TEST(QndException, StreamsItsMessageAndKeepsItsStatus)
{
    // An exception built without a status counts as an internal error and has an empty message,
    // not a null one.
    EXPECT_EQ(QND::Exception().Status(), QND_ERROR_INTERNAL);
    EXPECT_STREQ(QND::Exception().what(), "");

    const std::string name = "input";
    // One chain mixes literals, a std::string, a negative number, a single char and a null C
    // string. The null adds the word NULL instead of ending the text or crashing.
    QND::Exception e = QND::Exception(QND_ERROR_FILE) << "Model file not found: " << name << ", " << -7 << ' '
                                                      << static_cast<const char*>(nullptr);
    EXPECT_EQ(e.Status(), QND_ERROR_FILE);
    EXPECT_STREQ(e.what(), "Model file not found: input, -7 NULL");
    // The moved exception carries everything on; more text can follow.
    QND::Exception moved = std::move(e) << "!";
    EXPECT_EQ(moved.Status(), QND_ERROR_FILE);
    EXPECT_STREQ(moved.what(), "Model file not found: input, -7 NULL!");
}

TEST(QndException, ThrownChainCarriesTheWholeMessage)
{
    const auto [status, text] = Thrown([] {
        // throw binds more loosely than <<, so the whole chain runs first and its result is what
        // gets thrown.
        throw QND::Exception(QND_ERROR_BAD_SHAPE) << "Bad shape: "
                                                  << _qnd_tensor_info{QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 0, 0, 3}};
    });
    EXPECT_EQ(status, QND_ERROR_BAD_SHAPE);
    // A size of 0 means unspecified and prints as ?, so {1, 0, 0, 3} reads [1, ?, ?, 3].
    EXPECT_EQ(text, "Bad shape: (float32, NHWC, [1, ?, ?, 3])");
}

TEST(QndTextStream, PrintsValuesByTheirOwnRules)
{
    // A non-const array reaches the stream as char*, which must print as text just as const char*
    // does, not as an address.
    char mutableText[] = "mutable";
    const int seven = 7;
    const int* none = nullptr;
    EXPECT_EQ(Printed(static_cast<const char*>(nullptr)), "NULL");
    EXPECT_EQ(Printed(static_cast<char*>(nullptr)), "NULL");
    EXPECT_EQ(Printed(mutableText), "mutable");
    EXPECT_EQ(Printed(std::string("text")), "text");
    EXPECT_EQ(Printed(-12), "-12");
    // The largest 64-bit value, 2^64 - 1. Passing through a signed type on the way would print -1.
    EXPECT_EQ(Printed(uint64_t(18446744073709551615u)), "18446744073709551615");
    // Deref makes a pointer print the value it points to, or NULL when there is none.
    EXPECT_EQ(Printed(QND::Deref(&seven)), "7");
    EXPECT_EQ(Printed(QND::Deref(none)), "NULL");
    EXPECT_EQ(Printed(QND_DTYPE_INT32), "int32");
    EXPECT_EQ(Printed(QND_LAYOUT_NCDHW), "NCDHW");

    // Paths are quoted, with quotes and backslashes inside escaped.
    EXPECT_EQ(Printed(std::filesystem::path("/models/my net.onnx")), "\"/models/my net.onnx\"");
    // The path a"b\c gains a backslash before its quote and another before its backslash, plus the
    // outer quotes.
    EXPECT_EQ(Printed(std::filesystem::path("a\"b\\c")), "\"a\\\"b\\\\c\"");

    // Bytes pass through unchanged.
    EXPECT_EQ(Printed("gr\xc3\xb6\xc3\x9f" "e"), "gr\xc3\xb6\xc3\x9f" "e");

    // A moved stream keeps its text.
    QND::UTF8Stream stream;
    stream << "a" << 1;
    QND::UTF8Stream moved = std::move(stream);
    moved << "b";
    EXPECT_EQ(moved.str(), "a1b");
}

TEST(QndParameterChecks, TextsAndStatuses)
{
    // run is a plain function pointer, so the lambdas in the table can't capture anything. Each
    // one calls Thrown itself and hands back the status and the text.
    struct Case
    {
        const char* what;
        std::pair<_qnd_status, std::string> (*run)();
        const char* text;
    };
    // The first argument is the value found and the second the one expected: checking 3 against 5
    // reads "3, expected: 5". A null parameter name prints as NULL, by the stream's own rule.
    const Case cases[] = {
        {"count", [] { return Thrown([] { QND::AssertParamEqual(uint64_t(3), 5, "num_ops"); }); },
         "Bad num_ops parameter: 3, expected: 5"},
        {"data type",
         [] { return Thrown([] { QND::AssertParamEqual(QND_DTYPE_FLOAT32, QND_DTYPE_INT32, "shape.dtype"); }); },
         "Bad shape.dtype parameter: float32, expected: int32"},
        {"layout",
         [] { return Thrown([] { QND::AssertParamEqual(QND_LAYOUT_NHWC, QND_LAYOUT_NCHW, "input.layout"); }); },
         "Bad input.layout parameter: NHWC, expected: NCHW"},
        {"rejected value",
         [] { return Thrown([] { QND::AssertParamNotEqual(QND_DTYPE_INT32, QND_DTYPE_INT32, "value.dtype"); }); },
         "Bad value.dtype parameter: int32"},
        {"two parameters", [] {
             return Thrown([] {
                 // With two parameters neither value is the expected one, so the text gives both
                 // names first and then both values in the same order.
                 QND::AssertParamsEqual(QND_DTYPE_FLOAT32, "variable data type", QND_DTYPE_FLOAT16,
                                        "value data type");
             });
         },
         "Mismatching variable data type and value data type values: float32 and float16"},
        {"null names", [] { return Thrown([] { QND::AssertParamNotEqual(1, 1, nullptr); }); },
         "Bad NULL parameter: 1"},
        {"null pointer", [] { return Thrown([] { QND::AssertParamNonNull(static_cast<void*>(nullptr), "path"); }); },
         "Bad path parameter"},
        {"false", [] { return Thrown([] { QND::AssertParamNonNull(false, "flag"); }); }, "Bad flag parameter"},
        {"zero", [] { return Thrown([] { QND::AssertParamNonNull(0u, "count"); }); }, "Bad count parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [status, text] = c.run();
        // Every failing check reports the same status, so only the text tells the cases apart.
        EXPECT_EQ(status, QND_ERROR_BAD_PARAMETER);
        EXPECT_EQ(text, c.text);
    }

    // Passing checks return quietly.
    int value = 1;
    EXPECT_NO_THROW(QND::AssertParamNonNull(&value, "value"));
    EXPECT_NO_THROW(QND::AssertParamNonNull(true, "flag"));
    // The check rejects null, false and zero, not negative numbers, so -1 passes.
    EXPECT_NO_THROW(QND::AssertParamNonNull(-1, "count"));
    EXPECT_NO_THROW(QND::AssertParamEqual(uint64_t(5), 5, "num_ops"));
    EXPECT_NO_THROW(QND::AssertParamNotEqual(QND_DTYPE_FLOAT32, QND_DTYPE_INT32, "value.dtype"));
    EXPECT_NO_THROW(QND::AssertParamsEqual(QND_DTYPE_FLOAT16, "a", QND_DTYPE_FLOAT16, "b"));
}

TEST(QndListHelpers, JoinPrintsItemsBetweenSeparators)
{
    // Separators go only between items: none for an empty list or a single item, two for three
    // items.
    const struct
    {
        std::vector<unsigned int> items;
        const char* text;
    } cases[] = {{{}, ""}, {{4}, "4"}, {{1, 2, 3}, "1, 2, 3"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Printed(QND::Join(c.items)), c.text);
        // The joined list can sit in the middle of an exception's chain. The brackets come from
        // the caller, so an empty list gives "axes: []".
        const auto [status, text] =
            Thrown([&] { throw QND::Exception(QND_ERROR_BAD_PARAMETER) << "axes: [" << QND::Join(c.items) << "]"; });
        EXPECT_EQ(text, std::string("axes: [") + c.text + "]");
    }
    // A dumper of one's own prints each item.
    const std::vector<int> values = {1, 2};
    // The dumper replaces the form of each item only; the ", " separator stays.
    EXPECT_EQ(Printed(QND::Join(values, [](std::ostream& s, int v) { s << "<" << v << ">"; })), "<1>, <2>");
}

TEST(QndListHelpers, ContainsRangeAndCopy)
{
    const std::vector<unsigned int> axes = {0, 2, 3};
    // The value looked for may differ in type from the items, here uint64_t against unsigned int.
    EXPECT_TRUE(QND::Contains(axes, uint64_t(2)));
    EXPECT_FALSE(QND::Contains(axes, uint64_t(1)));
    EXPECT_FALSE(QND::Contains(std::vector<int>{}, 0));
    EXPECT_TRUE(QND::Contains(axes.begin(), axes.end(), 3u));
    // The end is exclusive: the first two items are 0 and 2, so 3 is not found.
    EXPECT_FALSE(QND::Contains(axes.begin(), axes.begin() + 2, 3u));

    // The fifth element lies outside the range of four below, so a write past the range's end
    // would change the 99.
    unsigned int shape[5] = {1, 3, 224, 224, 99};
    auto range = QND::Range(shape, 4);
    EXPECT_EQ(range.end() - range.begin(), 4);

    // Range into vector (converted), vector into range, range into array.
    std::vector<int> wide(6, -1);
    const int source[3] = {7, 8, 9};
    // Copy writes as many items as the source has, converting each, and leaves the rest of the
    // destination alone: three of the six -1 values remain.
    QND::Copy(QND::Range(source, 3), wide);
    EXPECT_EQ(wide, (std::vector<int>{7, 8, 9, -1, -1, -1}));
    // The range refers to shape itself, so the copy changes the array: 5 and 6 replace 1 and 3.
    QND::Copy(std::vector<unsigned int>{5, 6}, QND::Range(shape, 4));
    EXPECT_EQ((std::vector<unsigned int>(shape, shape + 5)), (std::vector<unsigned int>{5, 6, 224, 224, 99}));
    std::array<uint64_t, 5> big{};
    // Source and destination have equal length here, so every element is written, widened to 64
    // bits.
    QND::Copy(QND::Range(static_cast<const unsigned int*>(shape), 5), big);
    EXPECT_EQ(big, (std::array<uint64_t, 5>{5, 6, 224, 224, 99}));
}

} // namespace
