#pragma once

// The first stage of every CPU path-tracer sample: from a pixel, the pass
// number, the shutter time and the sample's generator it makes the camera
// ray and the two differential rays (one pixel right, one pixel down) for
// the seven camera models, with anti-aliasing jitter, cell stratification or
// pixel-filter importance sampling, image flips, lens shift, tilt correction
// and a thin lens. Keeps no state; the camera frame is rebuilt per sample
// because the camera may move within the shutter interval.
#include "Math/VectorTypes.h"
#include "RayCast/RayCastUtils.h"

namespace Tarnel
{
class Camera;
class ImageFilterSampler;
class RandomNumberGenBase;
struct Option;

namespace RtEmbreePtImpl
{
// Camera models by the camera's type field; unlisted values are perspective.
enum CameraType : uint32_t
{
    CAMERA_PERSPECTIVE = 0,
    CAMERA_ORTHOGRAPHIC = 1,
    CAMERA_LATLONG = 2,
    CAMERA_LATLONG_STEREO = 3,
    CAMERA_CUBEMAP = 4,
    CAMERA_CUBEMAP_STEREO = 5,
    CAMERA_FISHEYE = 6,
};

struct CameraSample
{
    // Image position in pixels (after the flips and the jitter).
    float2 m_screen = {0.f, 0.f};
    float4 m_origin = {0.f, 0.f, 0.f, 0.f};
    // Unit direction.
    float4 m_direction = {0.f, 0.f, 0.f, 0.f};
    float m_near = 0.f;
    float m_far = 0.f;
    // Differential rays one pixel to the right (x) and one pixel down (y).
    float4 m_originX = {0.f, 0.f, 0.f, 0.f};
    float4 m_directionX = {0.f, 0.f, 0.f, 0.f};
    float4 m_originY = {0.f, 0.f, 0.f, 0.f};
    float4 m_directionY = {0.f, 0.f, 0.f, 0.f};
};

// Width of one image face: width / 6 for a cube map, width / 12 for a stereo
// cube map (at least 1), the width itself otherwise.
int cameraFaceWidth(uint32_t type, int width);

// The camera frame at shutter time t for an image of the given resolution.
RayCastUtils::CameraInfo buildCameraFrame(const Camera& camera, float t, int2 resolution);

// The camera pose and frame at one shutter time.
struct CameraFrame
{
    RayCastUtils::CameraInfo m_info;
    float4 m_pos = {0.f, 0.f, 0.f, 0.f};
    float4 m_lookAt = {0.f, 0.f, 0.f, 0.f};
    float m_time = 0.f;
};
CameraFrame makeCameraFrame(const Camera& camera, float t, int2 resolution);

// The camera ray of pixel (x, y) (absolute coordinates) in pass `pass`.
// filter may be null; it counts only when its filter kind is not 0. Returns
// false when the sample has no ray (a fisheye sample outside the image
// circle); out then holds the image position only. frame, when not null,
// is makeCameraFrame(camera, t, resolution) built beforehand. Without
// differentials the differential rays are not made (nothing of the sample
// reads them); the other fields and the numbers drawn stay the same.
bool generateCameraSample(const Camera& camera, const Option& options, const ImageFilterSampler* filter, int x,
                          int y, int2 resolution, int pass, float t, RandomNumberGenBase& generator,
                          CameraSample& out, const CameraFrame* frame = nullptr, bool differentials = true);
} // namespace RtEmbreePtImpl
} // namespace Tarnel
