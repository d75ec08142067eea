// Camera operations: the camera setters and the camera query.

#include "KzrContext.h"

kzr_status KzrContext::kzrCameraGetInfo_impl(kzr_camera_t /*camera*/, kzr_camera_info /*key*/, size_t /*size*/,
                                             void* /*data*/, size_t* /*size_ret*/)
{
    return Unimplemented("kzrCameraGetInfo");
}

kzr_status KzrContext::kzrCameraSetFocalLength_impl(kzr_camera_t /*camera*/, kzr_float /*focal_length*/)
{
    return Unimplemented("kzrCameraSetFocalLength");
}

kzr_status KzrContext::kzrCameraSetLinearMotion_impl(kzr_camera_t /*camera*/, kzr_float /*x*/, kzr_float /*y*/,
                                                     kzr_float /*z*/)
{
    return Unimplemented("kzrCameraSetLinearMotion");
}

kzr_status KzrContext::kzrCameraSetAngularMotion_impl(kzr_camera_t /*camera*/, kzr_float /*x*/, kzr_float /*y*/,
                                                      kzr_float /*z*/, kzr_float /*w*/)
{
    return Unimplemented("kzrCameraSetAngularMotion");
}

kzr_status KzrContext::kzrCameraSetFocusDistance_impl(kzr_camera_t /*camera*/, kzr_float /*focus_distance*/)
{
    return Unimplemented("kzrCameraSetFocusDistance");
}

kzr_status KzrContext::kzrCameraSetTransform_impl(kzr_camera_t /*camera*/, kzr_int /*transpose*/,
                                                  const kzr_float* /*transform*/)
{
    return Unimplemented("kzrCameraSetTransform");
}

kzr_status KzrContext::kzrCameraSetSensorSize_impl(kzr_camera_t /*camera*/, kzr_float /*width*/,
                                                   kzr_float /*height*/)
{
    return Unimplemented("kzrCameraSetSensorSize");
}

kzr_status KzrContext::kzrCameraLookAt_impl(kzr_camera_t /*camera*/, kzr_float /*pos_x*/, kzr_float /*pos_y*/,
                                            kzr_float /*pos_z*/, kzr_float /*at_x*/, kzr_float /*at_y*/,
                                            kzr_float /*at_z*/, kzr_float /*up_x*/, kzr_float /*up_y*/,
                                            kzr_float /*up_z*/)
{
    return Unimplemented("kzrCameraLookAt");
}

kzr_status KzrContext::kzrCameraSetFStop_impl(kzr_camera_t /*camera*/, kzr_float /*fstop*/)
{
    return Unimplemented("kzrCameraSetFStop");
}

kzr_status KzrContext::kzrCameraSetApertureBlades_impl(kzr_camera_t /*camera*/, kzr_uint /*num_blades*/)
{
    return Unimplemented("kzrCameraSetApertureBlades");
}

kzr_status KzrContext::kzrCameraSetExposure_impl(kzr_camera_t /*camera*/, kzr_float /*exposure*/)
{
    return Unimplemented("kzrCameraSetExposure");
}

kzr_status KzrContext::kzrCameraSetMode_impl(kzr_camera_t /*camera*/, kzr_camera_mode /*mode*/)
{
    return Unimplemented("kzrCameraSetMode");
}

kzr_status KzrContext::kzrCameraSetOrthoWidth_impl(kzr_camera_t /*camera*/, kzr_float /*width*/)
{
    return Unimplemented("kzrCameraSetOrthoWidth");
}

kzr_status KzrContext::kzrCameraSetFocalTilt_impl(kzr_camera_t /*camera*/, kzr_float /*tilt*/)
{
    return Unimplemented("kzrCameraSetFocalTilt");
}

kzr_status KzrContext::kzrCameraSetIPD_impl(kzr_camera_t /*camera*/, kzr_float /*ipd*/)
{
    return Unimplemented("kzrCameraSetIPD");
}

kzr_status KzrContext::kzrCameraSetLensShift_impl(kzr_camera_t /*camera*/, kzr_float /*shift_x*/,
                                                  kzr_float /*shift_y*/)
{
    return Unimplemented("kzrCameraSetLensShift");
}

kzr_status KzrContext::kzrCameraSetTiltCorrection_impl(kzr_camera_t /*camera*/, kzr_float /*tilt_x*/,
                                                       kzr_float /*tilt_y*/)
{
    return Unimplemented("kzrCameraSetTiltCorrection");
}

kzr_status KzrContext::kzrCameraSetOrthoHeight_impl(kzr_camera_t /*camera*/, kzr_float /*height*/)
{
    return Unimplemented("kzrCameraSetOrthoHeight");
}

kzr_status KzrContext::kzrCameraSetNearPlane_impl(kzr_camera_t /*camera*/, kzr_float /*near_plane*/)
{
    return Unimplemented("kzrCameraSetNearPlane");
}

kzr_status KzrContext::kzrCameraSetFarPlane_impl(kzr_camera_t /*camera*/, kzr_float /*far_plane*/)
{
    return Unimplemented("kzrCameraSetFarPlane");
}
