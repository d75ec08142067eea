#pragma once

// The text of an XML material file holding a chain of n arithmetic nodes,
// n0 to n<n-1>, each taking the one listed before it as its first input; the
// last is the closure. Shared by the end-to-end tests and the benchmarks
// that import it through the public interface.
#include <cstdint>
#include <string>

namespace endtoend
{
inline std::string xmlChainText(int64_t n)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<material name=\"m\" version_exporter=\"10\" "
                       "version_kzr=\"0x200107\" closure_node=\"n" +
                       std::to_string(n - 1) + "\">\n    <description></description>\n";
    text += "    <node name=\"n0\" type=\"arithmetic\">\n    </node>\n";
    for (int64_t i = 1; i < n; ++i)
        text += "    <node name=\"n" + std::to_string(i) +
                "\" type=\"arithmetic\">\n        <param name=\"color0\" type=\"connection\" value=\"n" +
                std::to_string(i - 1) + "\"/>\n    </node>\n";
    return text + "</material>\n";
}
} // namespace endtoend
