// Composite operations: the name-keyed inputs, evaluation into a frame buffer and the composite query.

#include "KzrContext.h"

kzr_status KzrContext::kzrCompositeSetInputFb_impl(kzr_composite_t /*composite*/, const char* /*input_name*/,
                                                   kzr_framebuffer_t /*input*/)
{
    return Unimplemented("kzrCompositeSetInputFb");
}

kzr_status KzrContext::kzrCompositeSetInputC_impl(kzr_composite_t /*composite*/, const char* /*input_name*/,
                                                  kzr_composite_t /*input*/)
{
    return Unimplemented("kzrCompositeSetInputC");
}

kzr_status KzrContext::kzrCompositeSetInputLUT_impl(kzr_composite_t /*composite*/, const char* /*input_name*/,
                                                    kzr_lut_t /*input*/)
{
    return Unimplemented("kzrCompositeSetInputLUT");
}

kzr_status KzrContext::kzrCompositeSetInput4f_impl(kzr_composite_t /*composite*/, const char* /*input_name*/,
                                                   kzr_float /*x*/, kzr_float /*y*/, kzr_float /*z*/,
                                                   kzr_float /*w*/)
{
    return Unimplemented("kzrCompositeSetInput4f");
}

kzr_status KzrContext::kzrCompositeSetInput1u_impl(kzr_composite_t /*composite*/, const char* /*input_name*/,
                                                   kzr_uint /*value*/)
{
    return Unimplemented("kzrCompositeSetInput1u");
}

kzr_status KzrContext::kzrCompositeSetInputOp_impl(kzr_composite_t /*composite*/, const char* /*input_name*/,
                                                   kzr_material_node_arithmetic_operation /*op*/)
{
    return Unimplemented("kzrCompositeSetInputOp");
}

kzr_status KzrContext::kzrCompositeCompute_impl(kzr_composite_t /*composite*/, kzr_framebuffer_t /*frame_buffer*/)
{
    return Unimplemented("kzrCompositeCompute");
}

kzr_status KzrContext::kzrCompositeGetInfo_impl(kzr_composite_t /*composite*/, kzr_composite_info /*key*/,
                                                size_t /*size*/, void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrCompositeGetInfo");
}
