#pragma once

// The padding rule convolution and pooling share: for "same" padding the
// pad that keeps ceil(size / stride) outputs, split evenly before and
// after (an odd total loses one unit). Strides are checked to be positive
// before this runs.

#include <algorithm>

namespace QND::Brannox {

inline int SamePad(int size, int stride, int window)
{
    const int rest = size % stride;
    const int total = rest != 0 ? std::max(window - rest, 0) : std::max(window - stride, 0);
    return total / 2;
}

} // namespace QND::Brannox
