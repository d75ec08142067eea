#pragma once

// A device-code text that a library carries inside itself, embedded at
// build time by cmake/EmbedSources.cmake into a table of these records. The
// texts end in a zero byte, so each also serves as a C string.
#include <cstddef>
#include <string_view>

namespace Tarnel
{
struct EmbeddedSource
{
    const char* m_name; // path below the library's kernel folder, e.g. "Math.cl"
    const char* m_text;
    size_t m_size;
};

// The text of the entry called name in a table; empty when there is none.
std::string_view findEmbeddedSource(const EmbeddedSource* table, size_t count, std::string_view name);
} // namespace Tarnel
