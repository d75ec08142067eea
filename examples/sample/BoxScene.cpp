/*
 * Builds the sample's meshes, node materials, cameras and environment light with kzr* calls and
 * assembles them into three scenes. Each build function makes its scene the context's first, then
 * fills one MeshBuilder per shape, hands it with a material to addShape, and sets the camera last.
 * Created objects are handed to the SampleContext, which deletes them later, so the handles
 * returned here are borrowed and die with it. A failed call leaves by KzrError, and whatever was
 * kept before it is still released with the context.
 */
#include "BoxScene.h"

#include <cmath>
#include <vector>

#include "KzrCheck.h"

namespace sample
{
namespace
{
struct Vec3
{
    float x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(float s, Vec3 v) { return {s * v.x, s * v.y, s * v.z}; }

// Positions, normals and faces collected before one kzrContextCreateMesh call.
class MeshBuilder
{
public:
    // A quad with corners in counter-clockwise order seen from the side its
    // normal points to.
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal)
    {
        // Index of the first new vertex: with 12 floats stored, four vertices exist and base is 4.
        // It must be read before vertex() appends, or the face would miss its own corners.
        const int base = static_cast<int>(m_positions.size() / 3);
        for (const Vec3& p : {a, b, c, d})
            vertex(p, normal);
        // Every quad has four vertices of its own, even where it touches another, so the edges of
        // a box keep a separate normal per face and stay sharp.
        for (int i = 0; i < 4; ++i)
            m_indices.push_back(base + i);
        m_faceSizes.push_back(4);
    }

    // An axis-aligned box with outward normals.
    void box(Vec3 lo, Vec3 hi)
    {
        // Corners 0 to 3 lie at lo.z and 4 to 7 at hi.z, so p[i + 4] is p[i] moved along z. Each
        // component of lo must be below that of hi, or the winding no longer agrees with the
        // normals.
        const Vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                           {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        quad(p[4], p[5], p[6], p[7], {0, 0, 1});
        // Seen from -z the x axis runs the other way, so this face starts at p[1] to stay
        // counter-clockwise.
        quad(p[1], p[0], p[3], p[2], {0, 0, -1});
        quad(p[5], p[1], p[2], p[6], {1, 0, 0});
        quad(p[0], p[4], p[7], p[3], {-1, 0, 0});
        quad(p[7], p[6], p[2], p[3], {0, 1, 0});
        quad(p[0], p[1], p[5], p[4], {0, -1, 0});
    }

    // A sphere of triangles with smooth normals.
    void sphere(Vec3 centre, float radius, int rings, int segments)
    {
        const float pi = 3.14159265358979f;
        const int base = static_cast<int>(m_positions.size() / 3);
        // Rows run from the pole at +y (theta 0) to the one at -y (theta pi), both included, which
        // makes rings + 1 rows.
        for (int r = 0; r <= rings; ++r)
        {
            const float theta = pi * static_cast<float>(r) / static_cast<float>(rings);
            // The last column repeats the positions of the first, so a row has segments + 1
            // vertices and the faces need no wrap-around. 48 rings of 96 segments give 49 * 97 =
            // 4753 vertices.
            for (int s = 0; s <= segments; ++s)
            {
                const float phi = 2.0f * pi * static_cast<float>(s) / static_cast<float>(segments);
                // Unit length by construction, so it serves both as the normal and, scaled by the
                // radius, as the offset from the centre.
                const Vec3 n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
                vertex(centre + radius * n, n);
            }
        }
        const int row = segments + 1;
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s)
            {
                // a and b are neighbours on row r, c and d the ones below them. With base 0 and 96
                // segments, r = 1 and s = 2 give a = 99, b = 100, c = 196, d = 197.
                const int a = base + r * row + s, b = a + 1, c = a + row, d = c + 1;
                // On the first row a and b both sit on the pole, so this triangle would have no
                // area; the same holds for c and d on the last row. 48 x 96 thus yields 2 * 96 *
                // 47 = 9024 triangles, all counter-clockwise from outside.
                if (r != 0)
                    triangle(a, b, c);
                if (r != rings - 1)
                    triangle(b, d, c);
            }
    }

    // Only reads the builder, so it can be called again for another, separate shape.
    kzr_shape_t create(SampleContext& owner) const
    {
        const kzr_context_t context = owner.get();
        kzr_shape_t mesh = nullptr;
        const size_t vertexCount = m_positions.size() / 3;
        // Strides are in bytes: 12 for three packed floats, 4 for an int. The same index array
        // serves positions and normals, and the face sizes tell how many indices each face takes
        // from it.
        KZR_CHECK(context, kzrContextCreateMesh(context, m_positions.data(), vertexCount, 12, m_normals.data(),
                                                vertexCount, 12, nullptr, 0, 0, m_indices.data(), 4, m_indices.data(),
                                                4, nullptr, 0, m_faceSizes.data(), m_faceSizes.size(), &mesh));
        return owner.keep(mesh);
    }

private:
    // Sole place that adds vertices; both arrays grow together, which is what lets create() use
    // one count and one index array for them.
    void vertex(Vec3 p, Vec3 n)
    {
        m_positions.insert(m_positions.end(), {p.x, p.y, p.z});
        m_normals.insert(m_normals.end(), {n.x, n.y, n.z});
    }
    // Takes indices of vertices already added, unlike quad(), so neighbouring triangles share
    // vertices and their normals interpolate smoothly.
    void triangle(int a, int b, int c)
    {
        m_indices.insert(m_indices.end(), {a, b, c});
        m_faceSizes.push_back(3);
    }

    std::vector<float> m_positions;
    std::vector<float> m_normals;
    std::vector<int> m_indices;
    // Corners per face, in the order of m_indices; their sum must equal m_indices.size().
    std::vector<int> m_faceSizes;
};

// Makes material nodes in one shared material system. The system and nodes are kept by the owner,
// so they outlast this object, but the owner must outlive it because it is held by reference.
class Materials
{
public:
    explicit Materials(SampleContext& owner) : m_owner(owner), m_context(owner.get())
    {
        KZR_CHECK(m_context, kzrContextCreateMaterialSystem(m_context, 0, &m_system));
        // Kept before any node exists: release() deletes in reverse order, so the nodes go before
        // their system.
        owner.keep(m_system);
    }

    kzr_material_node_t diffuse(Vec3 albedo) const
    {
        kzr_material_node_t node = make(KZR_MATERIAL_NODE_DIFFUSE);
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_COLOR, albedo.x, albedo.y,
                                                           albedo.z, 1.0f));
        return node;
    }

    kzr_material_node_t glossy(Vec3 colour, float roughness, float ior) const
    {
        kzr_material_node_t node = make(KZR_MATERIAL_NODE_MICROFACET);
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_COLOR, colour.x, colour.y,
                                                           colour.z, 1.0f));
        // The setter takes four floats, so a scalar input is repeated in all of them.
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_ROUGHNESS, roughness, roughness,
                                                           roughness, roughness));
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_IOR, ior, ior, ior, ior));
        return node;
    }

    // A smooth dielectric: the Fresnel reflectance picks a mirror reflection,
    // otherwise the ray refracts (and total internal reflection, where the
    // reflectance is one, always reflects).
    kzr_material_node_t glass(float ior) const
    {
        kzr_material_node_t refraction = make(KZR_MATERIAL_NODE_REFRACTION);
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(refraction, KZR_MATERIAL_INPUT_COLOR, 1, 1, 1, 1));
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(refraction, KZR_MATERIAL_INPUT_IOR, ior, ior, ior, ior));
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(refraction, KZR_MATERIAL_INPUT_CAUSTICS, 1, 1, 1, 1));
        kzr_material_node_t reflection = make(KZR_MATERIAL_NODE_REFLECTION);
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(reflection, KZR_MATERIAL_INPUT_COLOR, 1, 1, 1, 1));
        kzr_material_node_t fresnel = make(KZR_MATERIAL_NODE_FRESNEL);
        // Must be the index given to the refraction node, or the reflectance would not match the
        // bending of the ray.
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(fresnel, KZR_MATERIAL_INPUT_IOR, ior, ior, ior, ior));
        kzr_material_node_t blend = make(KZR_MATERIAL_NODE_BLEND);
        // The weight is the share of COLOR1, so the reflection belongs in the second slot. Head-on
        // at index 1.5 the reflectance is (0.5 / 2.5)^2 = 0.04: 4% mirror, 96% refraction.
        KZR_CHECK(m_context, kzrMaterialNodeSetInputNByKey(blend, KZR_MATERIAL_INPUT_COLOR0, refraction));
        KZR_CHECK(m_context, kzrMaterialNodeSetInputNByKey(blend, KZR_MATERIAL_INPUT_COLOR1, reflection));
        KZR_CHECK(m_context, kzrMaterialNodeSetInputNByKey(blend, KZR_MATERIAL_INPUT_WEIGHT, fresnel));
        return blend;
    }

    // Radiance is not a colour limited to 1; the box's lamp passes 36, 30, 22.
    kzr_material_node_t emissive(Vec3 radiance) const
    {
        kzr_material_node_t node = make(KZR_MATERIAL_NODE_EMISSIVE);
        KZR_CHECK(m_context, kzrMaterialNodeSetInputFByKey(node, KZR_MATERIAL_INPUT_COLOR, radiance.x, radiance.y,
                                                           radiance.z, 1.0f));
        return node;
    }

private:
    // Keeps the node before its inputs are set, so it is still deleted if a later setter throws.
    kzr_material_node_t make(kzr_material_node_type type) const
    {
        kzr_material_node_t node = nullptr;
        KZR_CHECK(m_context, kzrMaterialSystemCreateNode(m_system, type, &node));
        return m_owner.keep(node);
    }

    SampleContext& m_owner;
    kzr_context_t m_context;
    kzr_material_system_t m_system = nullptr;
};

void addShape(SampleContext& owner, kzr_scene_t scene, const MeshBuilder& builder, kzr_material_node_t material)
{
    const kzr_context_t context = owner.get();
    kzr_shape_t shape = builder.create(owner);
    KZR_CHECK(context, kzrShapeSetMaterial(shape, material));
    KZR_CHECK(context, kzrSceneAttachShape(scene, shape));
}
} // namespace

kzr_shape_t createSphere(SampleContext& owner, float x, float y, float z, float radius)
{
    MeshBuilder ball;
    ball.sphere({x, y, z}, radius, 48, 96);
    return ball.create(owner);
}

namespace
{
// A new scene, made the context's.
kzr_scene_t newScene(SampleContext& owner)
{
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = nullptr;
    KZR_CHECK(context, kzrContextCreateScene(context, &scene));
    // Recorded as a scene, not just as an object, because release() has to clear it and drop its
    // camera before deleting anything.
    owner.keepScene(scene);
    KZR_CHECK(context, kzrContextSetScene(context, scene));
    return scene;
}

// The scene's camera at `eye` looking at `target` (y up) through a 36 mm
// wide sensor of the image's aspect ratio, so the picture is not stretched.
void setCamera(SampleContext& owner, kzr_scene_t scene, Vec3 eye, Vec3 target, float focal, uint32_t width,
               uint32_t height)
{
    const kzr_context_t context = owner.get();
    kzr_camera_t camera = nullptr;
    KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
    owner.keep(camera);
    // Up is fixed to +y, so the eye must not be straight above or below the target.
    KZR_CHECK(context, kzrCameraLookAt(camera, eye.x, eye.y, eye.z, target.x, target.y, target.z, 0.0f, 1.0f, 0.0f));
    const float sensorWidth = 36.0f;
    // An 800 x 600 image gives a sensor 27 mm high. The casts keep the division in floating point,
    // and width must not be zero.
    KZR_CHECK(context, kzrCameraSetSensorSize(camera, sensorWidth,
                                              sensorWidth * static_cast<float>(height) / static_cast<float>(width)));
    KZR_CHECK(context, kzrCameraSetFocalLength(camera, focal));
    KZR_CHECK(context, kzrSceneSetCamera(scene, camera));
}

// An environment light of uniform radiance (an image of 64 x 32 texels of
// one value) attached to the scene.
void addUniformEnvironment(SampleContext& owner, kzr_scene_t scene, float radiance)
{
    // The light and its image are already kept by the helper; only attaching is left.
    KZR_CHECK(owner.get(), kzrSceneAttachLight(scene, createUniformEnvironment(owner, radiance, 64, 32)));
}
} // namespace

kzr_scene_t buildFurnaceScene(SampleContext& owner, uint32_t width, uint32_t height)
{
    const kzr_scene_t scene = newScene(owner);
    Materials materials(owner);
    MeshBuilder ball;
    ball.sphere({0.0f, 0.0f, 0.0f}, 1.0f, 48, 96);
    // A convex sphere sees nothing but the sky, so it reflects 0.5 * 1 = 0.5 everywhere, with no
    // light bounced back from other surfaces.
    addShape(owner, scene, ball, materials.diffuse({0.5f, 0.5f, 0.5f}));
    addUniformEnvironment(owner, scene, 1.0f);
    setCamera(owner, scene, {0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 0.0f}, 50.0f, width, height);
    return scene;
}

kzr_scene_t buildSpheresScene(SampleContext& owner, uint32_t width, uint32_t height)
{
    const kzr_scene_t scene = newScene(owner);
    Materials materials(owner);
    MeshBuilder floor;
    const float f = 10.0f;
    floor.quad({-f, 0.0f, f}, {f, 0.0f, f}, {f, 0.0f, -f}, {-f, 0.0f, -f}, {0, 1, 0});
    addShape(owner, scene, floor, materials.diffuse({0.5f, 0.5f, 0.5f}));
    MeshBuilder metal;
    // The centre's height equals the radius, so the sphere rests on the floor; centres at x = -0.6
    // and 0.6 leave a gap of 0.2 between the two.
    metal.sphere({-0.6f, 0.5f, 0.0f}, 0.5f, 48, 96);
    addShape(owner, scene, metal, materials.glossy({0.9f, 0.7f, 0.4f}, 0.3f, 1.5f));
    MeshBuilder glass;
    glass.sphere({0.6f, 0.5f, 0.0f}, 0.5f, 48, 96);
    addShape(owner, scene, glass, materials.glass(1.5f));
    addUniformEnvironment(owner, scene, 1.0f);
    setCamera(owner, scene, {0.0f, 1.2f, 3.2f}, {0.0f, 0.45f, 0.0f}, 40.0f, width, height);
    return scene;
}

kzr_scene_t buildBoxScene(SampleContext& owner, uint32_t width, uint32_t height, bool glossyBall)
{
    const kzr_scene_t scene = newScene(owner);

    Materials materials(owner);
    const Vec3 white = {0.73f, 0.73f, 0.73f};

    // The box spans x in [-1, 1], y in [0, 2] and z in [-1, 1.6]; every wall
    // faces inwards.
    const float x0 = -1, x1 = 1, y0 = 0, y1 = 2, z0 = -1, z1 = 1.6f;
    // A material applies to a whole shape, so the four white walls share one mesh while the
    // coloured ones need their own.
    MeshBuilder whiteWalls;
    whiteWalls.quad({x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}, {0, 1, 0});  // floor
    whiteWalls.quad({x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {0, -1, 0}); // ceiling
    whiteWalls.quad({x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {0, 0, 1});  // back
    whiteWalls.quad({x1, y0, z1}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {0, 0, -1}); // front, behind the camera
    addShape(owner, scene, whiteWalls, materials.diffuse(white));

    MeshBuilder redWall;
    redWall.quad({x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {1, 0, 0});
    addShape(owner, scene, redWall, materials.diffuse({0.63f, 0.065f, 0.05f}));

    MeshBuilder greenWall;
    greenWall.quad({x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {-1, 0, 0});
    addShape(owner, scene, greenWall, materials.diffuse({0.14f, 0.45f, 0.09f}));

    MeshBuilder block;
    block.box({-0.75f, 0.0f, -0.7f}, {-0.15f, 1.2f, -0.1f});
    addShape(owner, scene, block, materials.diffuse(white));

    MeshBuilder ball;
    ball.sphere({0.45f, 0.4f, 0.2f}, 0.4f, 48, 96);
    const Vec3 gold = {0.95f, 0.75f, 0.35f};
    // Only the chosen branch runs, so a single material is created.
    addShape(owner, scene, ball, glossyBall ? materials.glossy(gold, 0.15f, 1.5f) : materials.diffuse(gold));

    // The light: a quad just under the ceiling, facing down.
    MeshBuilder lamp;
    // Lowered by 0.001 because a lamp in the ceiling's own plane would compete with it for the
    // same ray hits.
    const float l = 0.3f, ly = y1 - 0.001f;
    lamp.quad({-l, ly, -l}, {l, ly, -l}, {l, ly, l}, {-l, ly, l}, {0, -1, 0});
    addShape(owner, scene, lamp, materials.emissive({36.0f, 30.0f, 22.0f}));

    // The eye must stay in front of the front wall at z = 1.6, which would otherwise block the
    // view.
    setCamera(owner, scene, {0.0f, 1.0f, 1.55f}, {0.0f, 1.0f, 0.0f}, 24.0f, width, height);
    return scene;
}
} // namespace sample
