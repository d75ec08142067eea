#pragma once

// Range check of the devices' copies: the buffer holds memory and
// [offset, offset + bytes) lies inside it. A refused range is logged under
// Error; a copy of 0 bytes is refused silently.
#include "kvn/BufferBase.h"

#include <cstdint>

namespace kvn
{
bool checkCopyRange(const BufferBase* buffer, int64_t offset, int64_t bytes);
} // namespace kvn
