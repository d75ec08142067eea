#pragma once

// Filter kernels read and write an image as packed rows. An image in buffer
// storage whose rows lie further apart than a packed row is therefore run
// on a packed copy: before a filter's passes its rows are copied into a
// staging buffer, the kernels are bound to that buffer in the image's place
// (Image::GetKernelBuffer), and after the passes the rows are copied back,
// so the bytes beyond each row stay as they were. The copies go to the
// device's command queue between the filter's kernels; nothing waits for
// them. The staging buffers belong to the filter context and only grow; a
// context's filters run one at a time, so one set serves them all.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kvn
{
class Device;
template <typename T>
class Buffer;
} // namespace kvn

namespace fwx
{
class Image;

// True for an image in OpenCL buffer storage with more than one row whose
// row pitch is not its packed row.
bool HasPaddedRows(const Image& image);

class ImageStaging
{
public:
    // The images staged for one run of a filter. While it lives they are
    // bound to their packed copies; its end binds them to their own storage
    // again (also when the run fails).
    class Run
    {
    public:
        Run() = default;
        Run(Run&& other) noexcept : m_device(other.m_device), m_staged(std::move(other.m_staged))
        {
            other.m_staged.clear();
        }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        Run& operator=(Run&&) = delete;
        ~Run();

        // Enqueues the copies of the packed rows back into every staged
        // image, in staging order; FWX_ERROR_INTERNAL_ERROR when OpenCL
        // refuses one.
        void CopyBack();
        size_t Count() const { return m_staged.size(); }

    private:
        friend class ImageStaging;
        kvn::Device* m_device = nullptr;
        std::vector<std::pair<Image*, kvn::Buffer<char>*>> m_staged;
    };

    explicit ImageStaging(kvn::Device* device);
    ~ImageStaging();
    ImageStaging(const ImageStaging&) = delete;
    ImageStaging& operator=(const ImageStaging&) = delete;

    // Stages every image of `images` with padded rows (each once, in the
    // order given, `last` after the others when it is among them): a packed
    // buffer of the context's, grown when needed, and an enqueued copy of the
    // image's rows into it. FWX_ERROR_OUT_OF_VIDEO_MEMORY when the device has
    // no memory for a buffer, FWX_ERROR_INTERNAL_ERROR when OpenCL refuses a
    // copy; images staged before the failure are bound to their storage
    // again and left unchanged.
    Run Stage(const std::vector<Image*>& images, const Image* last);

    // Frees the staging buffers (before the device goes).
    void Reset();

private:
    kvn::Buffer<char>& BufferOf(size_t index, uint64_t bytes);

    kvn::Device* m_device;
    std::vector<std::unique_ptr<kvn::Buffer<char>>> m_buffers;
};
} // namespace fwx
