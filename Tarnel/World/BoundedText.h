#pragma once

// Fixed-size name buffers of the worlds (the kernel root, the sample
// sequence name) take a text only when it fits whole: at most N - 1
// characters and the terminating zero. A longer or null text is refused and
// leaves the buffer as it was, so a name is never silently cut short.
#include <cstddef>
#include <cstring>

namespace Tarnel
{
template <size_t N>
bool copyBoundedText(char (&destination)[N], const char* text)
{
    if (!text)
        return false;
    const size_t length = strnlen(text, N);
    if (length >= N)
        return false;
    std::memcpy(destination, text, length + 1);
    return true;
}
} // namespace Tarnel
