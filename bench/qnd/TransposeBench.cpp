// NHWC to NCHW conversion of a 1 x 512 x 512 x 3 float image, the graph
// input's work for a channel-last caller: the back end's transpose kernel
// on PoCL (the queue drained after each run) against a plain host loop over
// the same bytes. The ratio of the two times is the figure of interest;
// absolute times on a shared machine are noise.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Env.h"
#include "brannox/Tensor.h"
#include "brannox/cl/Devices.h"
#include "brannox/cl/Queue.h"
#include "brannox/ops/KernelOp.h"

namespace {

constexpr size_t kSide = 512;
constexpr size_t kChannels = 3;
constexpr size_t kItems = kSide * kSide * kChannels;

std::vector<float> Image()
{
    std::vector<float> values(kItems);
    for (size_t i = 0; i < kItems; ++i)
        values[i] = float(i % 251) * 0.25f;
    return values;
}

void TransposeOnPocl(benchmark::State& state)
{
    ::setenv("KVN_CPU_AS_GPU", "1", 0);
    auto env = std::make_shared<QND::Brannox::Env>(QND::Brannox::CL::Queue(QND::Brannox::CL::CreateContext(0u)));
    QND::Brannox::Tensor in(env), out(env);
    in.SetInfo(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, kSide, kSide, kChannels}));
    out.SetInfo(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, kChannels, kSide, kSide}));
    in.buffer = std::make_shared<QND::Brannox::CL::Buffer>(env->Context(), in.Info().NumBytes());
    out.buffer = std::make_shared<QND::Brannox::CL::Buffer>(env->Context(), out.Info().NumBytes());
    const std::vector<float> image = Image();
    env->Queue().WriteBuffer(in.GetBuffer(), image.data());
    const auto op = QND::Brannox::CreateTransposeOp(*env, in, out, 0);
    op->Run(in.GetBuffer(), out.GetBuffer());
    env->Queue().Finish();
    for (auto _ : state) {
        op->Run(in.GetBuffer(), out.GetBuffer());
        env->Queue().Finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kItems * sizeof(float)));
}
BENCHMARK(TransposeOnPocl)->Unit(benchmark::kMillisecond)->UseRealTime();

void TransposeHostLoop(benchmark::State& state)
{
    const std::vector<float> image = Image();
    std::vector<float> out(kItems);
    for (auto _ : state) {
        for (size_t c = 0; c < kChannels; ++c)
            for (size_t y = 0; y < kSide; ++y)
                for (size_t x = 0; x < kSide; ++x)
                    out[(c * kSide + y) * kSide + x] = image[(y * kSide + x) * kChannels + c];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kItems * sizeof(float)));
}
BENCHMARK(TransposeHostLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
