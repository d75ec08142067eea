// Image operations: image creation from pixels, files and encoded files in memory, the image setters
// and the image query.

#include "KzrContext.h"

kzr_status KzrContext::kzrContextCreateImage_impl(kzr_context_t /*context*/, kzr_image_format /*format*/,
                                                  const kzr_image_desc* /*image_desc*/, const void* /*data*/,
                                                  kzr_image_t* /*out_image*/)
{
    return Unimplemented("kzrContextCreateImage");
}

kzr_status KzrContext::kzrContextCreateImageFromFile_impl(kzr_context_t /*context*/, const char* /*path*/,
                                                          kzr_image_t* /*out_image*/)
{
    return Unimplemented("kzrContextCreateImageFromFile");
}

kzr_status KzrContext::kzrContextCreateImageFromFileMemory_impl(kzr_context_t /*context*/,
    const char* /*extension*/, const void* /*data*/, size_t /*size*/, kzr_image_t* /*out_image*/)
{
    return Unimplemented("kzrContextCreateImageFromFileMemory");
}

kzr_status KzrContext::kzrImageGetInfo_impl(kzr_image_t /*image*/, kzr_image_info /*key*/, size_t /*size*/,
                                            void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrImageGetInfo");
}

kzr_status KzrContext::kzrImageSetWrap_impl(kzr_image_t /*image*/, kzr_image_wrap_type /*wrap*/)
{
    return Unimplemented("kzrImageSetWrap");
}

kzr_status KzrContext::kzrImageSetFilter_impl(kzr_image_t /*image*/, kzr_image_filter_type /*filter*/)
{
    return Unimplemented("kzrImageSetFilter");
}

kzr_status KzrContext::kzrImageSetUDIM_impl(kzr_image_t /*image*/, kzr_uint /*tile*/, kzr_image_t /*tile_image*/)
{
    return Unimplemented("kzrImageSetUDIM");
}

kzr_status KzrContext::kzrImageSetGamma_impl(kzr_image_t /*image*/, kzr_float /*gamma*/)
{
    return Unimplemented("kzrImageSetGamma");
}

kzr_status KzrContext::kzrImageSetOcioColorspace_impl(kzr_image_t /*image*/, const char* /*colorspace*/)
{
    return Unimplemented("kzrImageSetOcioColorspace");
}

kzr_status KzrContext::kzrImageSetMipmapEnabled_impl(kzr_image_t /*image*/, kzr_int /*enabled*/)
{
    return Unimplemented("kzrImageSetMipmapEnabled");
}
