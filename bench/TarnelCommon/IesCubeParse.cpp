// Reading IES profiles and .cube tables, beside a bare from_chars pass over
// the same numbers (the least any reader of these texts must do), and the
// conversion of a profile to its image beside evaluating the profile's
// functions pixel by pixel.
#include "Ies/IESLightData.h"
#include "Ies/IrregularFunction.h"
#include "Lut/CubeParser.h"

#include "Base/Allocator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Tarnel::float4;
using Tarnel::IESLightData;
using Tarnel::int2;

// A type C profile with `vertical` x `horizontal` candela values.
std::string iesText(int vertical, int horizontal)
{
    std::ostringstream s;
    // The keyword lines end with TILT=NONE, after which only numbers follow. The counts of
    // vertical and horizontal angles must match the lists written below, since the format carries
    // no other mark of where a list ends.
    s << "IESNA:LM-63-2002\n[TEST] benchmark\n[MANUFAC] maker\nTILT=NONE\n";
    s << "1 1000 1 " << vertical << ' ' << horizontal << " 1 2 0.1 0.2 0.3\n1 1 100\n";
    // The vertical angles run from 0 to 180 inclusive, hence the division by vertical - 1: 181
    // values give steps of one degree. At least two are needed.
    for (int v = 0; v < vertical; ++v)
        s << 180.0 * v / (vertical - 1) << (v % 10 == 9 ? '\n' : ' ');
    s << '\n';
    // The horizontal angles stop short of 360, so the profile at the seam is not repeated: with
    // 361 values the step is 360/361 degrees and the last angle is about 359.
    for (int h = 0; h < horizontal; ++h)
        s << 360.0 * h / horizontal << (h % 10 == 9 ? '\n' : ' ');
    s << '\n';
    // One block of candela values per horizontal angle, the vertical angle running fastest, as the
    // format orders them.
    for (int h = 0; h < horizontal; ++h)
    {
        for (int v = 0; v < vertical; ++v)
            s << 1000.0 * std::cos(0.01 * v) * (1.0 + 0.1 * std::sin(0.1 * h)) << (v % 10 == 9 ? '\n' : ' ');
        s << '\n';
    }
    return s.str();
}

std::string cubeText(int n)
{
    std::ostringstream s;
    s << "TITLE \"benchmark\"\n# comment\nLUT_3D_SIZE " << n << "\n";
    // Red runs fastest and blue slowest, the order of a .cube table. Dividing by n - 1 puts the
    // last entry at exactly 1; n must be above 1.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                s << float(r) / float(n - 1) << ' ' << float(g) / float(n - 1) << ' ' << float(b) / float(n - 1)
                  << '\n';
    return s.str();
}

// The peer: every number of the text read with from_chars, nothing else.
template <typename T>
size_t bareNumbers(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    size_t count = 0;
    T sum = 0;
    // from_chars skips no white space, so a separator or letter costs one failed attempt and a
    // step of one character. Digits within words count as well: "LM-63-2002" gives -63 and -2002.
    while (p != end)
    {
        T value;
        const std::from_chars_result r = std::from_chars(p, end, value);
        if (r.ec == std::errc())
        {
            sum += value;
            ++count;
            p = r.ptr;
        }
        else
            ++p;
    }
    // Only the count is returned, so the sum is kept alive here; otherwise the compiler could drop
    // the conversion work being timed.
    benchmark::DoNotOptimize(sum);
    return count;
}

const std::string& ies()
{
    static const std::string text = iesText(181, 361);
    return text;
}

void BM_IesLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Reading uses up the stream, so each iteration needs a new one, and its copy of the text
        // is part of the measured time.
        std::istringstream stream(ies());
        IESLightData data;
        data.loadFromData(stream, "");
        benchmark::DoNotOptimize(data.candelaValues.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(ies().size()));
}
BENCHMARK(BM_IesLoad)->Unit(benchmark::kMicrosecond);

void BM_IesBareNumbers(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareNumbers<double>(ies()));
    state.SetBytesProcessed(state.iterations() * int64_t(ies().size()));
}
BENCHMARK(BM_IesBareNumbers)->Unit(benchmark::kMicrosecond);

void BM_IesToImageMap(benchmark::State& state)
{
    std::istringstream stream(ies());
    IESLightData data;
    data.loadFromData(stream, "");
    const int2 size = {int(state.range(0)), int(state.range(0)) / 2};
    for (auto _ : state)
    {
        float4* pixels = data.toImageMap(size);
        benchmark::DoNotOptimize(pixels);
        // The pixels belong to the caller and go back to the allocator in each iteration, so the
        // time includes releasing the image.
        Tarnel::DefaultAllocator::getInstance().deallocate(pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.x) * size.y);
}
BENCHMARK(BM_IesToImageMap)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The peer of the conversion: the same profile functions evaluated at every
// pixel, each evaluation searching its angles.
void BM_IesPerPixelEvaluation(benchmark::State& state)
{
    std::istringstream stream(ies());
    IESLightData data;
    data.loadFromData(stream, "");
    // One horizontal entry more than the file has, to close the circle at 360 degrees.
    std::vector<double> vertical(data.verticalAngles.size()), horizontal(data.horizontalAngles.size() + 1);
    for (size_t k = 0; k < vertical.size(); ++k)
        vertical[k] = data.verticalAngles[k] / 180.0;
    std::vector<double> indices(horizontal.size());
    for (size_t j = 0; j < horizontal.size(); ++j)
    {
        // Angles are scaled to 0..1 to match the pixel coordinates. For 361 angles, entry 361 is
        // the added one and gets 1.0.
        horizontal[j] = j < data.horizontalAngles.size() ? data.horizontalAngles[j] / 360.0 : 1.0;
        indices[j] = double(j);
    }
    std::vector<Tarnel::IrregularFunction<double>> profiles;
    // The modulo gives the closing entry the first profile again, so the blend runs on smoothly
    // across the seam.
    for (size_t j = 0; j < horizontal.size(); ++j)
        profiles.emplace_back(vertical, data.candelaValues[j % data.candelaValues.size()]);
    // Maps a horizontal position to a fractional profile index: 10.25 lies a quarter of the way
    // from profile 10 to profile 11.
    const Tarnel::IrregularFunction<double> across(horizontal, indices);
    const int width = int(state.range(0)), height = width / 2;
    std::vector<float4> pixels(size_t(width) * size_t(height));
    for (auto _ : state)
    {
        for (int py = 0; py < height; ++py)
        {
            const double v = (float(py) + 0.5f) / float(height);
            for (int px = 0; px < width; ++px)
            {
                const double o = across.evaluate((float(px) + 0.5f) / float(width));
                // For o = 10.25, i is 10 and t is 0.25, so the value is 0.75 of profile 10 plus
                // 0.25 of profile 11. Both indices are clamped, so at the far end the last profile
                // blends with itself.
                const size_t i = std::min(size_t(std::floor(float(o))), profiles.size() - 1);
                const float t = float(o - double(i));
                const float value = float((1.0f - t) * profiles[i].evaluate(v) +
                                          t * profiles[std::min(i + 1, profiles.size() - 1)].evaluate(v));
                pixels[size_t(py) * size_t(width) + size_t(px)] = {value, value, value, 1.0f};
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(BM_IesPerPixelEvaluation)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

const std::string& cube()
{
    // 65 entries per axis make 274625 lines of three numbers. The text is built once and shared,
    // so both readers see the same bytes.
    static const std::string text = cubeText(65);
    return text;
}

void BM_CubeParse(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::istringstream stream(cube());
        Tarnel::CubeTable table;
        benchmark::DoNotOptimize(Tarnel::CubeParser::parse(stream, table));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(cube().size()));
}
BENCHMARK(BM_CubeParse)->Unit(benchmark::kMillisecond);

void BM_CubeBareNumbers(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareNumbers<float>(cube()));
    state.SetBytesProcessed(state.iterations() * int64_t(cube().size()));
}
BENCHMARK(BM_CubeBareNumbers)->Unit(benchmark::kMillisecond);
} // namespace
