/*
 * Lets kernels work on packed rows when an image's own rows are padded, by queueing rectangular
 * OpenCL copies around the kernels. Stage picks the padded images, measures each with LayoutOf,
 * takes a buffer from BufferOf, queues the copy into it and binds it to the image; the returned
 * Run keeps the image and buffer pairs. Ending a Run only undoes the binding, so results reach the
 * images' own storage only through CopyBack. A Run points into m_buffers without owning anything,
 * so Reset must not be called while a Run is still in use.
 */
#include "engine/ImageStaging.h"

#include "engine/ClCall.h"
#include "engine/Image.h"
#include "engine/ImageFormat.h"
#include "interface/Exception.h"

#include <kvn/Buffer.h>
#include <kvn/DeviceCL.h>

#include <Ferrow.h>

#include <algorithm>

namespace fwx
{
namespace
{
// Where an image's rows lie: packed bytes per row, rows, and the distance
// between rows in the image's storage.
struct RowLayout
{
    size_t rowBytes = 0;
    size_t rows = 0;
    size_t pitch = 0;
    uint64_t packedBytes = 0;
};

RowLayout LayoutOf(const Image& image)
{
    const fwx_image_desc& desc = image.GetDesc();
    RowLayout layout;
    const uint64_t rowBytes = PackedRowBytes(desc);
    uint64_t packed = 0;
    // Bytes from the first row's start to the last row's end. With rowBytes 300, pitch 512 and
    // height 4, span is 3 * 512 + 300 = 1836 while packed is 1200. The last row counts without its
    // padding, so storage that ends right after its pixels is accepted. The height - 1 relies on
    // callers passing images with rows, which HasPaddedRows ensures. packed is held to INT64_MAX
    // because BufferOf hands it to allocate as an int64_t.
    uint64_t span = 0;
    // The image's storage must hold the last row where its pitch puts it.
    if (__builtin_mul_overflow(rowBytes, uint64_t(desc.height), &packed) || packed > uint64_t(INT64_MAX) ||
        __builtin_mul_overflow(uint64_t(desc.row_pitch), uint64_t(desc.height - 1), &span) ||
        __builtin_add_overflow(span, rowBytes, &span))
        FWX_RAISE(FWX_ERROR_OUT_OF_VIDEO_MEMORY, "Image of %u x %u is too large to be staged", desc.width,
                  desc.height);
    const kvn::Buffer<char>* storage = image.GetBuffer();
    if (uint64_t(storage->getByteSize()) < span)
        FWX_RAISE(FWX_ERROR_INVALID_IMAGE, "Image storage of %lld bytes does not hold %u rows %u bytes apart",
                  static_cast<long long>(storage->getByteSize()), desc.height, desc.row_pitch);
    layout.rowBytes = size_t(rowBytes);
    layout.rows = desc.height;
    layout.pitch = desc.row_pitch;
    layout.packedBytes = packed;
    return layout;
}

// Enqueues the copy of `layout.rows` rows of `layout.rowBytes` bytes from
// src (rows srcPitch apart) to dst (rows dstPitch apart).
void CopyRows(kvn::Device* device, const kvn::Buffer<char>& src, size_t srcPitch, const kvn::Buffer<char>& dst,
              size_t dstPitch, const RowLayout& layout)
{
    auto* cl = static_cast<kvn::DeviceCL*>(device);
    const size_t origin[3] = {0, 0, 0};
    // OpenCL takes the region's width in bytes and its height in rows. The zero slice pitches are
    // fine because the depth is 1.
    const size_t region[3] = {layout.rowBytes, layout.rows, 1};
    FWX_CHECK_CL(CallCl(__clewEnqueueCopyBufferRect, cl->m_commandQueue, static_cast<cl_mem>(src.m_ptr),
                        static_cast<cl_mem>(dst.m_ptr), origin, origin, region, srcPitch, size_t(0), dstPitch,
                        size_t(0), cl_uint(0), static_cast<const cl_event*>(nullptr), static_cast<cl_event*>(nullptr)),
                 "clEnqueueCopyBufferRect(queue, srcMem, dstMem, origin, origin, region, srcPitch, 0, dstPitch, 0, 0, "
                 "nullptr, nullptr)");
}
} // namespace

bool HasPaddedRows(const Image& image)
{
    const fwx_image_desc& desc = image.GetDesc();
    const kvn::Buffer<char>* storage = image.GetBuffer();
    const kvn::Device* device = image.GetDevice();
    // The storage, device and device type are all tested here because LayoutOf and CopyRows use
    // the storage without a null test and treat the device as a DeviceCL.
    const uint64_t rowBytes = PackedRowBytes(desc);
    // One row reads the same at any pitch.
    return image.GetStorageType() == Storage::ClBuffer && storage && storage->m_ptr && device &&
           device->m_type == kvn::DEVICE_TYPE_CL && desc.height > 1 && rowBytes != 0 && desc.row_pitch != 0 &&
           desc.row_pitch != rowBytes;
}

ImageStaging::Run::~Run()
{
    // A moved-from Run has an empty list, so only the Run that holds the pairs unbinds the images.
    for (const auto& [image, buffer] : m_staged)
        image->SetKernelBuffer(nullptr);
}

void ImageStaging::Run::CopyBack()
{
    for (const auto& [image, buffer] : m_staged) {
        // The mirror of the copy in Stage: the packed side is now the source. Only rowBytes of
        // each row are written, which is why the padding in the image survives.
        const RowLayout layout = LayoutOf(*image);
        CopyRows(m_device, *buffer, layout.rowBytes, *image->GetBuffer(), layout.pitch, layout);
    }
}

ImageStaging::ImageStaging(kvn::Device* device) : m_device(device) {}

ImageStaging::~ImageStaging() { Reset(); }

void ImageStaging::Reset()
{
    // Without any allocated buffer there is nothing the queue could still use, so the wait is
    // skipped.
    const bool held = std::any_of(m_buffers.begin(), m_buffers.end(),
                                  [](const auto& buffer) { return buffer->isAllocated(); });
    // Copies still queued may use the buffers.
    if (held && m_device)
        m_device->waitForCompletion();
    m_buffers.clear();
}

kvn::Buffer<char>& ImageStaging::BufferOf(size_t index, uint64_t bytes)
{
    // The slots hold pointers, so growing the vector does not move a Buffer whose address an
    // earlier image in the same Stage call already holds.
    while (m_buffers.size() <= index)
        m_buffers.push_back(std::make_unique<kvn::Buffer<char>>());
    kvn::Buffer<char>& buffer = *m_buffers[index];
    // A larger buffer is reused as it is, so its byte size may exceed the image's packed size;
    // copies take their extent from the RowLayout instead.
    if (buffer.isAllocated() && uint64_t(buffer.getByteSize()) >= bytes)
        return buffer;
    if (buffer.isAllocated()) {
        // Work queued before may still read or write the old memory.
        m_device->waitForCompletion();
        buffer.release();
    }
    buffer.allocate(m_device, static_cast<int64_t>(bytes), kvn::BufferBase::BUFFER_DEFAULT, 0);
    if (!buffer.isAllocated())
        FWX_RAISE(FWX_ERROR_OUT_OF_VIDEO_MEMORY, "Failed to allocate %llu bytes of device memory",
                  static_cast<unsigned long long>(bytes));
    return buffer;
}

ImageStaging::Run ImageStaging::Stage(const std::vector<Image*>& images, const Image* last)
{
    std::vector<Image*> padded;
    for (Image* image : images)
        if (image && HasPaddedRows(*image) && std::find(padded.begin(), padded.end(), image) == padded.end())
            padded.push_back(image);
    // The output is written back after the inputs, so that its rows win
    // where two images share the caller's memory.
    const auto output = std::find(padded.begin(), padded.end(), last);
    // Moves the output to the end and keeps the order of the rest: {out, a, b} becomes {a, b,
    // out}. CopyBack follows this order.
    if (output != padded.end())
        std::rotate(output, output + 1, padded.end());

    Run run;
    run.m_device = m_device;
    if (padded.empty())
        return run;
    // HasPaddedRows looked at each image's own device; this tests the one whose queue and memory
    // the copies will use.
    if (!m_device || m_device->m_type != kvn::DEVICE_TYPE_CL)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unsupported device type");
    for (size_t i = 0; i < padded.size(); ++i) {
        Image& image = *padded[i];
        const RowLayout layout = LayoutOf(image);
        kvn::Buffer<char>& buffer = BufferOf(i, layout.packedBytes);
        CopyRows(m_device, *image.GetBuffer(), layout.pitch, buffer, layout.rowBytes, layout);
        // Bound only once its copy is queued. If a later image fails, the destructor of run
        // unbinds those already recorded.
        image.SetKernelBuffer(&buffer);
        run.m_staged.emplace_back(&image, &buffer);
    }
    return run;
}
} // namespace fwx
