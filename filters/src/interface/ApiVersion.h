#pragma once

// The interface version check of the context creators: a requested version
// is accepted when its major is 1, its minor 6 and its patch at most 1 (the
// build is not compared); otherwise FWX_ERROR_INVALID_API_VERSION. The
// requested version is logged at INFO before the check, the library's own at
// MSG once it has passed.
#include <cstdint>

namespace fwx::api
{
void CheckApiVersion(uint64_t requested);
}
