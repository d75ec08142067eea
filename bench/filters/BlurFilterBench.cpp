// Blur and morphology on a 1920 x 1080 RGBA float image through a filter
// queue on the OpenCL device (PoCL's CPU device with KVN_CPU_AS_GPU=1 where
// there is no GPU), against OpenCV on the host: the Gaussian blur of radius
// 5 against cv::GaussianBlur (11 x 11), the dilation against cv::dilate with
// the same diamond; and the filter sample host's chain (Gaussian blur,
// max-white tone map, box resampling to half size) against the same chain in
// OpenCV. Each pair is interleaved in one loop so that the ratio is taken
// under the same machine load.

#include <benchmark/benchmark.h>

#include "BenchDevice.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/Image.h>
#include <engine/Queue.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <Ferrow.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

std::unique_ptr<fwx::Image> MakeImage(kvn::Device* device, uint32_t width, uint32_t height, const float* data)
{
    fwx_image_desc desc = {};
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.num_components = 4;
    desc.type = FWX_COMPONENT_TYPE_FLOAT32;
    auto image = std::make_unique<fwx::Image>(device, &desc);
    image->CreateBuffer(data);
    return image;
}

struct Stage
{
    unsigned type;
    std::function<void(fwx::Filter&)> configure;
    uint32_t outWidth, outHeight;
};

// Runs the stages as one queue and `reference` on the host, interleaved.
void QueueVsOpenCv(benchmark::State& state, const std::vector<Stage>& stages,
                   const std::function<void(const cv::Mat&, cv::Mat&)>& reference)
{
    kvn::Device* device = fwxbench::OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i % 997) / 997.0f;
    std::vector<std::unique_ptr<fwx::Image>> images;
    images.push_back(MakeImage(device, kWidth, kHeight, pixels.data()));
    std::vector<std::unique_ptr<fwx::Filter>> filters;
    fwx::Queue queue(device);
    for (const Stage& stage : stages) {
        images.push_back(MakeImage(device, stage.outWidth, stage.outHeight, nullptr));
        filters.push_back(std::make_unique<fwx::Filter>(&context, stage.type));
        stage.configure(*filters.back());
        filters.back()->SetParameterImage("srcBuffer", images[images.size() - 2].get());
        filters.back()->SetParameterImage("dstBuffer", images.back().get());
        queue.AttachFilter(filters.back().get(), Math::Rect::Empty);
    }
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
        reference(source, result);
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

void GaussianRadius5(benchmark::State& state)
{
    QueueVsOpenCv(
        state,
        {{FWX_IMAGE_FILTER_GAUSSIAN_BLUR, [](fwx::Filter& f) { f.SetParameter("radius", 5u); f.SetParameter("sigma", 2.0f); },
          kWidth, kHeight}},
        [](const cv::Mat& in, cv::Mat& out) { cv::GaussianBlur(in, out, cv::Size(11, 11), 2.0, 2.0, cv::BORDER_REPLICATE); });
}
BENCHMARK(GaussianRadius5)->UseManualTime()->Unit(benchmark::kMillisecond);

void Dilate(benchmark::State& state)
{
    cv::Mat diamond(5, 5, CV_8U, cv::Scalar(0));
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            diamond.at<uint8_t>(j + 2, i + 2) = std::abs(i) + std::abs(j) <= 2;
    QueueVsOpenCv(state, {{FWX_IMAGE_FILTER_DILATE_ERODE, [](fwx::Filter&) {}, kWidth, kHeight}},
                  [diamond](const cv::Mat& in, cv::Mat& out) {
                      cv::dilate(in, out, diamond, {-1, -1}, 1, cv::BORDER_REPLICATE);
                  });
}
BENCHMARK(Dilate)->UseManualTime()->Unit(benchmark::kMillisecond);

void SampleChain(benchmark::State& state)
{
    QueueVsOpenCv(
        state,
        {{FWX_IMAGE_FILTER_GAUSSIAN_BLUR, [](fwx::Filter& f) { f.SetParameter("radius", 3u); f.SetParameter("sigma", 2.0f); },
          kWidth, kHeight},
         {FWX_IMAGE_FILTER_MAXWHITE_TONEMAP, [](fwx::Filter&) {}, kWidth, kHeight},
         {FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC,
          [](fwx::Filter& f) {
              f.SetParameter("interpOperator", 11u);
              f.SetParameter("outSize", fwx::uint2{kWidth / 2, kHeight / 2});
          },
          kWidth / 2, kHeight / 2}},
        [](const cv::Mat& in, cv::Mat& out) {
            cv::Mat blurred;
            cv::GaussianBlur(in, blurred, cv::Size(7, 7), 2.0, 2.0, cv::BORDER_REPLICATE);
            cv::Mat colour, toned;
            cv::cvtColor(blurred, colour, cv::COLOR_BGRA2BGR);
            double maximum = 0;
            cv::minMaxLoc(colour.reshape(1), nullptr, &maximum);
            const double scale = maximum > 0 ? 1.0 / maximum : 1.0;
            cv::multiply(blurred, cv::Scalar(scale, scale, scale, 1.0), toned);
            cv::resize(toned, out, cv::Size(int(kWidth / 2), int(kHeight / 2)), 0, 0, cv::INTER_AREA);
        });
}
BENCHMARK(SampleChain)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
