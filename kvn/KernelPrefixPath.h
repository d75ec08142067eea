#pragma once

// One source directory prefix per device type, for finding a kernel's
// source file.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kvn
{
class KernelPrefixPath
{
public:
    explicit KernelPrefixPath(std::unordered_map<int32_t, std::string> prefixes) : m_prefixes(std::move(prefixes)) {}

    // The prefix of the type, or the empty string.
    std::string getSourcePath(int32_t deviceType) const;
    // The prefix followed directly by file, or the empty string when the
    // type has no prefix.
    std::string getSourcePath(const std::string& file, int32_t deviceType) const;

    std::unordered_map<int32_t, std::string> m_prefixes;
};
} // namespace kvn
