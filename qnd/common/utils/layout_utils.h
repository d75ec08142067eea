#pragma once

// What the engine knows about data layouts: the axes of each layout, its
// twin, its letter string, its axis list and axis map, and the functions
// that reason about them (dimension counts, conversions between twins,
// reduced layouts, axis normalisation).

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"

namespace qnd {

// The number of sizes a layout counts: 0 for Undefined and Scalar, 1 to 5
// for the listed layouts, 5 for any other value. Never fails.
uint64_t GetLayoutNumDims(_qnd_data_layout layout);

} // namespace qnd

namespace QND {

inline constexpr uint64_t kNoDim = ~uint64_t(0);

// The axes of one layout: their count, the number of spatial axes (D, H, W)
// and the position of each axis kind (0 = outermost, kNoDim = absent), and
// the twin layout that holds the same axes in the other common order
// (Undefined when there is none).
struct LayoutInfo
{
    uint64_t rank;
    uint64_t spatial_dims;
    uint64_t n_axis;
    uint64_t c_axis;
    uint64_t d_axis;
    uint64_t h_axis;
    uint64_t w_axis;
    uint64_t i_axis;
    uint64_t o_axis;
    _qnd_data_layout transposed;
};

// The record of one of the twelve layouts Scalar to NDHWC; any other value
// (Undefined included) fails with std::out_of_range.
const LayoutInfo& GetLayoutInfo(_qnd_data_layout layout);

// The layout's printed name, or null for a value outside the table.
const char* LayoutName(_qnd_data_layout layout);

// Returns when `to` is `from` or its twin; otherwise (and for an Undefined
// `from` or `to`) throws "Cannot convert <from> layout to <to>" with the
// internal-error status. A `from` without a record fails with
// std::out_of_range.
void AssertConvertible(_qnd_data_layout from, _qnd_data_layout to);

namespace Details {

// Throws the internal error of a broken invariant of ChangeOrder.
[[noreturn]] void ChangeOrderAssertion(const char* condition);

} // namespace Details

// Reorders a per-axis list (sizes, strides, pad amounts) in place from the
// axis order of one layout to that of another with the same axes: the entry
// at an axis's position in `from` moves to its position in `to`. The list
// keeps its length; entries at and after the rank keep their values.
// Works on vectors, fixed arrays and ranges of numbers.
template <class List>
void ChangeOrder(List&& list, const LayoutInfo& from, const LayoutInfo& to)
{
    using Item = std::remove_cvref_t<decltype(*std::begin(list))>;
    constexpr uint64_t kMaxRank = 5;
    if (from.rank != to.rank)
        Details::ChangeOrderAssertion("from_info.rank == to_info.rank");
    const uint64_t rank = to.rank;
    const auto length = static_cast<uint64_t>(std::distance(std::begin(list), std::end(list)));
    if (rank > kMaxRank || length < rank)
        Details::ChangeOrderAssertion("list size >= rank");

    Item source[kMaxRank] = {};
    Item target[kMaxRank] = {};
    auto item = std::begin(list);
    for (uint64_t i = 0; i < rank; ++i, ++item)
        source[i] = *item;

    static constexpr uint64_t LayoutInfo::*kAxes[] = {
        &LayoutInfo::n_axis, &LayoutInfo::c_axis, &LayoutInfo::d_axis, &LayoutInfo::h_axis,
        &LayoutInfo::w_axis, &LayoutInfo::i_axis, &LayoutInfo::o_axis};
    for (uint64_t LayoutInfo::*axis : kAxes) {
        if (from.*axis == kNoDim)
            continue;
        if (to.*axis == kNoDim)
            Details::ChangeOrderAssertion("to_info.*field != kNoDim");
        if (from.*axis >= rank || to.*axis >= rank)
            Details::ChangeOrderAssertion("axis position < rank");
        target[to.*axis] = source[from.*axis];
    }

    item = std::begin(list);
    for (uint64_t i = 0; i < rank; ++i, ++item)
        *item = target[i];
}

// The same between two layouts: nothing when they are equal, otherwise they
// must be twins (AssertConvertible).
template <class List>
void ChangeOrder(List&& list, _qnd_data_layout from, _qnd_data_layout to)
{
    if (from == to)
        return;
    AssertConvertible(from, to);
    ChangeOrder(list, GetLayoutInfo(from), GetLayoutInfo(to));
}

// The layout left when the axes at the given positions are removed, or
// Undefined when the remaining letters name no layout. A layout without a
// letter string (Undefined, OIHW, HWIO) fails with std::out_of_range.
_qnd_data_layout ReduceLayout(_qnd_data_layout layout, std::vector<unsigned int> axes);

// Letter strings: the layouts Scalar ("") to NDHWC, without OIHW and HWIO.
const std::unordered_map<_qnd_data_layout, std::string>& LayoutToStringMap();
// Fails with std::out_of_range for a layout without a letter string.
std::string LayoutToStr(_qnd_data_layout layout);
// "NW" gives NC; otherwise the layout with exactly these letters, or
// std::out_of_range.
_qnd_data_layout StrToLayout(const std::string& letters);
// The first layout whose letters match the pattern, a question mark standing
// for one letter (the rest read as an ECMAScript regular expression);
// Undefined when none does. Ties go, in this order, to Scalar, NCDHW, HWC,
// HW, NHWC, CHW, C, NC, NDHWC, NCHW.
_qnd_data_layout GetLayoutByStrTemplate(const std::string& pattern);

// Axis lists: for each position of the layout, the index of the letter
// standing there in its group's reference order (N, H, W, C for 4-d
// activations; H, W, I, O for weights; C, H, W for 3-d; N, C, D, H, W for
// 5-d; the letter order itself for C, NC and HW).
std::vector<unsigned int> LayoutToAxes(_qnd_data_layout layout);
// The first of NCHW, NHWC, OIHW, C, NC, HW, CHW, HWC, NCDHW, NDHWC whose
// axis list equals `axes`; Undefined when none does.
_qnd_data_layout AxesToLayout(const std::vector<unsigned int>& axes);
// The position of each letter of the layout.
std::unordered_map<std::string, unsigned int> LayoutToAxesMap(_qnd_data_layout layout);

// An axis in [-rank, rank), negative ones counted from the end; anything
// else throws QND_ERROR_BAD_PARAMETER "Axis value <a> is out of the range:
// [-<rank>, <rank>)".
int NormalizeAxis(int axis, uint64_t rank);
int NormalizeAxis(int axis, _qnd_data_layout layout);
// Normalises each axis in order into `out` (resized to match); the first
// bad axis throws with `out` partly written.
void NormalizeAxes(const std::vector<int>& axes, _qnd_data_layout layout, std::vector<unsigned int>& out);

} // namespace QND
