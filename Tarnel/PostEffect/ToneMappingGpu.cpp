/*
 * Runs the tone mapping operators as device kernels, or hands the work to the CPU mapping when the
 * run is a host run. An operator with a fixed factor needs a single launch. The others go through
 * a chain in which every step depends on the one before: copy to the work buffer, reduce on the
 * device, read back, finish on the host, then launch the kernel that writes the destination. The
 * work buffers belong to the mapper and are reused by its next run.
 */
#include "PostEffect/ToneMappingGpu.h"

#include "ClKernels/KernelSources.h"
#include "PostEffect/ToneMappingCpu.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "EngineBase/KernelSettings.h"

#include <Base/Error.h>

#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr int kPixelGroup = 64;
// A reduction is launched over half the work length, so 256 work-items stand for 512 entries and
// leave one partial result.
constexpr int kReduceGroup = 256;
// Work entries one reduction group folds into one partial result.
constexpr int64_t kEntriesPerPartial = 2 * kReduceGroup;

// What the launches of one run have in common. The device and the complete options must be set
// before the first launch, because the kernel lookup uses both.
struct ToneMapRun
{
    kvn::Device* device;
    const kvn::Kernel* kernel(const char* name) const
    {
        const kvn::Kernel* k = ClKernels::getProgramKernel(
            device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_ToneMapping, name, options.c_str());
        TN_ASSERT(k != nullptr, "tone mapping kernel could not be built", PostEffectBase::kErrorFailed);
        return k;
    }
    // Launches name 1-D over n work-items in groups of g with the two
    // buffers and then the constants set by consts(launcher).
    template <typename Consts>
    void launch(const char* name, kvn::BufferBase* a, kvn::BufferBase* b, int64_t n, int g, Consts consts) const
    {
        kvn::Launcher launcher(device, kernel(name));
        const kvn::BufferInfo buffers[] = {{a, 0}, {b, 0}};
        launcher.setBuffers(buffers, 2);
        // Constants follow the two buffers, so each caller has to set them in the order of the
        // kernel's parameters.
        consts(launcher);
        float ms = 0.f;
        const int32_t status = launcher.launch2D(static_cast<int32_t>(n), 1, g, 1, nullptr, ms);
        TN_ASSERT(status == 0, "tone mapping kernel could not be launched", PostEffectBase::kErrorFailed);
    }
    std::string options;
};
} // namespace

// The mapper owns both buffers; they are null if no operator with a statistic has run, and
// deleting null does nothing.
ToneMappingGpu::~ToneMappingGpu()
{
    delete m_workBuffer;
    delete m_reduceBuffer;
}

void ToneMappingGpu::exec(const Option& option)
{
    requireLinkedEqualSizes();
    if (isHostRun(m_src, m_dst))
    {
        // Host pixels have no device buffer to bind: map them as the CPU
        // tone mapper does.
        if (!isOperator(m_type)) return;
        runOnHost(option, [this](const HostImages& im, const Option& o) {
            ToneMappingCpu::mapImage(*this, im.src, im.dst, static_cast<int64_t>(im.srcSize.x) * im.srcSize.y,
                                     o.m_gamma);
        });
        return;
    }
    ToneMapImpl::ToneMapFuncGpu(this, m_src, m_dst, option, 1.f);
}

int64_t ToneMappingGpu::workLength(int64_t n)
{
    // Doubling from 512 keeps the length a multiple of the reduction group's share. 512 pixels
    // stay at 512, 513 need 1024, and 1920 x 1080 = 2073600 pixels need 2097152.
    int64_t l = kEntriesPerPartial;
    while (l < n) l *= 2;
    return l;
}

// The buffer passed in may be deleted here, so the caller must replace its pointer with the
// returned one.
kvn::Buffer<float4>* resizeToneMapWorkBuffer(const kvn::Device* device, kvn::Buffer<float4>* buffer, int count)
{
    auto* target = const_cast<kvn::Device*>(device);
    if (count < 0) count = 0;
    // Memory of another device cannot be used here. A buffer object without memory is not tied
    // down in this way and is simply allocated below.
    if (buffer && buffer->m_device != device && buffer->isAllocated())
    {
        delete buffer;
        buffer = nullptr;
    }
    if (!buffer) buffer = new kvn::Buffer<float4>();
    if (buffer->isAllocated() && buffer->getSize() >= count) return buffer;
    buffer->allocate(target, count);
    return buffer;
}

namespace ToneMapImpl
{
// The switch finishes the operators whose factor is known beforehand; the rest fall through to the
// statistic. The gamma parameter goes to the kernels, while option.m_gamma enters only the
// photolinear and auto-linear factors, so the two must not be exchanged.
void ToneMapFuncGpu(const ToneMappingGpu* mapper, const FrameBufferBase* source, const FrameBufferBase* destination,
                    const PostEffectBase::Option& option, float gamma)
{
    using namespace ToneMapping;
    ToneMapRun run;
    // The pixel formats of both sides are part of the build options, so the kernels match the
    // frame buffers they are bound to.
    run.options = KernelSettings::s_clCompileOption;
    run.options += PostEffectBase::formatDefine(source, true);
    run.options += PostEffectBase::formatDefine(destination, false);

    const int2 R = destination->getSize();
    const int64_t n = R.x > 0 && R.y > 0 ? static_cast<int64_t>(R.x) * R.y : 0;

    const int32_t type = mapper->m_type;
    // Tested before the device, so an unknown operator or an empty image ends the run without an
    // error even when no device is set. It also keeps n above 0 for the division further down.
    if (!ToneMappingBase::isOperator(type) || n == 0) return;
    run.device = option.m_device;
    TN_ASSERT(run.device != nullptr, "device is 0", PostEffectBase::kErrorNullPointer);
    TN_ASSERT(run.device->m_type == kvn::DEVICE_TYPE_CL, "not implemented", PostEffectBase::kErrorNotImplemented);

    kvn::BufferBase* src = PostEffectBase::kernelBuffer(source);
    kvn::BufferBase* dst = PostEffectBase::kernelBuffer(destination);
    // Every operator that comes down to one factor ends here, including max white, auto linear and
    // the identity case of Reinhard.
    auto linear = [&](float scale) {
        run.launch("ApplyToneMapping_Linear", src, dst, n, kPixelGroup, [&](kvn::Launcher& l) {
            l.setConst(R);
            l.setConst(gamma);
            l.setConst(scale);
        });
    };

    switch (type)
    {
    case ToneMappingBase::TONEMAP_NONE:
        run.launch("ApplyToneMapping_None", src, dst, n, kPixelGroup, [&](kvn::Launcher& l) {
            l.setConst(R);
            l.setConst(gamma);
        });
        return;
    case ToneMappingBase::TONEMAP_LINEAR: linear(mapper->m_linear.scale); return;
    case ToneMappingBase::TONEMAP_PHOTOLINEAR: linear(photolinearScale(mapper->m_photolinear, option.m_gamma)); return;
    case ToneMappingBase::TONEMAP_EXPONENTIAL:
        run.launch("ApplyToneMapping_Exponential", src, dst, n, kPixelGroup, [&](kvn::Launcher& l) {
            l.setConst(R);
            l.setConst(mapper->m_exponential.exposure);
            l.setConst(gamma);
            l.setConst(mapper->m_exponential.intensity);
        });
        return;
    default: break;
    }

    // The statistic: work entries past the image are zero, so sums and
    // maxima (of values >= 0 there) are those of the image.
    auto* self = const_cast<ToneMappingGpu*>(mapper);
    // The buffers are members of the mapper, so two runs of the same mapper must not overlap.
    const int64_t L = ToneMappingGpu::workLength(n);
    const int64_t partials = L / kEntriesPerPartial;
    // The length is narrowed to int for the allocations and launches below. As a power of two it
    // can be at most 2^30 to pass.
    TN_ASSERT(L <= INT32_MAX, "image too large for tone mapping", PostEffectBase::kErrorFailed);
    self->m_workBuffer = resizeToneMapWorkBuffer(run.device, self->m_workBuffer, static_cast<int>(L));
    // This holds two elements per partial result, of which the host reads the first half: a length
    // of 2097152 gives 8192 elements and 4096 partials.
    self->m_reduceBuffer = resizeToneMapWorkBuffer(run.device, self->m_reduceBuffer, static_cast<int>(L / kReduceGroup));
    TN_ASSERT(self->m_workBuffer->isAllocated() && self->m_reduceBuffer->isAllocated(),
              "tone mapping work buffer could not be allocated", PostEffectBase::kErrorFailed);

    run.launch("CopyToWorkBuffer", src, self->m_workBuffer, L, kPixelGroup, [&](kvn::Launcher& l) { l.setConst(R); });
    const bool max = type == ToneMappingBase::TONEMAP_MAXWHITE;
    run.launch(max ? "ComputeMaxRGB_Step" : "ComputeTotalRGB_Step", self->m_workBuffer, self->m_reduceBuffer, L / 2,
               kReduceGroup, [](kvn::Launcher&) {});
    std::vector<float4> partial(static_cast<size_t>(partials), float4{0.f, 0.f, 0.f, 0.f});
    run.device->copyD2H(partial.data(), self->m_reduceBuffer, partials * static_cast<int64_t>(sizeof(float4)), 0,
                        nullptr);
    // The vector may be read only once the copy has finished; it also has to stay alive until
    // then.
    run.device->waitForCompletion();

    // Zero is neutral for the sums, and for the maxima as long as the channels are not negative.
    // An all-black image gives maxima of 0 and so a factor of 1.
    float4 total = {0.f, 0.f, 0.f, 0.f};
    for (const float4& p : partial)
    {
        total.x = max ? std::max(total.x, p.x) : total.x + p.x;
        total.y = max ? std::max(total.y, p.y) : total.y + p.y;
        total.z = max ? std::max(total.z, p.z) : total.z + p.z;
    }
    if (max)
    {
        linear(maxWhiteScale(total.x, total.y, total.z));
        return;
    }
    // Divided by the pixel count and not by the work length, since the zero padding adds nothing
    // to the sums but would lower the average: 513 pixels occupy 1024 entries.
    const float yAverage = luminance(total.x, total.y, total.z) / static_cast<float>(n);
    if (type == ToneMappingBase::TONEMAP_AUTOLINEAR)
    {
        linear(autoLinearScale(yAverage, option.m_gamma));
        return;
    }
    const Reinhard02 r = reinhard02(mapper->m_reinhard02, yAverage);
    if (r.identity)
    {
        // The kernel still has to run, because the destination needs the weighted pixels even when
        // the colour is not scaled.
        linear(1.f);
        return;
    }
    run.launch("ApplyToneMapping_Reinhard02", src, dst, n, kPixelGroup, [&](kvn::Launcher& l) {
        l.setConst(R);
        l.setConst(gamma);
        l.setConst(r.invYw2);
        l.setConst(r.pScale);
    });
}
} // namespace ToneMapImpl
} // namespace Tarnel
