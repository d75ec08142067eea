// One run of the external denoiser pass at 1920 x 1080 over the recording
// stand-in of the denoising library (its execution switched off): the
// mapping, binding and unmapping of the colour, albedo and normal buffers
// and the output, with one wait, against handing the library host copies of
// the same buffers (read the three inputs, write the output back). The two
// are interleaved in one loop and the ratio is reported as a counter.
#include <benchmark/benchmark.h>

#include "BenchDevice.h"

#include <ai/OIDNFilterPass.h>
#include <ai/OidnLoader.h>
#include <engine/Context.h>
#include <engine/FilterParameter.h>
#include <engine/Image.h>
#include <interface/Exception.h>

#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <Ferrow.h>

#include <chrono>
#include <memory>
#include <vector>

#include <dlfcn.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 1920, kHeight = 1080;
// Three 4-byte floats per pixel, 1920 * 1080 * 12 = 24883200 bytes for each buffer. The cast comes
// first so that the product is formed in 64 bits.
constexpr int64_t kBytes = int64_t(kWidth) * kHeight * 12;

template <class F>
F* StandIn(const char* name)
{
    return reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, name));
}

// The uint32_t argument fixes the type of the stored value, so a literal such as 0 does not reach
// ParameterValue as an int.
std::shared_ptr<fwx::FilterParameter> Unsigned(const char* name, uint32_t value)
{
    return std::make_shared<fwx::FilterParameter>(name, fwx::ParameterValue(value), "");
}

void BM_OidnPassMapsAgainstHostCopies(benchmark::State& state)
{
    kvn::Device* device = fwxbench::OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    fwx::Context context(device, nullptr, 0);
    if (oidnewInit() != 0) {
        state.SkipWithError("the stand-in denoising library is not on the library path");
        return;
    }
    auto* skip = StandIn<void(int)>("oidnStandInSkipExecute");
    auto* reset = StandIn<void()>("oidnStandInReset");
    if (!skip || !reset) {
        state.SkipWithError("the denoising library found is not the stand-in");
        return;
    }
    // Set before the pass is made and left on for the whole run, so that the timings hold the
    // handling of the buffers and no denoising.
    skip(1);
    try {
        const fwx_image_desc desc{kWidth, kHeight, 1, 0, 0, 4, FWX_COMPONENT_TYPE_FLOAT32};
        std::vector<std::unique_ptr<fwx::Image>> images;
        // The order counts: entries 0 to 3 are the settings attached to the pass one by one, and
        // the images appended next make entry 4 the colour image, which Update takes as its input.
        std::vector<std::shared_ptr<fwx::FilterParameter>> params = {
            Unsigned("numThreads", 0), Unsigned("threadsBinding", 1), Unsigned("useHDR", 0), Unsigned("useSRGB", 0)};
        for (const char* name : {"colorImg", "albedoImg", "normalsImg"}) {
            // Each image has its own allocation because the parameters keep raw pointers to them;
            // growth of the vector does not move the images.
            images.push_back(std::make_unique<fwx::Image>(device, &desc));
            params.push_back(std::make_shared<fwx::FilterParameter>(
                name, fwx::ParameterValue(static_cast<fwx::Object*>(images.back().get())), ""));
        }
        // Colour, albedo, normal and output, in that order. The copy half relies on it: it reads
        // buffers 0 to 2 and writes buffer 3.
        kvn::Buffer<char> buffers[4];
        for (kvn::Buffer<char>& buffer : buffers) {
            buffer.allocate(device, kBytes);
            device->clear(&buffer);
        }
        fwx::ai::OIDNFilterPass pass(&context);
        for (size_t i = 0; i < 4; ++i)
            pass.AttachExternalParameter(params[i]);
        for (kvn::Buffer<char>& buffer : buffers)
            pass.AttachBuffer(&buffer, FWX_COMPONENT_TYPE_FLOAT32, 3);
        // Sized before the loop, so allocating host memory is not counted as part of the copies.
        std::vector<char> host[4];
        for (std::vector<char>& h : host)
            h.resize(size_t(kBytes));
        Math::Rect rect{};
        double passSeconds = 0, copySeconds = 0;
        for (auto _ : state) {
            reset();
            const auto t0 = Clock::now();
            pass.Update(params[4], params);
            pass.Enqueue(rect, false, nullptr);
            device->waitForCompletion();
            const auto t1 = Clock::now();
            // The three reads are issued together and share one wait, after which the host copies
            // are complete.
            for (int i = 0; i < 3; ++i)
                device->copyD2H(host[i].data(), &buffers[i], kBytes, 0, nullptr);
            device->waitForCompletion();
            benchmark::DoNotOptimize(host[0].data());
            // Issued only after the reads have finished, as a library working on host memory would
            // need its inputs before it had an output to return. The copy half therefore waits
            // twice.
            device->copyH2D(&buffers[3], host[3].data(), kBytes, 0, nullptr);
            device->waitForCompletion();
            const auto t2 = Clock::now();
            passSeconds += std::chrono::duration<double>(t1 - t0).count();
            copySeconds += std::chrono::duration<double>(t2 - t1).count();
        }
        state.counters["pass_ms"] = passSeconds * 1e3 / double(state.iterations());
        state.counters["copy_ms"] = copySeconds * 1e3 / double(state.iterations());
        // The guard gives 0 instead of a division by zero when no copy time was gathered. A value
        // below 1 means the pass took less time than the copies.
        state.counters["pass_over_copy"] = copySeconds > 0 ? passSeconds / copySeconds : 0;
    } catch (const fwx::Exception& e) {
        state.SkipWithError(e.message.c_str());
    }
}
// The time reported per iteration is wall time over both halves and the reset; the separate costs
// are in the counters.
BENCHMARK(BM_OidnPassMapsAgainstHostCopies)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
