// A gain filter run through a filter queue (its kernel built on the first
// run and reused, arguments bound and launched every run) over a 1920 x 1080
// RGBA float image on the OpenCL device (PoCL's CPU device with
// KVN_CPU_AS_GPU=1 where there is no GPU), against cv::multiply of the same
// image by the same gain on the host. The two are interleaved in one loop so
// that the ratio is taken under the same machine load.

#include <benchmark/benchmark.h>

#include "BenchDevice.h"

#include "GainFilterSupport.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/Image.h>
#include <engine/Queue.h>

#include <kvn/DeviceCL.h>
#include <kvn/DeviceUtils.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

using fwxbench::OpenDevice;

void GainFilterVsOpenCvMultiply(benchmark::State& state)
{
    kvn::Device* device = OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    gainfilter::GainRegistration registration;
    constexpr uint32_t kWidth = 1920, kHeight = 1080;
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i % 1000) / 1000.0f;
    fwx_image_desc desc = {};
    desc.width = kWidth;
    desc.height = kHeight;
    desc.depth = 1;
    desc.num_components = 4;
    desc.type = 3;
    fwx::Image input(device, &desc), output(device, &desc);
    input.CreateBuffer(pixels.data());
    output.CreateBuffer(nullptr);
    fwx::Filter filter(&context, gainfilter::kGainType);
    filter.SetParameterImage("srcBuffer", &input);
    filter.SetParameterImage("dstBuffer", &output);
    filter.SetParameter("gain", 1.5f);
    fwx::Queue queue(device);
    queue.AttachFilter(&filter, Math::Rect::Empty);
    try {
        queue.EnqueueFilters(nullptr); // builds the kernel
        queue.Syncronize();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const cv::Mat source(int(kHeight), int(kWidth), CV_32FC4, pixels.data());
    cv::Mat product;

    double filterSeconds = 0.0, openCvSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        queue.EnqueueFilters(nullptr);
        queue.Syncronize();
        const auto middle = Clock::now();
        cv::multiply(source, cv::Scalar::all(1.5), product);
        benchmark::DoNotOptimize(product.data);
        const auto end = Clock::now();
        const double run = std::chrono::duration<double>(middle - start).count();
        filterSeconds += run;
        openCvSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(run);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.counters["ratio_filter_vs_opencv"] = openCvSeconds > 0.0 ? filterSeconds / openCvSeconds : 0.0;
}
BENCHMARK(GainFilterVsOpenCvMultiply)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
