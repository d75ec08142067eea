#pragma once

// Static ray helpers of the CPU renderer, lights and geometry: primary-ray
// directions of the camera models, thin-lens and tilted-lens depth of field
// with circular or polygonal apertures, a parallel generator of primary-ray
// segments, and segment tests against simple primitives.
//
// Positions and vectors are float4 with x, y, z meaningful. Segment tests take
// a segment from -> to and return the parameter t of the hit as a fraction of
// that segment (0 at from, 1 at to), or -1 for no hit. Image rows count from
// the bottom: row 0 looks along -up.
#include "Base/Array.h"
#include "Math/VectorTypes.h"

namespace Tarnel
{
class RandomNumberGenBase;

class RayCastUtils
{
public:
    struct CameraInfo
    {
        float4 forward;    // normalised view direction
        float4 right;      // normalised image x axis
        float4 up;         // normalised image y axis
        float pixelSizeX;  // one pixel at unit distance: 2 tan(fov / 2) / height
        float pixelSizeY;
        int2 size;         // image width and height in pixels
        float focusDistance;
        float sensorWidth;  // -1: follows from the aspect ratio
        float sensorHeight; // -1: 0.024
    };

    // What the pinhole perspective of a frame makes of its sensor: the
    // sensor's width and height and the focal length that makes the height
    // span the field of view. A direction is
    // (x' right) width + (y' up) height + focal forward for the sensor
    // coordinates x', y' in [-0.5, 0.5].
    struct PerspectiveSensor
    {
        float width;
        float height;
        float focal;
    };
    static PerspectiveSensor perspectiveSensor(const CameraInfo& info);

    // Pinhole perspective on a physical sensor; integer pixel positions are
    // pixel centres. Not normalised.
    static float4 generatePrimaryRayDirection(float px, float py, const CameraInfo& info);
    // The same with the image shifted by shift.x widths and shift.y heights.
    static float4 generatePrimaryRayDirectionWithLensShift(float px, float py, float4 shift, const CameraInfo& info);
    // Orthographic: every pixel looks along the record's right vector.
    static float4 generatePrimaryRayDirectionOrtho(float px, float py, const CameraInfo& info);
    // Latitude-longitude panorama; the centre column looks along forward,
    // the top row along up.
    static float4 generatePrimaryEnvRayDirection(float px, float py, const CameraInfo& info);
    // px * pixelSizeX * right + py * pixelSizeY * up.
    static float4 getRayOffsets(float px, float py, const CameraInfo& info);

    // Replaces origin and direction by a ray from a point of the lens through
    // the point where direction meets the plane of focus. blades < 3 samples a
    // disc with u; otherwise a regular polygon with a corner on the right axis,
    // whose side is picked by one draw from generator. far is not used.
    static void jitterOnLens(float4& origin, float4& direction, const CameraInfo& info, const float4& position,
                             const float4& lookAt, float near, float far, float lensRadius, const float2& u,
                             int blades, RandomNumberGenBase* generator);
    // The same with the lens tilted by tilt radians about the right axis.
    static void jitterOnTiltLens(float4& origin, float4& direction, const CameraInfo& info, const float4& position,
                                 const float4& lookAt, float near, float far, float lensRadius, const float2& u,
                                 int blades, float tilt, RandomNumberGenBase* generator);

    // One primary-ray segment per pixel into origins and ends (index
    // column + row * width), each of which must hold at least width * height
    // elements; samplesPerPixel must be at least 1 (the sample's position in
    // the pixel is stratum sampleIndex of a sqrt(samplesPerPixel) grid). Bad
    // arguments fail through the assertion path with code 4 and write
    // nothing. Rows are split among the threads of one OpenMP region.
    static void generatePrimaryRays(const float4& position, const float4& lookAt, const float4& up, float fov,
                                    float near, float far, const int2& size, Array<float4>& origins,
                                    Array<float4>& ends, const float2& sensor, int sampleIndex, int samplesPerPixel,
                                    bool alongForward);

    // Segment against the triangle a, b, c; barycentric tolerance eps. The
    // test is against the line through the segment: t is not limited to
    // [0, 1]. barycentrics (when not null) receives the weights of a, b, c.
    static float castRay(const float4& a, const float4& b, const float4& c, const float4& from, const float4& to,
                         float eps, float4* barycentrics);
    // Segment against a sphere: the nearer root, negative when from is inside.
    static float castRay(const float4& center, float radius, const float4& from, const float4& to);
    // Segment against the plane plane.xyz . p + plane.w = 0.
    static float castRay(const float4& plane, const float4& from, const float4& to);
    // Segment against the disc of radius center.w around center, perpendicular
    // to normal; a hit exactly on the rim misses.
    static float castRay(const float4& center, const float4& normal, const float4& from, const float4& to);
    // Parameters of the closest points on the segments p0 -> p1 and q0 -> q1.
    static void getClosestPointLineSegments(const float4& p0, const float4& p1, const float4& q0, const float4& q1,
                                            float& s, float& t);
    // Segment q0 -> q1 against the segment p0 -> p1 thickened by a radius that
    // runs linearly from p0.w to p1.w; normal receives the surface normal.
    static float castRay(const float4& p0, const float4& p1, const float4& q0, const float4& q1, float4& normal);
};
} // namespace Tarnel
