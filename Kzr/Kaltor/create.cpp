// Object creation by the context: scenes, cameras, instances, frame buffers, lights, material systems,
// composites, lookup tables, post effects and heterogeneous volumes.

#include "KzrContext.h"

kzr_status KzrContext::kzrContextCreateScene_impl(kzr_context_t /*context*/, kzr_scene_t* /*out_scene*/)
{
    return Unimplemented("kzrContextCreateScene");
}

kzr_status KzrContext::kzrContextCreateInstance_impl(kzr_context_t /*context*/, kzr_shape_t /*shape*/,
                                                     kzr_shape_t* /*out_instance*/)
{
    return Unimplemented("kzrContextCreateInstance");
}

kzr_status KzrContext::kzrContextCreateCamera_impl(kzr_context_t /*context*/, kzr_camera_t* /*out_camera*/)
{
    return Unimplemented("kzrContextCreateCamera");
}

kzr_status KzrContext::kzrContextCreateFrameBuffer_impl(kzr_context_t /*context*/,
                                                        kzr_framebuffer_format /*format*/,
                                                        const kzr_framebuffer_desc* /*fb_desc*/,
                                                        kzr_framebuffer_t* /*out_fb*/)
{
    return Unimplemented("kzrContextCreateFrameBuffer");
}

kzr_status KzrContext::kzrContextCreateFramebufferFromGLTexture2D_impl(kzr_context_t /*context*/,
    kzr_uint /*target*/, kzr_int /*mip_level*/, kzr_uint /*texture*/, kzr_framebuffer_t* /*out_fb*/)
{
    return Unimplemented("kzrContextCreateFramebufferFromGLTexture2D");
}

kzr_status KzrContext::kzrContextCreatePointLight_impl(kzr_context_t /*context*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrContextCreatePointLight");
}

kzr_status KzrContext::kzrContextCreateSpotLight_impl(kzr_context_t /*context*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrContextCreateSpotLight");
}

kzr_status KzrContext::kzrContextCreateSphereLight_impl(kzr_context_t /*context*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrContextCreateSphereLight");
}

kzr_status KzrContext::kzrContextCreateDiskLight_impl(kzr_context_t /*context*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrContextCreateDiskLight");
}

kzr_status KzrContext::kzrContextCreateDirectionalLight_impl(kzr_context_t /*context*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrContextCreateDirectionalLight");
}

kzr_status KzrContext::kzrContextCreateEnvironmentLight_impl(kzr_context_t /*context*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrContextCreateEnvironmentLight");
}

kzr_status KzrContext::kzrContextCreateSkyLight_impl(kzr_context_t /*context*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrContextCreateSkyLight");
}

kzr_status KzrContext::kzrContextCreateIESLight_impl(kzr_context_t /*context*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrContextCreateIESLight");
}

kzr_status KzrContext::kzrContextCreateMaterialSystem_impl(kzr_context_t /*context*/,
                                                           kzr_material_system_type /*type*/,
                                                           kzr_material_system_t* /*out_system*/)
{
    return Unimplemented("kzrContextCreateMaterialSystem");
}

kzr_status KzrContext::kzrContextCreateComposite_impl(kzr_context_t /*context*/, kzr_composite_type /*type*/,
                                                      kzr_composite_t* /*out_composite*/)
{
    return Unimplemented("kzrContextCreateComposite");
}

kzr_status KzrContext::kzrContextCreateLUTFromFile_impl(kzr_context_t /*context*/, const char* /*path*/,
                                                        kzr_lut_t* /*out_lut*/)
{
    return Unimplemented("kzrContextCreateLUTFromFile");
}

kzr_status KzrContext::kzrContextCreateLUTFromData_impl(kzr_context_t /*context*/, const char* /*lut_data*/,
                                                        kzr_lut_t* /*out_lut*/)
{
    return Unimplemented("kzrContextCreateLUTFromData");
}

kzr_status KzrContext::kzrContextCreatePostEffect_impl(kzr_context_t /*context*/, kzr_post_effect_type /*type*/,
                                                       kzr_post_effect_t* /*out_effect*/)
{
    return Unimplemented("kzrContextCreatePostEffect");
}

kzr_status KzrContext::kzrContextCreateHeteroVolume_impl(kzr_context_t /*context*/,
                                                         kzr_hetero_volume_t* /*out_volume*/)
{
    return Unimplemented("kzrContextCreateHeteroVolume");
}
