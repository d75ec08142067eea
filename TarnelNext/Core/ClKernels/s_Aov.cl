#line 2 "s_Aov.cl"
// Screen-space velocity of a shading point over the shutter interval.
#ifndef S_AOV_CL
#define S_AOV_CL

// Pixel motion (x right, y up) of world point x on a shape moving over the
// camera's shutter interval; 0 for cameras other than perspective.
TN_INLINE float4 AOV_ScreenSpaceVelocity(TN_CAMERA_PTR camera, TN_HEADER_PTR shapeHeader, float4 x, int2 res)
{
    const float4 x2 = Scene_ApplyMotionTransform(x, shapeHeader, 0.f, camera->m_shutterInterval);
    const float2 a = Camera_UnProject(camera, x, res, 0.f);
    const float2 b = Camera_UnProject(camera, x2, res, camera->m_shutterInterval);
    return make_float4(b.x - a.x, -(b.y - a.y), 0.f, 1.f);
}

#endif
