// Operations on curves, heterogeneous volumes, grids and buffers: their creation, setters and
// queries.

#include "Kaltor/KzrContext.h"

kzr_status KzrContext::kzrContextCreateBuffer_impl(kzr_context_t /*context*/,
                                                   const kzr_buffer_desc* /*buffer_desc*/, const void* /*data*/,
                                                   kzr_buffer_t* /*out_buffer*/)
{
    return Unimplemented("kzrContextCreateBuffer");
}

kzr_status KzrContext::kzrContextCreateCurve_impl(kzr_context_t /*context*/, kzr_curve_t* /*out_curve*/,
                                                  size_t /*num_control_points*/,
                                                  const kzr_float* /*control_points_data*/,
                                                  kzr_int /*control_points_stride*/, size_t /*num_indices*/,
                                                  kzr_uint /*curve_count*/, const kzr_uint* /*indices_data*/,
                                                  const kzr_float* /*radius*/, const kzr_float* /*texture_uv*/,
                                                  const kzr_int* /*segment_per_curve*/, kzr_uint /*creation_flag*/)
{
    return Unimplemented("kzrContextCreateCurve");
}

kzr_status KzrContext::kzrContextCreateGrid_impl(kzr_context_t /*context*/, kzr_grid_t* /*out_grid*/,
                                                 size_t /*size_x*/, size_t /*size_y*/, size_t /*size_z*/,
                                                 const void* /*indices*/, size_t /*index_count*/,
                                                 kzr_grid_indices_topology /*topology*/, const void* /*grid_data*/,
                                                 size_t /*grid_data_size*/, kzr_uint /*grid_data_topology*/)
{
    return Unimplemented("kzrContextCreateGrid");
}

kzr_status KzrContext::kzrCurveSetVisibilityFlag_impl(kzr_curve_t /*curve*/, kzr_curve_parameter /*flag*/,
                                                      kzr_int /*visible*/)
{
    return Unimplemented("kzrCurveSetVisibilityFlag");
}

kzr_status KzrContext::kzrCurveSetVisibility_impl(kzr_curve_t /*curve*/, kzr_int /*visible*/)
{
    return Unimplemented("kzrCurveSetVisibility");
}

kzr_status KzrContext::kzrCurveGetInfo_impl(kzr_curve_t /*curve*/, kzr_curve_parameter /*key*/, size_t /*size*/,
                                            void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrCurveGetInfo");
}

kzr_status KzrContext::kzrCurveSetMaterial_impl(kzr_curve_t /*curve*/, kzr_material_node_t /*material*/)
{
    return Unimplemented("kzrCurveSetMaterial");
}

kzr_status KzrContext::kzrCurveSetTransform_impl(kzr_curve_t /*curve*/, kzr_int /*transpose*/,
                                                 const kzr_float* /*transform*/)
{
    return Unimplemented("kzrCurveSetTransform");
}

kzr_status KzrContext::kzrHeteroVolumeGetInfo_impl(kzr_hetero_volume_t /*volume*/,
                                                   kzr_hetero_volume_parameter /*key*/, size_t /*size*/,
                                                   void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrHeteroVolumeGetInfo");
}

kzr_status KzrContext::kzrHeteroVolumeSetTransform_impl(kzr_hetero_volume_t /*volume*/, kzr_int /*transpose*/,
                                                        const kzr_float* /*transform*/)
{
    return Unimplemented("kzrHeteroVolumeSetTransform");
}

kzr_status KzrContext::kzrHeteroVolumeSetEmissionGrid_impl(kzr_hetero_volume_t /*volume*/, kzr_grid_t /*grid*/)
{
    return Unimplemented("kzrHeteroVolumeSetEmissionGrid");
}

kzr_status KzrContext::kzrHeteroVolumeSetDensityGrid_impl(kzr_hetero_volume_t /*volume*/, kzr_grid_t /*grid*/)
{
    return Unimplemented("kzrHeteroVolumeSetDensityGrid");
}

kzr_status KzrContext::kzrHeteroVolumeSetAlbedoGrid_impl(kzr_hetero_volume_t /*volume*/, kzr_grid_t /*grid*/)
{
    return Unimplemented("kzrHeteroVolumeSetAlbedoGrid");
}

kzr_status KzrContext::kzrHeteroVolumeSetEmissionLookup_impl(kzr_hetero_volume_t /*volume*/,
    const kzr_float* /*values*/, kzr_uint /*count*/)
{
    return Unimplemented("kzrHeteroVolumeSetEmissionLookup");
}

kzr_status KzrContext::kzrHeteroVolumeSetDensityLookup_impl(kzr_hetero_volume_t /*volume*/,
    const kzr_float* /*values*/, kzr_uint /*count*/)
{
    return Unimplemented("kzrHeteroVolumeSetDensityLookup");
}

kzr_status KzrContext::kzrHeteroVolumeSetAlbedoLookup_impl(kzr_hetero_volume_t /*volume*/,
                                                           const kzr_float* /*values*/, kzr_uint /*count*/)
{
    return Unimplemented("kzrHeteroVolumeSetAlbedoLookup");
}

kzr_status KzrContext::kzrHeteroVolumeSetAlbedoScale_impl(kzr_hetero_volume_t /*volume*/, kzr_float /*scale*/)
{
    return Unimplemented("kzrHeteroVolumeSetAlbedoScale");
}

kzr_status KzrContext::kzrHeteroVolumeSetEmissionScale_impl(kzr_hetero_volume_t /*volume*/, kzr_float /*scale*/)
{
    return Unimplemented("kzrHeteroVolumeSetEmissionScale");
}

kzr_status KzrContext::kzrHeteroVolumeSetDensityScale_impl(kzr_hetero_volume_t /*volume*/, kzr_float /*scale*/)
{
    return Unimplemented("kzrHeteroVolumeSetDensityScale");
}

kzr_status KzrContext::kzrGridGetInfo_impl(kzr_grid_t /*grid*/, kzr_grid_parameter /*key*/, size_t /*size*/,
                                           void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrGridGetInfo");
}

kzr_status KzrContext::kzrBufferGetInfo_impl(kzr_buffer_t /*buffer*/, kzr_buffer_info /*key*/, size_t /*size*/,
                                             void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrBufferGetInfo");
}
