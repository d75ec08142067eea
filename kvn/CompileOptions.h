#pragma once

// Include paths, preprocessor definitions and compiler flags collected for a
// kernel build and flattened into the option text of a device type.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvn
{
class CompileOptions
{
public:
    void addIncludePath(std::string path) { m_options.emplace(m_includeKey, std::move(path)); }
    // A macro name, or name=value.
    void addDefinition(std::string definition) { m_options.emplace(m_definitionKey, std::move(definition)); }
    void addCompilationFlag(std::string flag) { m_options.emplace(m_flagKey, std::move(flag)); }

    // One string per entry: include paths, then definitions (each as key +
    // separator + value + terminator), then flags (flag + terminator); each
    // category in insertion order.
    std::vector<std::string> getOptions(const std::string& separator, const std::string& terminator) const;
    // getOptions(" ", ""); the device type is not used.
    std::vector<std::string> getCompileOptions(int32_t deviceType) const;
    // The strings of the member form joined, each followed by ";" for device
    // type 3 and by a space otherwise; empty options give the empty string.
    static std::string getCompileOptions(const CompileOptions& options, int32_t deviceType);

    std::multimap<std::string, std::string> m_options;
    std::string m_includeKey = "-I";
    std::string m_definitionKey = "-D";
    std::string m_flagKey = "compile";
};
} // namespace kvn
