#include "FirstEngineBounce.h"

#include "Base/Thread/ThreadPool.h"
#include "Camera/Camera.h"
#include "Light/Ibl.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/Face.h"
#include "Shape/PolygonMesh.h"
#include "Texture/Texture.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"
#include "World/gpu/GpuProfiler.h"
#include "World/gpu/WorldRTGpu.h"
#include "World/gpu/WorldRTGpuFactory.h"
#include "kvn/Device.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace benchfirst
{
namespace
{
using namespace Tarnel;

struct FebRelease
{
    void operator()(ReferencedObject* o) const
    {
        if (o) o->removeReference();
    }
};
template <typename T>
using FebRef = std::unique_ptr<T, FebRelease>;

Face febFace(std::initializer_list<int> corners)
{
    Face f{};
    for (int j = 0; j < 4; ++j) f.m_v[j] = f.m_n[j] = Face::kNone;
    int j = 0;
    for (const int i : corners) f.m_v[j++] = i;
    f.m_type = j == 3 ? FACE_TRIANGLE : FACE_QUAD;
    if (j == 3) f.m_v[3] = f.m_v[2];
    return f;
}

// The second engine's benchmark sphere, corner for corner: rings of nLon
// vertices from the pole at +y down to the one at -y, triangles in the first
// and last band, quads between.
void febSphere(PolygonMesh& m, float radius, int nLat, int nLon)
{
    const float pi = 3.14159265358979f;
    for (int j = 0; j <= nLat; ++j)
        for (int i = 0; i < nLon; ++i)
        {
            const float t = pi * float(j) / float(nLat), p = 2.f * pi * float(i) / float(nLon);
            m.m_vtx.pushBack(float4{radius * std::sin(t) * std::cos(p), radius * std::cos(t),
                                    radius * std::sin(t) * std::sin(p), 0.f});
        }
    const auto at = [nLon](int i, int j) { return j * nLon + (i % nLon); };
    for (int j = 0; j < nLat; ++j)
        for (int i = 0; i < nLon; ++i)
        {
            if (j == 0)
                m.m_faces.pushBack(febFace({at(i, 0), at(i + 1, 1), at(i, 1)}));
            else if (j == nLat - 1)
                m.m_faces.pushBack(febFace({at(i, j), at(i + 1, j), at(i, j + 1)}));
            else
                m.m_faces.pushBack(febFace({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}));
        }
}
} // namespace

struct FirstEngineBounce::Impl
{
    int side = 0;
    GraphMaterialSystem materials;
    Scene scene;
    FebRef<ThreadPool> pool;
    FebRef<WorldRTGpuFactory> factory;
    FebRef<WorldBase> world;
    WorldRTGpu* gpu = nullptr; // the world above
    // Records of the profiler that belong to the primary bounce (indices
    // into its record list, launch order) and their totals at the last clear.
    std::vector<size_t> bounceRecords;
    std::vector<double> baseline;

    ~Impl()
    {
        // The world lets go of the scene's textures and materials first.
        world.reset();
        factory.reset();
        scene.set(static_cast<ThreadPool*>(nullptr));
        scene.set(static_cast<MaterialSystemBase*>(nullptr));
    }

    Option options(uint32_t maxRecursion) const
    {
        Option o;
        o.m_iterations = 1;
        o.m_maxRecursion = maxRecursion;
        return o;
    }

    int pass(uint32_t maxRecursion)
    {
        const int2 xr = {0, side}, yr = {0, side}, size = {side, side};
        const Option o = options(maxRecursion);
        world->setCamera(scene.getCamera());
        // The world makes the device wait for and time every launch while
        // it profiles; the device is handed back as it came.
        kvn::Device* device = gpu->getDevice();
        const uint32_t flags = device->m_profileFlags;
        int status = world->prepare(xr, yr, size, o);
        if (status == 0) status = world->render(xr, yr, size, o, false);
        world->waitForCompletion();
        device->m_profileFlags = flags;
        return status;
    }

    // Launch counts of every record so far.
    std::vector<int64_t> counts() const
    {
        std::vector<int64_t> c;
        if (const ProfilerBase* p = gpu->getProfiler())
            for (const ProfileData& r : p->getRecords()) c.push_back(int64_t(r.m_count) + 1);
        return c;
    }
    // Names of the records a pass launched (their counts moved), in record
    // order, which is the order of first launch.
    std::vector<size_t> launchedBy(uint32_t maxRecursion, int& status)
    {
        const std::vector<int64_t> before = counts();
        status = pass(maxRecursion);
        const std::vector<int64_t> after = counts();
        std::vector<size_t> out;
        for (size_t i = 0; i < after.size(); ++i)
            if (i >= before.size() || after[i] != before[i]) out.push_back(i);
        return out;
    }
    std::string nameOf(size_t record) const
    {
        return gpu->getProfiler()->getRecords()[record].m_name;
    }
};

FirstEngineBounce::FirstEngineBounce(kvn::Device* device, int side, float verticalFovRadians)
    : m_impl(std::make_unique<Impl>())
{
    Impl& s = *m_impl;
    s.side = side;
    s.scene.set(&s.materials);
    auto* textures = new DefaultTextureSystem;
    s.scene.set(textures); // the scene holds the one reference
    textures->removeReference();
    s.pool.reset(new ThreadPool(2));
    s.scene.set(s.pool.get());

    // Radiance 1 from every direction: an image light over a flat 8 x 4
    // image, as the second engine's scene has.
    FebRef<Texture2DFloat4> image(new Texture2DFloat4);
    const std::vector<float4> texels(8 * 4, float4{1.f, 1.f, 1.f, 1.f});
    if (image->load(texels.data(), {8, 4}) != 0) throw std::runtime_error("the environment image did not load");
    textures->pushBack(image.get());
    FebRef<Ibl> environment(new Ibl);
    environment->setTexture(image.get());
    s.scene.setEnvLight(environment.get(), 0xFFFFFFFFu);

    MaterialNode* lambert = s.materials.createMaterial("febDiffuse", BRDF_LAMBERT);
    s.materials.set(lambert, "kd", float4{.5f, .5f, .5f, 1.f});
    const MaterialNode* diffuse = s.materials.createMaterialDesc("febDiffuse", lambert, nullptr, 1.f);
    FebRef<PolygonMesh> sphere(new PolygonMesh);
    febSphere(*sphere, 1.f, 24, 48);
    sphere->compile();
    sphere->setMaterial(diffuse);
    s.scene.pushBack(sphere.get());

    FebRef<Camera> camera(new Camera);
    camera->setTranslation({0.f, 0.f, 4.f, 0.f});
    camera->setLocalLookAt({0.f, 0.f, -1.f, 0.f});
    camera->setLocalUp({0.f, 1.f, 0.f, 0.f});
    camera->setFov(verticalFovRadians * 180.f / 3.14159265358979f);
    s.scene.setCamera(camera.get());

    s.factory.reset(new WorldRTGpuFactory(device));
    Array<WorldBase*> worlds;
    GlobalOption global;
    if (s.factory->create(&s.scene, worlds, global) != 0 || worlds.getSize() != 1)
        throw std::runtime_error("the first engine's OpenCL world was not made");
    s.world.reset(worlds[0]);
    s.gpu = dynamic_cast<WorldRTGpu*>(s.world.get());
    if (!s.gpu) throw std::runtime_error("the first engine's world is not its OpenCL world");
    s.world->toggleProfiling(1);

    // Which launches are the primary bounce's: a pass that ends at the
    // primary hit (P + S: setup, then cast to the implicit connection) and
    // one that bounces once more (P + S + T + S: the primary bounce's light
    // connection and next-ray sampling, then the second hit's S). The
    // second hit's part is the common tail of the two lists. The first
    // passes also build or load the programs.
    int status = 0;
    const std::vector<size_t> stop = s.launchedBy(0, status);
    if (status != 0) throw std::runtime_error("the first engine's pass failed");
    const std::vector<size_t> bounce = s.launchedBy(1, status);
    if (status != 0 || bounce.size() <= stop.size()) throw std::runtime_error("the first engine's pass failed");
    size_t tail = 0;
    while (tail + 1 < stop.size() &&
           s.nameOf(stop[stop.size() - 1 - tail]) == s.nameOf(bounce[bounce.size() - 1 - tail]))
        ++tail;
    s.bounceRecords.assign(bounce.begin(), bounce.end() - std::ptrdiff_t(tail));
    clearTimes();
}

FirstEngineBounce::~FirstEngineBounce() = default;

int FirstEngineBounce::renderPass()
{
    Impl& s = *m_impl;
    const int status = s.pass(1);
    const Array<ProfileData>& records = s.gpu->getProfiler()->getRecords();
    m_launches.clear();
    for (size_t k = 0; k < s.bounceRecords.size(); ++k)
    {
        const ProfileData& r = records[s.bounceRecords[k]];
        m_launches.push_back({r.m_name, double(r.m_total) - s.baseline[k]});
    }
    return status;
}

void FirstEngineBounce::clearTimes()
{
    Impl& s = *m_impl;
    const Array<ProfileData>& records = s.gpu->getProfiler()->getRecords();
    s.baseline.clear();
    for (const size_t r : s.bounceRecords) s.baseline.push_back(double(records[r].m_total));
    m_launches.clear();
}
} // namespace benchfirst
