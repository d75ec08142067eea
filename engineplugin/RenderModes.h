#pragma once

// The core's render modes as the engines' render stage masks, which both
// engine front ends send as the render context's "stage".
#include <cstdint>

#include <SGTypes.h>

namespace Tarnel
{
// Modes 1 to 10; any other value raises ObException (status -18, "invalid
// KZR value") naming `node`.
uint32_t ObrinRenderToTarnelRenderMode(uint32_t mode, SGNode* node);
} // namespace Tarnel
