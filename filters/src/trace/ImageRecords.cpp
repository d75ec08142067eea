// Replay arguments of the image entries, with the data they store.
#include "engine/Image.h"
#include "interface/ObjectRegistry.h"
#include "tools/StringUtils.h"
#include "trace/Record.h"
#include "trace/Registry.h"
#include "trace/Store.h"

namespace Trace
{
namespace
{
// Reads the handle through `out_image`, so the entry must have filled it already. The declaration
// comes first because the returned text names the variable it introduces.
std::string NewImage(fwx_image* out_image)
{
    DeclareObject(*out_image, ToString<fwx_image>(), "image");
    return ToOutAPIObject(*out_image);
}

// The image behind a handle the entry will accept, else null.
const fwx::Image* ListedImage(fwx_image handle)
{
    // The handle is looked up and its kind compared before the downcast, so a handle of another
    // kind gives null instead of being read as an image.
    const fwx::Object* object = fwx::FindObject(handle);
    return object && object->kind == fwx::Object::Kind::Image ? static_cast<const fwx::Image*>(object) : nullptr;
}
} // namespace

std::string Replay(entry::fwxContextCreateImage, RecordState&, fwx_context context, const fwx_image_desc* image_desc,
                   const void* data, fwx_image* out_image)
{
    // Made ahead of the list on purpose: a braced list is evaluated left to right, so the image
    // would otherwise be declared after the data had been stored.
    const std::string created = NewImage(out_image);
    return JoinArguments({ToInAPIObject(context), ToString(image_desc), LoadStore(data, *image_desc), created});
}

std::string Replay(entry::fwxContextCreateImageFromOpenClMemory, RecordState&, fwx_context context,
                   const fwx_image_desc* image_desc, void* mem, fwx_image* out_image)
{
    // Declared first here too, so that any error comments of the OpenCL read-back follow the
    // declaration.
    const std::string created = NewImage(out_image);
    return JoinArguments({ToInAPIObject(context), ToString(image_desc), LoadStoreOpenCL(mem, *image_desc), created});
}

std::string Replay(entry::fwxContextCreateImageFromOpenGlTexture, RecordState&, fwx_context context,
                   fwx_uint target, fwx_int miplevel, fwx_uint texture, fwx_image* out_image)
{
    // Only the texture's number is recorded; its pixels are not stored.
    const std::string created = NewImage(out_image);
    return JoinArguments({ToInAPIObject(context), ToString(target), ToString(miplevel), ToString(texture), created});
}

std::string Replay(entry::fwxImageMap, RecordState&, fwx_image image, fwx_uint map_type, void** data)
{
    // Registered under the mapped address itself, not under the caller's pointer variable, so that
    // the unmap can find the variable again from the `ptr` it is given.
    DeclareOutValue(*data, ToString<void*>());
    return JoinArguments({ToInAPIObject(image), StringUtils::ToImageMapType(map_type), "&" + VariableOf(*data)});
}

// The address must still be registered at this point, since LoadStoreAPIObject looks up its
// variable. The resulting text waits in `state` for Replay.
void Before(entry::fwxImageUnmap, RecordState& state, fwx_image image, void* ptr)
{
    // The contents are taken while the memory is still mapped, and only from
    // a mapping of the image: any other address is refused by the unmap.
    if (const fwx::Image* target = ListedImage(image); target && ptr && target->IsOpenMapping(ptr))
        state.prepared = LoadStoreAPIObject(ptr, target->GetDesc());
}

std::string Replay(entry::fwxImageUnmap, RecordState& state, fwx_image image, void* ptr)
{
    // The mapping is over and the same address may come back from a later map, which then gets a
    // fresh variable.
    UnregisterIndex(ptr);
    return JoinArguments({ToInAPIObject(image), state.prepared});
}

// Declares before the work, unlike the filter queries, which declare in Replay. An unlisted handle
// or another `image_info` declares nothing.
void Before(entry::fwxImageGetInfo, RecordState&, fwx_image image, fwx_uint image_info, size_t, void* data,
            size_t* size_ret)
{
    if (!ListedImage(image))
        return;
    if (image_info != FWX_IMAGE_DESC && image_info != FWX_IMAGE_DATA_SIZEBYTE)
        return;
    if (size_ret)
        DeclareOutValue(size_ret, ToString<uint64_t>());
    else
        DeclareAbsent(ToString<uint64_t>(), ToObject(static_cast<const void*>(nullptr)).c_str());
    // Only the two accepted queries get this far, so the branches below that are not for the
    // descriptor are for the byte size.
    if (image_info == FWX_IMAGE_DESC)
    {
        if (data)
            DeclareOutDescriptor(data);
        else
            DeclareAbsent(ToString<fwx_image_desc>(), "desc");
    }
    else if (data)
        DeclareOutValue(data, ToString<uint64_t>());
    else
        DeclareAbsent(ToString<uint64_t>(), ToObject(static_cast<const void*>(nullptr)).c_str());
}

std::string Replay(entry::fwxImageGetInfo, RecordState&, fwx_image image, fwx_uint image_info, size_t size,
                   void* data, size_t* size_ret)
{
    return JoinArguments({ToInAPIObject(image), StringUtils::ToImageInfo(image_info), ToString(uint64_t(size)),
                          image_info == FWX_IMAGE_DESC ? ToOutDescriptor(data) : ToOutVariable(data),
                          ToOutVariable(size_ret)});
}
} // namespace Trace
