/*
 * Works out the shape that two tensor descriptions broadcast to and the strides of each input over
 * it, and rewrites descriptions as NCHW ones. The constructor does all the broadcasting work: it
 * first settles the output shape, matching axes by letter, and then derives both stride lists from
 * that shape, so the order of these steps is fixed. An incompatible pair throws, so a constructed
 * object holds complete results. The NCHW functions at the end stand apart from the class; they
 * change only the description and touch no tensor data.
 */
#include "common/Broadcaster.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "common/utils/layout_utils.h"

namespace QND {

namespace {

// The flag chooses the text: true for two matched extents that disagree, false for layouts or axes
// that do not fit together.
[[noreturn]] void ThrowCantBroadcast(const TensorInfo& first, const TensorInfo& second, bool dims)
{
    if (dims)
        throw Exception() << "Can't broadcast tensors 1:" << first << " 2: " << second
                          << ". Broadcasting dimensions should be equal otherwise one of them must be 1";
    throw Exception() << "Can't broadcast tensors 1:" << first << " 2: " << second;
}

// Letter -> position of a layout; Scalar (and any layout without axes) has
// none.
std::unordered_map<std::string, unsigned int> AxesOf(const TensorInfo& info)
{
    if (info.Rank() == 0)
        return {};
    return LayoutToAxesMap(info.Layout());
}

} // namespace

bool Broadcaster::AreCompatible(_qnd_data_layout first, _qnd_data_layout second)
{
    // Rows are the first input's layout and entries the second's, and the order counts: C followed
    // by HWC is accepted, HWC followed by C is not. A layout without a row is refused as the first
    // input, so a new layout needs its own row as well as entries in the others.
    static const std::map<_qnd_data_layout, std::set<_qnd_data_layout>> kCompatibilityTable = {
        {QND_LAYOUT_SCALAR,
         {QND_LAYOUT_SCALAR, QND_LAYOUT_C, QND_LAYOUT_NC, QND_LAYOUT_HW, QND_LAYOUT_CHW, QND_LAYOUT_HWC,
          QND_LAYOUT_NCHW, QND_LAYOUT_NHWC}},
        {QND_LAYOUT_C,
         {QND_LAYOUT_SCALAR, QND_LAYOUT_C, QND_LAYOUT_NC, QND_LAYOUT_CHW, QND_LAYOUT_HWC, QND_LAYOUT_NCHW,
          QND_LAYOUT_NHWC}},
        {QND_LAYOUT_NC, {QND_LAYOUT_SCALAR, QND_LAYOUT_C, QND_LAYOUT_NC, QND_LAYOUT_NCHW}},
        {QND_LAYOUT_HW,
         {QND_LAYOUT_SCALAR, QND_LAYOUT_HW, QND_LAYOUT_CHW, QND_LAYOUT_HWC, QND_LAYOUT_NCHW, QND_LAYOUT_NHWC}},
        {QND_LAYOUT_CHW, {QND_LAYOUT_SCALAR, QND_LAYOUT_C, QND_LAYOUT_HW, QND_LAYOUT_CHW, QND_LAYOUT_NCHW}},
        {QND_LAYOUT_HWC, {QND_LAYOUT_SCALAR, QND_LAYOUT_HW, QND_LAYOUT_HWC, QND_LAYOUT_NHWC}},
        {QND_LAYOUT_NCHW,
         {QND_LAYOUT_SCALAR, QND_LAYOUT_C, QND_LAYOUT_NC, QND_LAYOUT_HW, QND_LAYOUT_CHW, QND_LAYOUT_NCHW}},
        {QND_LAYOUT_NHWC, {QND_LAYOUT_SCALAR, QND_LAYOUT_HW, QND_LAYOUT_HWC, QND_LAYOUT_NHWC}},
    };
    const auto row = kCompatibilityTable.find(first);
    return row != kCompatibilityTable.end() && row->second.count(second) != 0;
}

Broadcaster::Broadcaster(const TensorInfo& first, const TensorInfo& second)
{
    // Has to run before CalcStrides, which compares each input with m_output_shape.
    CalcOutputShape(first, second);
    m_strides_a = CalcStrides(first);
    m_strides_b = CalcStrides(second);
}

void Broadcaster::CalcOutputShape(const TensorInfo& first, const TensorInfo& second)
{
    if (!AreCompatible(first.Layout(), second.Layout()))
        ThrowCantBroadcast(first, second, false);
    // At equal rank the first input counts as the large one, and its axis order becomes that of
    // the output. The error calls below still pass first and second, so the message names the
    // tensors in the caller's order.
    const bool first_large = first.Rank() >= second.Rank();
    const TensorInfo& large = first_large ? first : second;
    const TensorInfo& small = first_large ? second : first;
    std::unordered_map<std::string, unsigned int> large_axes = AxesOf(large);
    const std::unordered_map<std::string, unsigned int> small_axes = AxesOf(small);

    std::vector<unsigned int> shape(large.Rank(), 1);
    std::vector<bool> matched(large.Rank(), false);
    // The hash map's order is arbitrary but harmless, because each letter writes only its own
    // place in the shape. An NCHW tensor of 2, 1, 4, 5 with a C tensor of 3 matches letter C at
    // position 1 and gives 2, 3, 4, 5; the other extents are filled in from the large input
    // afterwards.
    for (const auto& [letter, small_position] : small_axes) {
        const auto found = large_axes.find(letter);
        if (found == large_axes.end())
            ThrowCantBroadcast(first, second, false);
        const unsigned int d1 = large.Dim(found->second);
        const unsigned int d2 = small.Dim(small_position);
        if (d1 != d2 && d1 != 1 && d2 != 1)
            ThrowCantBroadcast(first, second, true);
        shape[found->second] = std::max(d1, d2);
        matched[found->second] = true;
        large_axes.erase(found);
    }
    for (uint64_t i = 0; i < large.Rank(); ++i)
        if (!matched[i])
            shape[i] = large.Dim(i);
    m_output_shape = std::move(shape);
}

std::vector<unsigned int> Broadcaster::CalcStrides(const TensorInfo& info) const
{
    const size_t out_rank = m_output_shape.size();
    const std::vector<unsigned int> dims = info.GetDims();
    const std::vector<unsigned int>& own = info.GetStrides();
    std::vector<unsigned int> strides(out_rank, 0);
    // Axes are aligned from the last one backwards.
    for (size_t k = 1; k <= std::min(dims.size(), out_rank); ++k) {
        const size_t in_axis = dims.size() - k;
        const size_t out_axis = out_rank - k;
        // A CHW input of 3, 1, 5 with strides 5, 5, 1 over an output of 2, 3, 4, 5 gets 0, 5, 0,
        // 1: its single row is reused for all 4, and the batch axis it lacks keeps the initial 0.
        strides[out_axis] = dims[in_axis] == m_output_shape[out_axis] ? own[in_axis] : 0;
    }
    return strides;
}

std::vector<unsigned int> LayoutToNCHWAxes(_qnd_data_layout layout)
{
    switch (layout) {
    case QND_LAYOUT_C:
        return {1};
    case QND_LAYOUT_HW:
        return {2, 3};
    case QND_LAYOUT_NC:
        return {0, 1};
    case QND_LAYOUT_CHW:
        return {1, 2, 3};
    case QND_LAYOUT_HWC:
        return {2, 3, 1};
    case QND_LAYOUT_NCHW:
        return {0, 1, 2, 3};
    case QND_LAYOUT_NHWC:
        return {0, 2, 3, 1};
    default:
        break;
    }
    // The name can be null for a layout value without one, and the text then ends after the word
    // layout.
    const char* name = LayoutName(layout);
    throw Exception(QND_ERROR_BAD_LAYOUT) << "Incorrect layout" << (name ? name : "");
}

TensorInfo ExpandToNchw(const TensorInfo& info)
{
    // Comes before the layout lookup, so a one-item description is accepted in any layout, even
    // one LayoutToNCHWAxes would reject.
    if (info.NumItems() == 1)
        return TensorInfo(info.DataType(), QND_LAYOUT_SCALAR, std::vector<unsigned int>{});
    const std::vector<unsigned int> positions = LayoutToNCHWAxes(info.Layout());
    const std::vector<unsigned int> dims = info.GetDims();
    const std::vector<unsigned int>& own = info.GetStrides();
    std::vector<unsigned int> nchw_dims(4, 1);
    for (size_t i = 0; i < positions.size(); ++i)
        nchw_dims[positions[i]] = dims[i];
    // Axes of extent 1 the description lacks get the stride a dense NCHW
    // tensor would give them; they are never stepped along.
    std::vector<unsigned int> strides(4, 0);
    std::vector<bool> given(4, false);
    // An HWC description of 4, 5, 3 with strides 15, 3, 1 becomes sizes 1, 3, 4, 5 with strides 1
    // for C, 15 for H and 3 for W.
    for (size_t i = 0; i < positions.size(); ++i) {
        strides[positions[i]] = own[i];
        given[positions[i]] = true;
    }
    // Runs from the last axis to the first, so that dense holds the product of all later sizes
    // when an axis is reached. In the HWC case above only N is missing, and it gets 5 * 4 * 3 =
    // 60. The strides marked as given must not be replaced, or a channel-last buffer would be read
    // in the wrong order.
    uint64_t dense = 1;
    for (int k = 3; k >= 0; --k) {
        if (!given[k])
            strides[k] = Narrow<unsigned int>(dense);
        dense *= nchw_dims[k];
    }
    return TensorInfo(info.DataType(), QND_LAYOUT_NCHW, std::move(nchw_dims), std::move(strides));
}

} // namespace QND
