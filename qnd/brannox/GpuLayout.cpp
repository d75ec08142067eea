/*
 * Maps channel-last layouts to the channel-first ones used on the device, and translates axis
 * indices between layouts by the meaning of the axis instead of its position.
 */
#include "brannox/GpuLayout.h"

#include <unordered_map>

#include "common/Exception.h"
#include "common/utils/layout_utils.h"

namespace QND {

_qnd_data_layout GetGPULayout(_qnd_data_layout layout)
{
    static const std::unordered_map<_qnd_data_layout, _qnd_data_layout> kDeviceLayouts = {
        {QND_LAYOUT_NHWC, QND_LAYOUT_NCHW},
        {QND_LAYOUT_HWIO, QND_LAYOUT_OIHW},
        {QND_LAYOUT_HWC, QND_LAYOUT_CHW},
        {QND_LAYOUT_NDHWC, QND_LAYOUT_NCDHW},
    };
    const auto found = kDeviceLayouts.find(layout);
    // A layout without an entry comes back unchanged, so converting twice is harmless: NHWC gives
    // NCHW, and NCHW stays NCHW.
    return found == kDeviceLayouts.end() ? layout : found->second;
}

TensorInfo AsGPUFormat(const TensorInfo& info)
{
    return info.AsLayout(GetGPULayout(info.Layout()));
}

int ConvertAxis(int axis, _qnd_data_layout from, _qnd_data_layout to)
{
    const uint64_t index = static_cast<uint64_t>(NormalizeAxis(axis, from));
    const LayoutInfo& source = GetLayoutInfo(from);
    const LayoutInfo& target = GetLayoutInfo(to);
    static constexpr uint64_t LayoutInfo::*kAxes[] = {&LayoutInfo::n_axis, &LayoutInfo::c_axis, &LayoutInfo::d_axis,
                                                      &LayoutInfo::h_axis, &LayoutInfo::w_axis, &LayoutInfo::i_axis,
                                                      &LayoutInfo::o_axis};
    // Finds which kind of axis sits at the index in the source, then reads where the target keeps
    // that kind. For axis -1 from NHWC to NCHW, the index is 3, which is the channel axis, and the
    // result is 1.
    for (uint64_t LayoutInfo::*kind : kAxes) {
        if (source.*kind != index)
            continue;
        // For example, axis 0 of NHWC is the batch axis, which CHW doesn't have.
        if (target.*kind == kNoDim)
            throw Exception(QND_ERROR_BAD_LAYOUT)
                << "Could not convert axis " << axis << " from layout " << from << "to layout " << to;
        return static_cast<int>(target.*kind);
    }
    throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad axis value: " << axis;
}

} // namespace QND
