#pragma once

// Graph inputs and outputs copy their data as it is; converting between a
// channel-last and a channel-first layout needs the back end's transpose
// kernel, which this build does not have yet: such a pair is refused at
// preparation instead of being copied wrongly.

#include "common/Exception.h"
#include "common/TensorInfo.h"

namespace QND::Brannox {

inline void AssertNoConversion(const TensorInfo& from, const TensorInfo& to)
{
    if (from != to)
        throw Exception(QND_ERROR_UNSUPPORTED) << "Layout conversion is not available: " << from << " to " << to;
}

} // namespace QND::Brannox
