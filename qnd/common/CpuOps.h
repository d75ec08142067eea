#pragma once

// Host-side reordering of constant data: weights and constants from the
// model's layout into the device's, and the inputs of a host-side
// concatenation into their places in the output buffer.

#include <cstdint>
#include <vector>

#include "common/TensorInfo.h"

namespace QND::CPU {

// Copies every item of `src` (described by `src_info`) to the position that
// `dst_info`'s strides give it, `offset` items into `dst`. The destination's
// layout is the source's or its twin (NHWC and NCHW, HWC and CHW, HWIO and
// OIHW, NDHWC and NCDHW) and its data type the source's; its sizes are not
// read. When the two descriptions are equal, `dst` becomes a copy of `src`
// and the offset is not applied. Otherwise `dst` must already hold every
// item written. Every failure (layouts not twins, data types that differ,
// a buffer that does not hold an addressed item) throws before anything is
// copied.
void Transform(const TensorInfo& src_info, const TensorInfo& dst_info, const std::vector<unsigned char>& src,
               std::vector<unsigned char>& dst, uint64_t offset);

} // namespace QND::CPU
