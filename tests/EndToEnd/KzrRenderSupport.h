#pragma once

// Scene parts and a render through kzr* calls only, shared by the end-to-end
// tests and the benchmarks that render through the public interface.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <Kaltor.h>

#include "KzrCheck.h"
#include "SampleContext.h"

namespace endtoend
{
// A zone of the unit sphere about the origin, from the pole angle theta0 to
// theta1 (from +y), of `rings` rings of `segments` quads each, with inward
// normals, attached to the scene with the given material.
inline void addSphereZone(sample::SampleContext& owner, kzr_scene_t scene, kzr_material_node_t material,
                          float theta0, float theta1, int rings, int segments)
{
    const kzr_context_t context = owner.get();
    std::vector<float> positions, normals;
    std::vector<int> indices, faces;
    for (int r = 0; r <= rings; ++r)
    {
        const float theta = theta0 + (theta1 - theta0) * float(r) / float(rings);
        for (int k = 0; k <= segments; ++k)
        {
            const float phi = 6.2831853f * float(k) / float(segments);
            const float p[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            positions.insert(positions.end(), {p[0], p[1], p[2]});
            normals.insert(normals.end(), {-p[0], -p[1], -p[2]});
        }
    }
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < segments; ++k)
        {
            const int a = r * row + k, b = a + 1, c = a + row, d = c + 1;
            // Counter-clockwise seen from inside.
            indices.insert(indices.end(), {a, c, d, b});
            faces.push_back(4);
        }
    const size_t vertices = positions.size() / 3;
    kzr_shape_t mesh = nullptr;
    KZR_CHECK(context, kzrContextCreateMesh(context, positions.data(), vertices, 12, normals.data(), vertices, 12,
                                            nullptr, 0, 0, indices.data(), 4, indices.data(), 4, nullptr, 0,
                                            faces.data(), faces.size(), &mesh));
    owner.keep(mesh);
    KZR_CHECK(context, kzrShapeSetMaterial(mesh, material));
    KZR_CHECK(context, kzrSceneAttachShape(scene, mesh));
}

// A float RGBA frame buffer of width x height bound to an output (the
// colour by default) and, unless withResolved is false, a second one to
// resolve it into; the context's owner keeps both.
struct ColourTarget
{
    kzr_framebuffer_t colour = nullptr;
    kzr_framebuffer_t resolved = nullptr;
};

inline ColourTarget bindColourTarget(sample::SampleContext& owner, uint32_t width, uint32_t height,
                                     kzr_aov aov = KZR_AOV_COLOR, bool withResolved = true)
{
    const kzr_context_t context = owner.get();
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {width, height};
    ColourTarget target;
    KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &target.colour));
    owner.keep(target.colour);
    if (withResolved)
    {
        KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &target.resolved));
        owner.keep(target.resolved);
    }
    KZR_CHECK(context, kzrContextSetAOV(context, aov, target.colour));
    return target;
}

// Clears the target, renders one call, resolves it and reads the resolved
// pixels into `pixels` (sized by the caller, four floats a pixel); returns
// the size the frame buffer reported.
inline size_t renderInto(sample::SampleContext& owner, const ColourTarget& target, std::vector<float>& pixels)
{
    const kzr_context_t context = owner.get();
    KZR_CHECK(context, kzrFrameBufferClear(target.colour));
    KZR_CHECK(context, kzrContextRender(context));
    KZR_CHECK(context, kzrContextResolveFrameBuffer(context, target.colour, target.resolved, 1));
    size_t size = 0;
    KZR_CHECK(context, kzrFrameBufferGetInfo(target.resolved, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                             pixels.data(), &size));
    return size;
}

// Renders `samples` samples per pixel of the context's scene into a fresh
// width x height colour buffer and returns the resolved pixels (four floats
// each, row by row); bytes, when given, receives the size the frame buffer
// reported.
inline std::vector<float> renderResolved(sample::SampleContext& owner, uint32_t width, uint32_t height,
                                         uint32_t samples, size_t* bytes = nullptr)
{
    const ColourTarget target = bindColourTarget(owner, width, height);
    KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_ITERATIONS, samples));
    std::vector<float> pixels(size_t{width} * height * 4);
    const size_t size = renderInto(owner, target, pixels);
    if (bytes) *bytes = size;
    return pixels;
}

// A scene made the context's, with a camera at the eye looking at (0, atY, 0)
// (y up) through a 36 x 36 sensor at the focal length.
inline kzr_scene_t makeScene(sample::SampleContext& owner, float eyeX, float eyeY, float eyeZ, float focal,
                             float atY = 0.0f)
{
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = nullptr;
    KZR_CHECK(context, kzrContextCreateScene(context, &scene));
    owner.keepScene(scene);
    KZR_CHECK(context, kzrContextSetScene(context, scene));
    kzr_camera_t camera = nullptr;
    KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
    owner.keep(camera);
    KZR_CHECK(context, kzrCameraLookAt(camera, eyeX, eyeY, eyeZ, 0, atY, 0, 0, 1, 0));
    KZR_CHECK(context, kzrCameraSetSensorSize(camera, 36, 36));
    KZR_CHECK(context, kzrCameraSetFocalLength(camera, focal));
    KZR_CHECK(context, kzrSceneSetCamera(scene, camera));
    return scene;
}

// An environment light of uniform radiance (a width x height image of one
// value).
inline kzr_light_t uniformEnvironment(sample::SampleContext& owner, float radiance, uint32_t width = 8,
                                      uint32_t height = 4)
{
    return sample::createUniformEnvironment(owner, radiance, width, height);
}
} // namespace endtoend
