// Creating, mapping and deleting a 1920 x 1080 RGBA float image through the
// library's image against the same three steps in raw OpenCL (a buffer,
// one blocking read-write map and its unmap, the release), interleaved in
// one loop so that the ratio is taken under the same machine load. Both run
// on the device layer's OpenCL device (PoCL's CPU device with
// KVN_CPU_AS_GPU=1 on machines without a GPU).

#include <benchmark/benchmark.h>

#include <engine/Image.h>
#include <interface/Exception.h>

#include <kvn/DeviceCL.h>
#include <kvn/DeviceUtils.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct DeviceDeleter {
    void operator()(kvn::Device* device) const { kvn::DeviceUtils::deallocate(device); }
};

std::unique_ptr<kvn::Device, DeviceDeleter> OpenDevice()
{
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
        return nullptr;
    setenv("KVN_CPU_AS_GPU", "1", 0);
    kvn::DeviceUtils::Config config;
    config.m_vendor = kvn::VENDOR_ALL;
    std::unique_ptr<kvn::Device, DeviceDeleter> device(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, config));
    if (!device || !device->isValid())
        return nullptr;
    return device;
}

void ImageCreateMapDeleteVsOpenCl(benchmark::State& state)
{
    auto device = OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    auto& cl = static_cast<kvn::DeviceCL&>(*device);
    fwx_image_desc desc = {};
    desc.width = 1920;
    desc.height = 1080;
    desc.depth = 1;
    desc.num_components = 4;
    desc.type = FWX_COMPONENT_TYPE_FLOAT32;
    const size_t bytes = size_t(1920) * 1080 * 16;

    double imageSeconds = 0.0, rawSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        try {
            fwx::Image image(device.get(), &desc);
            image.CreateBuffer(nullptr);
            void* mapped = nullptr;
            image.MapBuffer(FWX_IMAGE_MAP_WRITE, &mapped);
            static_cast<float*>(mapped)[0] = 1.0f;
            image.UnMapBuffer(mapped);
            device->waitForCompletion();
        } catch (const fwx::Exception& e) {
            state.SkipWithError(e.message.c_str());
            return;
        }
        const auto middle = Clock::now();
        cl_int status = CL_SUCCESS;
        cl_mem mem = __clewCreateBuffer(cl.m_context, CL_MEM_READ_WRITE, bytes, nullptr, &status);
        void* mapped = __clewEnqueueMapBuffer(cl.m_commandQueue, mem, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0, bytes, 0,
                                              nullptr, nullptr, &status);
        static_cast<float*>(mapped)[0] = 1.0f;
        __clewEnqueueUnmapMemObject(cl.m_commandQueue, mem, mapped, 0, nullptr, nullptr);
        __clewFinish(cl.m_commandQueue);
        __clewReleaseMemObject(mem);
        const auto end = Clock::now();
        const double image = std::chrono::duration<double>(middle - start).count();
        imageSeconds += image;
        rawSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(image);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["ratio_image_vs_opencl"] = rawSeconds > 0.0 ? imageSeconds / rawSeconds : 0.0;
}
BENCHMARK(ImageCreateMapDeleteVsOpenCl)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
