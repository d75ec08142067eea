/*
 * Turns the command line into a SampleOptions that starts from its defaults and is overwritten
 * option by option from left to right, so the last of repeated options wins. Apart from help, each
 * option takes the next argument as its value, and numbers and sizes go through strict helpers
 * that refuse a bad text instead of clamping it. The first problem ends parsing, so the caller
 * never gets a half-filled result.
 */
#include "SampleOptions.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace sample
{
namespace
{
constexpr const char* kUsage =
    "usage: kaltor_sample [options]\n"
    "  -o, --output PATH     image to write (.png, .jpg, .bmp, .tga or .exr; default kaltor_sample.png)\n"
    "  -s, --size WxH        image size in pixels (default 512x512)\n"
    "  -n, --samples N       samples per pixel (default 64)\n"
    "  -t, --threads N       render threads, 0 for every core (default 0)\n"
    "      --engine NAME     tarnel or zephane: the engine beside the program to load (default tarnel)\n"
    "      --plugin PATH     engine library to load instead (default: the one --engine names)\n"
    "      --device KIND     cpu or opencl: where the engine renders (default cpu)\n"
    "  -h, --help            this text\n";

// Takes plain decimal digits only: from_chars accepts no leading blank or sign here and reports a
// number beyond 32 bits as an error.
bool parseUnsigned(std::string_view text, uint32_t& out, uint32_t minimum, uint32_t maximum)
{
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text: "64k" parses as 64 but stops at the k. On failure `out`
    // keeps its old value.
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        return false;
    out = value;
    return true;
}

bool parseSize(std::string_view text, uint32_t& width, uint32_t& height)
{
    // Splits at the first x: "1920x1080" gives 1920 and 1080, while "512x512x2" leaves "512x2" for
    // the height, which is refused.
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    constexpr uint32_t kMaxSide = 16384;
    return parseUnsigned(text.substr(0, x), width, 1, kMaxSide) &&
           parseUnsigned(text.substr(x + 1), height, 1, kMaxSide);
}
} // namespace

std::optional<SampleOptions> parseOptions(int argc, char** argv, bool& helpShown)
{
    helpShown = false;
    SampleOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view option = argv[i];
        if (option == "-h" || option == "--help")
        {
            std::fputs(kUsage, stdout);
            helpShown = true;
            return std::nullopt;
        }
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "kaltor_sample: %s needs a value\n%s", argv[i], kUsage);
            return std::nullopt;
        }
        // From here argv[i] is the value and argv[i - 1] the option's name; the messages below
        // rely on it.
        const std::string_view value = argv[++i];
        bool ok = true;
        if (option == "-o" || option == "--output")
            options.output = std::string(value);
        else if (option == "-s" || option == "--size")
            ok = parseSize(value, options.width, options.height);
        else if (option == "-n" || option == "--samples")
            ok = parseUnsigned(value, options.samples, 1, 1u << 20);
        else if (option == "-t" || option == "--threads")
            ok = parseUnsigned(value, options.threads, 0, 4096);
        else if (option == "--plugin")
            options.plugin = std::string(value);
        else if (option == "--engine")
        {
            ok = value == "tarnel" || value == "zephane";
            options.secondEngine = value == "zephane";
        }
        else if (option == "--device")
        {
            ok = value == "cpu" || value == "opencl";
            options.opencl = value == "opencl";
        }
        else
        {
            std::fprintf(stderr, "kaltor_sample: unknown option %s\n%s", argv[i - 1], kUsage);
            return std::nullopt;
        }
        // The empty test matters for the output and plugin paths, which have no check of their
        // own; an empty plugin would otherwise select the default engine.
        if (!ok || value.empty())
        {
            std::fprintf(stderr, "kaltor_sample: bad value '%s' for %s\n%s", argv[i], argv[i - 1], kUsage);
            return std::nullopt;
        }
    }
    return options;
}
} // namespace sample
