// Images: with storage of their own, over the host's OpenCL memory, mapped
// and unmapped; and the capture of interop images for the call trace.
#include "interface/ImageEntries.h"

#include "Logging.h"
#include "engine/ClCall.h"
#include "engine/Context.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "engine/ImageFormat.h"
#include "interface/EntryImpl.h"
#include "interface/Exception.h"
#include "interface/GlTexture.h"
#include "interface/ObjectRegistry.h"
#include "tools/StringUtils.h"

#include <kvn/Device.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace fwx::api
{
namespace
{
// Image creation needs a device, and a context can be valid without one; this turns that case into
// an error before the pointer is used.
kvn::Device* DeviceOf(Context* context)
{
    kvn::Device* device = context->GetDevice();
    if (!device)
        FWX_RAISE(FWX_ERROR_INVALID_CONTEXT, "Device object is null");
    return device;
}

// Last step of the three ways to create an image. It takes over the image, hands it to the
// registry and only then writes out_image, so a failure before that leaves the caller's variable
// as it was. The raw handle is read first because release() empties the unique_ptr.
fwx_image Register(std::unique_ptr<Image> image, fwx_image* out_image, const char* what)
{
    Image* handle = image.get();
    RegisterObject(image.release());
    *out_image = reinterpret_cast<fwx_image>(handle);
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, what, static_cast<const void*>(handle), "image_desc", "=", &handle->GetDesc());
    return *out_image;
}
} // namespace

void fwxContextCreateImage_impl(fwx_context context, const fwx_image_desc* image_desc, const void* data,
                                fwx_image* out_image)
{
    Context* owner = ValidContext(context);
    if (!out_image)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument out_image is null");
    if (!image_desc)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument image_desc is null");
    kvn::Device* device = DeviceOf(owner);
    // Stands outside the try block on purpose of its error: a bad descriptor reaches the caller
    // with its own code, whereas inside it would become FWX_ERROR_INTERNAL_ERROR.
    CheckImageDesc(*image_desc);
    std::unique_ptr<Image> image;
    bool made = false;
    try
    {
        // Two steps: the object is made from the descriptor, then CreateBuffer gives it storage
        // from data. made turns true only after both, so an image without its buffer is never
        // registered.
        image = std::make_unique<Image>(device, image_desc);
        image->CreateBuffer(data);
        made = true;
    }
    catch (...)
    {
        // Whatever failed, and however: the caller learns that the image
        // could not be made.
    }
    if (!made)
    {
        // The half-made image is destroyed before the raise. This raise also replaces the last
        // error text, so a message raised inside the try block is no longer what the host reads.
        image.reset();
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Image creation failed");
    }
    Register(std::move(image), out_image, "Image created");
}

void fwxContextCreateImageFromOpenClMemory_impl(fwx_context context, const fwx_image_desc* image_desc, void* mem,
                                                fwx_image* out_image)
{
    // Logged before the checks, so a refused call shows its arguments too.
    if (GetLogger().GetLoggingLevel() >= Logger::Info)
        GetLogger().Log(Logger::Info, "context", "=", static_cast<const void*>(context), "image_desc", "=",
                        image_desc, "mem", "=", static_cast<const void*>(mem));
    Context* owner = ValidContext(context);
    if (!image_desc)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument image_desc is null");
    if (!mem)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument mem is null");
    if (!out_image)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument out_image is null");
    kvn::Device* device = DeviceOf(owner);
    CheckImageDesc(*image_desc);
    cl_context memContext = nullptr;
    // Asks OpenCL which context the host's memory object belongs to. The text is the call as it is
    // to be named if it fails.
    FWX_CHECK_CL(CallCl(__clewGetMemObjectInfo, static_cast<cl_mem>(mem), CL_MEM_CONTEXT, sizeof(cl_context),
                        static_cast<void*>(&memContext), nullptr),
                 "clGetMemObjectInfo((cl_mem)mem, CL_MEM_CONTEXT, sizeof(cl_context), &mem_context, nullptr)");
    // An OpenCL memory object can be used only within the context it was created in, so memory
    // from another one is refused here, before an image is made over it.
    if (memContext != device->getContext())
        FWX_RAISE(FWX_ERROR_INVALID_CONTEXT, "CL context mismatch");
    Register(Image::CreateFromOpenClMemory(device, image_desc, mem), out_image, "Image created (shared with CL)");
}

void fwxContextCreateImageFromOpenGlTexture_impl(fwx_context context, fwx_uint target, fwx_int miplevel,
                                                  fwx_uint texture, fwx_image* out_image)
{
    Context* owner = ValidContext(context);
    if (!out_image)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument out_image is null");
    kvn::Device* device = DeviceOf(owner);
    // OpenGL calls without a current context are undefined: GLX is asked first.
    void* glContext = nullptr;
    void* glDisplay = nullptr;
    // Has to come before DescribeGlTexture, which issues OpenGL calls at once.
    Tarnel::GlInterop::currentContext(glContext, glDisplay);
    if (!glContext)
        FWX_RAISE(FWX_ERROR_INVALID_GL_TEXTURE, "No OpenGL context current");
    // On return the target is bound to texture 0, so a host that goes on using its texture must
    // bind it again.
    const fwx_image_desc desc =
        DescribeGlTexture(Tarnel::GlInterop::textureFunctions(), target, miplevel, texture);
    Register(Image::CreateFromOpenGlTexture(device, &desc, static_cast<int>(target), miplevel,
                                            static_cast<int>(texture)),
             out_image, "Image created (shared with GL)");
}

void fwxImageGetInfo_impl(fwx_image image, fwx_uint image_info, size_t size, void* data, size_t* size_ret)
{
    Image* target = ValidImage(image);
    if (!data && !size_ret)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument data and size_ret are null");
    if (data && size == 0)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument size is zero");
    // value will point either at the image's own descriptor or at the local sizeByte; both outlive
    // the copy below.
    const fwx_image_desc& desc = target->GetDesc();
    const uint64_t sizeByte = target->GetSizeByte();
    const void* value = nullptr;
    size_t valueSize = 0;
    switch (image_info)
    {
    case FWX_IMAGE_DESC:
        value = &desc;
        valueSize = sizeof(desc);
        break;
    case FWX_IMAGE_DATA_SIZEBYTE:
        value = &sizeByte;
        valueSize = sizeof(sizeByte);
        break;
    default:
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER_TYPE, "Unexpected value of image_info: %d",
                  static_cast<int>(image_info));
    }
    // A short buffer gets the first bytes without an error: with size 4 the byte count, a 64-bit
    // number, is cut to four bytes while size_ret still reports 8.
    if (data)
        std::memcpy(data, value, std::min(size, valueSize));
    if (size_ret)
        *size_ret = valueSize;
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
    {
        if (image_info == FWX_IMAGE_DESC)
            GetLogger().Log(Logger::Debug, "fwxImageGetInfo", "returned", "(fwx_image_desc*)data", "=", &desc,
                            "size_ret", "=", static_cast<const void*>(size_ret));
        else
            GetLogger().Log(Logger::Debug, "fwxImageGetInfo", "returned", "(size_t*)data", "=",
                            static_cast<const void*>(data), "size_ret", "=", static_cast<const void*>(size_ret));
    }
}

void fwxImageMap_impl(fwx_image image, fwx_uint map_type, void** data)
{
    Image* target = ValidImage(image);
    if (!data)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument data is null");
    // Checked here so that MapBuffer sees only the two known map types.
    if (map_type != FWX_IMAGE_MAP_READ && map_type != FWX_IMAGE_MAP_WRITE)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected value of map_type: %u", map_type);
    // MapBuffer stores the mapped address in *data, which is why the log line comes after it.
    target->MapBuffer(map_type, data);
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "Image", static_cast<const void*>(target), "mapped to memory address",
                        static_cast<const void*>(*data));
}

void fwxImageUnmap_impl(fwx_image image, void* ptr)
{
    Image* target = ValidImage(image);
    if (!ptr)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Argument ptr is null");
    // ptr is handed on as given; it is meant to be the address that a map of the same image
    // returned, as TraceInteropImage pairs them.
    target->UnMapBuffer(ptr);
    if (GetLogger().GetLoggingLevel() >= Logger::Debug)
        GetLogger().Log(Logger::Debug, "Image", static_cast<const void*>(target), "unmapped from memory address",
                        static_cast<const void*>(ptr));
}

// Maps and unmaps through the exported entries, not their _impl functions, because the frame
// around an entry is what records the call in the trace. Images that are null or not interop are
// skipped.
void TraceInteropImage(Image* image)
{
    if (!image || !image->IsInterop())
        return;
    void* address = nullptr;
    const fwx_image handle = reinterpret_cast<fwx_image>(image);
    // The entry answers a status instead of throwing, so a failed map ends quietly here, without
    // an unmap as there is no address to give back. The last error text may still have changed.
    if (fwxImageMap(handle, FWX_IMAGE_MAP_READ, &address) == FWX_SUCCESS)
        fwxImageUnmap(handle, address);
}

// Walks depth first: the filter's source image, then its user parameters in order, entering each
// joined filter the same way. No record is kept of what was visited, so an image bound to two
// inputs is captured twice.
void TraceFilterInteropImages(Filter* filter)
{
    TraceInteropImage(filter->SrcBuffer()->GetImage());
    const std::vector<std::shared_ptr<FilterParameter>> parameters = filter->GetUserParameters();
    for (const auto& parameter : parameters)
    {
        // A parameter without an object, such as one never bound, has nothing to capture. For the
        // rest, the kind decides which cast is valid, and objects of other kinds are passed over.
        Object* object = parameter->GetObj();
        if (!object)
            continue;
        if (object->kind == Object::Kind::Filter)
            TraceFilterInteropImages(static_cast<Filter*>(object));
        else if (object->kind == Object::Kind::Image)
            TraceInteropImage(static_cast<Image*>(object));
    }
}
} // namespace fwx::api
