// Data layouts: the axis records, conversions between twins, reduced
// layouts, letter strings and patterns, axis lists and maps, and axis
// normalisation.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"
#include "common/utils/ListUtils.h"
#include "common/utils/layout_utils.h"

namespace {

// Checks the layout helpers by running tables of cases, or loops over this list of the twelve
// named layouts, through them and comparing the results with hand-written values. Letters spells a
// layout for traces and for working out axis positions, Layout makes values that name no layout,
// and ThrownText turns a refused call into its message. Undefined is not in the list, because most
// helpers refuse it, so tests that need it name it themselves. The tests share no changing state
// and can run in any order.
constexpr _qnd_data_layout kAllLayouts[] = {
    QND_LAYOUT_SCALAR, QND_LAYOUT_C,    QND_LAYOUT_HW,   QND_LAYOUT_NC,    QND_LAYOUT_CHW,   QND_LAYOUT_HWC,
    QND_LAYOUT_NCHW,   QND_LAYOUT_NHWC, QND_LAYOUT_OIHW, QND_LAYOUT_HWIO, QND_LAYOUT_NCDHW, QND_LAYOUT_NDHWC};

// The letters of each layout, the weights' too.
std::string Letters(_qnd_data_layout layout)
{
    // LayoutToStr throws std::out_of_range for the two weight layouts, so their letters are
    // spelled here. Undefined still throws, and callers must not pass it.
    if (layout == QND_LAYOUT_OIHW)
        return "OIHW";
    if (layout == QND_LAYOUT_HWIO)
        return "HWIO";
    return QND::LayoutToStr(layout);
}

// Lets a table hold plain numbers, among them ones such as 999 that name no layout.
_qnd_data_layout Layout(int value)
{
    return static_cast<_qnd_data_layout>(value);
}

// Runs the call and returns the message of the QND::Exception it throws. A wrong status is
// recorded as a failure, but the text is still returned, so the caller's comparison runs too.
// Exceptions of other types, such as std::out_of_range, are not caught here and fail the test.
template <class Call>
std::string ThrownText(Call&& call, _qnd_status expected)
{
    try {
        call();
    } catch (const QND::Exception& e) {
        EXPECT_EQ(e.Status(), expected);
        return e.what();
    }
    // This text equals none of the expected messages, so a call that does not throw fails the
    // caller's comparison.
    return "(no exception)";
}

TEST(QndLayouts, DimensionCounts)
{
    const struct
    {
        // The raw numbers pin the values of the enumeration along with the counts, since hosts
        // pass these values through the C interface.
        int layout;
        uint64_t dims;
    } cases[] = {{0, 0},   {200, 0}, {210, 1}, {220, 2}, {221, 2}, {230, 3}, {231, 3},  {240, 4}, {241, 4},
                 {242, 4}, {243, 4}, {250, 5}, {251, 5}, {999, 5}, {-1, 5},  {201, 5}, {232, 5}};
    // Numbers that name no layout, such as 999, -1 or 232, count as five dimensions instead of
    // throwing. GetLayoutInfo is stricter and throws for 999.
    for (const auto& c : cases)
        EXPECT_EQ(qnd::GetLayoutNumDims(Layout(c.layout)), c.dims) << c.layout;
}

TEST(QndLayouts, Records)
{
    // A short name for a missing axis, so that the real positions stand out in the table.
    constexpr uint64_t _ = QND::kNoDim;
    const struct
    {
        _qnd_data_layout layout;
        // After the rank and the number of spatial axes comes the position of each letter in the
        // layout. NHWC, for example, has n 0, h 1, w 2 and c 3, and the letters it lacks hold
        // kNoDim.
        uint64_t rank, spatial, n, c, d, h, w, i, o;
        // The one other layout this one converts to, or Undefined if there is none. Twins name
        // each other: CHW has HWC and HWC has CHW.
        _qnd_data_layout twin;
    } cases[] = {
        {QND_LAYOUT_SCALAR, 0, 0, _, _, _, _, _, _, _, QND_LAYOUT_UNDEFINED},
        {QND_LAYOUT_C, 1, 0, _, 0, _, _, _, _, _, QND_LAYOUT_UNDEFINED},
        {QND_LAYOUT_NC, 2, 0, 0, 1, _, _, _, _, _, QND_LAYOUT_UNDEFINED},
        {QND_LAYOUT_HW, 2, 2, _, _, _, 0, 1, _, _, QND_LAYOUT_UNDEFINED},
        {QND_LAYOUT_CHW, 3, 2, _, 0, _, 1, 2, _, _, QND_LAYOUT_HWC},
        {QND_LAYOUT_HWC, 3, 2, _, 2, _, 0, 1, _, _, QND_LAYOUT_CHW},
        {QND_LAYOUT_NCHW, 4, 2, 0, 1, _, 2, 3, _, _, QND_LAYOUT_NHWC},
        {QND_LAYOUT_NHWC, 4, 2, 0, 3, _, 1, 2, _, _, QND_LAYOUT_NCHW},
        {QND_LAYOUT_OIHW, 4, 2, _, _, _, 2, 3, 1, 0, QND_LAYOUT_HWIO},
        {QND_LAYOUT_HWIO, 4, 2, _, _, _, 0, 1, 2, 3, QND_LAYOUT_OIHW},
        {QND_LAYOUT_NCDHW, 5, 3, 0, 1, 2, 3, 4, _, _, QND_LAYOUT_NDHWC},
        {QND_LAYOUT_NDHWC, 5, 3, 0, 4, 1, 2, 3, _, _, QND_LAYOUT_NCDHW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Letters(c.layout));
        const QND::LayoutInfo& info = QND::GetLayoutInfo(c.layout);
        EXPECT_EQ(info.rank, c.rank);
        // The record and GetLayoutNumDims both give a rank, and the two must not drift apart.
        EXPECT_EQ(info.rank, qnd::GetLayoutNumDims(c.layout));
        EXPECT_EQ(info.spatial_dims, c.spatial);
        EXPECT_EQ(info.n_axis, c.n);
        EXPECT_EQ(info.c_axis, c.c);
        EXPECT_EQ(info.d_axis, c.d);
        EXPECT_EQ(info.h_axis, c.h);
        EXPECT_EQ(info.w_axis, c.w);
        EXPECT_EQ(info.i_axis, c.i);
        EXPECT_EQ(info.o_axis, c.o);
        EXPECT_EQ(info.transposed, c.twin);
    }
    // The largest 64-bit value can never be a real position, so it is free to mark a missing axis.
    EXPECT_EQ(QND::kNoDim, ~uint64_t(0));
    // Undefined has no record, so code that may hold it must test for it before the lookup.
    EXPECT_THROW(QND::GetLayoutInfo(QND_LAYOUT_UNDEFINED), std::out_of_range);
    EXPECT_THROW(QND::GetLayoutInfo(Layout(999)), std::out_of_range);
}

TEST(QndLayouts, ConvertibleOnlyToItselfOrItsTwin)
{
    for (_qnd_data_layout from : kAllLayouts) {
        for (_qnd_data_layout to : kAllLayouts) {
            // Covers all 144 ordered pairs. The twin of a layout without one is Undefined, which
            // the loops never reach, so such a layout converts to itself alone here.
            const bool convertible = to == from || to == QND::GetLayoutInfo(from).transposed;
            if (convertible) {
                EXPECT_NO_THROW(QND::AssertConvertible(from, to));
            } else {
                std::string expected = "Cannot convert " + std::string(QND::LayoutName(from)) + " layout to " +
                                       QND::LayoutName(to);
                EXPECT_EQ(ThrownText([&] { QND::AssertConvertible(from, to); }, QND_ERROR_INTERNAL), expected);
            }
        }
    }
    // The loop builds its expected text with LayoutName; these literal texts also pin the names
    // themselves.
    EXPECT_EQ(ThrownText([] { QND::AssertConvertible(QND_LAYOUT_NCHW, QND_LAYOUT_CHW); }, QND_ERROR_INTERNAL),
              "Cannot convert NCHW layout to CHW");
    EXPECT_EQ(ThrownText([] { QND::AssertConvertible(QND_LAYOUT_UNDEFINED, QND_LAYOUT_NCHW); }, QND_ERROR_INTERNAL),
              "Cannot convert Undefined layout to NCHW");
    // Being equal is not enough for Undefined, which is refused even as a conversion to itself.
    // ChangeOrder differs: it accepts that pair and leaves the list as it was.
    EXPECT_EQ(ThrownText([] { QND::AssertConvertible(QND_LAYOUT_UNDEFINED, QND_LAYOUT_UNDEFINED); },
                         QND_ERROR_INTERNAL),
              "Cannot convert Undefined layout to Undefined");
    // A layout without a twin has none to convert to, Undefined included.
    EXPECT_EQ(ThrownText([] { QND::AssertConvertible(QND_LAYOUT_C, QND_LAYOUT_UNDEFINED); }, QND_ERROR_INTERNAL),
              "Cannot convert C layout to Undefined");
    // A number with no record fails in the lookup, so std::out_of_range comes out and not the
    // engine's own exception.
    EXPECT_THROW(QND::AssertConvertible(Layout(999), QND_LAYOUT_NCHW), std::out_of_range);
}

TEST(QndLayouts, ChangeOrderMovesEachAxisToItsPlaceInTheTwin)
{
    const struct
    {
        _qnd_data_layout from, to;
        std::vector<unsigned int> values, expected;
    } cases[] = {
        {QND_LAYOUT_NCHW, QND_LAYOUT_NHWC, {1, 3, 224, 224}, {1, 224, 224, 3}},
        {QND_LAYOUT_NHWC, QND_LAYOUT_NCHW, {1, 224, 224, 3}, {1, 3, 224, 224}},
        {QND_LAYOUT_CHW, QND_LAYOUT_HWC, {3, 32, 32}, {32, 32, 3}},
        {QND_LAYOUT_OIHW, QND_LAYOUT_HWIO, {64, 3, 7, 7}, {7, 7, 3, 64}},
        {QND_LAYOUT_NCDHW, QND_LAYOUT_NDHWC, {1, 2, 3, 4, 5}, {1, 3, 4, 5, 2}},
        {QND_LAYOUT_HWIO, QND_LAYOUT_OIHW, {7, 5, 3, 64}, {64, 3, 7, 5}},
        {QND_LAYOUT_NDHWC, QND_LAYOUT_NCDHW, {1, 3, 4, 5, 2}, {1, 2, 3, 4, 5}},
        // Strides of an NHWC tensor seen as NCHW address the same memory.
        {QND_LAYOUT_NHWC, QND_LAYOUT_NCHW, {72, 18, 3, 1}, {72, 1, 18, 3}},
        {QND_LAYOUT_NCHW, QND_LAYOUT_NCHW, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {QND_LAYOUT_UNDEFINED, QND_LAYOUT_UNDEFINED, {9, 8}, {9, 8}},
    };
    for (const auto& c : cases) {
        // Letters throws for Undefined, so that row is traced under the scalar layout.
        SCOPED_TRACE(Letters(c.from == QND_LAYOUT_UNDEFINED ? QND_LAYOUT_SCALAR : c.from));
        // Every list type the engine reorders gives the same order.
        std::vector<unsigned int> u = c.values;
        // The list is reordered in place, so each list type below starts from its own fresh copy
        // of the values.
        QND::ChangeOrder(u, c.from, c.to);
        EXPECT_EQ(u, c.expected);

        std::vector<int> s(c.values.begin(), c.values.end());
        QND::ChangeOrder(s, c.from, c.to);
        // Converted back to unsigned so that one expected list serves all the element types.
        EXPECT_EQ(std::vector<unsigned int>(s.begin(), s.end()), c.expected);

        std::vector<uint64_t> l(c.values.begin(), c.values.end());
        QND::ChangeOrder(l, c.from, c.to);
        EXPECT_EQ(std::vector<unsigned int>(l.begin(), l.end()), c.expected);

        // A five-slot array keeps the slots past the rank.
        unsigned int dims[5] = {11, 12, 13, 14, 15};
        // Overwrites as many leading slots as the layout has axes. The CHW row gives {3, 32, 32,
        // 14, 15}, which must become {32, 32, 3, 14, 15}.
        std::copy(c.values.begin(), c.values.end(), dims);
        QND::ChangeOrder(dims, c.from, c.to);
        std::vector<unsigned int> expectedDims = c.expected;
        // Fills the expected tail with the starting values: slot i held 11 + i, so slot 3 must
        // still hold 14.
        for (size_t i = expectedDims.size(); i < 5; ++i)
            expectedDims.push_back(11 + unsigned(i));
        EXPECT_EQ(std::vector<unsigned int>(dims, dims + 5), expectedDims);

        unsigned int ranged[5] = {};
        std::copy(c.values.begin(), c.values.end(), ranged);
        // The range is a temporary view over the array, so the new order must be written through
        // it into `ranged`.
        QND::ChangeOrder(QND::Range(ranged, c.values.size()), c.from, c.to);
        EXPECT_EQ(std::vector<unsigned int>(ranged, ranged + c.values.size()), c.expected);
    }
}

TEST(QndLayouts, ChangeOrderRefusesLayoutsThatAreNotTwins)
{
    std::vector<unsigned int> values = {1, 2, 3, 4};
    EXPECT_EQ(ThrownText([&] { QND::ChangeOrder(values, QND_LAYOUT_NCHW, QND_LAYOUT_HWC); }, QND_ERROR_INTERNAL),
              "Cannot convert NCHW layout to HWC");
    EXPECT_EQ(ThrownText([&] { QND::ChangeOrder(values, QND_LAYOUT_UNDEFINED, QND_LAYOUT_NCHW); }, QND_ERROR_INTERNAL),
              "Cannot convert Undefined layout to NCHW");
    // Both refusals come before the first write, so a caller that catches the exception still has
    // its list in the old order.
    EXPECT_EQ(values, (std::vector<unsigned int>{1, 2, 3, 4}));

    // The record form refuses pairs that would write outside the list.
    std::vector<unsigned int> shortList = {1, 2};
    // The records are proper twins, but they describe four axes and the list holds two.
    EXPECT_THROW(QND::ChangeOrder(shortList, QND::GetLayoutInfo(QND_LAYOUT_NCHW), QND::GetLayoutInfo(QND_LAYOUT_NHWC)),
                 QND::Exception);
    // The ranks agree at four, yet HWIO has no N or C axis, so those values would have kNoDim as
    // their target.
    EXPECT_THROW(QND::ChangeOrder(values, QND::GetLayoutInfo(QND_LAYOUT_NCHW), QND::GetLayoutInfo(QND_LAYOUT_HWIO)),
                 QND::Exception);
    // CHW has three axes and no N, so the value of N has nowhere to go.
    EXPECT_THROW(QND::ChangeOrder(values, QND::GetLayoutInfo(QND_LAYOUT_NCHW), QND::GetLayoutInfo(QND_LAYOUT_CHW)),
                 QND::Exception);
    EXPECT_EQ(shortList, (std::vector<unsigned int>{1, 2}));
}

TEST(QndLayouts, ReduceLayout)
{
    const struct
    {
        _qnd_data_layout layout;
        // Positions of the letters to drop; the letters left over name the result. Dropping {0}
        // from NCHW leaves CHW, while dropping {1} leaves N, H, W, which is no layout and gives
        // Undefined.
        std::vector<unsigned int> axes;
        _qnd_data_layout expected;
    } cases[] = {
        {QND_LAYOUT_NCHW, {1, 2}, QND_LAYOUT_NC},  // N, W left: read as NC
        {QND_LAYOUT_NCHW, {2, 3}, QND_LAYOUT_NC},  {QND_LAYOUT_NCHW, {1}, QND_LAYOUT_UNDEFINED},
        {QND_LAYOUT_NCHW, {}, QND_LAYOUT_NCHW},    {QND_LAYOUT_NCHW, {0}, QND_LAYOUT_CHW},
        {QND_LAYOUT_NCHW, {0, 1, 2, 3}, QND_LAYOUT_SCALAR},
        {QND_LAYOUT_NCHW, {3, 2, 9, 2}, QND_LAYOUT_NC}, // order, repeats and strangers do not matter
        {QND_LAYOUT_NHWC, {1, 2}, QND_LAYOUT_NC},  {QND_LAYOUT_NDHWC, {0}, QND_LAYOUT_UNDEFINED},
        {QND_LAYOUT_NCDHW, {0}, QND_LAYOUT_UNDEFINED}, {QND_LAYOUT_CHW, {0}, QND_LAYOUT_HW},
        {QND_LAYOUT_SCALAR, {0}, QND_LAYOUT_SCALAR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QND::ReduceLayout(c.layout, c.axes), c.expected) << Letters(c.layout) << " " << c.axes.size();
    // A layout without letters of its own throws, while a remainder that spells no layout gives
    // Undefined. Callers have to handle both outcomes.
    for (_qnd_data_layout unlettered : {QND_LAYOUT_OIHW, QND_LAYOUT_HWIO, QND_LAYOUT_UNDEFINED, Layout(999)})
        EXPECT_THROW(QND::ReduceLayout(unlettered, {0}), std::out_of_range);
}

TEST(QndLayouts, LetterStrings)
{
    // Ten entries are the twelve layouts less the weights OIHW and HWIO, which LayoutToStr refuses
    // below.
    EXPECT_EQ(QND::LayoutToStringMap().size(), 10u);
    // The two directions must be exact inverses over the map.
    for (const auto& [layout, letters] : QND::LayoutToStringMap()) {
        EXPECT_EQ(QND::StrToLayout(letters), layout) << letters;
        EXPECT_EQ(QND::LayoutToStr(layout), letters);
    }
    EXPECT_EQ(QND::LayoutToStr(QND_LAYOUT_SCALAR), "");
    EXPECT_EQ(QND::StrToLayout(""), QND_LAYOUT_SCALAR);
    // NW is accepted on input only: LayoutToStr gives NC for the result. ReduceLayout reads a
    // remaining N and W in the same way.
    EXPECT_EQ(QND::StrToLayout("NW"), QND_LAYOUT_NC);
    // The match is exact: weights, lower case, missing letters and a trailing blank are all
    // refused.
    for (const char* unknown : {"OIHW", "HWIO", "nchw", "NCH", "NW "})
        EXPECT_THROW(QND::StrToLayout(unknown), std::out_of_range) << unknown;
    for (_qnd_data_layout unlettered : {QND_LAYOUT_OIHW, QND_LAYOUT_HWIO, QND_LAYOUT_UNDEFINED, Layout(999)})
        EXPECT_THROW(QND::LayoutToStr(unlettered), std::out_of_range);
}

TEST(QndLayouts, LetterPatterns)
{
    const struct
    {
        // A question mark stands for one letter and the rest is read as a regular expression, so
        // "N.*C" is valid too. The whole name must match, which is why NCH finds nothing although
        // NCHW begins with it.
        const char* pattern;
        _qnd_data_layout expected;
    } cases[] = {
        {"", QND_LAYOUT_SCALAR},      {"?", QND_LAYOUT_C},          {"??", QND_LAYOUT_HW},
        {"???", QND_LAYOUT_HWC},      {"????", QND_LAYOUT_NHWC},    {"?????", QND_LAYOUT_NCDHW},
        {"?CHW", QND_LAYOUT_NCHW},    {"N???", QND_LAYOUT_NHWC},    {"HW?", QND_LAYOUT_HWC},
        {"N?", QND_LAYOUT_NC},        {"??????", QND_LAYOUT_UNDEFINED}, {"X?", QND_LAYOUT_UNDEFINED},
        {"NCH", QND_LAYOUT_UNDEFINED}, {"N.*C", QND_LAYOUT_NHWC},  {"OI??", QND_LAYOUT_UNDEFINED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QND::GetLayoutByStrTemplate(c.pattern), c.expected) << '"' << c.pattern << '"';
    // The unclosed parenthesis makes a malformed expression, and its error reaches the caller
    // instead of becoming Undefined.
    EXPECT_THROW(QND::GetLayoutByStrTemplate("N(??"), std::regex_error);
}

TEST(QndLayouts, AxisLists)
{
    const struct
    {
        _qnd_data_layout layout;
        // Each entry is the position of that letter in a reference layout of the same family:
        // NHWC, CHW, HWIO or NCDHW. NCHW is {0, 3, 1, 2} because N, C, H and W stand at 0, 3, 1
        // and 2 in NHWC.
        std::vector<unsigned int> axes;
    } cases[] = {
        {QND_LAYOUT_SCALAR, {}},           {QND_LAYOUT_C, {0}},
        {QND_LAYOUT_NC, {0, 1}},           {QND_LAYOUT_HW, {0, 1}},
        {QND_LAYOUT_CHW, {0, 1, 2}},       {QND_LAYOUT_HWC, {1, 2, 0}},
        {QND_LAYOUT_NCHW, {0, 3, 1, 2}},   {QND_LAYOUT_NHWC, {0, 1, 2, 3}},
        {QND_LAYOUT_OIHW, {3, 2, 0, 1}},   {QND_LAYOUT_HWIO, {0, 1, 2, 3}},
        {QND_LAYOUT_NCDHW, {0, 1, 2, 3, 4}}, {QND_LAYOUT_NDHWC, {0, 2, 3, 4, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QND::LayoutToAxes(c.layout), c.axes) << Letters(c.layout);
    EXPECT_THROW(QND::LayoutToAxes(QND_LAYOUT_UNDEFINED), std::out_of_range);
    EXPECT_THROW(QND::LayoutToAxes(Layout(999)), std::out_of_range);

    const struct
    {
        // Not a full inverse of LayoutToAxes, since some layouts share a list. {0, 1} belongs to
        // NC and HW and gives NC, {0, 1, 2, 3} gives NHWC and not HWIO, and the empty list gives
        // Undefined although it is the scalar's.
        std::vector<unsigned int> axes;
        _qnd_data_layout expected;
    } reverse[] = {
        {{0, 1}, QND_LAYOUT_NC},          {{0, 1, 2, 3}, QND_LAYOUT_NHWC}, {{}, QND_LAYOUT_UNDEFINED},
        {{0, 3, 1, 2}, QND_LAYOUT_NCHW},  {{0}, QND_LAYOUT_C},             {{0, 1, 2}, QND_LAYOUT_CHW},
        {{1, 2, 0}, QND_LAYOUT_HWC},      {{3, 2, 0, 1}, QND_LAYOUT_OIHW}, {{0, 1, 2, 3, 4}, QND_LAYOUT_NCDHW},
        {{0, 2, 3, 4, 1}, QND_LAYOUT_NDHWC}, {{2, 0, 1}, QND_LAYOUT_UNDEFINED}, {{0, 1, 2, 3, 4, 5}, QND_LAYOUT_UNDEFINED},
    };
    for (const auto& c : reverse)
        EXPECT_EQ(QND::AxesToLayout(c.axes), c.expected) << testing::PrintToString(c.axes);
}

// A transpose takes, for each output position i, the input's axis-list entry
// at perm[i], and names the result by its axis list. Each twin's list must
// therefore be its partner's list permuted by the letter move between them.
TEST(QndLayouts, AxisListsFollowTransposesBetweenTwins)
{
    for (_qnd_data_layout from : kAllLayouts) {
        const _qnd_data_layout to = QND::GetLayoutInfo(from).transposed;
        // Layouts without a twin have no transpose to check.
        if (to == QND_LAYOUT_UNDEFINED)
            continue;
        const std::string fromLetters = Letters(from), toLetters = Letters(to);
        const std::vector<unsigned int> fromAxes = QND::LayoutToAxes(from);
        std::vector<unsigned int> transposed;
        // Twins have the same letters, so find always succeeds. From NCHW to NHWC it yields
        // positions 0, 2, 3, 1, which pick {0, 1, 2, 3} out of {0, 3, 1, 2}, the list of NHWC.
        for (char letter : toLetters)
            transposed.push_back(fromAxes[fromLetters.find(letter)]);
        EXPECT_EQ(transposed, QND::LayoutToAxes(to)) << fromLetters << " -> " << toLetters;
    }
    // The transposes a graph asks for and the layouts they give.
    const struct
    {
        _qnd_data_layout input;
        // Entry i is the input axis that lands at output position i.
        std::vector<unsigned int> perm;
        _qnd_data_layout output;
    } cases[] = {
        {QND_LAYOUT_CHW, {1, 2, 0}, QND_LAYOUT_HWC},
        {QND_LAYOUT_HWC, {2, 0, 1}, QND_LAYOUT_CHW},
        {QND_LAYOUT_HWIO, {3, 2, 0, 1}, QND_LAYOUT_OIHW},
        {QND_LAYOUT_NCDHW, {0, 2, 3, 4, 1}, QND_LAYOUT_NDHWC},
        {QND_LAYOUT_NDHWC, {0, 4, 1, 2, 3}, QND_LAYOUT_NCDHW},
        {QND_LAYOUT_NCHW, {0, 2, 3, 1}, QND_LAYOUT_NHWC},
        {QND_LAYOUT_NHWC, {0, 3, 1, 2}, QND_LAYOUT_NCHW},
    };
    // HWC has the list {1, 2, 0}; the permutation {2, 0, 1} turns it into {0, 1, 2}, which is CHW.
    // A transpose from OIHW to HWIO is not in the table: its list {0, 1, 2, 3} would read back as
    // NHWC.
    for (const auto& c : cases) {
        const std::vector<unsigned int> inputAxes = QND::LayoutToAxes(c.input);
        std::vector<unsigned int> outputAxes;
        for (unsigned int p : c.perm)
            outputAxes.push_back(inputAxes[p]);
        EXPECT_EQ(QND::AxesToLayout(outputAxes), c.output) << Letters(c.input);
    }
}

TEST(QndLayouts, AxisMapsGiveEachLettersPosition)
{
    for (_qnd_data_layout layout : kAllLayouts) {
        const std::string letters = Letters(layout);
        std::unordered_map<std::string, unsigned int> expected;
        // Positions come from the spelled letters, so the weight layouts are covered as well. The
        // scalar has no letters and must give an empty map.
        for (size_t i = 0; i < letters.size(); ++i)
            expected[std::string(1, letters[i])] = unsigned(i);
        EXPECT_EQ(QND::LayoutToAxesMap(layout), expected) << letters;
    }
    // Literal positions, which do not depend on Letters being right.
    EXPECT_EQ(QND::LayoutToAxesMap(QND_LAYOUT_OIHW).at("O"), 0u);
    EXPECT_EQ(QND::LayoutToAxesMap(QND_LAYOUT_NDHWC).at("C"), 4u);
    EXPECT_THROW(QND::LayoutToAxesMap(QND_LAYOUT_UNDEFINED), std::out_of_range);
}

TEST(QndLayouts, NormalizeAxis)
{
    const struct
    {
        // Valid axes run from -rank to rank - 1, and negative ones count from the end: with rank
        // 4, -1 gives 3 and -4 gives 0.
        int axis;
        uint64_t rank;
        int expected;
    } accepted[] = {{0, 4, 0}, {3, 4, 3}, {-1, 4, 3}, {-4, 4, 0}, {0, 1, 0}, {-1, 1, 0}, {-5, 5, 0}};
    for (const auto& c : accepted)
        EXPECT_EQ(QND::NormalizeAxis(c.axis, c.rank), c.expected) << c.axis << " " << c.rank;

    const struct
    {
        int axis;
        uint64_t rank;
        // The text shows the axis as it was passed, not a shifted value. With rank 0 the range is
        // empty, so 0 and -1 are both refused.
        const char* text;
    } refused[] = {
        {4, 4, "Axis value 4 is out of the range: [-4, 4)"},
        {-5, 4, "Axis value -5 is out of the range: [-4, 4)"},
        {0, 0, "Axis value 0 is out of the range: [-0, 0)"},
        {-1, 0, "Axis value -1 is out of the range: [-0, 0)"},
        {-2147483647 - 1, 2147483648u, "Axis value -2147483648 is out of the range: [-2147483648, 2147483648)"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(ThrownText([&] { QND::NormalizeAxis(c.axis, c.rank); }, QND_ERROR_BAD_PARAMETER), c.text);

    EXPECT_EQ(QND::NormalizeAxis(-1, QND_LAYOUT_NCDHW), 4);
    // An unknown layout has rank 5 here, as in GetLayoutNumDims, so -1 gives 4.
    EXPECT_EQ(QND::NormalizeAxis(-1, Layout(999)), 4);
    // The scalar has rank 0 and thus no valid axis, not even 0.
    EXPECT_THROW(QND::NormalizeAxis(0, QND_LAYOUT_SCALAR), QND::Exception);

    // The old content must vanish and the size must follow the input: one entry goes in and four
    // come out. Repeated axes are kept, so -1 gives 3 twice.
    std::vector<unsigned int> out = {7};
    QND::NormalizeAxes({-1, 0, 1, -1}, QND_LAYOUT_NCHW, out);
    EXPECT_EQ(out, (std::vector<unsigned int>{3, 0, 1, 3}));
    // The first bad axis stops the loop with the earlier ones written.
    out = {9, 9, 9};
    EXPECT_EQ(ThrownText([&] { QND::NormalizeAxes({-1, 4, 0}, QND_LAYOUT_NCHW, out); }, QND_ERROR_BAD_PARAMETER),
              "Axis value 4 is out of the range: [-4, 4)");
    // There is no rollback, so after a failure the output list holds a mix of new and old entries.
    EXPECT_EQ(out, (std::vector<unsigned int>{3, 9, 9}));
}

} // namespace
