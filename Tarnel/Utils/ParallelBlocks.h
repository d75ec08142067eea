// Runs body(b) for every block b in [0, blocks) (body must not throw) on
// short-lived threads that end with the call. Scene compile passes use it
// rather than an OpenMP team, whose idle workers keep spinning after the
// loop and take the cores that the ray-cast library's build runs on next.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace Tarnel
{
template <class Body>
void parallelBlocks(int64_t blocks, const Body& body)
{
    if (blocks <= 0) return;
    std::atomic<int64_t> next{0};
    const auto work = [&] {
        for (int64_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) body(b);
    };
    const int64_t cores = std::max<int64_t>(1, std::thread::hardware_concurrency());
    const int64_t helpers = std::min(cores, blocks) - 1;
    std::vector<std::thread> threads;
    try
    {
        threads.reserve(static_cast<size_t>(std::max<int64_t>(helpers, 0)));
        for (int64_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    }
    catch (const std::exception&)
    {
        // Fewer threads than asked for: the caller's and those started
        // share the blocks.
    }
    work();
    for (std::thread& t : threads) t.join();
}
} // namespace Tarnel
