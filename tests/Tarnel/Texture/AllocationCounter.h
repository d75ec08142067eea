#pragma once

// The number of operator new calls made by this test program so far (the
// program replaces the global operator new to count them).
#include <cstdint>

namespace tarneltest
{
uint64_t allocationCount();
}
