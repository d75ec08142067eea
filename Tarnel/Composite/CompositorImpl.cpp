#include "Composite/CompositorImpl.h"

#include "ClKernels/CompEval.h"
#include "ClKernels/KernelSources.h"
#include "FrameBuffer/FrameBufferGpu.h"
#include "FrameBuffer/FrameBufferHost.h"
#include "Enums/EngineEnums.h"
#include "EngineBase/KernelSettings.h"

#include <Base/Error.h>
#include <Lut/Lut.h>

#include "kvn/DeviceUtils.h"
#include "kvn/Launcher.h"

#include <omp.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Tarnel
{
namespace
{
using HostFloat4 = FrameBufferHostBase<float4, pixel_f4>;
using DeviceFloat4 = FrameBufferGpuBase<float4, pixel_f4>;

// Input frame buffers one device kernel takes at most.
constexpr uint64_t kMaxDeviceInputs = 5;
// Memory-accounting tag of the compositor's device buffers.
constexpr int32_t kMemoryTag = 6;
// Work-group width of the device launch.
constexpr int32_t kGroupSize = 64;

// Whether the output is also read: it is then written only once every pixel
// is computed, since a pixel may read any other through a uv input.
bool readsOutput(const CompResources& res, const FrameBufferBase* output)
{
    for (const FrameBufferBase* fb : res.m_frameBuffers)
        if (fb == output) return true;
    return false;
}

bool sameSize(const FrameBufferBase* a, const FrameBufferBase* b)
{
    return a->getWidth() == b->getWidth() && a->getHeight() == b->getHeight();
}

// A float4 host frame buffer whose pixel array holds its whole image.
const HostFloat4* hostImage(const FrameBufferBase* fb)
{
    const auto* host = dynamic_cast<const HostFloat4*>(fb);
    return host && host->getPixels().getSize() >= host->getPixelCount() ? host : nullptr;
}

// A float4 device frame buffer on `device` with a linear buffer that holds
// its whole image (image-backed frame buffers have no linear storage).
const DeviceFloat4* deviceImage(const FrameBufferBase* fb, const kvn::Device* device)
{
    const auto* gpu = dynamic_cast<const DeviceFloat4*>(fb);
    if (!gpu || gpu->getDevice() != device || gpu->isInteropBuffer()) return nullptr;
    const kvn::Buffer<float4>* buffer = gpu->getBuffer();
    return buffer->isAllocated() && static_cast<uint64_t>(buffer->getSize()) >= gpu->getPixelCount() ? gpu : nullptr;
}

// Whether the tables are those uploaded: the same objects at the same
// positions, and still the same nodes (a table made where a released one
// lived has another id).
bool sameTables(const Array<const Lut*>& luts, const Array<const Lut*>& uploaded, const Array<int32_t>& ids)
{
    if (luts.getSize() != uploaded.getSize()) return false;
    for (uint64_t i = 0; i < luts.getSize(); ++i)
        if (luts[i] != uploaded[i] || !luts[i] || luts[i]->getId() != ids[i]) return false;
    return true;
}

// The options every compositor program is built with: the two AOV channels
// the evaluator names, then the GPU world's global options.
std::string compileOptions()
{
    std::string text = " -D AOV_DEPTH=" + std::to_string(int(AOV_DEPTH)) +
                       " -D AOV_SHADOW_CATCHER=" + std::to_string(int(AOV_SHADOW_CATCHER)) + " " +
                       KernelSettings::s_clCompileOption;
    if (text.size() >= KernelSettings::kCompileOptionSize) text.resize(KernelSettings::kCompileOptionSize - 1);
    return text;
}

} // namespace

CompositorImpl::CompositorImpl(kvn::Device* device) : m_device(device)
{
    if (m_device) allocateTableBuffers(1, 1);
}

bool CompositorImpl::allocateTableBuffers(int64_t nHeaders, int64_t dataBytes)
{
    m_lutHeaders = std::make_unique<kvn::Buffer<int4>>();
    m_lutHeaders->allocate(m_device, nHeaders, kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
    m_lutData = std::make_unique<kvn::Buffer<char>>();
    m_lutData->allocate(m_device, dataBytes, kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
    return m_lutHeaders->isAllocated() && m_lutData->isAllocated();
}

CompositorImpl::~CompositorImpl() = default;

void CompositorImpl::execute(const CompositeNodeBase* root, FrameBufferBase* output)
{
    if (!root || !output) return;
    CompResources res;
    gatherResources(root, res);

    Array<uint4> program;
    const int32_t rootIdx = processChild(root, program, res);
    TN_ASSERT(stackDepth(program, static_cast<uint32_t>(rootIdx)) <= COMP_STACK_SIZE,
              "composite deeper than the evaluator's stack", kErrorInvalid);

    // A tree that reads no frame buffer (constants, tables, pixel-position
    // nodes) is still computed: on the host, and copied to a device output.
    if (res.m_frameBuffers.isEmpty() && dynamic_cast<const DeviceFloat4*>(output))
        executeWithoutInputsOnDevice(program, rootIdx, res, output);
    else if (dynamic_cast<const DeviceFloat4*>(output))
        executeOnDevice(program, rootIdx, res, output);
    else if (dynamic_cast<const HostFloat4*>(output))
        executeOnHost(program, rootIdx, res, output);
}

void CompositorImpl::evaluateRows(const Array<uint4>& program, int32_t rootIdx, const float4* const* fbs, int nFbs,
                                  const Array<const Lut*>& luts, int width, int height, float4* pixels)
{
    const uint4* words = program.getPtr();
#pragma omp parallel
    {
        // Contiguous row blocks in thread order: R div T rows each, one more
        // for the first R mod T threads.
        const int t = omp_get_thread_num(), nThreads = omp_get_num_threads();
        const int base = height / nThreads, extra = height % nThreads;
        const int row0 = t * base + (t < extra ? t : extra);
        const int row1 = row0 + base + (t < extra ? 1 : 0);
        SharedImplementation::CompInputs in;
        in.m_res = {width, height};
        for (int row = row0; row < row1; ++row)
            for (int column = 0; column < width; ++column)
            {
                in.m_uv = {column, row};
                pixels[static_cast<int64_t>(row) * width + column] =
                    SharedImplementation::compEval(static_cast<uint32_t>(rootIdx), in, words, fbs, nFbs, luts);
            }
    }
}

void CompositorImpl::executeWithoutInputsOnDevice(const Array<uint4>& program, int32_t rootIdx,
                                                  const CompResources& res, FrameBufferBase* output) const
{
    if (!m_device || m_device->m_type != kvn::DEVICE_TYPE_CL) return;
    const DeviceFloat4* out = deviceImage(output, m_device);
    TN_ASSERT(out, "composite output is not a linear float4 frame buffer on the compositor's device", kErrorInvalid);
    const int width = out->getWidth(), height = out->getHeight();
    const int64_t nPixels = static_cast<int64_t>(width) * height;
    if (nPixels <= 0) return;
    std::vector<float4> pixels(static_cast<size_t>(nPixels));
    evaluateRows(program, rootIdx, nullptr, 0, res.m_luts, width, height, pixels.data());
    m_device->copyH2D(out->getBuffer(), pixels.data(), nPixels * static_cast<int64_t>(sizeof(float4)), 0, nullptr);
    kvn::DeviceUtils::waitForCompletion(m_device);
}

void CompositorImpl::executeOnHost(const Array<uint4>& program, int32_t rootIdx, const CompResources& res,
                                   FrameBufferBase* output) const
{
    auto* out = static_cast<HostFloat4*>(output);
    TN_ASSERT(hostImage(out), "composite output has no pixels", kErrorInvalid);
    std::vector<const float4*> inputs;
    for (const FrameBufferBase* fb : res.m_frameBuffers)
    {
        const HostFloat4* in = hostImage(fb);
        TN_ASSERT(in && sameSize(in, out), "composite input is not a float4 host frame buffer of the output's size",
                  kErrorInvalid);
        inputs.push_back(in->begin());
    }
    const int width = out->getWidth(), height = out->getHeight();
    const bool inPlace = readsOutput(res, output);
    std::vector<float4> scratch(inPlace ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0);
    float4* pixels = inPlace ? scratch.data() : out->begin();
    evaluateRows(program, rootIdx, inputs.data(), static_cast<int>(inputs.size()), res.m_luts, width, height, pixels);
    if (inPlace && !scratch.empty()) std::memcpy(out->begin(), scratch.data(), scratch.size() * sizeof(float4));
}

void CompositorImpl::releaseTables()
{
    m_lutHeaders.reset();
    m_lutData.reset();
    m_uploaded.clear();
    m_uploadedIds.clear();
}

void CompositorImpl::uploadTables(const Array<const Lut*>& luts)
{
    const uint64_t n = luts.getSize();
    TN_ASSERT(n==1, "lut more than 1 isn't implemented", kErrorNotImplemented);
    const Lut* lut = luts[0];
    const uint64_t res = lut && lut->getSize() > 0 ? static_cast<uint64_t>(lut->getSize()) : 0;
    const uint64_t bytes = res * res * res * sizeof(half4);
    TN_ASSERT(lut && lut->m_table.getSize() >= res * res * res && bytes <= uint64_t(INT_MAX),
              "composite table has no data", kErrorInvalid);

    releaseTables();
    if (!allocateTableBuffers(static_cast<int64_t>(n), bytes > 0 ? static_cast<int64_t>(bytes) : 1))
    {
        // Keep valid (empty) table buffers for the kernels of later calls.
        allocateTableBuffers(1, 1);
        TN_ASSERT(false, "composite table upload failed", 2);
    }

    const int4 header = {0, static_cast<int32_t>(res), 0, 0};
    m_device->copyH2D(m_lutHeaders.get(), &header, sizeof header, 0, nullptr);
    if (bytes > 0) m_device->copyH2D(m_lutData.get(), lut->m_table.getPtr(), static_cast<int64_t>(bytes), 0, nullptr);
    m_device->waitForCompletion();
    for (const Lut* l : luts)
        TN_ASSERT(m_uploaded.pushBack(l) && m_uploadedIds.pushBack(l->getId()), "host memory allocation failed", 1);
    ++m_uploadCount;
}

void CompositorImpl::executeOnDevice(const Array<uint4>& program, int32_t rootIdx, const CompResources& res,
                                     FrameBufferBase* output)
{
    if (!m_device || m_device->m_type != kvn::DEVICE_TYPE_CL) return;
    // The table check comes first, so that a refused list keeps the tables
    // already on the device (and the list that says which they are).
    if (!res.m_luts.isEmpty() && !sameTables(res.m_luts, m_uploaded, m_uploadedIds)) uploadTables(res.m_luts);
    const uint64_t nInputs = res.m_frameBuffers.getSize();
    if (nInputs > kMaxDeviceInputs) return;

    const DeviceFloat4* out = deviceImage(output, m_device);
    TN_ASSERT(out, "composite output is not a linear float4 frame buffer on the compositor's device", kErrorInvalid);
    const int width = out->getWidth(), height = out->getHeight();
    const int64_t nPixels = static_cast<int64_t>(width) * height;
    if (nPixels <= 0) return;
    TN_ASSERT(nPixels <= INT_MAX, "composite output too large for one launch", kErrorInvalid);

    std::vector<kvn::BufferInfo> buffers;
    kvn::Buffer<uint4> words;
    words.allocate(m_device, static_cast<int64_t>(program.getSize()), kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
    TN_ASSERT(words.isAllocated(), "composite program upload failed", 2);
    buffers.push_back({&words, 0});
    kvn::Buffer<float4> scratch;
    const bool inPlace = readsOutput(res, output);
    if (inPlace)
    {
        scratch.allocate(m_device, nPixels, kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
        TN_ASSERT(scratch.isAllocated(), "composite scratch allocation failed", 2);
    }
    buffers.push_back({inPlace ? static_cast<kvn::BufferBase*>(&scratch) : out->getBuffer(), 0});
    buffers.push_back({m_lutHeaders.get(), 0});
    buffers.push_back({m_lutData.get(), 0});
    for (const FrameBufferBase* fb : res.m_frameBuffers)
    {
        const DeviceFloat4* in = deviceImage(fb, m_device);
        TN_ASSERT(in && sameSize(in, out),
                  "composite input is not a linear float4 frame buffer of the output's size on the compositor's device",
                  kErrorInvalid);
        buffers.push_back({in->getBuffer(), 0});
    }

    char kernelName[32];
    std::snprintf(kernelName, sizeof kernelName, "Comp%dExecKernel", static_cast<int>(nInputs));
    const std::string options = compileOptions();
    const kvn::Kernel* kernel =
        ClKernels::getProgramKernel(m_device, ClKernels::KernelProgram::CompKernels, kernelName, options.c_str());
    TN_ASSERT(kernel != nullptr, "compositor kernel could not be built", 1);

    m_device->copyH2D(&words, program.getPtr(), static_cast<int64_t>(program.getSize() * sizeof(uint4)), 0, nullptr);
    kvn::Launcher launcher(m_device, kernel);
    launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
    launcher.setConst(rootIdx);
    launcher.setConst(int2{width, height});
    float ms = 0.f;
    const int32_t status = launcher.launch2D(static_cast<int32_t>(nPixels), 1, kGroupSize, 1, nullptr, ms);
    if (status == 0 && inPlace)
        m_device->copyD2D(out->getBuffer(), &scratch, nPixels * static_cast<int64_t>(sizeof(float4)), 0, 0, nullptr);
    kvn::DeviceUtils::waitForCompletion(m_device);
    TN_ASSERT(status == 0, "compositor kernel could not be launched", 1);
}
} // namespace Tarnel
