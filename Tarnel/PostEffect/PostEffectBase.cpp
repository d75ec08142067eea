/*
 * Carries the shared run machinery of the effects. On the host path, the source is read into a
 * float4 array, a callback fills a second array, and that array is written to the destination. On
 * the device path, the option text is assembled from global, format and effect defines, then one
 * kernel is fetched and launched with its arguments in a fixed order. Helpers that inspect the
 * concrete frame buffer type decide which defines and which buffer a kernel gets.
 */
#include "PostEffect/PostEffectBase.h"

#include "ClKernels/KernelSources.h"
#include "FrameBuffer/FrameBufferGpu.h"
#include <Base/NodeType.h>
#include "EngineBase/KernelSettings.h"

#include <Base/Array.h>
#include <Base/Error.h>

#include "kvn/Launcher.h"

#include <cstdint>
#include <cstdio>

namespace Tarnel
{
namespace
{
using Float4Gpu = FrameBufferGpuBase<float4, pixel_f4>;
using Half4Gpu = FrameBufferGpuBase<half4, pixel_half4>;

// Defines by pixel format, source first then destination.
struct FormatDefines
{
    const char* src;
    const char* dst;
};
constexpr FormatDefines kImageDefines = {" -D PARAM_IMAGE_SRC_FRAMEBUFFER", " -D PARAM_IMAGE_DST_FRAMEBUFFER"};
// Indexed by the pixel format value, so the float4 entry must stay first and the half4 entry
// second.
constexpr FormatDefines kFormatDefines[] = {
    {" -D PARAM_RGBA32_SRC_FRAMEBUFFER", " -D PARAM_RGBA32_DST_FRAMEBUFFER"},
    {" -D PARAM_RGBA16_SRC_FRAMEBUFFER", " -D PARAM_RGBA16_DST_FRAMEBUFFER"},
};

// The device buffer of a device frame buffer of either kernel-readable type.
kvn::BufferBase* deviceBuffer(const FrameBufferBase* frameBuffer)
{
    if (const auto* f4 = dynamic_cast<const Float4Gpu*>(frameBuffer)) return f4->getBuffer();
    if (const auto* h4 = dynamic_cast<const Half4Gpu*>(frameBuffer)) return h4->getBuffer();
    // Included so that an image-backed u8x4 frame buffer is recognised; a linear one is turned
    // down later by formatDefine.
    if (const auto* u8 = dynamic_cast<const FrameBufferGpuBase<u8x4, pixel_u8x4>*>(frameBuffer)) return u8->getBuffer();
    return nullptr;
}

bool isImageBacked(const FrameBufferBase* frameBuffer)
{
    const kvn::BufferBase* buffer = deviceBuffer(frameBuffer);
    // A byte size of 0 marks storage held as an image. Host frame buffers have no device buffer
    // and give false.
    return buffer && buffer->getByteSize() == 0;
}

// A host float4 image of the frame buffer's size, or a failed run.
void sizeHostImage(Array<float4, 0>& image, int2 size)
{
    // Widened before multiplying, since 65536 x 65536 is 2^32 and would not fit in 32 bits. An
    // empty or negative size gives 0 and leaves the array unallocated.
    const uint64_t n = size.x > 0 && size.y > 0 ? static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y) : 0;
    TN_ASSERT(n == 0 || image.setSize(n, false), "host memory allocation failed", PostEffectBase::kErrorFailed);
}
} // namespace

PostEffectBase::PostEffectBase() { setType(NODE_POST_EFFECT); }

void PostEffectBase::set(const char*, float*) {}

kvn::Buffer<float4>* PostEffectBase::getCLBuffer(const FrameBufferBase* frameBuffer, char*) const
{
    const auto* f4 = dynamic_cast<const Float4Gpu*>(frameBuffer);
    if (!f4 || f4->getBuffer()->getSize() < 1) return nullptr;
    const int32_t format = f4->getPixelFormat();
    // The whole format word is compared, so a value with any further flag set yields null.
    return format == FrameBufferBase::PIXEL_FLOAT4 || format == FrameBufferBase::PIXEL_HALF4 ? f4->getBuffer()
                                                                                              : nullptr;
}

bool PostEffectBase::isHostRun(const FrameBufferBase* src, const FrameBufferBase* dst)
{
    // Both pointers are dereferenced, so callers check the links first.
    return src->isHost() || dst->isHost();
}

const char* PostEffectBase::formatDefine(const FrameBufferBase* frameBuffer, bool source)
{
    // The image test comes first because an image needs no linear format: the format check below
    // would reject an image-backed u8x4.
    if (isImageBacked(frameBuffer)) return source ? kImageDefines.src : kImageDefines.dst;
    const int32_t format = frameBuffer->getPixelFormat();
    if (format != FrameBufferBase::PIXEL_FLOAT4 && format != FrameBufferBase::PIXEL_HALF4)
        ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", kErrorNotImplemented);
    return source ? kFormatDefines[format].src : kFormatDefines[format].dst;
}

kvn::BufferBase* PostEffectBase::kernelBuffer(const FrameBufferBase* frameBuffer)
{
    return deviceBuffer(frameBuffer);
}

std::string PostEffectBase::programPath()
{
    char path[512];
    std::snprintf(path, sizeof(path), "%s%s", KernelSettings::s_clroot,
                  ClKernels::programSources(ClKernels::KernelProgram::PostKernels).path);
    return path;
}

int32_t PostEffectBase::truncateParam(float value)
{
    // Only NaN differs from itself. It is caught first because it would fail both range tests and
    // reach the cast, which is undefined for it.
    if (!(value == value)) return 0;
    if (value <= -2147483648.f) return INT32_MIN;
    // The bound is 2^31, which a float holds exactly, unlike INT32_MAX. Values below it are cast,
    // so 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483648.f) return INT32_MAX;
    return static_cast<int32_t>(value);
}

void PostEffectBase::requireLinkedEqualSizes() const
{
    TN_ASSERT(m_src && m_dst, "post effect frame buffer is 0", kErrorNullPointer);
    TN_ASSERT(m_src->getWidth() == m_dst->getWidth() && m_src->getHeight() == m_dst->getHeight(),
              "source and destination sizes differ", kErrorFailed);
}

void PostEffectBase::runOnHost(const Option& option, const HostCompute& compute) const
{
    const int2 srcSize = m_src->getSize();
    const int2 dstSize = m_dst->getSize();
    Array<float4, 0> src;
    Array<float4, 0> dst;
    sizeHostImage(src, srcSize);
    sizeHostImage(dst, dstSize);
    // An empty destination ends the run before the source is read. An empty source does not:
    // compute still runs, and mapPixelsOnHost then fills the destination with (0, 0, 0, 1).
    if (dst.getSize() == 0) return;
    if (src.getSize() != 0) m_src->read(0, srcSize.x, 0, srcSize.y, &src.getPtr()->x);
    compute({src.getPtr(), srcSize, dst.getPtr(), dstSize}, option);
    m_dst->write(0, dstSize.x, 0, dstSize.y, &dst.getPtr()->x);
}

void PostEffectBase::runOnDevice(const Option& option, const char* kernelName, const std::string& effectDefines,
                                 const KernelConst* consts, int nConsts) const
{
    std::string options = KernelSettings::s_clCompileOption;
    options += formatDefine(m_src, true);
    options += formatDefine(m_dst, false);
    options += effectDefines;
    // The source is bound first and the destination second, matching the order of the format
    // defines.
    const kvn::BufferInfo buffers[] = {{kernelBuffer(m_src), 0}, {kernelBuffer(m_dst), 0}};
    launchPostKernel(option, kernelName, options, buffers, 2, consts, nConsts);
}

void PostEffectBase::launchPostKernel(const Option& option, const char* kernelName, const std::string& options,
                                      const kvn::BufferInfo* buffers, int nBuffers, const KernelConst* consts,
                                      int nConsts) const
{
    const int2 srcSize = m_src->getSize();
    const int2 dstSize = m_dst->getSize();
    // Nothing to compute (and no storage to bind) for an empty destination.
    if (dstSize.x <= 0 || dstSize.y <= 0) return;

    kvn::Device* device = option.m_device;
    TN_ASSERT(device != nullptr, "device is 0", kErrorNullPointer);
    TN_ASSERT(device->m_type == kvn::DEVICE_TYPE_CL, "not implemented", kErrorNotImplemented);
    const kvn::Kernel* kernel =
        ClKernels::getProgramKernel(device, ClKernels::KernelProgram::PostKernels, kernelName, options.c_str());
    TN_ASSERT(kernel != nullptr, "post effect kernel could not be built", kErrorFailed);

    kvn::Launcher launcher(device, kernel);
    launcher.setBuffers(buffers, nBuffers);
    // Arguments are bound by position: buffers, source size, destination size, then the effect's
    // constants in array order. Reordering these calls would shift values into the wrong kernel
    // parameters.
    launcher.setConst(srcSize);
    launcher.setConst(dstSize);
    for (int i = 0; i < nConsts; ++i) launcher.setConst(consts[i].m_data, consts[i].m_bytes);
    float ms = 0.f;
    const int32_t status = launcher.launch2D(dstSize.x, dstSize.y, 8, 8, nullptr, ms);
    // A zero status covers the launch alone; the kernel may still be running when this returns.
    TN_ASSERT(status == 0, "post effect kernel could not be launched", kErrorFailed);
}
} // namespace Tarnel
