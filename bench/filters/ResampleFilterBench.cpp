// Halving a 2048 x 2048 RGBA float image through a filter queue on the
// OpenCL device (PoCL's CPU device with KVN_CPU_AS_GPU=1 where there is no
// GPU), against cv::resize of the same image on the host: the dynamic
// resampler with the BOX shape against INTER_AREA, and the resampler's
// bilinear operator against INTER_LINEAR. Each pair is interleaved in one
// loop so that the ratio is taken under the same machine load.

#include <benchmark/benchmark.h>

#include "BenchDevice.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/Image.h>
#include <engine/Queue.h>

#include <kvn/DeviceCL.h>
#include <kvn/DeviceUtils.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <Ferrow.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using fwxbench::OpenDevice;

void ResampleVsOpenCv(benchmark::State& state, unsigned type, unsigned interp, int openCvInterpolation)
{
    kvn::Device* device = OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    constexpr uint32_t kWidth = 2048, kHeight = 2048;
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i % 1000) / 1000.0f;
    fwx_image_desc desc = {};
    desc.width = kWidth;
    desc.height = kHeight;
    desc.depth = 1;
    desc.num_components = 4;
    desc.type = FWX_COMPONENT_TYPE_FLOAT32;
    fwx::Image input(device, &desc);
    desc.width /= 2;
    desc.height /= 2;
    fwx::Image output(device, &desc);
    input.CreateBuffer(pixels.data());
    output.CreateBuffer(nullptr);
    fwx::Filter filter(&context, type);
    filter.SetParameter("interpOperator", interp);
    filter.SetParameter("outSize", fwx::uint2{kWidth / 2, kHeight / 2});
    filter.SetParameterImage("srcBuffer", &input);
    filter.SetParameterImage("dstBuffer", &output);
    fwx::Queue queue(device);
    queue.AttachFilter(&filter, Math::Rect::Empty);
    try {
        queue.EnqueueFilters(nullptr); // builds the kernels
        queue.Syncronize();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const cv::Mat source(int(kHeight), int(kWidth), CV_32FC4, pixels.data());
    cv::Mat result;

    double filterSeconds = 0.0, openCvSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        queue.EnqueueFilters(nullptr);
        queue.Syncronize();
        const auto middle = Clock::now();
        cv::resize(source, result, cv::Size(int(kWidth / 2), int(kHeight / 2)), 0, 0, openCvInterpolation);
        benchmark::DoNotOptimize(result.data);
        const auto end = Clock::now();
        const double run = std::chrono::duration<double>(middle - start).count();
        filterSeconds += run;
        openCvSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(run);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.counters["ratio_filter_vs_opencv"] = openCvSeconds > 0.0 ? filterSeconds / openCvSeconds : 0.0;
}
BENCHMARK_CAPTURE(ResampleVsOpenCv, DynamicBoxVsArea, FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC, 11u, cv::INTER_AREA)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResampleVsOpenCv, BilinearVsLinear, FWX_IMAGE_FILTER_RESAMPLE, 1u, cv::INTER_LINEAR)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
