/*
 * Turns the command line into InferOptions, starting from the struct's defaults. Options that
 * stand alone are handled first in each turn; the others take the next argument as their value.
 * The flag ok gathers missing, empty, unknown and out-of-range cases for one shared message. The
 * model path has no default, so its presence is checked once all arguments have been seen.
 */
#include "InferOptions.h"

#include "../common/OptionNumbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace infersample
{
namespace
{
const char* const kUsage =
    "usage: kaltor_infer -m MODEL [-i INPUT] [--seed N] [-r RUNS] [--expect OUTPUT.pb] [--tolerance T] [-v]\n"
    "  -m, --model PATH    the network (.onnx, .onnxtxt, .pb or .pbtxt)\n"
    "  -i, --input PATH    a stored tensor (.pb) taken as it is, or a picture resized to the model's input\n"
    "                      (default: seeded random values in [0, 1))\n"
    "      --seed N        seed of the random input (default 1)\n"
    "  -r, --runs N        runs in all, the first one compiling the device programs (default 5)\n"
    "      --expect PATH   a stored output (.pb): exit with 3 unless the first output agrees with it\n"
    "      --tolerance T   agreement: |got - stored| <= T * (1 + |stored|) (default 1e-4)\n"
    "  -v, --verbose       the library's log lines on stderr\n"
    "  -h, --help          this text\n";

// Pass null as shortName for an option that has a long form only; longName must not be null.
bool is(const char* option, const char* shortName, const char* longName)
{
    return (shortName && std::strcmp(option, shortName) == 0) || std::strcmp(option, longName) == 0;
}
} // namespace

std::optional<InferOptions> parseOptions(int argc, char** argv, bool& helpShown)
{
    helpShown = false;
    InferOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (is(option, "-h", "--help")) {
            std::fputs(kUsage, stdout);
            helpShown = true;
            return std::nullopt;
        }
        // Handled before a value is looked up: in -v -m net.onnx the -m would otherwise be taken
        // as the value of -v and skipped.
        if (is(option, "-v", "--verbose")) {
            options.verbose = true;
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // An empty value counts as missing. Stored as it is, an empty input or expect path would
        // look to run as if the option had not been given.
        bool ok = value != nullptr && value[0] != '\0';
        // Does nothing, so that ok stays false and a null value reaches none of the branches
        // below.
        if (!ok)
            ;
        else if (is(option, "-m", "--model"))
            options.model = value;
        else if (is(option, "-i", "--input"))
            options.input = value;
        else if (is(option, nullptr, "--seed"))
            ok = samplecommon::parseUnsigned(value, 0, 0xffffffffUL, options.seed);
        else if (is(option, "-r", "--runs"))
            ok = samplecommon::parseUnsigned(value, 1, 10000, options.runs);
        else if (is(option, nullptr, "--expect"))
            options.expect = value;
        else if (is(option, nullptr, "--tolerance"))
            ok = samplecommon::parsePositive(value, 1e6f, options.tolerance);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "kaltor_infer: bad option %s%s%s\n%s", option, value ? " " : "", value ? value : "",
                         kUsage);
            return std::nullopt;
        }
        ++i;
    }
    // Tested after the loop because -m may stand anywhere among the arguments.
    if (options.model.empty()) {
        std::fprintf(stderr, "kaltor_infer: no model given (-m PATH)\n%s", kUsage);
        return std::nullopt;
    }
    return options;
}
} // namespace infersample
