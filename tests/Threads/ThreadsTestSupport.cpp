/*
 * Registers the engine, reads the environment and fetches error text for the threading tests. The
 * start line is a countdown under one mutex, and the thread that brings it to zero wakes all the
 * others.
 */
#include "ThreadsTestSupport.h"

#include <cstdlib>
#include <vector>

namespace threadstest
{
int enginePlugin()
{
    static const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    return plugin;
}

bool openClOffered()
{
    const char* cpuAsGpu = std::getenv("KVN_CPU_AS_GPU");
    return cpuAsGpu && std::string(cpuAsGpu) == "1";
}

std::string lastError(kzr_context_t context)
{
    size_t size = 0;
    if (kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, 0, nullptr, &size) != KZR_SUCCESS || size == 0)
        return {};
    std::vector<char> text(size + 1, '\0');
    if (kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, size, text.data(), nullptr) != KZR_SUCCESS)
        return {};
    return text.data();
}

void StartLine::arriveAndWait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count is never reset, so a further arrival after the release passes straight through.
    if (--m_left <= 0)
        m_ready.notify_all();
    else
        m_ready.wait(lock, [this] { return m_left <= 0; });
}
} // namespace threadstest
