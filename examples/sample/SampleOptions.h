#pragma once

// Command-line options of the sample host.
#include <cstdint>
#include <optional>
#include <string>

namespace sample
{
struct SampleOptions
{
    std::string output = "kaltor_sample.png";
    uint32_t width = 512;
    uint32_t height = 512;
    uint32_t samples = 64;
    // 0 lets the engine use every core.
    uint32_t threads = 0;
    // The engine library; empty means the one installed beside the program.
    std::string plugin;
    // Which engine beside the program renders when no library is named:
    // false the first engine, true the second.
    bool secondEngine = false;
    // Render on the first OpenCL device instead of the CPU.
    bool opencl = false;
};

// Parses argv; on a bad or unknown option writes the reason and the usage to
// stderr and returns nothing. `--help` prints the usage to stdout and
// returns nothing as well, with `helpShown` set.
std::optional<SampleOptions> parseOptions(int argc, char** argv, bool& helpShown);
} // namespace sample
