// Context operations: parameters, queries and rendering.

#include "KzrContext.h"

kzr_status KzrContext::kzrContextGetParameterInfo_impl(kzr_context_t /*context*/, kzr_int /*index*/, kzr_parameter_info /*info*/, size_t /*size*/, void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrContextGetParameterInfo");
}

kzr_status KzrContext::kzrContextSetParameterByKey1f_impl(kzr_context_t /*context*/, kzr_context_info /*key*/, kzr_float /*x*/)
{
    return Unimplemented("kzrContextSetParameterByKey1f");
}

kzr_status KzrContext::kzrContextSetParameterByKey3f_impl(kzr_context_t /*context*/, kzr_context_info /*key*/, kzr_float /*x*/, kzr_float /*y*/, kzr_float /*z*/)
{
    return Unimplemented("kzrContextSetParameterByKey3f");
}

kzr_status KzrContext::kzrContextSetParameterByKey4f_impl(kzr_context_t /*context*/, kzr_context_info /*key*/, kzr_float /*x*/, kzr_float /*y*/, kzr_float /*z*/, kzr_float /*w*/)
{
    return Unimplemented("kzrContextSetParameterByKey4f");
}

kzr_status KzrContext::kzrContextSetParameterByKeyPtr_impl(kzr_context_t /*context*/, kzr_context_info /*key*/, void* /*value*/)
{
    return Unimplemented("kzrContextSetParameterByKeyPtr");
}

kzr_status KzrContext::kzrContextSetParameterByKey1u_impl(kzr_context_t /*context*/, kzr_context_info /*key*/, kzr_uint /*value*/)
{
    return Unimplemented("kzrContextSetParameterByKey1u");
}

kzr_status KzrContext::kzrContextSetParameterByKeyString_impl(kzr_context_t /*context*/, kzr_context_info /*key*/, const char* /*value*/)
{
    return Unimplemented("kzrContextSetParameterByKeyString");
}

kzr_status KzrContext::kzrContextGetInfo_impl(kzr_context_t /*context*/, kzr_context_info /*key*/, size_t /*size*/, void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrContextGetInfo");
}

kzr_status KzrContext::kzrContextSetInternalParameter4f_impl(kzr_context_t /*context*/, kzr_uint /*number*/, const char* /*name*/, kzr_float /*x*/, kzr_float /*y*/, kzr_float /*z*/, kzr_float /*w*/)
{
    return Unimplemented("kzrContextSetInternalParameter4f");
}

kzr_status KzrContext::kzrContextSetInternalParameter1u_impl(kzr_context_t /*context*/, kzr_uint /*number*/, const char* /*name*/, kzr_uint /*value*/)
{
    return Unimplemented("kzrContextSetInternalParameter1u");
}

kzr_status KzrContext::kzrContextSetInternalParameterBuffer_impl(kzr_context_t /*context*/, kzr_uint /*number*/, const char* /*name*/, const void* /*data*/, size_t /*size*/)
{
    return Unimplemented("kzrContextSetInternalParameterBuffer");
}

kzr_status KzrContext::kzrContextGetInternalParameter4f_impl(kzr_context_t /*context*/, kzr_uint /*number*/, const char* /*name*/, kzr_float* /*x*/, kzr_float* /*y*/, kzr_float* /*z*/, kzr_float* /*w*/)
{
    return Unimplemented("kzrContextGetInternalParameter4f");
}

kzr_status KzrContext::kzrContextGetInternalParameter1u_impl(kzr_context_t /*context*/, kzr_uint /*number*/, const char* /*name*/, kzr_uint* /*value*/)
{
    return Unimplemented("kzrContextGetInternalParameter1u");
}

kzr_status KzrContext::kzrContextGetInternalParameterBuffer_impl(kzr_context_t /*context*/, kzr_uint /*number*/, const char* /*name*/, size_t /*size*/, void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrContextGetInternalParameterBuffer");
}

kzr_status KzrContext::kzrContextSetActivePlugin_impl(kzr_context_t /*context*/, kzr_int /*plugin_id*/)
{
    return Unimplemented("kzrContextSetActivePlugin");
}

kzr_status KzrContext::kzrContextGetAOV_impl(kzr_context_t /*context*/, kzr_aov /*aov*/, kzr_framebuffer_t* /*out_fb*/)
{
    return Unimplemented("kzrContextGetAOV");
}

kzr_status KzrContext::kzrContextSetAOV_impl(kzr_context_t /*context*/, kzr_aov /*aov*/, kzr_framebuffer_t /*frame_buffer*/)
{
    return Unimplemented("kzrContextSetAOV");
}

kzr_status KzrContext::kzrContextSetAOVindexLookup_impl(kzr_context_t /*context*/, kzr_int /*key*/, kzr_float /*x*/, kzr_float /*y*/, kzr_float /*z*/, kzr_float /*w*/)
{
    return Unimplemented("kzrContextSetAOVindexLookup");
}

kzr_status KzrContext::kzrContextSetScene_impl(kzr_context_t /*context*/, kzr_scene_t /*scene*/)
{
    return Unimplemented("kzrContextSetScene");
}

kzr_status KzrContext::kzrContextGetScene_impl(kzr_context_t /*context*/, kzr_scene_t* /*out_scene*/)
{
    return Unimplemented("kzrContextGetScene");
}

kzr_status KzrContext::kzrContextRender_impl(kzr_context_t /*context*/)
{
    return Unimplemented("kzrContextRender");
}

kzr_status KzrContext::kzrContextAbortRender_impl(kzr_context_t /*context*/)
{
    return Unimplemented("kzrContextAbortRender");
}

kzr_status KzrContext::kzrContextRenderTile_impl(kzr_context_t /*context*/, kzr_uint /*xmin*/, kzr_uint /*xmax*/, kzr_uint /*ymin*/, kzr_uint /*ymax*/)
{
    return Unimplemented("kzrContextRenderTile");
}

kzr_status KzrContext::kzrContextClearMemory_impl(kzr_context_t /*context*/)
{
    return Unimplemented("kzrContextClearMemory");
}

kzr_status KzrContext::kzrContextGetFunctionPtr_impl(kzr_context_t /*context*/, const char* /*function_name*/, void** /*out_function_ptr*/)
{
    return Unimplemented("kzrContextGetFunctionPtr");
}

kzr_status KzrContext::kzrContextResolveFrameBuffer_impl(kzr_context_t /*context*/, kzr_framebuffer_t /*src_frame_buffer*/, kzr_framebuffer_t /*dst_frame_buffer*/, kzr_int /*normalize_only*/)
{
    return Unimplemented("kzrContextResolveFrameBuffer");
}

kzr_status KzrContext::kzrContextAttachPostEffect_impl(kzr_context_t /*context*/, kzr_post_effect_t /*effect*/)
{
    return Unimplemented("kzrContextAttachPostEffect");
}

kzr_status KzrContext::kzrContextDetachPostEffect_impl(kzr_context_t /*context*/, kzr_post_effect_t /*effect*/)
{
    return Unimplemented("kzrContextDetachPostEffect");
}

kzr_status KzrContext::kzrContextGetAttachedPostEffectCount_impl(kzr_context_t /*context*/, kzr_uint* /*count*/)
{
    return Unimplemented("kzrContextGetAttachedPostEffectCount");
}

kzr_status KzrContext::kzrContextGetAttachedPostEffect_impl(kzr_context_t /*context*/, kzr_uint /*index*/, kzr_post_effect_t* /*out_effect*/)
{
    return Unimplemented("kzrContextGetAttachedPostEffect");
}

kzr_status KzrContext::kzrFrameBufferSetLPE_impl(kzr_framebuffer_t /*frame_buffer*/, const char* /*lpe*/)
{
    return Unimplemented("kzrFrameBufferSetLPE");
}
