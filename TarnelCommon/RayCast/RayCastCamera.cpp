/*
 * Builds camera rays for a pinhole camera with a physical sensor, and for an environment camera
 * that covers the full sphere. generatePrimaryRays derives the camera frame and pixel size once,
 * then fills the origin and end arrays in parallel, one ray per pixel. Each perspective direction
 * goes through perspectiveSensor, which turns the pixel size and sensor settings into sensor
 * width, height and focal length. Directions are left unnormalised.
 */
#include "RayCast/RayCastUtils.h"
#include "RayCast/RayVector.h"

#include "Base/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <omp.h>

namespace Tarnel
{
namespace
{
// The sensor height used when the caller passes -1.
constexpr float kDefaultSensorHeight = 0.024f;

// Perspective direction for the sensor coordinates x', y' in [-0.5, 0.5].
float4 perspective(float xp, float yp, const RayCastUtils::CameraInfo& info)
{
    const RayCastUtils::PerspectiveSensor sensor = RayCastUtils::perspectiveSensor(info);
    // The part along forward is the focal length, so the vector's length grows towards the image
    // edges.
    return (xp * info.right) * sensor.width + (yp * info.up) * sensor.height + sensor.focal * info.forward;
}
} // namespace

RayCastUtils::PerspectiveSensor RayCastUtils::perspectiveSensor(const CameraInfo& info)
{
    const float height = static_cast<float>(info.size.y);
    // Exactly -1 marks an unset dimension. An unset width follows the image aspect: 1920 x 1080
    // with the default height gives 1.778 * 0.024, about 0.0427.
    const float ysize = info.sensorHeight == -1.f ? kDefaultSensorHeight : info.sensorHeight;
    const float xsize =
        info.sensorWidth == -1.f ? (static_cast<float>(info.size.x) / height) * ysize : info.sensorWidth;
    // The focal length that makes the sensor height span the field of view.
    const float d = (ysize * 0.5f) / (info.pixelSizeX * 0.5f * height);
    return {xsize, ysize, d};
}

float4 RayCastUtils::generatePrimaryRayDirection(float px, float py, const CameraInfo& info)
{
    // The half moves to the pixel centre: in an image 4 wide, pixel 0 maps to 0.125 - 0.5 = -0.375
    // and pixel 3 to 0.375.
    const float xp = (px + 0.5f) / static_cast<float>(info.size.x) - 0.5f;
    const float yp = (py + 0.5f) / static_cast<float>(info.size.y) - 0.5f;
    return perspective(xp, yp, info);
}

float4 RayCastUtils::generatePrimaryRayDirectionWithLensShift(float px, float py, float4 shift,
                                                              const CameraInfo& info)
{
    const float width = static_cast<float>(info.size.x);
    const float height = static_cast<float>(info.size.y);
    // The shift is a fraction of the image size: shift.x = 0.1 moves the sample by a tenth of the
    // width, whatever the resolution.
    const float xp = (px + 0.5f + shift.x * width) / width - 0.5f;
    const float yp = (py + 0.5f + shift.y * height) / height - 0.5f;
    return perspective(xp, yp, info);
}

float4 RayCastUtils::generatePrimaryRayDirectionOrtho(float, float, const CameraInfo& info) { return info.right; }

float4 RayCastUtils::generatePrimaryEnvRayDirection(float px, float py, const CameraInfo& info)
{
    using RayVector::kPi;
    using RayVector::kTwoPi;
    const float width = static_cast<float>(info.size.x);
    const float height = static_cast<float>(info.size.y);
    // Latitude-longitude mapping: the last row, py = height - 1, has theta 0 and looks along up,
    // while lower rows numbers turn towards -up. The column px = width / 2 has phi 0 and looks
    // along forward at the equator; px = 0 looks backward.
    const float theta = (height - 1.f - py) * kPi / height;
    const float phi = px * kTwoPi / width - kPi;
    const float st = std::sin(theta);
    return std::cos(theta) * info.up + (st * std::cos(phi)) * info.forward + (st * std::sin(phi)) * info.right;
}

float4 RayCastUtils::getRayOffsets(float px, float py, const CameraInfo& info)
{
    return (px * info.pixelSizeX) * info.right + (py * info.pixelSizeY) * info.up;
}

void RayCastUtils::generatePrimaryRays(const float4& position, const float4& lookAt, const float4& up, float fov,
                                       float near, float far, const int2& size, Array<float4>& origins,
                                       Array<float4>& ends, const float2& sensor, int sampleIndex,
                                       int samplesPerPixel, bool alongForward)
{
    // A count of 0 would make strata 0, which is used as a divisor below.
    TN_ASSERT(samplesPerPixel >= 1, "at least one sample per pixel is needed", 4);
    TN_ASSERT(size.x >= 0 && size.y >= 0, "negative image size", 4);
    const int width = size.x, height = size.y;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    TN_ASSERT(origins.getSize() >= pixels && ends.getSize() >= pixels, "ray arrays smaller than the image", 4);
    // Past this point width and height are both nonzero, so the divisions by height are defined.
    if (pixels == 0) return;

    using RayVector::normalizeOrKeep;
    CameraInfo info;
    info.forward = normalizeOrKeep(lookAt - position);
    // right must be computed before up, which is rebuilt from right and forward so that the frame
    // is orthogonal even when the given up vector is tilted.
    info.right = normalizeOrKeep(cross3(info.forward, up));
    info.up = normalizeOrKeep(cross3(info.right, info.forward));
    // Pixel size at unit distance; perspectiveSensor relies on this form. For a field of view of
    // 90 degrees the tangent is 1, and the focal length comes out as half the sensor height.
    info.pixelSizeX = info.pixelSizeY = 2.f * std::tan(fov / 2.f) / static_cast<float>(height);
    info.size = size;
    info.focusDistance = length3(lookAt - position);
    info.sensorWidth = sensor.x;
    info.sensorHeight = sensor.y;

    // The sample's stratum in a sqrt(samplesPerPixel)^2 grid over the pixel.
    const int strata = static_cast<int>(std::sqrt(static_cast<float>(samplesPerPixel)));
    // With 4 samples strata is 2: sample 3 falls in cell (1, 1), whose centre has offsets 0.75 and
    // 0.75.
    const int sx = sampleIndex % strata;
    const int sy = sampleIndex / strata;
    const float step = 1.f / static_cast<float>(strata);
    const float offsetX = (static_cast<float>(sx) + 0.5f) * step;
    const float offsetY = (static_cast<float>(sy) + 0.5f) * step;
    const float4 forwardSpan = (far - near) * info.forward;
    float4* originData = origins.getPtr();
    float4* endData = ends.getPtr();

#pragma omp parallel
    {
        // One contiguous block of rows per thread; the first height mod
        // threads threads take one row more.
        const int threads = omp_get_num_threads();
        const int thread = omp_get_thread_num();
        // 10 rows on 4 threads give blocks of 3, 3, 2 and 2 rows that start at 0, 3, 6 and 8.
        // Blocks never overlap, so threads write the shared arrays without locks.
        const int base = height / threads;
        const int extra = height % threads;
        const int first = thread * base + std::min(thread, extra);
        const int count = base + (thread < extra ? 1 : 0);
        for (int i = first; i < first + count; ++i)
        {
            for (int j = 0; j < width; ++j)
            {
                // generatePrimaryRayDirection adds 0.5 itself, so it is taken off here: column 3
                // with offset 0.75 passes 3.25 and samples at 3.75. A single sample passes the
                // plain column and lands on the centre.
                const float px = samplesPerPixel == 1 ? static_cast<float>(j) : (static_cast<float>(j) - 0.5f) + offsetX;
                const float py = samplesPerPixel == 1 ? static_cast<float>(i) : (static_cast<float>(i) - 0.5f) + offsetY;
                const float4 direction = generatePrimaryRayDirection(px, py, info);
                // Row-major index, widened to 64 bits before the multiplication so that large
                // images do not overflow int.
                const uint64_t index = static_cast<uint64_t>(j) + static_cast<uint64_t>(i) * width;
                // near and far scale the unnormalised direction, so they are multiples of its
                // length and not distances. With alongForward, every ray instead spans the same
                // vector from its origin.
                const float4 origin = position + near * direction;
                originData[index] = origin;
                endData[index] = alongForward ? origin + forwardSpan : position + far * direction;
            }
        }
    }
}
} // namespace Tarnel
