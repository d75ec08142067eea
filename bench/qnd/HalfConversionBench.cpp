// Converting 16M float32 values to float16 bytes the way constants are
// stored (GetBytes, dropping the discarded bits) against Imath's rounding
// conversion into a fresh buffer of the same size. Both run interleaved in
// one loop, so the ratio is taken under the same machine load.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <Imath/half.h>

#include "common/utils/TensorBytes.h"

namespace {

void FloatToHalfVsImath(benchmark::State& state)
{
    constexpr size_t kCount = size_t(16) << 20;
    std::vector<float> values(kCount);
    std::mt19937 random(7);
    // Mostly normal halves, with some subnormal and overflowing ones.
    std::uniform_real_distribution<float> exponent(-26.0f, 17.0f);
    for (float& value : values)
        value = std::exp2(exponent(random)) * ((random() & 1) ? 1.0f : -1.0f);

    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0, imathSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            const QND::Bytes bytes = QND::GetBytes<float>(values, QND_DTYPE_FLOAT16);
            benchmark::DoNotOptimize(bytes.data());
        }
        const auto middle = Clock::now();
        {
            QND::Bytes bytes(kCount * 2);
            for (size_t i = 0; i < kCount; ++i) {
                const uint16_t bits = Imath::half(values[i]).bits();
                std::memcpy(bytes.data() + 2 * i, &bits, 2);
            }
            benchmark::DoNotOptimize(bytes.data());
        }
        const auto end = Clock::now();
        const double ours = std::chrono::duration<double>(middle - start).count();
        oursSeconds += ours;
        imathSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(ours);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
    state.counters["ratio_ours_vs_imath"] = imathSeconds > 0.0 ? oursSeconds / imathSeconds : 0.0;
}
BENCHMARK(FloatToHalfVsImath)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
