// Light operations: the setters of every light kind, IES profiles, environment-light overrides, the
// portals of environment and sky lights, and the light query.

#include "KzrContext.h"

kzr_status KzrContext::kzrEnvironmentLightAttachPortal_impl(kzr_scene_t /*scene*/, kzr_light_t /*light*/,
    kzr_shape_t /*portal*/)
{
    return Unimplemented("kzrEnvironmentLightAttachPortal");
}

kzr_status KzrContext::kzrEnvironmentLightDetachPortal_impl(kzr_scene_t /*scene*/, kzr_light_t /*light*/,
    kzr_shape_t /*portal*/)
{
    return Unimplemented("kzrEnvironmentLightDetachPortal");
}

kzr_status KzrContext::kzrSkyLightAttachPortal_impl(kzr_scene_t /*scene*/, kzr_light_t /*light*/,
                                                    kzr_shape_t /*portal*/)
{
    return Unimplemented("kzrSkyLightAttachPortal");
}

kzr_status KzrContext::kzrSkyLightDetachPortal_impl(kzr_scene_t /*scene*/, kzr_light_t /*light*/,
                                                    kzr_shape_t /*portal*/)
{
    return Unimplemented("kzrSkyLightDetachPortal");
}

kzr_status KzrContext::kzrLightSetTransform_impl(kzr_light_t /*light*/, kzr_int /*transpose*/,
                                                 const kzr_float* /*transform*/)
{
    return Unimplemented("kzrLightSetTransform");
}

kzr_status KzrContext::kzrLightSetGroupId_impl(kzr_light_t /*light*/, kzr_uint /*group_id*/)
{
    return Unimplemented("kzrLightSetGroupId");
}

kzr_status KzrContext::kzrLightGetInfo_impl(kzr_light_t /*light*/, kzr_light_info /*key*/, size_t /*size*/,
                                            void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrLightGetInfo");
}

kzr_status KzrContext::kzrPointLightSetRadiantPower3f_impl(kzr_light_t /*light*/, kzr_float /*r*/, kzr_float /*g*/,
                                                           kzr_float /*b*/)
{
    return Unimplemented("kzrPointLightSetRadiantPower3f");
}

kzr_status KzrContext::kzrSpotLightSetRadiantPower3f_impl(kzr_light_t /*light*/, kzr_float /*r*/, kzr_float /*g*/,
                                                          kzr_float /*b*/)
{
    return Unimplemented("kzrSpotLightSetRadiantPower3f");
}

kzr_status KzrContext::kzrSpotLightSetConeShape_impl(kzr_light_t /*light*/, kzr_float /*inner_angle*/,
                                                     kzr_float /*outer_angle*/)
{
    return Unimplemented("kzrSpotLightSetConeShape");
}

kzr_status KzrContext::kzrSphereLightSetRadius_impl(kzr_light_t /*light*/, kzr_float /*radius*/)
{
    return Unimplemented("kzrSphereLightSetRadius");
}

kzr_status KzrContext::kzrSphereLightSetRadiantPower3f_impl(kzr_light_t /*light*/, kzr_float /*r*/,
    kzr_float /*g*/, kzr_float /*b*/)
{
    return Unimplemented("kzrSphereLightSetRadiantPower3f");
}

kzr_status KzrContext::kzrDiskLightSetRadius_impl(kzr_light_t /*light*/, kzr_float /*radius*/)
{
    return Unimplemented("kzrDiskLightSetRadius");
}

kzr_status KzrContext::kzrDiskLightSetAngle_impl(kzr_light_t /*light*/, kzr_float /*angle*/)
{
    return Unimplemented("kzrDiskLightSetAngle");
}

kzr_status KzrContext::kzrDiskLightSetRadiantPower3f_impl(kzr_light_t /*light*/, kzr_float /*r*/, kzr_float /*g*/,
                                                          kzr_float /*b*/)
{
    return Unimplemented("kzrDiskLightSetRadiantPower3f");
}

kzr_status KzrContext::kzrDirectionalLightSetRadiantPower3f_impl(kzr_light_t /*light*/, kzr_float /*r*/,
    kzr_float /*g*/, kzr_float /*b*/)
{
    return Unimplemented("kzrDirectionalLightSetRadiantPower3f");
}

kzr_status KzrContext::kzrDirectionalLightSetShadowSoftnessAngle_impl(kzr_light_t /*light*/, kzr_float /*angle*/)
{
    return Unimplemented("kzrDirectionalLightSetShadowSoftnessAngle");
}

kzr_status KzrContext::kzrEnvironmentLightSetImage_impl(kzr_light_t /*light*/, kzr_image_t /*image*/)
{
    return Unimplemented("kzrEnvironmentLightSetImage");
}

kzr_status KzrContext::kzrEnvironmentLightSetIntensityScale_impl(kzr_light_t /*light*/,
    kzr_float /*intensity_scale*/)
{
    return Unimplemented("kzrEnvironmentLightSetIntensityScale");
}

kzr_status KzrContext::kzrEnvironmentLightSetEnvironmentLightOverride_impl(kzr_light_t /*light*/,
    kzr_uint /*kind*/, kzr_light_t /*override_light*/)
{
    return Unimplemented("kzrEnvironmentLightSetEnvironmentLightOverride");
}

kzr_status KzrContext::kzrEnvironmentLightGetEnvironmentLightOverride_impl(kzr_light_t /*light*/,
    kzr_uint /*kind*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrEnvironmentLightGetEnvironmentLightOverride");
}

kzr_status KzrContext::kzrSkyLightSetTurbidity_impl(kzr_light_t /*light*/, kzr_float /*turbidity*/)
{
    return Unimplemented("kzrSkyLightSetTurbidity");
}

kzr_status KzrContext::kzrSkyLightSetAlbedo_impl(kzr_light_t /*light*/, kzr_float /*albedo*/)
{
    return Unimplemented("kzrSkyLightSetAlbedo");
}

kzr_status KzrContext::kzrSkyLightSetScale_impl(kzr_light_t /*light*/, kzr_float /*scale*/)
{
    return Unimplemented("kzrSkyLightSetScale");
}

kzr_status KzrContext::kzrSkyLightSetDirection_impl(kzr_light_t /*light*/, kzr_float /*x*/, kzr_float /*y*/,
                                                    kzr_float /*z*/)
{
    return Unimplemented("kzrSkyLightSetDirection");
}

kzr_status KzrContext::kzrIESLightSetRadiantPower3f_impl(kzr_light_t /*light*/, kzr_float /*r*/, kzr_float /*g*/,
                                                         kzr_float /*b*/)
{
    return Unimplemented("kzrIESLightSetRadiantPower3f");
}

kzr_status KzrContext::kzrIESLightSetImageFromFile_impl(kzr_light_t /*light*/, const char* /*path*/,
                                                        kzr_int /*width*/, kzr_int /*height*/)
{
    return Unimplemented("kzrIESLightSetImageFromFile");
}

kzr_status KzrContext::kzrIESLightSetImageFromIESdata_impl(kzr_light_t /*light*/, const char* /*ies_data*/,
                                                           kzr_int /*width*/, kzr_int /*height*/)
{
    return Unimplemented("kzrIESLightSetImageFromIESdata");
}
