#pragma once

// A diffuse plane lit by one square area light, seen from straight above,
// built through the public interface, and its true image: the radiance
// that leaves the plane follows from the closed form of a uniform polygon's
// irradiance. The sensor and the pixel filter (a box of one pixel) are the
// defaults, so each pixel is the radiance's mean over its footprint. Used
// by the convergence tests and benchmarks of the sample sequences.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <Kaltor.h>

#include "KzrCheck.h"
#include "KzrRenderSupport.h"
#include "SampleContext.h"

namespace litplane
{
constexpr float kPlaneAlbedo = 0.8f;
constexpr float kLightRadiance = 4.f;
// The camera at height 1 looks straight down at the plane y = 0; its sensor
// (36 mm square) and focal length (36 mm) make tan(fov / 2) = 0.5.
constexpr float kCameraHeight = 1.f;
constexpr float kHalfFovTangent = 0.5f;
// The light: a square of some side at some height, centred off the image
// centre along x (so the image is not symmetric in x) and on it along z (so
// the image reads the same whichever way its rows are stored), facing down.
struct ConvergenceLight
{
    double side, height, centreX;
};
constexpr ConvergenceLight kConvergenceLight = {0.6, 1.3, 0.35};
constexpr double kConvergencePi = 3.14159265358979323846;

struct ConvergencePoint
{
    double x, y, z;
};

inline ConvergencePoint sub(ConvergencePoint a, ConvergencePoint b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double dotOf(ConvergencePoint a, ConvergencePoint b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline ConvergencePoint crossOf(ConvergencePoint a, ConvergencePoint b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline std::array<ConvergencePoint, 4> lightCorners(const ConvergenceLight& l)
{
    const double h = l.side * 0.5;
    const double c = l.centreX;
    return {{{c - h, l.height, -h}, {c + h, l.height, -h}, {c + h, l.height, h}, {c - h, l.height, h}}};
}

// Radiance leaving the plane at p toward the camera: albedo / pi times the
// irradiance of the uniform polygon (the closed form for a polygon seen from
// a point: half the radiance times the sum over its edges of the edge's
// angle times the cosine of its plane with the surface normal).
inline double planeRadiance(const ConvergenceLight& light, double px, double pz)
{
    const auto corners = lightCorners(light);
    const ConvergencePoint p = {px, 0.0, pz};
    const ConvergencePoint n = {0.0, 1.0, 0.0};
    double sum = 0.0;
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const ConvergencePoint a = sub(corners[i], p), b = sub(corners[(i + 1) % corners.size()], p);
        const double la = std::sqrt(dotOf(a, a)), lb = std::sqrt(dotOf(b, b));
        const double angle = std::acos(std::clamp(dotOf(a, b) / (la * lb), -1.0, 1.0));
        const ConvergencePoint g = crossOf(a, b);
        sum += angle * dotOf(n, g) / std::sqrt(dotOf(g, g));
    }
    const double irradiance = 0.5 * kLightRadiance * std::fabs(sum);
    return kPlaneAlbedo / kConvergencePi * irradiance;
}

// The point of the plane the camera sees at image position (sx, sy) in
// pixels (the pixel centre is x + 0.5): x' = sx / side - 0.5 along the
// camera's right (world x), y' along its up (world -z).
inline void planePoint(double sx, double sy, uint32_t side, double& px, double& pz)
{
    const double xr = sx / side - 0.5, yr = sy / side - 0.5;
    px = 2.0 * kHalfFovTangent * xr * kCameraHeight;
    pz = -2.0 * kHalfFovTangent * yr * kCameraHeight;
}

// The true pixel values: the radiance's mean over the pixel (6 x 6
// Gauss-Legendre points; the radiance is smooth, so this is exact to far
// below the noise). The pixel filter (a box of one pixel) spreads the
// samples over the pixel whether or not anti-aliasing jitter is on.
inline std::vector<double> referenceImage(const ConvergenceLight& light, uint32_t side)
{
    static const double nodes[6] = {-0.9324695142, -0.6612093865, -0.2386191861, 0.2386191861, 0.6612093865,
                                    0.9324695142};
    static const double weights[6] = {0.1713244924, 0.3607615730, 0.4679139346, 0.4679139346, 0.3607615730,
                                      0.1713244924};
    std::vector<double> image(size_t{side} * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            double value = 0.0;
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                {
                    double px, pz;
                    planePoint(x + 0.5 + 0.5 * nodes[i], y + 0.5 + 0.5 * nodes[j], side, px, pz);
                    value += 0.25 * weights[i] * weights[j] * planeRadiance(light, px, pz);
                }
            image[size_t{y} * side + x] = value;
        }
    return image;
}

inline void addQuad(sample::SampleContext& owner, kzr_scene_t scene, kzr_material_node_t material,
             const std::array<ConvergencePoint, 4>& corners, float normalY)
{
    const kzr_context_t context = owner.get();
    std::vector<float> positions, normals;
    for (const ConvergencePoint& c : corners)
    {
        positions.insert(positions.end(), {float(c.x), float(c.y), float(c.z)});
        normals.insert(normals.end(), {0.f, normalY, 0.f});
    }
    const int indices[4] = {0, 1, 2, 3};
    const int faces[1] = {4};
    kzr_shape_t mesh = nullptr;
    KZR_CHECK(context, kzrContextCreateMesh(context, positions.data(), 4, 12, normals.data(), 4, 12, nullptr, 0, 0,
                                            indices, 4, indices, 4, nullptr, 0, faces, 1, &mesh));
    owner.keep(mesh);
    KZR_CHECK(context, kzrShapeSetMaterial(mesh, material));
    KZR_CHECK(context, kzrSceneAttachShape(scene, mesh));
}

inline kzr_material_node_t colourNode(sample::SampleContext& owner, kzr_material_system_t system,
                                      kzr_material_node_type type, float value)
{
    kzr_material_node_t node = nullptr;
    KZR_CHECK(owner.get(), kzrMaterialSystemCreateNode(system, type, &node));
    owner.keep(node);
    KZR_CHECK(owner.get(), kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_COLOR, value, value, value, 1.f));
    return node;
}

inline kzr_scene_t newScene(sample::SampleContext& owner, kzr_material_system_t& system)
{
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = nullptr;
    KZR_CHECK(context, kzrContextCreateScene(context, &scene));
    owner.keepScene(scene);
    KZR_CHECK(context, kzrContextSetScene(context, scene));
    KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
    owner.keep(system);
    return scene;
}

// A camera at eye looking at `at` (the sensor 36 mm square, the focal
// length 36 mm: tan(fov / 2) = 0.5).
inline void setCamera(sample::SampleContext& owner, kzr_scene_t scene, ConvergencePoint eye, ConvergencePoint at,
               ConvergencePoint up)
{
    const kzr_context_t context = owner.get();
    kzr_camera_t camera = nullptr;
    KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
    owner.keep(camera);
    KZR_CHECK(context, kzrCameraLookAt(camera, float(eye.x), float(eye.y), float(eye.z), float(at.x), float(at.y),
                                       float(at.z), float(up.x), float(up.y), float(up.z)));
    KZR_CHECK(context, kzrCameraSetSensorSize(camera, 36, 36));
    KZR_CHECK(context, kzrCameraSetFocalLength(camera, 36));
    KZR_CHECK(context, kzrSceneSetCamera(scene, camera));
}

inline void buildLitPlane(sample::SampleContext& owner)
{
    kzr_material_system_t system = nullptr;
    const kzr_scene_t scene = newScene(owner, system);
    // The plane faces up (counter-clockwise seen from above), the light down.
    addQuad(owner, scene, colourNode(owner, system, KZR_MATERIAL_NODE_DIFFUSE, kPlaneAlbedo),
            {{{-4, 0, 4}, {4, 0, 4}, {4, 0, -4}, {-4, 0, -4}}}, 1.f);
    addQuad(owner, scene, colourNode(owner, system, KZR_MATERIAL_NODE_EMISSIVE, kLightRadiance),
            lightCorners(kConvergenceLight), -1.f);
    // Looking down -y with the image's up along -z.
    setCamera(owner, scene, {0, kCameraHeight, 0}, {0, 0, 0}, {0, 0, -1});
}
} // namespace litplane
