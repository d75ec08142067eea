#pragma once

// Command-line options of the filter sample host.
#include <optional>
#include <string>

namespace filtersample
{
struct FilterSampleOptions
{
    // The picture to filter (PNG, JPEG, BMP, TGA, ...); empty means the
    // project's sample picture.
    std::string input;
    // The result: a .pfm path gets 32-bit floats, anything else a PNG.
    std::string output = "kaltor_filters.png";
    // The Gaussian blur's radius and sigma.
    unsigned radius = 3;
    float sigma = 2.0f;
    // The folder of compiled kernels; empty lets the library choose.
    std::string cache;
};

// Parses argv; on a bad or unknown option writes the reason and the usage to
// stderr and returns nothing. `--help` prints the usage to stdout and
// returns nothing as well, with `helpShown` set.
std::optional<FilterSampleOptions> parseOptions(int argc, char** argv, bool& helpShown);
} // namespace filtersample
