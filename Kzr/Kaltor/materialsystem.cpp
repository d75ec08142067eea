// Material-system and material-node operations: the material system size and query, node creation,
// node inputs and node queries.

#include "KzrContext.h"

kzr_status KzrContext::kzrMaterialSystemGetSize_impl(kzr_context_t /*context*/, kzr_uint* /*size*/)
{
    return Unimplemented("kzrMaterialSystemGetSize");
}

kzr_status KzrContext::kzrMaterialSystemGetInfo_impl(kzr_material_system_t /*system*/,
                                                     kzr_material_system_info /*key*/, size_t /*size*/,
                                                     void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrMaterialSystemGetInfo");
}

kzr_status KzrContext::kzrMaterialSystemCreateNode_impl(kzr_material_system_t /*system*/,
                                                        kzr_material_node_type /*type*/,
                                                        kzr_material_node_t* /*out_node*/)
{
    return Unimplemented("kzrMaterialSystemCreateNode");
}

kzr_status KzrContext::kzrMaterialNodeSetInputNByKey_impl(kzr_material_node_t /*node*/,
                                                          kzr_material_node_input /*key*/,
                                                          kzr_material_node_t /*input*/)
{
    return Unimplemented("kzrMaterialNodeSetInputNByKey");
}

kzr_status KzrContext::kzrMaterialNodeSetInputFByKey_impl(kzr_material_node_t /*node*/,
                                                          kzr_material_node_input /*key*/, kzr_float /*x*/,
                                                          kzr_float /*y*/, kzr_float /*z*/, kzr_float /*w*/)
{
    return Unimplemented("kzrMaterialNodeSetInputFByKey");
}

kzr_status KzrContext::kzrMaterialNodeSetInputUByKey_impl(kzr_material_node_t /*node*/,
                                                          kzr_material_node_input /*key*/, kzr_uint /*value*/)
{
    return Unimplemented("kzrMaterialNodeSetInputUByKey");
}

kzr_status KzrContext::kzrMaterialNodeSetInputImageDataByKey_impl(kzr_material_node_t /*node*/,
    kzr_material_node_input /*key*/, kzr_image_t /*image*/)
{
    return Unimplemented("kzrMaterialNodeSetInputImageDataByKey");
}

kzr_status KzrContext::kzrMaterialNodeSetInputBufferDataByKey_impl(kzr_material_node_t /*node*/,
    kzr_material_node_input /*key*/, kzr_buffer_t /*buffer*/)
{
    return Unimplemented("kzrMaterialNodeSetInputBufferDataByKey");
}

kzr_status KzrContext::kzrMaterialNodeSetID_impl(kzr_material_node_t /*node*/, kzr_uint /*id*/)
{
    return Unimplemented("kzrMaterialNodeSetID");
}

kzr_status KzrContext::kzrMaterialNodeGetInfo_impl(kzr_material_node_t /*node*/, kzr_material_node_info /*key*/,
                                                   size_t /*size*/, void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrMaterialNodeGetInfo");
}

kzr_status KzrContext::kzrMaterialNodeGetInputInfo_impl(kzr_material_node_t /*node*/, kzr_int /*input_index*/,
                                                        kzr_material_node_input_info /*key*/, size_t /*size*/,
                                                        void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrMaterialNodeGetInputInfo");
}
