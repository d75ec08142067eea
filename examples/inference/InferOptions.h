#pragma once

// Command-line options of the inference sample host.
#include <cstdint>
#include <optional>
#include <string>

namespace infersample
{
struct InferOptions
{
    // The model file (.onnx, .onnxtxt, .pb or .pbtxt).
    std::string model;
    // The input: a stored tensor (.pb) as it stands, or a picture resized to
    // the model's input; empty fills the input with seeded random values.
    std::string input;
    uint32_t seed = 1;
    // Runs in all, the first (which compiles the device programs) included.
    uint32_t runs = 5;
    // A stored output (.pb) to compare the model's first output with.
    std::string expect;
    // A value agrees when |got - stored| <= tolerance * (1 + |stored|).
    float tolerance = 1e-4f;
    // The library's log lines on stderr.
    bool verbose = false;
};

// Parses argv; on a bad or unknown option writes the reason and the usage to
// stderr and returns nothing. `--help` prints the usage to stdout and
// returns nothing as well, with `helpShown` set.
std::optional<InferOptions> parseOptions(int argc, char** argv, bool& helpShown);
} // namespace infersample
