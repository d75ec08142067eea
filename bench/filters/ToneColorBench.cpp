// Two catalogue filters over a 1920 x 1080 RGBA float image on the OpenCL
// device (PoCL's CPU device with KVN_CPU_AS_GPU=1 where there is no GPU),
// each against the host operations that compute the same result, interleaved
// in one loop so that the ratio is taken under the same machine load:
// MAXWHITE_TONEMAP (reduction chain plus scaling) against cv::minMaxLoc over
// the colour channels and cv::multiply, COLOR_SPACE against cv::transform;
// and GAMMA_CORRECTION (2.2) over a 2048 x 2048 image against cv::pow.

#include <benchmark/benchmark.h>

#include "BenchDevice.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/Image.h>
#include <engine/Queue.h>
#include <tools/ColorTools.h>

#include <kvn/DeviceCL.h>
#include <kvn/DeviceUtils.h>

#include <opencv2/core.hpp>

#include <Ferrow.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 1920, kHeight = 1080;

using fwxbench::OpenDevice;

// Runs the filter chosen by type and the host callback on the same pixels, once each per
// iteration. The filter's time alone becomes the benchmark's reported time; the host's time goes
// only into the ratio counter, so each caller must register with UseManualTime.
void FilterAgainstHost(benchmark::State& state, unsigned type, const std::function<void(const cv::Mat&)>& host,
                       uint32_t width = kWidth, uint32_t height = kHeight)
{
    kvn::Device* device = OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    std::vector<float> pixels(size_t(width) * height * 4);
    // Values cycle from 0 to 3.996 and repeat every 250 pixels, since 1000 is a multiple of the 4
    // channels. The largest colour value is 998 / 250 = 3.992; the peak, 999 / 250 = 3.996, always
    // falls in alpha.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i % 1000) / 250.0f;
    fwx_image_desc desc = {};
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.num_components = 4;
    desc.type = 3;
    fwx::Image input(device, &desc), output(device, &desc);
    input.CreateBuffer(pixels.data());
    output.CreateBuffer(nullptr);
    fwx::Filter filter(&context, type);
    filter.SetParameterImage("srcBuffer", &input);
    filter.SetParameterImage("dstBuffer", &output);
    if (type == 5)
        filter.SetParameter("dstColorSpace", 3u);
    if (type == FWX_IMAGE_FILTER_GAMMA_CORRECTION)
        filter.SetParameter("gamma", 2.2f);
    fwx::Queue queue(device);
    queue.AttachFilter(&filter, Math::Rect::Empty);
    try {
        // This first run stays outside the timed loop, so the one-time setup does not count
        // towards the filter's figure.
        queue.EnqueueFilters(nullptr); // builds the passes and kernels
        queue.Syncronize();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // A header over pixels without a copy, so the vector must outlive it and keep its storage.
    // Rows come first: height, then width.
    const cv::Mat source(int(height), int(width), CV_32FC4, pixels.data());
    double filterSeconds = 0.0, hostSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        queue.EnqueueFilters(nullptr);
        // Must come before the middle clock reading, or the filter's span would cover little more
        // than queuing the work.
        queue.Syncronize();
        const auto middle = Clock::now();
        host(source);
        const auto end = Clock::now();
        const double run = std::chrono::duration<double>(middle - start).count();
        filterSeconds += run;
        hostSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(run);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
    // Ratio of the summed times, not a mean of per-iteration ratios; above 1 the filter is the
    // slower side. The guard covers a loop that added no host time.
    state.counters["ratio_filter_vs_opencv"] = hostSeconds > 0.0 ? filterSeconds / hostSeconds : 0.0;
}

void MaxWhiteVsMinMaxLocMultiply(benchmark::State& state)
{
    // Declared outside the callback so that OpenCV allocates it on the first call and reuses it
    // afterwards.
    cv::Mat product;
    FilterAgainstHost(state, 38, [&](const cv::Mat& source) {
        // One row per pixel and one column per channel, 2073600 x 4 here, then a view of the first
        // three columns. This keeps alpha out of the maximum without copying.
        const cv::Mat colour = source.reshape(1, int(source.total())).colRange(0, 3);
        double lo = 0, hi = 0;
        cv::minMaxLoc(colour, &lo, &hi);
        // With a maximum of 3.992 the colour factor is about 0.2505; the factor 1 leaves alpha
        // unchanged.
        cv::multiply(source, cv::Scalar(1 / hi, 1 / hi, 1 / hi, 1), product);
        benchmark::DoNotOptimize(product.data);
    });
}
BENCHMARK(MaxWhiteVsMinMaxLocMultiply)->UseManualTime()->Unit(benchmark::kMillisecond);

void ColorSpaceVsTransform(benchmark::State& state)
{
    float toXyz[9], toRgb[9];
    ColorTools::ColorSpaceGamut from = ColorTools::colorSpaceGamuts[0], to = ColorTools::colorSpaceGamuts[2];
    ColorTools::getRgb2XyzMatrix(toXyz, from);
    ColorTools::getXyz2RgbMatrix(toRgb, to);
    // The identity's last row and column carry alpha through unchanged once the 3 x 3 colour part
    // is overwritten.
    cv::Mat m = cv::Mat::eye(4, 4, CV_32F);
    // The right-hand matrix acts first: source RGB to XYZ, then XYZ to destination RGB, merged so
    // that the host does one multiplication per pixel.
    const cv::Mat product = cv::Mat(3, 3, CV_32F, toRgb) * cv::Mat(3, 3, CV_32F, toXyz);
    product.copyTo(m(cv::Rect(0, 0, 3, 3)));
    cv::Mat result;
    FilterAgainstHost(state, 5, [&](const cv::Mat& source) {
        cv::transform(source, result, m);
        benchmark::DoNotOptimize(result.data);
    });
}
BENCHMARK(ColorSpaceVsTransform)->UseManualTime()->Unit(benchmark::kMillisecond);

void GammaVsPow(benchmark::State& state)
{
    cv::Mat result;
    FilterAgainstHost(
        state, FWX_IMAGE_FILTER_GAMMA_CORRECTION,
        [&](const cv::Mat& source) {
            // Raises all four channels, alpha included, to about 0.4545; 3.992 becomes about
            // 1.876.
            cv::pow(source, 1.0 / 2.2, result);
            benchmark::DoNotOptimize(result.data);
        },
        2048, 2048);
}
BENCHMARK(GammaVsPow)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
