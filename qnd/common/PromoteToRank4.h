#pragma once

// Lower-rank descriptions seen as 4-D ones, for the kernels that address
// every tensor through four sizes and strides in N, C, H, W order: the
// channel-first layouts become NCHW, HWC becomes NHWC, each axis keeping
// its size and the missing ones becoming 1.

#include <Ondrel_Brannox.h>

#include "common/TensorInfo.h"

namespace QND {

// Scalar, C, HW, NC, CHW: NCHW; HWC: NHWC; NCHW, NHWC, OIHW, HWIO
// unchanged. Any other layout fails with -110
// "Could not promote layout <layout> to rank 4".
_qnd_data_layout PromoteLayoutToRank4(_qnd_data_layout layout);

// A copy when the rank is already 4 or more; otherwise dense in the
// promoted layout: C (16) is NCHW (1, 16, 1, 1), HWC (5, 7, 3) is
// NHWC (1, 5, 7, 3).
TensorInfo PromoteToRank4(const TensorInfo& info);

} // namespace QND
