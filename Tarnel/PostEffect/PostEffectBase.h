#pragma once

// Tarnel::PostEffectBase: the common base of the post effects, which turn a
// source frame buffer into a destination frame buffer (normalisation, tone
// mapping, bloom, colour space, gamma, down-sampling).
//
// Every effect that can run on a GPU follows one run pattern, chosen afresh
// on each exec: when either frame buffer lives in host memory the work runs
// on the host through the frame buffers' read and write (runOnHost);
// otherwise one kernel of the program PostKernels runs on the run record's
// device (runOnDevice), queued without waiting. The pixel formats reach the
// kernel as defines: image-backed, float4 (RGBA32) or half4 (RGBA16); any
// other device format fails with "not implemented", code 5.
#include <Base/Allocator.h>
#include <Base/Node.h>
#include <Math/VectorTypes.h>

#include "ClKernels/PostEffectMath.h"
#include "Tarnel/Enums/EngineEnums.h"

#include <cstddef>
#include <functional>
#include <string>

namespace kvn
{
struct BufferInfo;
class BufferBase;
class Device;
template <typename T>
class Buffer;
} // namespace kvn

namespace Tarnel
{
class FrameBufferBase;

class PostEffectBase : public Node
{
public:
    TN_DECLARE_ALLOCATOR(PostEffectBase)

    // The run record, passed by constant reference and never kept.
    struct Option
    {
        // The device that runs the kernels; null when the engine has none.
        kvn::Device* m_device = nullptr;
        // The render context's display gamma.
        float m_gamma = 1.f;
        // The output channel being resolved (AOV_MAX for the shadow catcher).
        AOVChannel m_aov = AOV_MAX;
    };

    // One constant kernel argument after the buffer pair and the two sizes.
    struct KernelConst
    {
        const void* m_data;
        size_t m_bytes;
    };

    // The engine error codes of failed runs.
    static constexpr int kErrorFailed = 1;
    static constexpr int kErrorNotImplemented = 5;
    static constexpr int kErrorNullPointer = 14;

    PostEffectBase();
    ~PostEffectBase() override = default;
    PostEffectBase(const PostEffectBase&) = delete;
    PostEffectBase& operator=(const PostEffectBase&) = delete;

    // Sets one parameter by its exact name from the first float at value; a
    // null value or an unknown name changes nothing. The base has none.
    virtual void set(const char* name, float* value);
    // Runs the effect once from m_src into m_dst; failures throw
    // Tarnel::Exception with the engine error code.
    virtual void exec(const Option& option) = 0;

    // The float4 device buffer of a float4 device frame buffer that holds
    // pixels (format word 0 or 1 without the host flag); null for a null,
    // host, half4, u8x4 or image-backed frame buffer. options is not used.
    kvn::Buffer<float4>* getCLBuffer(const FrameBufferBase* frameBuffer, char* options) const;

    // True when the run takes the host path: either side is a host frame buffer.
    static bool isHostRun(const FrameBufferBase* src, const FrameBufferBase* dst);
    // The source (or destination) define of a device frame buffer; throws
    // "not implemented", code 5, for a format without kernel access.
    static const char* formatDefine(const FrameBufferBase* frameBuffer, bool source);
    // The buffer a kernel receives for a device frame buffer (the image or
    // the linear buffer); null for host frame buffers.
    static kvn::BufferBase* kernelBuffer(const FrameBufferBase* frameBuffer);
    // The program file name: the kernel root followed by the PostKernels path.
    static std::string programPath();
    // An integer parameter from its float: truncated toward zero, NaN as 0,
    // values beyond the 32-bit range held at its ends.
    static int32_t truncateParam(float value);

    // Host pixels of the run: the whole source read as float4 and the
    // destination to fill, row-major.
    struct HostImages
    {
        const float4* src;
        int2 srcSize;
        float4* dst;
        int2 dstSize;
    };
    using HostCompute = std::function<void(const HostImages& images, const Option& option)>;

    // Fills every destination pixel (x, y) of a host run with f(source pixel
    // (x, y)), and with (0, 0, 0, 1) where the source has no pixel (x, y).
    template <typename F>
    static void mapPixelsOnHost(const HostImages& im, F&& f)
    {
        for (int y = 0; y < im.dstSize.y; ++y)
            for (int x = 0; x < im.dstSize.x; ++x)
            {
                float4& out = im.dst[static_cast<int64_t>(y) * im.dstSize.x + x];
                if (x < im.srcSize.x && y < im.srcSize.y)
                    out = f(im.src[static_cast<int64_t>(y) * im.srcSize.x + x]);
                else
                    out = PostMath::postOutsideSource();
            }
    }

    FrameBufferBase* m_src = nullptr;
    FrameBufferBase* m_dst = nullptr;

protected:
    // Throws code 14 when a link is missing and code 1 when the two frame
    // buffers differ in size (the effects that index the source with the
    // destination's layout call it first, so nothing is read outside it).
    void requireLinkedEqualSizes() const;
    // Host path: reads the source, lets compute fill the destination image,
    // writes it over the whole destination.
    void runOnHost(const Option& option, const HostCompute& compute) const;
    // Device path: builds (or finds) the kernel with the option text global
    // options + source define + destination define + effectDefines, binds
    // source, destination, source size, destination size and the constants,
    // and launches over the destination in 8 x 8 groups without waiting.
    void runOnDevice(const Option& option, const char* kernelName, const std::string& effectDefines,
                     const KernelConst* consts = nullptr, int nConsts = 0) const;
    // One launch of a PostKernels kernel built with the whole option text:
    // binds the buffers, the source size, the destination size and the
    // constants, and launches over the destination in 8 x 8 groups without
    // waiting. Nothing happens for an empty destination.
    void launchPostKernel(const Option& option, const char* kernelName, const std::string& options,
                          const kvn::BufferInfo* buffers, int nBuffers, const KernelConst* consts, int nConsts) const;
};
} // namespace Tarnel
