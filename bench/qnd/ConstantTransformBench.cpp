// Reordering a 1 x 512 x 512 x 4 float32 tensor from NHWC to NCHW on the
// host (the constant operation's transform) against OpenCV's
// cv::dnn::blobFromImage of the same 512 x 512 four-channel image into a
// 1 x 4 x 512 x 512 blob. Both write into an output kept across iterations
// and run interleaved in one loop, so the ratio is taken under the same
// machine load.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "common/CpuOps.h"

namespace {

constexpr int kSide = 512;
constexpr int kChannels = 4;

void NhwcToNchwVsBlobFromImage(benchmark::State& state)
{
    const QND::TensorInfo nhwc(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, kSide, kSide, kChannels});
    const QND::TensorInfo nchw = nhwc.AsLayout(QND_LAYOUT_NCHW);
    std::vector<unsigned char> src(nhwc.NumBytes());
    for (size_t i = 0; i < src.size() / 4; ++i) {
        const float value = float(i % 1000) * 0.25f;
        std::memcpy(&src[4 * i], &value, 4);
    }
    std::vector<unsigned char> dst(nchw.NumBytes());
    const cv::Mat image(kSide, kSide, CV_32FC4, src.data());
    cv::Mat blob;

    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0, opencvSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QND::CPU::Transform(nhwc, nchw, src, dst, 0);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        cv::dnn::blobFromImage(image, blob, 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
        benchmark::DoNotOptimize(blob.data);
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        const double ours = std::chrono::duration<double>(middle - start).count();
        oursSeconds += ours;
        opencvSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(ours);
    }
    // Same result: the blob's planes are the transform's.
    if (blob.total() * blob.elemSize() != dst.size() || std::memcmp(blob.data, dst.data(), dst.size()) != 0)
        state.SkipWithError("the transform and blobFromImage disagree");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
    state.counters["ratio_ours_vs_opencv"] = opencvSeconds > 0.0 ? oursSeconds / opencvSeconds : 0.0;
}
BENCHMARK(NhwcToNchwVsBlobFromImage)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
