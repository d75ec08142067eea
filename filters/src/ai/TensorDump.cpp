// The learned pass's tensor dumps: while call tracing is on, every run
// writes its input and output buffers into the trace project folder, as an
// OpenEXR image to look at and as the raw bytes.
#include "ai/AIFilterPass.h"

#include "Logging.h"
#include "engine/Context.h"
#include "tools/ImageTools.h"
#include "trace/Tracer.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <Ferrow.h>

#include <atomic>
#include <string>

namespace fwx::ai
{
namespace
{
// Numbers of the next input and output dump, shared by every learned pass.
std::atomic<uint32_t> s_inputDumpCounter{0};
std::atomic<uint32_t> s_outputDumpCounter{0};

void WarnIfFailed(int status, const std::string& path)
{
    if (status != 0 && GetLogger().GetLoggingLevel() >= Logger::Warn)
        GetLogger().Log(Logger::Warn, "Tensor dump", path, "not written:", status);
}
} // namespace

bool AIFilterPass::TensorDumpsEnabled() { return Trace::Tracer::Enabled(); }

void AIFilterPass::DumpTensor(bool input, kvn::Buffer<char>* buffer, const _qnd_tensor_info& inputInfo,
                              const _qnd_tensor_info& outputInfo)
{
    if (!buffer || !buffer->getHandle())
        return;
    const uint64_t inChannels = GetComponentsNumber(inputInfo);
    const uint64_t outChannels = GetComponentsNumber(outputInfo);
    const unsigned inType = Convert(inputInfo.dtype);
    const unsigned outType = Convert(outputInfo.dtype);
    const uint64_t width = m_inputWidth->GetValue<uint32_t>();
    const uint64_t height = m_inputHeight->GetValue<uint32_t>();
    const uint64_t channels = input ? inChannels : outChannels;
    const unsigned type = input ? inType : outType;
    // Both dumps show the input size, also where the output is larger.
    const uint64_t imageHeight = input ? (outChannels ? height * inChannels / outChannels : 0) : height;
    uint64_t imageBytes = 0;
    const bool sized = !__builtin_mul_overflow(width, imageHeight, &imageBytes) &&
                       !__builtin_mul_overflow(imageBytes, outChannels, &imageBytes) &&
                       !__builtin_mul_overflow(imageBytes, ImageTools::GetDataTypeByteCount(type), &imageBytes);

    const std::string folder = Trace::Tracer::CurrentDirectoryFullName();
    const char* stem = input ? "input-tensor-" : "output-tensor-";
    const uint32_t n = (input ? s_inputDumpCounter : s_outputDumpCounter).fetch_add(1);
    const std::string imagePath = folder + stem + std::to_string(n) + ".exr";
    const std::string binaryPath = folder + stem + std::to_string(n) + "-1x" + std::to_string(channels) + 'x' +
                                   std::to_string(height) + 'x' + std::to_string(width) + '-' +
                                   (type == FWX_COMPONENT_TYPE_FLOAT16 ? "fp16" : "fp32") + ".bin";

    kvn::Device* device = m_context->GetDevice();
    device->waitForCompletion();
    const int64_t bytes = buffer->getByteSize();
    void* data = device->getHostPtr(buffer, bytes, 1);
    if (!data) {
        WarnIfFailed(FWX_ERROR_INTERNAL_ERROR, imagePath);
        return;
    }
    // The image never reads past the buffer, whatever the model reports.
    if (sized && imageBytes <= uint64_t(bytes))
        WarnIfFailed(ImageTools::SaveImageData(data, imagePath.c_str(), unsigned(width), unsigned(imageHeight),
                                               unsigned(outChannels), type, 0),
                     imagePath);
    WarnIfFailed(ImageTools::SaveImageDataBinary(data, binaryPath.c_str(), size_t(bytes)), binaryPath);
    device->returnHostPtr(buffer, data);
}
} // namespace fwx::ai
