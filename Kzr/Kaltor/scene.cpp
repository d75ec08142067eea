// Scene operations: the object lists, camera, background image and environment light of a scene, and
// the scene query.

#include "KzrContext.h"

kzr_status KzrContext::kzrSceneClear_impl(kzr_scene_t /*scene*/)
{
    return Unimplemented("kzrSceneClear");
}

kzr_status KzrContext::kzrSceneAttachShape_impl(kzr_scene_t /*scene*/, kzr_shape_t /*shape*/)
{
    return Unimplemented("kzrSceneAttachShape");
}

kzr_status KzrContext::kzrSceneDetachShape_impl(kzr_scene_t /*scene*/, kzr_shape_t /*shape*/)
{
    return Unimplemented("kzrSceneDetachShape");
}

kzr_status KzrContext::kzrSceneAttachHeteroVolume_impl(kzr_scene_t /*scene*/, kzr_hetero_volume_t /*volume*/)
{
    return Unimplemented("kzrSceneAttachHeteroVolume");
}

kzr_status KzrContext::kzrSceneDetachHeteroVolume_impl(kzr_scene_t /*scene*/, kzr_hetero_volume_t /*volume*/)
{
    return Unimplemented("kzrSceneDetachHeteroVolume");
}

kzr_status KzrContext::kzrSceneAttachCurve_impl(kzr_scene_t /*scene*/, kzr_curve_t /*curve*/)
{
    return Unimplemented("kzrSceneAttachCurve");
}

kzr_status KzrContext::kzrSceneDetachCurve_impl(kzr_scene_t /*scene*/, kzr_curve_t /*curve*/)
{
    return Unimplemented("kzrSceneDetachCurve");
}

kzr_status KzrContext::kzrSceneAttachLight_impl(kzr_scene_t /*scene*/, kzr_light_t /*light*/)
{
    return Unimplemented("kzrSceneAttachLight");
}

kzr_status KzrContext::kzrSceneDetachLight_impl(kzr_scene_t /*scene*/, kzr_light_t /*light*/)
{
    return Unimplemented("kzrSceneDetachLight");
}

kzr_status KzrContext::kzrSceneSetEnvironmentLight_impl(kzr_scene_t /*scene*/, kzr_light_t /*light*/)
{
    return Unimplemented("kzrSceneSetEnvironmentLight");
}

kzr_status KzrContext::kzrSceneGetEnvironmentLight_impl(kzr_scene_t /*scene*/, kzr_light_t* /*out_light*/)
{
    return Unimplemented("kzrSceneGetEnvironmentLight");
}

kzr_status KzrContext::kzrSceneGetInfo_impl(kzr_scene_t /*scene*/, kzr_scene_info /*key*/, size_t /*size*/,
                                            void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrSceneGetInfo");
}

kzr_status KzrContext::kzrSceneSetBackgroundImage_impl(kzr_scene_t /*scene*/, kzr_image_t /*image*/)
{
    return Unimplemented("kzrSceneSetBackgroundImage");
}

kzr_status KzrContext::kzrSceneGetBackgroundImage_impl(kzr_scene_t /*scene*/, kzr_image_t* /*out_image*/)
{
    return Unimplemented("kzrSceneGetBackgroundImage");
}

kzr_status KzrContext::kzrSceneSetCamera_impl(kzr_scene_t /*scene*/, kzr_camera_t /*camera*/)
{
    return Unimplemented("kzrSceneSetCamera");
}

kzr_status KzrContext::kzrSceneSetCameraRight_impl(kzr_scene_t /*scene*/, kzr_camera_t /*camera*/)
{
    return Unimplemented("kzrSceneSetCameraRight");
}

kzr_status KzrContext::kzrSceneGetCamera_impl(kzr_scene_t /*scene*/, kzr_camera_t* /*out_camera*/)
{
    return Unimplemented("kzrSceneGetCamera");
}

kzr_status KzrContext::kzrSceneGetCameraRight_impl(kzr_scene_t /*scene*/, kzr_camera_t* /*out_camera*/)
{
    return Unimplemented("kzrSceneGetCameraRight");
}
