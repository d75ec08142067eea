// One frame of a learned pass against the same inference run called on the
// inference library directly: a 1 x 1 convolution of nine planes into three
// at 512 x 512 on the OpenCL device. The pass adds its change checks, the
// tensor wrappers over the filter's buffers and its error checks; the two
// are interleaved in one loop, and the ratio is reported as a counter.
#include <benchmark/benchmark.h>

#include "BenchDevice.h"
#include "OnnxWire.h"

#include <ai/AICustomModelFilterPass.h>
#include <ai/QndLoader.h>
#include <engine/Context.h>
#include <engine/FilterParameter.h>
#include <engine/Image.h>
#include <interface/Exception.h>

#include <kvn/Buffer.h>
#include <kvn/DeviceCL.h>

#include <Ferrow.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the model, the buffers and the tensor description, so the three agree in size. At 4
// bytes a float the input planes take 9 * 512 * 512 * 4 = 9437184 bytes and the output planes
// 3145728.
constexpr uint32_t kIn = 9, kOut = 3, kSide = 512;

// Owns the library handles of the direct run. They are released in the reverse order of their
// creation, model before graph before context, and a null handle is skipped, so a setup that stops
// halfway can still be torn down.
struct Direct
{
    _qnd_context* context = nullptr;
    _qnd_graph* graph = nullptr;
    _qnd_model* model = nullptr;
    ~Direct()
    {
        const fwx::ai::QndFunctions& q = fwx::ai::Qnd();
        if (model)
            q.qndReleaseModel(model);
        if (graph)
            q.qndReleaseGraph(graph);
        if (context)
            q.qndReleaseContext(context);
    }
};

void BM_LearnedPassFrame(benchmark::State& state)
{
    kvn::Device* device = fwxbench::OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    char folder[] = "/tmp/ferrow-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder for the model");
        return;
    }
    const std::string file = std::string(folder) + "/pointwise.onnx";
    {
        std::vector<float> weights(kIn * kOut);
        // Cycles through -0.5, -0.25, 0, 0.25 and 0.5 over the 27 weights; i = 7 gives 2 * 0.25 -
        // 0.5 = 0.
        for (size_t i = 0; i < weights.size(); ++i)
            weights[i] = float(i % 5) * 0.25f - 0.5f;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before either side loads it. The -1 entries leave height and width out of the
        // model; the direct run supplies 512 x 512 later through its input info.
        std::ofstream(file, std::ios::binary)
            << onnxwire::PointwiseConvModel(kIn, kOut, weights, {0.1f, 0.2f, 0.3f}, {1, kIn, -1, -1});
    }
    try {
        auto path = std::make_shared<fwx::FilterParameter>("modelPath", fwx::ParameterValue(file), "");
        auto pass = std::static_pointer_cast<fwx::ai::AIFilterPass>(
            fwx::ai::CreateCustomModelFilterPass(&context, path));
        const fwx_image_desc desc{kSide, kSide, 1, 0, 0, 4, FWX_COMPONENT_TYPE_FLOAT32};
        // Serves only as the input parameter handed to Update. No pixels are loaded into it here;
        // the data for inference lies in the buffers attached below.
        fwx::Image image(device, &desc);
        auto input = std::make_shared<fwx::FilterParameter>("srcImg", fwx::ParameterValue(static_cast<fwx::Object*>(&image)), "");
        const std::vector<std::shared_ptr<fwx::FilterParameter>> params = {path};
        kvn::Buffer<char> in, out;
        in.allocate(device, int64_t(kIn) * kSide * kSide * 4);
        out.allocate(device, int64_t(kOut) * kSide * kSide * 4);
        // Gives the input defined contents, which both runs then read from the same buffer.
        device->clear(&in);
        pass->AttachBuffer(&in, FWX_COMPONENT_TYPE_FLOAT32, 1);
        pass->AttachBuffer(&out, FWX_COMPONENT_TYPE_FLOAT32, 1);
        // Called once ahead of the loop so that first-time work done here stays out of the
        // timings. The calls in the loop pass the same parameters again.
        pass->Update(input, params);

        // The same network, driven through the library's functions alone.
        const fwx::ai::QndFunctions& q = fwx::ai::Qnd();
        // Declared after the pass and the buffers, so its handles are released before those are
        // destroyed.
        Direct direct;
        // The device's own queue carries the direct run too, which lets it use the same cl_mem
        // buffers and lets the device's wait cover its work.
        cl_command_queue queue = static_cast<kvn::DeviceCL*>(device)->m_commandQueue;
        _qnd_tensor_info info{QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, kIn, kSide, kSide, 0}};
        // A nonzero result means failure and ends the chain at once. The order matters: the model
        // needs the context and the graph, and the input shape has to be set before the model is
        // prepared.
        if (q.qndCreateContextFromClQueue(queue, &direct.context) || q.qndLoadGraph(file.c_str(), &direct.graph) ||
            q.qndCreateModelFromGraph(direct.context, direct.graph, &direct.model) ||
            q.qndSetModelInputInfo(direct.model, nullptr, &info) || q.qndPrepareModel(direct.model)) {
            state.SkipWithError(q.qndGetLastError(nullptr));
            return;
        }
        _qnd_tensor_info outInfo{};
        // Asked for after preparation, so the output shape comes from the model itself instead of
        // being written out a second time.
        q.qndGetModelOutputInfo(direct.model, nullptr, &outInfo);
        // Wraps both buffers anew and releases the wrappers on every call, so the direct side also
        // pays for tensor creation in each frame.
        auto runDirect = [&] {
            _qnd_tensor* tin = nullptr;
            _qnd_tensor* tout = nullptr;
            q.qndCreateTensorFromClBuffer(direct.context, static_cast<cl_mem>(in.getHandle()), &info, QND_ACCESS_WRITE,
                                          &tin);
            q.qndCreateTensorFromClBuffer(direct.context, static_cast<cl_mem>(out.getHandle()), &outInfo,
                                          QND_ACCESS_READ, &tout);
            q.qndSetModelInput(direct.model, nullptr, tin);
            q.qndSetModelOutput(direct.model, nullptr, tout);
            q.qndInfer(direct.model);
            q.qndReleaseTensor(tin);
            q.qndReleaseTensor(tout);
            device->waitForCompletion();
        };
        Math::Rect rect{};
        double passSeconds = 0, directSeconds = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            pass->Update(input, params);
            pass->Enqueue(rect, false, nullptr);
            // Enqueued work may still be running when the call returns. Without this wait the
            // pass's remaining work would be charged to the direct run.
            device->waitForCompletion();
            const auto t1 = Clock::now();
            runDirect();
            const auto t2 = Clock::now();
            passSeconds += std::chrono::duration<double>(t1 - t0).count();
            directSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
        // Mean milliseconds per frame: 0.5 s summed over 100 iterations gives 5 ms.
        state.counters["pass_ms"] = benchmark::Counter(passSeconds * 1e3 / double(state.iterations()));
        state.counters["direct_ms"] = benchmark::Counter(directSeconds * 1e3 / double(state.iterations()));
        state.counters["pass_over_direct"] = benchmark::Counter(directSeconds > 0 ? passSeconds / directSeconds : 0);
    } catch (const fwx::Exception& e) {
        state.SkipWithError(e.message.c_str());
    }
    // Stands after the handler so that a normal end of the loop and a caught exception both reach
    // it.
    std::filesystem::remove_all(folder);
}
// The wall clock is used because the work runs on the device. The time reported per iteration
// spans both halves; the counters tell them apart.
BENCHMARK(BM_LearnedPassFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
