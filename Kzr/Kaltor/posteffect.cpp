// Post-effect operations: the name-keyed parameters and the post-effect query.

#include "KzrContext.h"

kzr_status KzrContext::kzrPostEffectSetParameter1u_impl(kzr_post_effect_t /*effect*/, const char* /*name*/,
                                                        kzr_uint /*x*/)
{
    return Unimplemented("kzrPostEffectSetParameter1u");
}

kzr_status KzrContext::kzrPostEffectSetParameter1f_impl(kzr_post_effect_t /*effect*/, const char* /*name*/,
                                                        kzr_float /*x*/)
{
    return Unimplemented("kzrPostEffectSetParameter1f");
}

kzr_status KzrContext::kzrPostEffectSetParameter3f_impl(kzr_post_effect_t /*effect*/, const char* /*name*/,
                                                        kzr_float /*x*/, kzr_float /*y*/, kzr_float /*z*/)
{
    return Unimplemented("kzrPostEffectSetParameter3f");
}

kzr_status KzrContext::kzrPostEffectSetParameter4f_impl(kzr_post_effect_t /*effect*/, const char* /*name*/,
                                                        kzr_float /*x*/, kzr_float /*y*/, kzr_float /*z*/,
                                                        kzr_float /*w*/)
{
    return Unimplemented("kzrPostEffectSetParameter4f");
}

kzr_status KzrContext::kzrPostEffectGetInfo_impl(kzr_post_effect_t /*effect*/, kzr_post_effect_info /*key*/,
                                                 size_t /*size*/, void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrPostEffectGetInfo");
}
