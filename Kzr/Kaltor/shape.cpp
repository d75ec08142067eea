// Shape operations: mesh creation, the setters of meshes and instances, and the shape, mesh and
// instance queries.

#include "KzrContext.h"

kzr_status KzrContext::kzrContextCreateMesh_impl(kzr_context_t /*context*/, const kzr_float* /*vertices*/,
                                                 size_t /*num_vertices*/, kzr_int /*vertex_stride*/,
                                                 const kzr_float* /*normals*/, size_t /*num_normals*/,
                                                 kzr_int /*normal_stride*/, const kzr_float* /*texcoords*/,
                                                 size_t /*num_texcoords*/, kzr_int /*texcoord_stride*/,
                                                 const kzr_int* /*vertex_indices*/, kzr_int /*vidx_stride*/,
                                                 const kzr_int* /*normal_indices*/, kzr_int /*nidx_stride*/,
                                                 const kzr_int* /*texcoord_indices*/, kzr_int /*tidx_stride*/,
                                                 const kzr_int* /*num_face_vertices*/, size_t /*num_faces*/,
                                                 kzr_shape_t* /*out_mesh*/)
{
    return Unimplemented("kzrContextCreateMesh");
}

kzr_status KzrContext::kzrContextCreateMeshEx_impl(kzr_context_t /*context*/, const kzr_float* /*vertices*/,
                                                   size_t /*num_vertices*/, kzr_int /*vertex_stride*/,
                                                   const kzr_float* /*normals*/, size_t /*num_normals*/,
                                                   kzr_int /*normal_stride*/, const kzr_int* /*per_vertex_flag*/,
                                                   size_t /*num_per_vertex_flags*/,
                                                   kzr_int /*per_vertex_flag_stride*/,
                                                   kzr_int /*num_texcoord_layers*/,
                                                   const kzr_float* const* /*texcoords*/,
                                                   const size_t* /*num_texcoords*/,
                                                   const kzr_int* /*texcoord_strides*/,
                                                   const kzr_int* /*vertex_indices*/, kzr_int /*vidx_stride*/,
                                                   const kzr_int* /*normal_indices*/, kzr_int /*nidx_stride*/,
                                                   const kzr_int* const* /*texcoord_indices*/,
                                                   const kzr_int* /*tidx_strides*/,
                                                   const kzr_int* /*num_face_vertices*/, size_t /*num_faces*/,
                                                   kzr_shape_t* /*out_mesh*/)
{
    return Unimplemented("kzrContextCreateMeshEx");
}

kzr_status KzrContext::kzrContextCreateMeshEx2_impl(kzr_context_t /*context*/, const kzr_float* /*vertices*/,
                                                    size_t /*num_vertices*/, kzr_int /*vertex_stride*/,
                                                    const kzr_float* /*normals*/, size_t /*num_normals*/,
                                                    kzr_int /*normal_stride*/, const kzr_int* /*per_vertex_flag*/,
                                                    size_t /*num_per_vertex_flags*/,
                                                    kzr_int /*per_vertex_flag_stride*/,
                                                    kzr_int /*num_texcoord_layers*/,
                                                    const kzr_float* const* /*texcoords*/,
                                                    const size_t* /*num_texcoords*/,
                                                    const kzr_int* /*texcoord_strides*/,
                                                    const kzr_int* /*vertex_indices*/, kzr_int /*vidx_stride*/,
                                                    const kzr_int* /*normal_indices*/, kzr_int /*nidx_stride*/,
                                                    const kzr_int* const* /*texcoord_indices*/,
                                                    const kzr_int* /*tidx_strides*/,
                                                    const kzr_int* /*num_face_vertices*/, size_t /*num_faces*/,
                                                    const kzr_mesh_info* /*mesh_properties*/,
                                                    kzr_shape_t* /*out_mesh*/)
{
    return Unimplemented("kzrContextCreateMeshEx2");
}

kzr_status KzrContext::kzrShapeSetTransform_impl(kzr_shape_t /*shape*/, kzr_int /*transpose*/,
                                                 const kzr_float* /*transform*/)
{
    return Unimplemented("kzrShapeSetTransform");
}

kzr_status KzrContext::kzrShapeSetVertexValue_impl(kzr_shape_t /*shape*/, kzr_int /*set_index*/,
                                                   const kzr_int* /*indices*/, const kzr_float* /*values*/,
                                                   kzr_int /*count*/)
{
    return Unimplemented("kzrShapeSetVertexValue");
}

kzr_status KzrContext::kzrShapeSetSubdivisionFactor_impl(kzr_shape_t /*shape*/, kzr_uint /*factor*/)
{
    return Unimplemented("kzrShapeSetSubdivisionFactor");
}

kzr_status KzrContext::kzrShapeSetSubdivisionAutoRatioCap_impl(kzr_shape_t /*shape*/, kzr_float /*auto_ratio_cap*/)
{
    return Unimplemented("kzrShapeSetSubdivisionAutoRatioCap");
}

kzr_status KzrContext::kzrShapeSetSubdivisionCreaseWeight_impl(kzr_shape_t /*shape*/, kzr_float /*weight*/)
{
    return Unimplemented("kzrShapeSetSubdivisionCreaseWeight");
}

kzr_status KzrContext::kzrShapeSetSubdivisionBoundaryInterop_impl(kzr_shape_t /*shape*/,
    kzr_subdiv_boundary_interfop_type /*type*/)
{
    return Unimplemented("kzrShapeSetSubdivisionBoundaryInterop");
}

kzr_status KzrContext::kzrShapeAutoAdaptSubdivisionFactor_impl(kzr_shape_t /*shape*/,
    kzr_framebuffer_t /*frame_buffer*/, kzr_camera_t /*camera*/, kzr_int /*factor*/)
{
    return Unimplemented("kzrShapeAutoAdaptSubdivisionFactor");
}

kzr_status KzrContext::kzrShapeSetDisplacementScale_impl(kzr_shape_t /*shape*/, kzr_float /*min_scale*/,
                                                         kzr_float /*max_scale*/)
{
    return Unimplemented("kzrShapeSetDisplacementScale");
}

kzr_status KzrContext::kzrShapeSetObjectGroupID_impl(kzr_shape_t /*shape*/, kzr_uint /*object_group_id*/)
{
    return Unimplemented("kzrShapeSetObjectGroupID");
}

kzr_status KzrContext::kzrShapeSetObjectID_impl(kzr_shape_t /*shape*/, kzr_uint /*object_id*/)
{
    return Unimplemented("kzrShapeSetObjectID");
}

kzr_status KzrContext::kzrShapeSetLightGroupID_impl(kzr_shape_t /*shape*/, kzr_uint /*light_group_id*/)
{
    return Unimplemented("kzrShapeSetLightGroupID");
}

kzr_status KzrContext::kzrShapeSetLayerMask_impl(kzr_shape_t /*shape*/, kzr_uint /*layer_mask*/)
{
    return Unimplemented("kzrShapeSetLayerMask");
}

kzr_status KzrContext::kzrShapeSetDisplacementMaterial_impl(kzr_shape_t /*shape*/, kzr_material_node_t /*material*/)
{
    return Unimplemented("kzrShapeSetDisplacementMaterial");
}

kzr_status KzrContext::kzrShapeSetMaterial_impl(kzr_shape_t /*shape*/, kzr_material_node_t /*material*/)
{
    return Unimplemented("kzrShapeSetMaterial");
}

kzr_status KzrContext::kzrShapeSetMaterialFaces_impl(kzr_shape_t /*shape*/, kzr_material_node_t /*material*/,
                                                     const kzr_int* /*face_indices*/, size_t /*num_faces*/)
{
    return Unimplemented("kzrShapeSetMaterialFaces");
}

kzr_status KzrContext::kzrShapeSetVolumeMaterial_impl(kzr_shape_t /*shape*/, kzr_material_node_t /*material*/)
{
    return Unimplemented("kzrShapeSetVolumeMaterial");
}

kzr_status KzrContext::kzrShapeSetLinearMotion_impl(kzr_shape_t /*shape*/, kzr_float /*x*/, kzr_float /*y*/,
                                                    kzr_float /*z*/)
{
    return Unimplemented("kzrShapeSetLinearMotion");
}

kzr_status KzrContext::kzrShapeSetAngularMotion_impl(kzr_shape_t /*shape*/, kzr_float /*x*/, kzr_float /*y*/,
                                                     kzr_float /*z*/, kzr_float /*w*/)
{
    return Unimplemented("kzrShapeSetAngularMotion");
}

kzr_status KzrContext::kzrShapeSetScaleMotion_impl(kzr_shape_t /*shape*/, kzr_float /*x*/, kzr_float /*y*/,
                                                   kzr_float /*z*/)
{
    return Unimplemented("kzrShapeSetScaleMotion");
}

kzr_status KzrContext::kzrShapeSetMotionTransformCount_impl(kzr_shape_t /*shape*/, kzr_uint /*transform_count*/)
{
    return Unimplemented("kzrShapeSetMotionTransformCount");
}

kzr_status KzrContext::kzrShapeSetMotionTransform_impl(kzr_shape_t /*shape*/, kzr_int /*transpose*/,
                                                       const kzr_float* /*transform*/, kzr_uint /*time_index*/)
{
    return Unimplemented("kzrShapeSetMotionTransform");
}

kzr_status KzrContext::kzrShapeSetVisibilityFlag_impl(kzr_shape_t /*shape*/, kzr_shape_info /*flag*/,
                                                      kzr_int /*visible*/)
{
    return Unimplemented("kzrShapeSetVisibilityFlag");
}

kzr_status KzrContext::kzrShapeSetVisibility_impl(kzr_shape_t /*shape*/, kzr_int /*visible*/)
{
    return Unimplemented("kzrShapeSetVisibility");
}

kzr_status KzrContext::kzrShapeSetVisibilityInSpecular_impl(kzr_shape_t /*shape*/, kzr_int /*visible*/)
{
    return Unimplemented("kzrShapeSetVisibilityInSpecular");
}

kzr_status KzrContext::kzrShapeSetShadowCatcher_impl(kzr_shape_t /*shape*/, kzr_int /*shadow_catcher*/)
{
    return Unimplemented("kzrShapeSetShadowCatcher");
}

kzr_status KzrContext::kzrShapeSetReflectionCatcher_impl(kzr_shape_t /*shape*/, kzr_int /*reflection_catcher*/)
{
    return Unimplemented("kzrShapeSetReflectionCatcher");
}

kzr_status KzrContext::kzrShapeMarkStatic_impl(kzr_shape_t /*shape*/, kzr_int /*mark_static*/)
{
    return Unimplemented("kzrShapeMarkStatic");
}

kzr_status KzrContext::kzrShapeSetHeteroVolume_impl(kzr_shape_t /*shape*/, kzr_hetero_volume_t /*volume*/)
{
    return Unimplemented("kzrShapeSetHeteroVolume");
}

kzr_status KzrContext::kzrShapeGetInfo_impl(kzr_shape_t /*shape*/, kzr_shape_info /*key*/, size_t /*size*/,
                                            void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrShapeGetInfo");
}

kzr_status KzrContext::kzrMeshGetInfo_impl(kzr_shape_t /*shape*/, kzr_mesh_info /*key*/, size_t /*size*/,
                                           void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrMeshGetInfo");
}

kzr_status KzrContext::kzrInstanceGetBaseShape_impl(kzr_shape_t /*shape*/, kzr_shape_t* /*out_base_shape*/)
{
    return Unimplemented("kzrInstanceGetBaseShape");
}
