/*
 * Flattens the stored options into compiler text: the static getCompileOptions calls the member
 * form, which calls getOptions, and joins the strings it returns.
 */
#include "kvn/CompileOptions.h"

namespace kvn
{
std::vector<std::string> CompileOptions::getOptions(const std::string& separator, const std::string& terminator) const
{
    std::vector<std::string> out;
    for (const std::string* key : {&m_includeKey, &m_definitionKey})
    {
        const auto range = m_options.equal_range(*key);
        for (auto it = range.first; it != range.second; ++it) out.push_back(*key + separator + it->second + terminator);
    }
    // The flag key only selects entries and is not written out: with separator " ", flag "-w"
    // gives "-w", while definition "A=1" gives "-D A=1".
    const auto flags = m_options.equal_range(m_flagKey);
    for (auto it = flags.first; it != flags.second; ++it) out.push_back(it->second + terminator);
    return out;
}

std::vector<std::string> CompileOptions::getCompileOptions(int32_t) const { return getOptions(" ", ""); }

std::string CompileOptions::getCompileOptions(const CompileOptions& options, int32_t deviceType)
{
    const std::string separator = deviceType == 3 ? ";" : " ";
    std::string out;
    for (const std::string& option : options.getCompileOptions(deviceType)) out += option + separator;
    return out;
}
} // namespace kvn
