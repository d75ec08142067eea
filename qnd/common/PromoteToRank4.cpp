#include "common/PromoteToRank4.h"

#include <vector>

#include "common/Exception.h"
#include "common/Printers.h"
#include "common/utils/layout_utils.h"

namespace QND {

_qnd_data_layout PromoteLayoutToRank4(_qnd_data_layout layout)
{
    switch (layout) {
    case QND_LAYOUT_SCALAR:
    case QND_LAYOUT_C:
    case QND_LAYOUT_HW:
    case QND_LAYOUT_NC:
    case QND_LAYOUT_CHW: return QND_LAYOUT_NCHW;
    case QND_LAYOUT_HWC: return QND_LAYOUT_NHWC;
    case QND_LAYOUT_NCHW:
    case QND_LAYOUT_NHWC:
    case QND_LAYOUT_OIHW:
    case QND_LAYOUT_HWIO: return layout;
    default: throw Exception(QND_ERROR_BAD_LAYOUT) << "Could not promote layout " << layout << " to rank 4";
    }
}

TensorInfo PromoteToRank4(const TensorInfo& info)
{
    if (info.Rank() >= 4)
        return info;
    const _qnd_data_layout layout = PromoteLayoutToRank4(info.Layout());
    const LayoutInfo& from = GetLayoutInfo(info.Layout());
    const LayoutInfo& to = GetLayoutInfo(layout);
    std::vector<unsigned int> dims(4, 1);
    static constexpr uint64_t LayoutInfo::*kAxes[] = {&LayoutInfo::n_axis, &LayoutInfo::c_axis, &LayoutInfo::d_axis,
                                                      &LayoutInfo::h_axis, &LayoutInfo::w_axis, &LayoutInfo::i_axis,
                                                      &LayoutInfo::o_axis};
    for (uint64_t LayoutInfo::*axis : kAxes) {
        if (from.*axis == kNoDim)
            continue;
        // Every axis of a promotable layout exists in its promotion.
        if (to.*axis == kNoDim || to.*axis >= 4)
            throw Exception() << "Internal error: layout " << info.Layout() << " does not fit " << layout;
        dims[to.*axis] = info.Dim(from.*axis);
    }
    return TensorInfo(info.DataType(), layout, std::move(dims));
}

} // namespace QND
