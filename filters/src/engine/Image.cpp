/*
 * Gives an image its device storage and moves pixels between that storage and host memory. Storage
 * is either allocated here or is a carrier buffer around a retained or newly created OpenCL
 * object, and m_interop and m_storage record which, so that Deallocate knows whether a reference
 * has to be given back. The creating methods drop the old storage before they record the new one,
 * because Deallocate reads the old flags. Descriptor changes are worked out on copies and checked
 * before they reach m_desc. MapBuffer, UnMapBuffer and Deallocate share m_mappings, the list of
 * addresses still open.
 */
#include "engine/Image.h"

#include "engine/ClCall.h"
#include "interface/Exception.h"
#include "tools/ImageTools.h"

#include <kvn/DeviceCL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fwx
{
namespace
{
// Returns a reference so that the check can sit inside the constructor's initializer list, ahead
// of the first dereference.
const fwx_image_desc& CheckedDesc(const fwx_image_desc* desc)
{
    if (!desc)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument desc is null");
    return *desc;
}

// Null for a missing device as well as for one of another type, so callers test one result for
// both cases.
kvn::DeviceCL* OpenClDevice(kvn::Device* device)
{
    return device && device->m_type == kvn::DEVICE_TYPE_CL ? static_cast<kvn::DeviceCL*>(device) : nullptr;
}

// The size of an OpenCL memory object, or a raise with the call's text.
size_t MemObjectSize(cl_mem mem, const char* text)
{
    size_t bufferSize = 0;
    FWX_CHECK_CL(CallCl(__clewGetMemObjectInfo, mem, CL_MEM_SIZE, sizeof(bufferSize), &bufferSize, nullptr), text);
    return bufferSize;
}

[[noreturn]] void RaiseTooSmall(uint64_t required, size_t allocated)
{
    FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "GPU memory object is too small (required %zu bytes, allocated %zu bytes)",
              static_cast<size_t>(required), allocated);
}

// A buffer object that carries a memory object it did not allocate:
// deleting it frees nothing on the device.
std::unique_ptr<kvn::Buffer<char>> CarrierOf(kvn::Device* device, cl_mem mem, size_t bytes)
{
    auto buffer = std::make_unique<kvn::Buffer<char>>();
    buffer->m_device = device;
    buffer->m_ptr = mem;
    // Size of the wrapped object, which may be larger than the image needs; the OpenGL path passes
    // 0.
    buffer->m_size = static_cast<int64_t>(bytes);
    buffer->m_allocated = false;
    return buffer;
}
} // namespace

// m_byteSize is declared before m_desc and so is initialized first. That order lets CheckedDesc
// refuse a null desc before m_desc(*desc) reads it; swapping the two members in the class would
// break this.
Image::Image(kvn::Device* device, const fwx_image_desc* desc)
    : Object(Kind::Image), m_byteSize(ImageTools::GetByteCountFromImageDescriptor(CheckedDesc(desc))), m_desc(*desc),
      m_device(device)
{
}

// The copy is never interop, even when other is: Allocate resets the storage kind and the interop
// flag. Open mappings and the kernel buffer stay with other.
Image::Image(const Image& other)
    : Object(Kind::Image), m_byteSize(other.m_byteSize), m_desc(other.m_desc), m_device(other.m_device),
      m_computedPitch(other.m_computedPitch)
{
    Allocate();
}

Image::~Image()
{
    try
    {
        // Without a device no storage can have been made, since Allocate and both wrapping methods
        // refuse to go on without an OpenCL device.
        if (m_device)
            Deallocate();
    }
    catch (...)
    {
        // The storage is gone whatever OpenCL answered (the text of a raise
        // is kept as the last error); nothing leaves a destructor.
    }
}

std::unique_ptr<Image> Image::CreateFromOpenClMemory(kvn::Device* device, const fwx_image_desc* desc, void* mem)
{
    auto image = std::make_unique<Image>(device, desc);
    image->CreateBufferFromOpenCLMemory(mem);
    return image;
}

std::unique_ptr<Image> Image::CreateFromOpenGlTexture(kvn::Device* device, const fwx_image_desc* desc, int target,
                                                      int miplevel, int texture)
{
    auto image = std::make_unique<Image>(device, desc);
    image->CreateBufferFromOpenGLTexture(target, miplevel, texture);
    return image;
}

void Image::CreateBuffer(const void* data)
{
    // Checked before Deallocate, so a descriptor that is refused leaves the present storage in
    // place. Allocate then takes its size from m_byteSize.
    m_byteSize = CheckedByteSize(m_desc);
    if (m_device)
        Deallocate();
    Allocate();
    if (!data)
    {
        // An image made without pixels reads as zeros, never as memory that
        // an earlier object left behind on the device.
        m_device->clear(m_buffer.get());
        return;
    }
    // The cast keeps the value, because Allocate has already refused sizes above INT64_MAX.
    void* mapped = m_device->getHostPtr(m_buffer.get(), static_cast<int64_t>(m_byteSize), 1);
    if (!mapped)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "GPU Memory mapping failed");
    std::memcpy(mapped, data, m_byteSize);
    m_device->returnHostPtr(m_buffer.get(), mapped);
}

// Does not release anything of the caller's itself. Because it clears m_interop, which Deallocate
// needs to see, an image that may hold a wrapped object has to go through Deallocate first.
void Image::Allocate()
{
    if (!OpenClDevice(m_device))
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unsupported device type");
    // Storage of the image's own: nothing of the caller's is held any more.
    m_storage = Storage::ClBuffer;
    m_interop = 0;
    // Held locally until the allocation is known to have worked, so m_buffer never points to a
    // buffer object without the memory it should have.
    auto buffer = std::make_unique<kvn::Buffer<char>>();
    if (m_byteSize > static_cast<uint64_t>(INT64_MAX))
        FWX_RAISE(FWX_ERROR_OUT_OF_VIDEO_MEMORY, "Failed to allocate %llu bytes of device memory",
                  static_cast<unsigned long long>(m_byteSize));
    buffer->allocate(m_device, static_cast<int64_t>(m_byteSize), kvn::BufferBase::BUFFER_DEFAULT, 0);
    // An image with pixels and no memory would only fail later, at a map or
    // a launch: it is refused here.
    if (m_byteSize != 0 && !buffer->isAllocated())
        FWX_RAISE(FWX_ERROR_OUT_OF_VIDEO_MEMORY, "Failed to allocate %llu bytes of device memory",
                  static_cast<unsigned long long>(m_byteSize));
    m_buffer = std::move(buffer);
}

// May be called with no storage at all, and twice in a row: the reset pointers make the second
// call do nothing.
void Image::Deallocate()
{
    cl_int status = CL_SUCCESS;
    if (m_buffer)
    {
        const bool wrapped = m_storage == Storage::ClBuffer || m_storage == Storage::ClImage ||
                             m_storage == Storage::ClGlImage;
        // Gives back the one reference the image holds, taken by clRetainMemObject or by creating
        // the object from a texture. The carrier buffer would not do it, as it is marked as not
        // allocated.
        if (m_interop && wrapped && m_buffer->m_ptr)
            status = CallCl(__clewReleaseMemObject, static_cast<cl_mem>(m_buffer->m_ptr));
        m_buffer.reset();
    }
    m_texture.reset();
    // Mappings of storage that is gone cannot be unmapped any more.
    m_mappings.clear();
    // Raised after the storage is gone, so that nothing is left half-held.
    FWX_CHECK_CL(status, "clReleaseMemObject((cl_mem)buffer_->m_ptr)");
}

// Works on the caller's desc and flag, not on the members, so a new layout can be tried and
// dropped if a later check fails. It reads m_storage, which must therefore already name the new
// kind. The flag is only ever set here, never cleared.
void Image::AlignInto(fwx_image_desc& desc, bool& computedPitch) const
{
    if (!IsTexture() || desc.row_pitch != 0)
        return;
    const uint64_t pitch = AlignedRowPitch(desc, m_storage);
    // The descriptor's row_pitch field has 32 bits, while a wide row with several channels can
    // need more.
    if (pitch > UINT32_MAX)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Row pitch of a %u pixels wide image does not fit 32 bits", desc.width);
    desc.row_pitch = static_cast<uint32_t>(pitch);
    computedPitch = true;
}

void Image::AlignDesc() { AlignInto(m_desc, m_computedPitch); }

// The reference is taken only after the type, pitch and size checks, so a refused object is not
// retained. Until then m_buffer is null and Deallocate has nothing to release.
void Image::CreateBufferFromOpenCLMemory(void* mem)
{
    if (m_device)
        Deallocate();
    if (!OpenClDevice(m_device))
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected device type: %d", m_device ? int(m_device->m_type) : -1);
    m_interop = 1;
    const cl_mem clMem = static_cast<cl_mem>(mem);
    cl_mem_object_type clMemType = 0;
    FWX_CHECK_CL(CallCl(__clewGetMemObjectInfo, clMem, CL_MEM_TYPE, sizeof(clMemType), &clMemType, nullptr),
                 "clGetMemObjectInfo((cl_mem)mem, CL_MEM_TYPE, sizeof(clMemType), &clMemType, nullptr)");
    fwx_image_desc desc = m_desc;
    bool computedPitch = m_computedPitch;
    // Set before AlignInto, which returns early for the buffer kind. A buffer with row pitch 0
    // keeps that 0, and CheckedByteSize then counts packed rows.
    m_storage = clMemType == CL_MEM_OBJECT_BUFFER ? Storage::ClBuffer : Storage::ClImage;
    AlignInto(desc, computedPitch);
    const uint64_t required = CheckedByteSize(desc);
    const size_t bufferSize =
        MemObjectSize(clMem, "clGetMemObjectInfo((cl_mem)mem, CL_MEM_SIZE, sizeof(bufferSize), &bufferSize, nullptr)");
    if (bufferSize < required)
        RaiseTooSmall(required, bufferSize);
    FWX_CHECK_CL(CallCl(__clewRetainMemObject, clMem), "clRetainMemObject((cl_mem)mem)");
    m_desc = desc;
    m_computedPitch = computedPitch;
    // The bytes the descriptor needs, not the object's size: for 160 needed bytes in a 200-byte
    // object this is 160, while the carrier buffer records 200.
    m_byteSize = required;
    m_buffer = CarrierOf(m_device, clMem, bufferSize);
}

// No clRetainMemObject is needed here: creating the OpenCL object already gives the image one
// reference, which Deallocate releases.
void Image::CreateBufferFromOpenGLTexture(int target, int miplevel, int texture)
{
    if (m_device)
        Deallocate();
    kvn::DeviceCL* device = OpenClDevice(m_device);
    if (!device)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected device type: %d", m_device ? int(m_device->m_type) : -1);
    // The descriptor of the texture storage is checked before OpenCL is
    // asked, so that a refusal leaves no memory object behind.
    const Storage previous = m_storage;
    m_storage = Storage::ClGlImage;
    fwx_image_desc desc = m_desc;
    bool computedPitch = m_computedPitch;
    try
    {
        AlignInto(desc, computedPitch);
        CheckedByteSize(desc);
    }
    catch (...)
    {
        m_storage = previous;
        throw;
    }
    // Starts as an error so that a missing entry point or context, where no call is made, ends in
    // the failure branch below.
    cl_int status = CL_INVALID_OPERATION;
    cl_mem mem = nullptr;
    if (__clewCreateFromGLTexture && device->m_context)
        mem = __clewCreateFromGLTexture(device->m_context, CL_MEM_READ_WRITE, static_cast<cl_GLenum>(target),
                                        static_cast<cl_GLint>(miplevel), static_cast<cl_GLuint>(texture), &status);
    if (status != CL_SUCCESS || !mem)
    {
        if (mem)
            CallCl(__clewReleaseMemObject, mem);
        m_storage = previous;
        // A null object reported together with success is turned into an error code, so this check
        // raises in either case and the lines below run only with a valid object.
        FWX_CHECK_CL(status == CL_SUCCESS ? CL_INVALID_GL_OBJECT : status, "status");
    }
    m_buffer = CarrierOf(m_device, mem, 0);
    m_interop = 1;
    m_desc = desc;
    m_computedPitch = computedPitch;
    m_byteSize = ImageTools::GetByteCountFromImageDescriptor(m_desc);
}

// Three outcomes: an equal byte size changes only the descriptor, an own image gets new storage,
// and an interop image keeps its object if that is large enough. For example, packed rows resized
// from 4 x 2 to 2 x 4 pixels need the same bytes, so the storage stays.
void Image::Resize(unsigned int width, unsigned int height)
{
    fwx_image_desc desc = m_desc;
    desc.width = width;
    desc.height = height;
    bool computedPitch = m_computedPitch;
    // A pitch the alignment rule computed follows the new width; a given one
    // stays and must still hold a row.
    if (computedPitch)
        desc.row_pitch = 0;
    // With 4-byte alignment, a computed pitch of 16 for 15 packed bytes becomes 24 when the new
    // row packs into 21 bytes.
    AlignInto(desc, computedPitch);
    const uint64_t bytes = CheckedByteSize(desc);
    if (bytes != m_byteSize)
    {
        if (!m_interop)
        {
            // The old storage goes first: its pixels are lost either way.
            const fwx_image_desc old = m_desc;
            const uint64_t oldBytes = m_byteSize;
            // The new values go in before the storage is made, since Allocate reads m_byteSize. If
            // it raises, the old descriptor comes back but the old storage does not, and the image
            // has nothing to map until storage is made again.
            m_desc = desc;
            m_computedPitch = computedPitch;
            m_byteSize = bytes;
            try
            {
                if (m_device)
                    Deallocate();
                Allocate();
            }
            catch (...)
            {
                m_desc = old;
                m_byteSize = oldBytes;
                throw;
            }
            return;
        }
        if (OpenClDevice(m_device) && m_buffer)
        {
            const size_t bufferSize = MemObjectSize(
                static_cast<cl_mem>(m_buffer->m_ptr),
                "clGetMemObjectInfo((cl_mem)mem_obj, CL_MEM_SIZE, sizeof(bufferSize), &bufferSize, nullptr)");
            // A wrapped object cannot be grown from here, so it has to hold the new size already.
            // Shrinking always passes if the object held the old size.
            if (bufferSize < bytes)
                RaiseTooSmall(bytes, bufferSize);
        }
    }
    m_desc = desc;
    m_computedPitch = computedPitch;
    m_byteSize = bytes;
}

bool Image::MapsAsImage() const
{
    // OpenCL images are mapped as images; mapping them as buffers fails.
    return m_interop && (m_storage == Storage::ClGlImage || m_storage == Storage::ClImage);
}

void* Image::MemoryObject() const { return m_buffer ? m_buffer->m_ptr : nullptr; }

void Image::MapBuffer(unsigned int, void** out)
{
    if (!out)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument out is null");
    void* mapped = nullptr;
    kvn::DeviceCL* device = OpenClDevice(m_device);
    if (MapsAsImage() && device && MemoryObject())
    {
        const size_t origin[3] = {0, 0, 0};
        // In pixels, not bytes; the third value is 1 because the image is two-dimensional.
        const size_t region[3] = {m_desc.width, m_desc.height, 1};
        size_t rowPitch = 0;
        // As in the texture path, an entry point that is not loaded leaves this error in place and
        // the check below raises.
        cl_int status = CL_INVALID_OPERATION;
        // CL_TRUE makes the call wait, so the pixels can be read as soon as it returns.
        if (__clewEnqueueMapImage)
            mapped = __clewEnqueueMapImage(device->m_commandQueue, static_cast<cl_mem>(MemoryObject()), CL_TRUE,
                                           CL_MAP_READ | CL_MAP_WRITE, origin, region, &rowPitch, nullptr, 0, nullptr,
                                           nullptr, &status);
        FWX_CHECK_CL(status, "status");
        // The caller reads rows at the descriptor's pitch: a mapping laid out
        // otherwise would hand out mixed-up pixels.
        const uint64_t pitch = m_desc.row_pitch != 0 ? m_desc.row_pitch : PackedRowBytes(m_desc);
        // A single row has no following row to misplace, so its pitch does not matter. The mapping
        // is returned before the raise because it has not been entered in m_mappings.
        if (mapped && m_desc.height > 1 && rowPitch != pitch)
        {
            m_device->returnHostPtr(m_buffer.get(), mapped);
            FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Mapped image rows are %zu bytes apart, the image's %llu", rowPitch,
                      static_cast<unsigned long long>(pitch));
        }
    }
    else if (m_buffer && m_device)
        mapped = m_device->getHostPtr(m_buffer.get(), static_cast<int64_t>(m_byteSize), 1);
    else if (m_texture && m_device)
        mapped = m_device->getHostPtr(m_texture.get(), true);
    if (!mapped)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Image mapping failed");
    try
    {
        m_mappings.push_back(mapped);
    }
    catch (...)
    {
        // Not remembered, so it could never be unmapped: undone at once.
        UnmapStorage(mapped);
        throw;
    }
    *out = mapped;
}

// Null is never found, since MapBuffer refuses a null mapping before it is remembered.
bool Image::IsOpenMapping(const void* ptr) const
{
    return std::find(m_mappings.begin(), m_mappings.end(), ptr) != m_mappings.end();
}

void Image::UnMapBuffer(void* ptr)
{
    const auto found = std::find(m_mappings.begin(), m_mappings.end(), ptr);
    if (found == m_mappings.end())
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument ptr 0x%lx is not an open mapping of image 0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ptr)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    // Removes one entry only: an address mapped twice stays open until its second unmap. The entry
    // goes before the storage is unmapped, so a raise there cannot leave an address that could be
    // unmapped again.
    m_mappings.erase(found);
    UnmapStorage(ptr);
}

// Picks buffer before texture, in the same order as MapBuffer, so an address goes back to the
// object it came from. Image mappings also go through the carrier buffer.
void Image::UnmapStorage(void* ptr)
{
    if (!m_device)
        return;
    if (m_buffer)
        m_device->returnHostPtr(m_buffer.get(), ptr);
    else if (m_texture)
        m_device->returnHostPtr(m_texture.get(), ptr);
}

// Returns once the copy is queued, without waiting for it. Both offsets are 0 and the length is
// the source's size, so a smaller destination makes OpenCL report an error, which is raised here.
void Image::Copy(kvn::Buffer<char>* src, kvn::Buffer<char>* dst)
{
    kvn::DeviceCL* device = OpenClDevice(m_device);
    if (!device)
        FWX_RAISE_CODE(FWX_ERROR_UNIMPLEMENTED);
    if (!src || !dst || !src->m_ptr || !dst->m_ptr)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Copy between images without storage");
    const cl_mem srcMem = static_cast<cl_mem>(src->m_ptr);
    const cl_mem dstMem = static_cast<cl_mem>(dst->m_ptr);
    FWX_CHECK_CL(CallCl(__clewEnqueueCopyBuffer, device->m_commandQueue, srcMem, dstMem, size_t(0), size_t(0),
                        static_cast<size_t>(src->getSize()), cl_uint(0), static_cast<const cl_event*>(nullptr),
                        static_cast<cl_event*>(nullptr)),
                 "clEnqueueCopyBuffer(queue, srcMem, dstMem, 0u, 0u, src->getSize(), 0, nullptr, nullptr)");
}

void Image::Copy(kvn::Texture* src, kvn::Texture* dst)
{
    kvn::DeviceCL* device = OpenClDevice(m_device);
    if (!device)
        FWX_RAISE_CODE(FWX_ERROR_UNIMPLEMENTED);
    if (!src || !dst || !src->m_image || !dst->m_image)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Copy between images without storage");
    const cl_mem srcMem = static_cast<cl_mem>(src->m_image);
    const cl_mem dstMem = static_cast<cl_mem>(dst->m_image);
    const size_t origin[3] = {0, 0, 0};
    // Taken from the source, so the destination must be at least as wide and high. OpenCL also
    // refuses the copy when the two image formats differ.
    const size_t region[3] = {static_cast<size_t>(src->m_width), static_cast<size_t>(src->m_height), 1};
    FWX_CHECK_CL(CallCl(__clewEnqueueCopyImage, device->m_commandQueue, srcMem, dstMem, origin, origin, region,
                        cl_uint(0), static_cast<const cl_event*>(nullptr), static_cast<cl_event*>(nullptr)),
                 "clEnqueueCopyImage(queue, srcMem, dstMem, origin, origin, region, 0, nullptr, nullptr)");
}
} // namespace fwx
