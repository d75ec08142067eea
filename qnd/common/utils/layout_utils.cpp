#include "common/utils/layout_utils.h"

#include <array>
#include <string_view>

#include "common/utils/ListUtils.h"

namespace QND {

namespace {

// One row per layout that has axes; everything else about layouts is derived
// from these rows. `axes` letters every layout (the weights' O, I, H, W too);
// only layouts with `lettered` set have a letter string of their own.
// `axisList` gives, per position, the index of its letter in the group's
// reference order (see LayoutToAxes), so that a transpose's permutation
// applied to a layout's list gives the list of the transposed layout.
struct LayoutRow
{
    _qnd_data_layout layout;
    const char* name;
    std::string_view axes;
    bool lettered;
    _qnd_data_layout twin;
    std::array<unsigned int, 5> axisList;
};

constexpr std::array<LayoutRow, 12> kLayoutRows = {{
    {QND_LAYOUT_SCALAR, "Scalar", "", true, QND_LAYOUT_UNDEFINED, {}},
    {QND_LAYOUT_C, "C", "C", true, QND_LAYOUT_UNDEFINED, {0}},
    {QND_LAYOUT_NC, "NC", "NC", true, QND_LAYOUT_UNDEFINED, {0, 1}},
    {QND_LAYOUT_HW, "HW", "HW", true, QND_LAYOUT_UNDEFINED, {0, 1}},
    {QND_LAYOUT_CHW, "CHW", "CHW", true, QND_LAYOUT_HWC, {0, 1, 2}},
    {QND_LAYOUT_HWC, "HWC", "HWC", true, QND_LAYOUT_CHW, {1, 2, 0}},
    {QND_LAYOUT_NCHW, "NCHW", "NCHW", true, QND_LAYOUT_NHWC, {0, 3, 1, 2}},
    {QND_LAYOUT_NHWC, "NHWC", "NHWC", true, QND_LAYOUT_NCHW, {0, 1, 2, 3}},
    {QND_LAYOUT_OIHW, "OIHW", "OIHW", false, QND_LAYOUT_HWIO, {3, 2, 0, 1}},
    {QND_LAYOUT_HWIO, "HWIO", "HWIO", false, QND_LAYOUT_OIHW, {0, 1, 2, 3}},
    {QND_LAYOUT_NCDHW, "NCDHW", "NCDHW", true, QND_LAYOUT_NDHWC, {0, 1, 2, 3, 4}},
    {QND_LAYOUT_NDHWC, "NDHWC", "NDHWC", true, QND_LAYOUT_NCDHW, {0, 2, 3, 4, 1}},
}};

// The order in which axis lists are matched; it decides between layouts
// with equal lists.
constexpr std::array kAxesSearchOrder = {
    QND_LAYOUT_NCHW, QND_LAYOUT_NHWC, QND_LAYOUT_OIHW, QND_LAYOUT_C, QND_LAYOUT_NC,
    QND_LAYOUT_HW, QND_LAYOUT_CHW, QND_LAYOUT_HWC, QND_LAYOUT_NCDHW, QND_LAYOUT_NDHWC};

const LayoutRow* FindRow(_qnd_data_layout layout)
{
    for (const LayoutRow& row : kLayoutRows)
        if (row.layout == layout)
            return &row;
    return nullptr;
}

LayoutInfo MakeLayoutInfo(const LayoutRow& row)
{
    auto position = [&](char letter) {
        const size_t at = row.axes.find(letter);
        return at == std::string_view::npos ? kNoDim : uint64_t(at);
    };
    LayoutInfo info{};
    info.rank = row.axes.size();
    info.spatial_dims = (position('D') != kNoDim) + (position('H') != kNoDim) + (position('W') != kNoDim);
    info.n_axis = position('N');
    info.c_axis = position('C');
    info.d_axis = position('D');
    info.h_axis = position('H');
    info.w_axis = position('W');
    info.i_axis = position('I');
    info.o_axis = position('O');
    info.transposed = row.twin;
    return info;
}

const std::unordered_map<_qnd_data_layout, LayoutInfo>& LayoutInfoMap()
{
    static const auto map = [] {
        std::unordered_map<_qnd_data_layout, LayoutInfo> m;
        for (const LayoutRow& row : kLayoutRows)
            m.emplace(row.layout, MakeLayoutInfo(row));
        return m;
    }();
    return map;
}

const std::unordered_map<std::string, _qnd_data_layout>& StringToLayoutMap()
{
    static const auto map = [] {
        std::unordered_map<std::string, _qnd_data_layout> m;
        for (const auto& [layout, letters] : LayoutToStringMap())
            m.emplace(letters, layout);
        return m;
    }();
    return map;
}

const std::unordered_map<_qnd_data_layout, std::vector<unsigned int>>& LayoutToAxesTable()
{
    static const auto map = [] {
        std::unordered_map<_qnd_data_layout, std::vector<unsigned int>> m;
        for (const LayoutRow& row : kLayoutRows)
            m.emplace(row.layout, std::vector<unsigned int>(row.axisList.begin(),
                                                            row.axisList.begin() + row.axes.size()));
        return m;
    }();
    return map;
}

const std::unordered_map<_qnd_data_layout, std::unordered_map<std::string, unsigned int>>& LayoutToAxesMapTable()
{
    static const auto map = [] {
        std::unordered_map<_qnd_data_layout, std::unordered_map<std::string, unsigned int>> m;
        for (const LayoutRow& row : kLayoutRows) {
            auto& axes = m[row.layout];
            for (size_t i = 0; i < row.axes.size(); ++i)
                axes.emplace(std::string(1, row.axes[i]), static_cast<unsigned int>(i));
        }
        return m;
    }();
    return map;
}

} // namespace

const LayoutInfo& GetLayoutInfo(_qnd_data_layout layout)
{
    return LayoutInfoMap().at(layout);
}

const char* LayoutName(_qnd_data_layout layout)
{
    if (layout == QND_LAYOUT_UNDEFINED)
        return "Undefined";
    const LayoutRow* row = FindRow(layout);
    return row ? row->name : nullptr;
}

void AssertConvertible(_qnd_data_layout from, _qnd_data_layout to)
{
    // A twin field of Undefined means "no twin", never a layout to convert to.
    if (from != QND_LAYOUT_UNDEFINED && to != QND_LAYOUT_UNDEFINED) {
        const LayoutInfo& info = GetLayoutInfo(from);
        if (to == from || to == info.transposed)
            return;
    }
    throw Exception() << "Cannot convert " << from << " layout to " << to;
}

namespace Details {

void ChangeOrderAssertion(const char* condition)
{
    throw Exception() << "Layout order change: assertion failed: " << condition;
}

} // namespace Details

_qnd_data_layout ReduceLayout(_qnd_data_layout layout, std::vector<unsigned int> axes)
{
    const std::string letters = LayoutToStr(layout);
    std::string kept;
    for (size_t i = 0; i < letters.size(); ++i)
        if (!Contains(axes, i))
            kept += letters[i];
    if (kept == "NW" || StringToLayoutMap().count(kept))
        return StrToLayout(kept);
    return QND_LAYOUT_UNDEFINED;
}

const std::unordered_map<_qnd_data_layout, std::string>& LayoutToStringMap()
{
    static const auto map = [] {
        std::unordered_map<_qnd_data_layout, std::string> m;
        for (const LayoutRow& row : kLayoutRows)
            if (row.lettered)
                m.emplace(row.layout, std::string(row.axes));
        return m;
    }();
    return map;
}

std::string LayoutToStr(_qnd_data_layout layout)
{
    return LayoutToStringMap().at(layout);
}

_qnd_data_layout StrToLayout(const std::string& letters)
{
    // The batch and width axes left over when an NCHW tensor is reduced over
    // its height and channels are read as NC.
    if (letters == "NW")
        return QND_LAYOUT_NC;
    return StringToLayoutMap().at(letters);
}

std::vector<unsigned int> LayoutToAxes(_qnd_data_layout layout)
{
    return LayoutToAxesTable().at(layout);
}

_qnd_data_layout AxesToLayout(const std::vector<unsigned int>& axes)
{
    for (_qnd_data_layout layout : kAxesSearchOrder)
        if (LayoutToAxesTable().at(layout) == axes)
            return layout;
    return QND_LAYOUT_UNDEFINED;
}

std::unordered_map<std::string, unsigned int> LayoutToAxesMap(_qnd_data_layout layout)
{
    return LayoutToAxesMapTable().at(layout);
}

int NormalizeAxis(int axis, uint64_t rank)
{
    // The rank is read as a signed 32-bit number; the bounds are formed in 64
    // bits so that no rank overflows them.
    const int64_t r = static_cast<int32_t>(rank);
    if (-r <= axis && axis < r)
        return static_cast<int>(axis < 0 ? axis + r : axis);
    throw Exception(QND_ERROR_BAD_PARAMETER)
        << "Axis value " << axis << " is out of the range: [-" << rank << ", " << rank << ")";
}

int NormalizeAxis(int axis, _qnd_data_layout layout)
{
    return NormalizeAxis(axis, qnd::GetLayoutNumDims(layout));
}

void NormalizeAxes(const std::vector<int>& axes, _qnd_data_layout layout, std::vector<unsigned int>& out)
{
    out.resize(axes.size());
    for (size_t i = 0; i < axes.size(); ++i)
        out[i] = static_cast<unsigned int>(NormalizeAxis(axes[i], layout));
}

} // namespace QND

namespace qnd {

uint64_t GetLayoutNumDims(_qnd_data_layout layout)
{
    if (layout == QND_LAYOUT_UNDEFINED)
        return 0;
    const QND::LayoutRow* row = QND::FindRow(layout);
    return row ? row->axes.size() : 5;
}

} // namespace qnd
