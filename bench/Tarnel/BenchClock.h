#pragma once

// Wall-clock seconds of one call, for benchmarks that time their own code
// and a peer's inside one iteration and report the ratio.
#include <chrono>

namespace tarnelbench
{
template <typename F>
double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace tarnelbench
