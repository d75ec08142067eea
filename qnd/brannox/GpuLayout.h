#pragma once

// Device layouts: the primitives layer and the back end's kernels work
// channel-first, so each channel-last layout has a channel-first twin on the
// device; and the conversion of an axis index between two layouts.

#include <Ondrel_Brannox.h>

#include "common/TensorInfo.h"

namespace QND {

// NCHW for NHWC, OIHW for HWIO, CHW for HWC, NCDHW for NDHWC; every other
// layout is its own device layout.
_qnd_data_layout GetGPULayout(_qnd_data_layout layout);
// The description in its device layout (AsLayout of GetGPULayout): the
// same data type and sizes, reordered, with dense strides.
TensorInfo AsGPUFormat(const TensorInfo& info);

// The index in `to` of the axis at `axis` in `from` (negative counts from
// the end). Out of [-rank, rank): -140 "Axis value ..."; an axis `to` lacks:
// -110 "Could not convert axis ...".
int ConvertAxis(int axis, _qnd_data_layout from, _qnd_data_layout to);

} // namespace QND
