#pragma once

// The first stage of every CPU path-tracer sample: from a pixel, the pass
// number, the shutter time and the sample's generator it makes the camera
// ray and the two differential rays (one pixel right, one pixel down) for
// the seven camera models, with anti-aliasing jitter, cell stratification or
// pixel-filter importance sampling, image flips, lens shift, tilt correction
// and a thin lens. Keeps no state; the camera frame is rebuilt per sample
// when the camera moves within the shutter interval, and built once for the
// pass when it does not.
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

// What the camera samples of one pass share, read once for the pass: the
// options that choose the jitter, the camera's clipping distances and lens,
// and, for a still camera, its frame. A still perspective camera without lens
// shift, tilt correction or thin lens (a pinhole) also keeps the constants of
// its directions, so that a sample makes its ray from the frame and these
// alone.
struct CameraSetup
{
    // filter may be null; it counts only when its filter kind is not 0.
    // frame, when not null, is the frame of every sample (copied).
    CameraSetup(const Camera& camera, const Option& options, const ImageFilterSampler* filter, int2 resolution,
                const CameraFrame* frame);

    const Camera* m_camera;
    // The filter that places the jitter, null when none does.
    const ImageFilterSampler* m_filter;
    int2 m_resolution;
    uint32_t m_type;
    // The side of the stratification grid, at least 1.
    int m_cells;
    bool m_aa;
    bool m_xFlip;
    bool m_yFlip;
    // A thin lens moves the origins.
    bool m_lens;
    bool m_still;
    bool m_pinhole;
    float m_near;
    float m_far;
    // The frame of a still camera; of a moving one, the parts of its frame
    // that do not move (pixel size, face size, sensor), which each sample
    // completes with the pose at its shutter time.
    CameraFrame m_frame;
    // Pinhole only: the image size in pixels, the sensor's width and height,
    // and the focal length times the forward axis.
    float2 m_size = {0.f, 0.f};
    float2 m_sensor = {0.f, 0.f};
    float4 m_focalForward = {0.f, 0.f, 0.f, 0.f};
    // 1 / m_size when both sides are powers of two: a division by such a
    // side is the product with its reciprocal, bit for bit. (0, 0) otherwise.
    float2 m_exactInverseSize = {0.f, 0.f};
};

// The camera ray of pixel (x, y) (absolute coordinates) in pass `pass`, as
// the overload below with the setup's camera, options, filter, resolution and
// frame.
bool generateCameraSample(const CameraSetup& setup, int x, int y, int pass, float t,
                          RandomNumberGenBase& generator, CameraSample& out, bool differentials = true);

// Whether a pass may make its camera samples in two steps, drawPinholeSample
// for each and then pinholeRays for a few at once: a pinhole setup whose
// samples need no differential rays.
bool batchesPinholeRays(const CameraSetup& setup, bool differentials);

// The first step: the numbers generateCameraSample draws and the image
// position it sets, without the ray (the setup batches pinhole rays).
void drawPinholeSample(const CameraSetup& setup, int x, int y, int pass, RandomNumberGenBase& generator,
                       CameraSample& out);

// The second: the rays of count samples of the first step, each the ray
// generateCameraSample makes without differentials, bit for bit, four at a
// time side by side in vector lanes (the differential fields repeat the ray).
void pinholeRays(const CameraSetup& setup, CameraSample* const* samples, int count);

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
