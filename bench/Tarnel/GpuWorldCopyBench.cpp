// The GPU world's copy of a 1920 x 1080 region into a device frame buffer:
// one "add sub-rectangle" kernel into float4 and into half4 storage, against
// the peer that moves the same pixels through the host (read the frame
// buffer, add the region, write it back), which is what a world without the
// copy kernels would do.
#include <FrameBuffer/FrameBufferGpu.h>
#include <World/gpu/WorldRTGpuImpl.h>

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kWidth = tarnelbench::kImageWidth;
constexpr int kHeight = tarnelbench::kImageHeight;
constexpr int64_t kPixels = static_cast<int64_t>(kWidth) * kHeight;

// The world's region buffer, filled with an accumulation image.
struct RegionBuffer
{
    explicit RegionBuffer(kvn::Device* device)
    {
        buffer.allocate(device, kPixels);
        pixels = tarnelbench::accumulationImage(0.01f);
        device->copyH2D(&buffer, pixels.data(), kPixels * 16, 0, nullptr);
        device->waitForCompletion();
    }
    kvn::Buffer<Tarnel::float4> buffer;
    std::vector<float> pixels;
};

void BM_HostRoundTripPeer(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        RegionBuffer region(device);
        Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4> target(device, 0);
        target.setSize(kWidth, kHeight);
        std::vector<float> sums(region.pixels.size());
        std::vector<float> added(region.pixels.size());
        for (auto _ : state)
        {
            device->copyD2H(sums.data(), &region.buffer, kPixels * 16, 0, nullptr);
            device->waitForCompletion();
            target.read(0, kWidth, 0, kHeight, added.data());
            for (size_t i = 0; i < added.size(); ++i) added[i] += sums[i];
            target.write(0, kWidth, 0, kHeight, added.data());
        }
        state.SetItemsProcessed(state.iterations() * kPixels);
    });
}
BENCHMARK(BM_HostRoundTripPeer)->Unit(benchmark::kMillisecond);

template <typename T, typename Conv>
void copyKernel(benchmark::State& state, int format, const char* kernel)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        RegionBuffer region(device);
        Tarnel::FrameBufferGpuBase<T, Conv> target(device, format);
        target.setSize(kWidth, kHeight);
        const Tarnel::int2 size = {kWidth, kHeight};
        auto copy = [&] {
            const int status = Tarnel::WorldRTGpuImpl::copySubRect(device, &region.buffer, target.getBuffer(), {0, 0},
                                                                   size, size, {0, 0}, size, kernel);
            device->waitForCompletion();
            return status;
        };
        if (copy() != 0) // builds (or loads) the kernel outside the timing
        {
            state.SkipWithError("copy kernel could not be built");
            return;
        }
        for (auto _ : state) benchmark::DoNotOptimize(copy());
        state.SetItemsProcessed(state.iterations() * kPixels);
    });
}

void BM_CopyKernelFloat4(benchmark::State& state)
{
    copyKernel<Tarnel::float4, Tarnel::pixel_f4>(state, 0, Tarnel::WorldRTGpuImpl::kCopyToF4);
}
BENCHMARK(BM_CopyKernelFloat4)->Unit(benchmark::kMillisecond);

void BM_CopyKernelHalf4(benchmark::State& state)
{
    copyKernel<Tarnel::half4, Tarnel::pixel_half4>(state, 1, Tarnel::WorldRTGpuImpl::kCopyToH4);
}
BENCHMARK(BM_CopyKernelHalf4)->Unit(benchmark::kMillisecond);
} // namespace
