#pragma once

// Helpers of the threading tests: the engine registered once per process,
// the last error text of a context, and a start line that lets every thread
// begin its work at the same moment.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <Kaltor.h>

namespace threadstest
{
// The first engine's plug-in id (registered on the first call).
int enginePlugin();

// True when the test script offers PoCL's CPU device as a GPU.
bool openClOffered();

// The context's last error text ("" when there is none).
std::string lastError(kzr_context_t context);

// Holds `count` threads until all have arrived, so that their first calls
// overlap.
class StartLine
{
public:
    explicit StartLine(int count) : m_left(count) {}
    void arriveAndWait();

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    int m_left;
};
} // namespace threadstest
