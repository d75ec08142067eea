#pragma once

// Broadcasting two tensor descriptions against each other by named axes:
// the layouts must be a compatible (ordered) pair, the axes of the smaller
// description are matched by letter against the larger one, and each
// matched pair of extents must agree or hold a 1. The strides of each input
// over the output (0 on a broadcast axis) follow from the extents.

#include <cstdint>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/TensorInfo.h"

namespace QND {

class Broadcaster
{
public:
    // Fails (-170) with "Can't broadcast tensors 1:<first> 2: <second>",
    // followed by the dimension text when two matched extents disagree.
    Broadcaster(const TensorInfo& first, const TensorInfo& second);

    // Whether a first input of layout `first` may meet a second of layout
    // `second` (the relation is not symmetric).
    static bool AreCompatible(_qnd_data_layout first, _qnd_data_layout second);

    const std::vector<unsigned int>& GetStridesA() const { return m_strides_a; }
    const std::vector<unsigned int>& GetStridesB() const { return m_strides_b; }
    const std::vector<unsigned int>& GetOutputShape() const { return m_output_shape; }

private:
    void CalcOutputShape(const TensorInfo& first, const TensorInfo& second);
    std::vector<unsigned int> CalcStrides(const TensorInfo& info) const;

    std::vector<unsigned int> m_strides_a;
    std::vector<unsigned int> m_strides_b;
    std::vector<unsigned int> m_output_shape;
};

// The NCHW position of each axis of `layout`, in the layout's own order;
// any layout but C, HW, NC, CHW, HWC, NCHW, NHWC fails (-110)
// "Incorrect layout<name>".
std::vector<unsigned int> LayoutToNCHWAxes(_qnd_data_layout layout);

// The description as a 4-D NCHW one of the same data type: each extent at
// its NCHW position, the others 1. The strides are the description's own,
// moved to the same positions, so a channel-last buffer is addressed where
// its items really are (for C, HW, NC, CHW and NCHW these are the dense
// NCHW strides). One item: a Scalar description.
TensorInfo ExpandToNchw(const TensorInfo& info);

} // namespace QND
