/*
 * Turns the command line into a FilterSampleOptions by walking argv in pairs of option and value,
 * starting from the struct's defaults. The number parsers write straight into the struct. A
 * missing value, an unknown name and a rejected number all end up in the one flag ok, so they
 * share one message and one empty result. The caller needs helpShown to tell a request for help
 * from a mistake, as both return nothing.
 */
#include "FilterSampleOptions.h"

#include "../common/OptionNumbers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace filtersample
{
namespace
{
const char* const kUsage =
    "usage: kaltor_filters [-i PATH] [-o PATH] [-r RADIUS] [--sigma S] [--cache DIR]\n"
    "  -i PATH      picture to filter (default: the project's sample picture)\n"
    "  -o PATH      result; .pfm writes floats, anything else a PNG (default kaltor_filters.png)\n"
    "  -r RADIUS    Gaussian blur radius, 1 to 50 (default 3)\n"
    "  --sigma S    Gaussian blur sigma, above 0 (default 2)\n"
    "  --cache DIR  folder of compiled kernels\n";

} // namespace

std::optional<FilterSampleOptions> parseOptions(int argc, char** argv, bool& helpShown)
{
    helpShown = false;
    FilterSampleOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            std::fputs(kUsage, stdout);
            helpShown = true;
            return std::nullopt;
        }
        // Null when the option is the last argument; ok then starts false, which short-circuits
        // each comparison below and leads to the final else.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = value != nullptr;
        if (ok && std::strcmp(option, "-i") == 0)
            options.input = value;
        else if (ok && std::strcmp(option, "-o") == 0)
            options.output = value;
        else if (ok && std::strcmp(option, "-r") == 0)
            ok = samplecommon::parseUnsigned(value, 1, 50, options.radius);
        else if (ok && std::strcmp(option, "--sigma") == 0)
            ok = samplecommon::parsePositive(value, 1e6f, options.sigma);
        else if (ok && std::strcmp(option, "--cache") == 0)
            options.cache = value;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "kaltor_filters: bad option %s%s%s\n%s", option, value ? " " : "", value ? value : "",
                         kUsage);
            return std::nullopt;
        }
        // Steps over the value as well: after -r 5 the next turn starts at the argument behind the
        // 5.
        ++i;
    }
    return options;
}
} // namespace filtersample
