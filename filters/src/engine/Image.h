#pragma once

// The library's image: a two-dimensional pixel grid described by an image
// descriptor and stored on the context's OpenCL device, either in a device
// buffer of its own or in an OpenCL memory object of the caller's (a buffer
// or image the caller made, or an OpenCL image over the caller's OpenGL
// texture); images of the second sort are interop images.
//
// Texture-kind storage with a row pitch of 0 gets the packed row bytes
// (width x channels x component size) rounded up to the kind's alignment;
// such a computed pitch follows the width when the image is resized.
#include "engine/ImageFormat.h"
#include "engine/Object.h"

#include <Ferrow.h>
#include <kvn/Buffer.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace fwx
{
class Image : public Object
{
public:
    using Storage = fwx::Storage;

    // No storage yet: storage kind 0, byte size from desc (0 when the
    // descriptor is unusable; CreateBuffer then refuses it).
    Image(kvn::Device* device, const fwx_image_desc* desc);
    // Same descriptor and device as other, with storage of its own; the
    // pixels are not copied.
    Image(const Image& other);
    ~Image() override;
    Image& operator=(const Image&) = delete;

    // Wraps the caller's OpenCL buffer or image `mem` (retained until the
    // image goes). FWX_ERROR_INVALID_PARAMETER when it is smaller than the
    // descriptor needs.
    static std::unique_ptr<Image> CreateFromOpenClMemory(kvn::Device* device, const fwx_image_desc* desc, void* mem);
    // Makes an OpenCL image over the caller's OpenGL texture (passed to
    // OpenCL unchanged).
    static std::unique_ptr<Image> CreateFromOpenGlTexture(kvn::Device* device, const fwx_image_desc* desc, int target,
                                                          int miplevel, int texture);

    // (Re)makes storage of the descriptor's byte size and, with data, fills it
    // with exactly that many bytes.
    void CreateBuffer(const void* data);
    // Makes storage of the byte size on the OpenCL device (none for 0 bytes).
    // FWX_ERROR_OUT_OF_VIDEO_MEMORY when the device gives no memory.
    void Allocate();
    // Releases the storage (and, for an interop image, its reference to the
    // caller's memory object).
    void Deallocate();
    void CreateBufferFromOpenCLMemory(void* mem);
    void CreateBufferFromOpenGLTexture(int target, int miplevel, int texture);
    // New width and height. Storage of the same byte size is kept; otherwise
    // an own image gets new storage (the pixels are lost) and an interop
    // image checks that the wrapped object is large enough. The descriptor
    // is left as it was on failure.
    void Resize(unsigned int width, unsigned int height);

    // Maps the whole storage for reading and writing (blocking) and stores
    // the address in *out; `mode` is not used. "Image mapping failed" when
    // there is nothing to map. Each mapping is remembered until it is
    // unmapped.
    void MapBuffer(unsigned int mode, void** out);
    // Ends a mapping that MapBuffer handed out and that is still open;
    // FWX_ERROR_INVALID_PARAMETER for any other address (never mapped, of
    // another image, or already unmapped), and nothing is unmapped then.
    void UnMapBuffer(void* ptr);
    // Whether ptr is the address of a mapping not yet unmapped.
    bool IsOpenMapping(const void* ptr) const;

    void GetDesc(fwx_image_desc* out) const { *out = m_desc; }
    const fwx_image_desc& GetDesc() const { return m_desc; }
    uint64_t GetSizeByte() const { return m_byteSize; }
    kvn::Buffer<char>* GetBuffer() const { return m_buffer.get(); }
    // The buffer kernels are bound to: while a filter runs on an image with
    // padded rows, the packed copy it runs on (ImageStaging), else the
    // storage.
    kvn::Buffer<char>* GetKernelBuffer() const { return m_kernelBuffer ? m_kernelBuffer : m_buffer.get(); }
    void SetKernelBuffer(kvn::Buffer<char>* buffer) { m_kernelBuffer = buffer; }
    kvn::Texture* GetTexture() const { return m_texture.get(); }
    kvn::Device* GetDevice() const { return m_device; }
    uint64_t GetPixelsCount() const { return uint64_t(m_desc.width) * m_desc.height; }
    Storage GetStorageType() const { return m_storage; }
    bool IsTexture() const { return IsTextureStorage(m_storage); }
    bool IsInterop() const { return m_interop != 0; }

    // Enqueued copies of the whole source on the image's OpenCL device.
    void Copy(kvn::Buffer<char>* src, kvn::Buffer<char>* dst);
    void Copy(kvn::Texture* src, kvn::Texture* dst);

    // Applies the row alignment rule to the image's own descriptor.
    void AlignDesc();

private:
    // Returns a mapped address to the storage.
    void UnmapStorage(void* ptr);
    // The image's memory object: the caller's, or the device layer's.
    void* MemoryObject() const;
    // The descriptor's row alignment as it would be for `desc`.
    void AlignInto(fwx_image_desc& desc, bool& computedPitch) const;
    bool MapsAsImage() const;

    uint32_t m_interop = 0;
    Storage m_storage = Storage::ClBuffer;
    uint64_t m_byteSize = 0;
    fwx_image_desc m_desc;
    kvn::Device* m_device;
    std::unique_ptr<kvn::Buffer<char>> m_buffer;
    std::unique_ptr<kvn::Texture> m_texture;
    // Not owned: the packed copy of a running filter, or null.
    kvn::Buffer<char>* m_kernelBuffer = nullptr;
    // The row pitch was computed by the alignment rule, not given.
    bool m_computedPitch = false;
    // The addresses of the open mappings (one entry per mapping: mapping
    // twice may give the same address twice).
    std::vector<void*> m_mappings;
};
} // namespace fwx
