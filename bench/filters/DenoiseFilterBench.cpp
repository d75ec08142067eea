// Denoisers on the OpenCL device (PoCL's CPU device with KVN_CPU_AS_GPU=1
// where there is no GPU): the bilateral filter without guides (a box blur of
// radius 5) against cv::blur and the median of radius 1 and 2 against
// cv::medianBlur at 2048 x 2048, and the local weighted regression against
// the bilateral filter at 512 x 512. Each pair is interleaved in one loop so that the ratio is taken
// under the same machine load.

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
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using fwxbench::OpenDevice;

// One filter over a width x height RGBA float image, run through a queue.
struct FilterRun
{
    FilterRun(fwx::Context& context, kvn::Device* device, unsigned type, unsigned radius, uint32_t width,
              uint32_t height, const std::vector<float>& pixels)
        : filter(&context, type), queue(device)
    {
        fwx_image_desc desc = {};
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.num_components = 4;
        desc.type = FWX_COMPONENT_TYPE_FLOAT32;
        input = std::make_unique<fwx::Image>(device, &desc);
        output = std::make_unique<fwx::Image>(device, &desc);
        input->CreateBuffer(pixels.data());
        output->CreateBuffer(nullptr);
        if (radius)
            filter.SetParameter("radius", radius);
        filter.SetParameterImage("srcBuffer", input.get());
        filter.SetParameterImage("dstBuffer", output.get());
        queue.AttachFilter(&filter, Math::Rect::Empty);
    }
    void Run()
    {
        queue.EnqueueFilters(nullptr);
        queue.Syncronize();
    }
    std::unique_ptr<fwx::Image> input, output;
    fwx::Filter filter;
    fwx::Queue queue;
};

std::vector<float> Pixels(uint32_t width, uint32_t height)
{
    std::vector<float> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 4 == 3 ? 1.0f : float(i * 7919 % 1000) / 1000.0f;
    return pixels;
}

// Times `filter` against `reference` in one loop; the counter is their ratio.
void Interleaved(benchmark::State& state, const std::function<void()>& filter, const std::function<void()>& reference,
                 int64_t pixels)
{
    double filterSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        filter();
        const auto middle = Clock::now();
        reference();
        const auto end = Clock::now();
        const double run = std::chrono::duration<double>(middle - start).count();
        filterSeconds += run;
        referenceSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(run);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
    state.counters["ratio"] = referenceSeconds > 0.0 ? filterSeconds / referenceSeconds : 0.0;
}

void DenoiseVsOpenCv(benchmark::State& state, unsigned type, unsigned radius)
{
    kvn::Device* device = OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    constexpr uint32_t kWidth = 2048, kHeight = 2048;
    std::vector<float> pixels = Pixels(kWidth, kHeight);
    const bool median = type == FWX_IMAGE_FILTER_MEDIAN_DENOISE;
    FilterRun run(context, device, type, radius, kWidth, kHeight, pixels);
    try {
        run.Run(); // builds the kernel
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const cv::Mat source(int(kHeight), int(kWidth), CV_32FC4, pixels.data());
    cv::Mat result;
    Interleaved(
        state, [&] { run.Run(); },
        [&] {
            if (median)
                cv::medianBlur(source, result, int(2 * radius + 1));
            else
                cv::blur(source, result, cv::Size(int(2 * radius + 1), int(2 * radius + 1)), cv::Point(-1, -1),
                         cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(result.data);
        },
        int64_t(kWidth) * kHeight);
}
BENCHMARK_CAPTURE(DenoiseVsOpenCv, BilateralVsBlur, FWX_IMAGE_FILTER_BILATERAL_DENOISE, 5u)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DenoiseVsOpenCv, MedianVsMedianBlur, FWX_IMAGE_FILTER_MEDIAN_DENOISE, 1u)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DenoiseVsOpenCv, Median5VsMedianBlur, FWX_IMAGE_FILTER_MEDIAN_DENOISE, 2u)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void RegressionVsBilateral(benchmark::State& state)
{
    kvn::Device* device = OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    constexpr uint32_t kSide = 512;
    std::vector<float> pixels = Pixels(kSide, kSide);
    FilterRun regression(context, device, FWX_IMAGE_FILTER_LWR_DENOISE, 0, kSide, kSide, pixels);
    FilterRun bilateral(context, device, FWX_IMAGE_FILTER_BILATERAL_DENOISE, 5, kSide, kSide, pixels);
    try {
        regression.Run();
        bilateral.Run();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    Interleaved(
        state, [&] { regression.Run(); }, [&] { bilateral.Run(); }, int64_t(kSide) * kSide);
}
BENCHMARK(RegressionVsBilateral)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
