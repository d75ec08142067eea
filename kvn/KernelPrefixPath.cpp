/*
 * Looks up a device type's source prefix with find, so asking for an unknown type adds no entry.
 */
#include "kvn/KernelPrefixPath.h"

namespace kvn
{
std::string KernelPrefixPath::getSourcePath(int32_t deviceType) const
{
    const auto it = m_prefixes.find(deviceType);
    return it == m_prefixes.end() ? std::string() : it->second;
}

std::string KernelPrefixPath::getSourcePath(const std::string& file, int32_t deviceType) const
{
    const auto it = m_prefixes.find(deviceType);
    // No separator is inserted: "src/" and "a.cl" give "src/a.cl".
    return it == m_prefixes.end() ? std::string() : it->second + file;
}
} // namespace kvn
