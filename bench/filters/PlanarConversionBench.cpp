// The planar conversions of the learned filters at 1920 x 1080 on the
// OpenCL device: one run of the user-network filter over the recording
// stand-in of the inference library (which leaves the buffers as they are),
// i.e. the image into three float planes and the planes back into the
// image, against cv::split and cv::merge of the same image on the host. The
// two are interleaved in one loop and the ratio is reported as a counter.
#include <benchmark/benchmark.h>

#include "BenchDevice.h"

#include <ai/QndLoader.h>
#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/Image.h>
#include <interface/Exception.h>

#include <kvn/Device.h>

#include <Ferrow.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 1920, kHeight = 1080;

void BM_PlanarConversionsAgainstSplitMerge(benchmark::State& state)
{
    kvn::Device* device = fwxbench::OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    if (qndewInit(0) != 0) {
        state.SkipWithError("no inference library on the library path");
        return;
    }
    char folder[] = "/tmp/ferrow-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder for the model");
        return;
    }
    const std::string model = std::string(folder) + "/rgb.onnx";
    // The stand-in's model description: 3 float channels in and out.
    std::ofstream(model) << "3 135 3 135 1";
    cv::Mat mat(int(kHeight), int(kWidth), CV_32FC4);
    cv::randu(mat, cv::Scalar::all(-0.2), cv::Scalar::all(1.0));
    try {
        fwx::Filter filter(&context, FWX_CUSTOM_AI_MODEL);
        filter.SetParameter("modelPath", fwx::ParameterValue(model));
        const fwx_image_desc desc{kWidth, kHeight, 1, 0, 0, 4, FWX_COMPONENT_TYPE_FLOAT32};
        fwx::Image input(device, &desc), output(device, &desc);
        input.CreateBuffer(mat.ptr());
        output.CreateBuffer(nullptr);
        filter.SetParameterImage("srcBuffer", &input);
        filter.SetParameterImage("dstBuffer", &output);
        Math::Rect rect = Math::Rect::Empty;
        filter.Enqueue(rect, nullptr);
        device->waitForCompletion();
        std::vector<cv::Mat> planes;
        cv::Mat merged;
        double deviceSeconds = 0, hostSeconds = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            filter.Enqueue(rect, nullptr);
            device->waitForCompletion();
            const auto t1 = Clock::now();
            cv::split(mat, planes);
            cv::merge(planes, merged);
            benchmark::DoNotOptimize(merged.data);
            const auto t2 = Clock::now();
            deviceSeconds += std::chrono::duration<double>(t1 - t0).count();
            hostSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
        state.counters["filter_ms"] = deviceSeconds * 1e3 / double(state.iterations());
        state.counters["split_merge_ms"] = hostSeconds * 1e3 / double(state.iterations());
        state.counters["filter_over_split_merge"] = hostSeconds > 0 ? deviceSeconds / hostSeconds : 0;
    } catch (const fwx::Exception& e) {
        state.SkipWithError(e.message.c_str());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlanarConversionsAgainstSplitMerge)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
