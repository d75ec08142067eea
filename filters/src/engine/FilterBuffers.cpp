// Scratch buffers of a filter (the context's shared one and three private
// ones, sized from parameters before each run) and the image dumps.
#include "engine/Filter.h"

#include "Logging.h"
#include "engine/Context.h"
#include "engine/Image.h"
#include "interface/Exception.h"
#include "tools/ImageTools.h"
#include "tools/StringUtils.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <Ferrow.h>

#include <cmath>
#include <cstring>

namespace fwx
{
namespace
{
// Process-wide number of dumped image parameters.
uint32_t savedImagesCounter = 0;

// Slightly below 2^63 (about 9.22e18), so a double under this limit converts to uint64_t without
// overflow. BindingBytes turns anything at or above it into UINT64_MAX.
constexpr double kMaxBytes = 9.2e18;

// Grows buffer to at least bytes (contents not kept) and maps its first
// bytes; FWX_ERROR_OUT_OF_VIDEO_MEMORY when the device has no memory for
// it, before anything runs with a buffer that is too small.
void* GrowAndMap(kvn::Buffer<char>& buffer, kvn::Device* device, uint64_t bytes)
{
    // Sizes are passed on as int64_t below, so a larger one would turn negative. The UINT64_MAX
    // that BindingBytes gives for an oversized request is refused here too.
    if (bytes > uint64_t(INT64_MAX))
        FWX_RAISE(FWX_ERROR_OUT_OF_VIDEO_MEMORY, "Scratch buffer of %llu bytes cannot be allocated",
                  static_cast<unsigned long long>(bytes));
    // A buffer that is already large enough is reused, so the wait for the device is paid only
    // when an allocated buffer has to grow.
    if (uint64_t(buffer.getByteSize()) < bytes || (bytes && !buffer.isAllocated())) {
        if (buffer.isAllocated()) {
            buffer.release();
            device->waitForCompletion();
        }
        buffer.allocate(device, int64_t(bytes));
        if (!buffer.isAllocated())
            FWX_RAISE(FWX_ERROR_OUT_OF_VIDEO_MEMORY, "Scratch buffer of %llu bytes cannot be allocated",
                      static_cast<unsigned long long>(bytes));
    }
    // Zero bytes map nothing. A caller must take null as "nothing to write", since failures raise
    // instead.
    if (bytes == 0)
        return nullptr;
    void* address = device->getHostPtr(&buffer, int64_t(bytes), 1);
    if (!address)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "GPU Memory mapping failed");
    return address;
}
} // namespace

// A null parameter, an unset image or a type other than the three below gives 0. For example, a
// uint2 of 5 x 3 with scale 0.5 is 7.5, rounded up to 8.
uint64_t Filter::BindingBytes(const FilterParameter* p, float scale, bool privateBinding)
{
    if (!p)
        return 0;
    uint64_t v = 0;
    if (p->type == 7) {
        const uint2 value = p->GetValue<uint2>();
        // The first factor is widened before the product; in 32 bits 65536 x 65536 would wrap to
        // 0.
        v = uint64_t(value[0]) * value[1];
    } else if (p->type == 18) {
        if (Image* image = p->GetImage())
            v = privateBinding ? image->GetPixelsCount() : image->GetSizeByte();
    } else if (p->type == 6) {
        v = p->GetValue<uint32_t>();
    }
    const double bytes = std::ceil(double(v) * double(scale));
    // Written as a negated comparison so that NaN, as well as zero and negative results, gives 0.
    if (!(bytes > 0))
        return 0;
    return bytes >= kMaxBytes ? UINT64_MAX : uint64_t(bytes);
}

void Filter::ResizeSharedBuffer(size_t bytes)
{
    if (!m_context->GetSharedBuffer().Resize(bytes))
        FWX_RAISE(FWX_ERROR_OUT_OF_VIDEO_MEMORY, "Shared scratch buffer of %llu bytes cannot be allocated",
                  static_cast<unsigned long long>(bytes));
}

// Only records the rule; UpdateSharedBufferSize computes the bytes from it, so later changes of
// the parameter's value count.
void Filter::ResizeSharedBuffer(std::shared_ptr<FilterParameter> sizeParameter, float scale)
{
    m_sharedSize = std::move(sizeParameter);
    m_sharedScale = scale;
}

void Filter::ResizePrivateBuffer(std::shared_ptr<FilterParameter> sizeParameter, float scale, size_t index)
{
    // An index of kPrivateBufferCount or more throws std::out_of_range.
    ResizableBuffer& record = m_privateBuffers.at(index);
    record.sizeParameter = std::move(sizeParameter);
    record.scale = scale;
}

kvn::Buffer<char>* Filter::RenewPrivateBuffer(size_t index)
{
    ResizableBuffer& record = m_privateBuffers.at(index);
    auto buffer = std::make_shared<kvn::Buffer<char>>();
    buffer->allocate(m_context->GetDevice(), 0);
    // Replaced only after the allocate call, so an exception there leaves the old buffer in the
    // record.
    record.buffer = std::move(buffer);
    return record.buffer.get();
}

// Null data fills the bytes with zeros. With zero bytes the buffer stays as it is, and in a larger
// buffer the contents past bytes are not touched.
void Filter::SetPrivateBufferData(const void* data, unsigned bytes, size_t index)
{
    kvn::Buffer<char>& buffer = *m_privateBuffers.at(index).buffer;
    kvn::Device* device = m_context->GetDevice();
    void* address = GrowAndMap(buffer, device, bytes);
    if (!address)
        return;
    if (data)
        std::memcpy(address, data, bytes);
    else
        std::memset(address, 0, bytes);
    device->returnHostPtr(&buffer, address);
}

void Filter::UpdateSharedBufferSize()
{
    uint64_t bytes = BindingBytes(m_sharedSize.get(), m_sharedScale, false);
    // A filter that supports rectangles needs scratch only for its share of the output. With 1001
    // bytes, an output of 100 x 100 and a rectangle of 2500 pixels this gives (1001 x 2500 + 9999)
    // / 10000 = 251.
    if (rectangleSupport && processingRect.Area() != 0) {
        const uint2 size = m_dstBufferSize->GetValue<uint2>();
        const uint64_t d = uint64_t(size[0]) * size[1];
        const uint64_t area = uint64_t(processingRect.Area());
        if (d != 0 && bytes != 0) {
            // bytes x area / d rounded up, without overflowing the product.
            const unsigned __int128 scaled = ((unsigned __int128)bytes * area + d - 1) / d;
            bytes = scaled > UINT64_MAX ? UINT64_MAX : uint64_t(scaled);
        }
    }
    ResizeSharedBuffer(size_t(bytes));
}

void Filter::UpdatePrivateBufferSize()
{
    kvn::Device* device = m_context->GetDevice();
    for (ResizableBuffer& record : m_privateBuffers) {
        if (!record.sizeParameter)
            continue;
        const uint64_t bytes = BindingBytes(record.sizeParameter.get(), record.scale, true);
        kvn::Buffer<char>& buffer = *record.buffer;
        // A buffer that is large enough keeps its contents from earlier runs; one that grows
        // starts again from zeros. Zero bytes always continue here, so the address below is never
        // null.
        if (uint64_t(buffer.getByteSize()) >= bytes && (bytes == 0 || buffer.isAllocated()))
            continue;
        void* address = GrowAndMap(buffer, device, bytes);
        std::memset(address, 0, bytes);
        device->returnHostPtr(&buffer, address);
    }
}

std::string Filter::DumpNamePart(const std::string& name)
{
    std::string kept;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            kept += c;
    return kept;
}

void Filter::DumpImageArguments()
{
    for (const auto& p : m_userParameters) {
        Image* image = p->GetImage();
        // Output images are left out by name, and parameters that hold no image are skipped.
        if (!image || p->name.find("dstBuffer") != std::string::npos)
            continue;
        const fwx_image_desc desc = image->GetDesc();
        const std::string counter = std::to_string(savedImagesCounter);
        std::string shortName = StringUtils::ToFilterType(m_type);
        static const std::string prefix = "FWX_IMAGE_FILTER_";
        if (shortName.compare(0, prefix.size(), prefix) == 0) {
            shortName.erase(0, prefix.size());
        } else {
            if (GetLogger().GetLoggingLevel() >= Logger::Warn)
                GetLogger().Log(Logger::Warn, "Name for filter type", m_type, "was not declared");
            shortName = "UNKNOWN";
        }
        const std::string folder = m_dumpPath ? *m_dumpPath : std::string(".");
        const std::string base = folder + "/" + shortName + "_" + DumpNamePart(p->name) + "_" + counter;
        if (desc.type == 1)
            SaveImage(image, base + ".png");
        SaveImage(image, base + ".exr");
        SaveImage(image, base + ".bin");
        // Counted once per image, so the files written for one image share a number and differ
        // only in extension.
        ++savedImagesCounter;
    }
}

void Filter::SaveImage(Image* image, const std::string& path)
{
    void* address = nullptr;
    image->MapBuffer(1, &address);
    const fwx_image_desc desc = image->GetDesc();
    const int status = ImageTools::SaveImageData(address, path.c_str(), desc.width, desc.height,
                                                 desc.num_components, desc.type, desc.row_pitch);
    // A failed save is only logged, so the remaining dumps go on and the image is still unmapped
    // below.
    if (status != 0 && GetLogger().GetLoggingLevel() >= Logger::Warn)
        GetLogger().Log(Logger::Warn, "Image cannot be saved at", path);
    image->UnMapBuffer(address);
}
} // namespace fwx
