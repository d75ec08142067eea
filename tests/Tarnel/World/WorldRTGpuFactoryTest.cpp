// The GPU world factory and its scene update: which steps each change bit
// runs (counted on a host device), the placement of scene buffers beyond the
// device's allocation limit or after a refused allocation, an abort in the
// middle of an update, the transform refit, the light tables, and on PoCL a
// full create and the duplication of a compiled world onto another device.
#include "Material/GraphCompilerSupport.h"
#include "Material/StubMaterialSystem.h"
#include "Shape/MeshTestSupport.h"
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"

#include <Base/Error.h>
#include <Camera/Camera.h>
#include <Light/DirectionalLight.h>
#include <Light/MeshLight.h>
#include <Light/PointLight.h>
#include <Light/SkyLight.h>
#include <EngineBase/Option.h>
#include <Scene/Scene.h>
#include <Shape/InstancedShape.h>
#include <Texture/TextureBase.h>
#include <Texture/TextureSystem/DefaultTextureSystem.h>
#include <World/gpu/FatNodeRayCastFunc.h>
#include <World/gpu/MappedPtrSet.h>
#include <World/gpu/RtGpuPathTrace.h>
#include <World/gpu/SceneBufferAllocation.h>
#include <World/gpu/WorldRTGpu.h>
#include <World/gpu/WorldRTGpuFactory.h>
#include <kvn/DeviceCL.h>
#include <kvn/DeviceHost.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Tarnel::Array;
using Tarnel::GlobalOption;
using Tarnel::RtGpuPathTrace;
using Tarnel::Scene;
using Tarnel::WorldBase;
using Tarnel::WorldRTGpu;
using Tarnel::WorldRTGpuFactory;

// A host device that counts copies and allocations, remembers the buffer
// type of each allocation, reports a chosen allocation limit and can refuse
// allocations of one type.
class WgfDevice : public kvn::DeviceHost
{
public:
    // The type is noted before the refusal test, so a refused attempt is recorded too. That is why
    // the "refused" case of SceneBufferPlacement can expect BUFFER_DEFAULT followed by
    // BUFFER_HOST_ACCESSIBLE.
    void allocate(kvn::BufferBase* buffer, int64_t bytes, kvn::BufferBase::BufferType type) override
    {
        types.push_back(type);
        if (refuseAll || (refuseDefault && type == kvn::BufferBase::BUFFER_DEFAULT))
        {
            // A refused buffer learns its device but gets no memory, since the host allocation
            // below is skipped.
            buffer->m_device = this;
            return;
        }
        DeviceHost::allocate(buffer, bytes, type);
    }
    void copyH2D(kvn::BufferBase* dst, const void* src, int64_t bytes, int64_t offset, kvn::SyncObject* s) override
    {
        // The copy is counted and then really done, so a test can check both the number of copies
        // and the bytes that arrived.
        ++copies;
        DeviceHost::copyH2D(dst, src, bytes, offset, s);
    }
    int64_t getMaxAllocationSize() const override { return maxAllocation; }
    void getDeviceVendor(char* out) const override { std::strcpy(out, vendor.c_str()); }

    int copies = 0;
    std::vector<kvn::BufferBase::BufferType> types;
    // The default limit of 2^30 bytes is far above what these small scenes need.
    // SceneBufferPlacement lowers it to 128 to reach the other path.
    int64_t maxAllocation = int64_t(1) << 30;
    // Refuses only the default type, so a second attempt with host-accessible memory succeeds.
    // refuseAll leaves no way out.
    bool refuseDefault = false;
    bool refuseAll = false;
    std::string vendor = "host";
};

// The algorithm of the tests: counts resets and light changes.
class WgfAlgorithm : public Tarnel::RtGpuAlgorithmBase
{
public:
    int render(WorldRTGpu*, Tarnel::int2, Tarnel::int2, Tarnel::int2, RenderTarget, Tarnel::Option) override
    {
        return 0;
    }
    int getPadding() const override { return 0; }
    int getPrimaryRayCount(const WorldRTGpu*) const override { return 0; }
    void reset() override { ++resets; }
    void hasLightChanged() override { ++lightChanges; }

    int resets = 0;
    int lightChanges = 0;
    // Shared by every world in the process and not set back between tests, so a test must compare
    // it with a value read beforehand and not with a fixed number.
    static inline int s_created = 0;
    static Tarnel::RtGpuAlgorithmBase* create(const kvn::Device*, const Scene*)
    {
        ++s_created;
        return new WgfAlgorithm();
    }
};

// A caster that counts compiles and transform updates and hands the work
// to the fat-node caster.
class WgfCaster : public Tarnel::FatNodeRayCastFunc
{
public:
    // Counts the full builds. The work still goes to the base class, so the world gets a real
    // acceleration structure that a later transform update can refit.
    int compile(const Tarnel::SceneProcessingInputs* in, const WorldBase* world, Tarnel::BindedShapes* bound,
                Tarnel::ThreadPool* pool, const kvn::Device* device, Tarnel::RayCastAccelBase*& accel) override
    {
        ++compiles;
        return FatNodeRayCastFunc::compile(in, world, bound, pool, device, accel);
    }
    // Counts the refits. Together with compiles this tells whether a transform update took the
    // cheap path or built everything again.
    void updateTransform(const Array<Tarnel::ShapeBase*>& shapes, Tarnel::RayCastAccelBase* accel,
                         float shutter) override
    {
        ++transforms;
        FatNodeRayCastFunc::updateTransform(shapes, accel, shutter);
    }
    int compiles = 0;
    int transforms = 0;
};

// A texture whose compile aborts the scene that holds it.
class WgfAbortingTexture : public Tarnel::TextureBase
{
public:
    // The scene is kept as a plain pointer without a reference: the scene holds the texture
    // through its texture system, and a counted pointer back would keep both alive for good.
    explicit WgfAbortingTexture(Scene* scene) : TextureBase(TEX_RGBA8), m_scene(scene) {}
    // Returns 0 even when it aborts the scene, so the status 17 that the abort test expects comes
    // from the scene's abort state and not from a failed texture.
    int compile() override
    {
        if (armed) m_scene->abort();
        return 0;
    }
    Tarnel::float4 fetch(float, float, int) const override { return {}; }
    Tarnel::float4 get(int, int, int) const override { return {}; }
    uint32_t getRawSize() const override { return 0; }
    void getRaw(void*) const override {}
    const void* begin() const override { return nullptr; }
    uint32_t getOptions() const override { return 0; }
    bool isSwappedOut() const override { return false; }
    // Off at first, so the create that precedes the abort test runs to its end.
    bool armed = false;

private:
    Scene* m_scene;
};

// The scene of the tests: two meshes of random faces (an instance of the
// first when asked), a camera, two point lights, a directional light, a base
// environment light and a reflection environment light.
struct WgfScene
{
    // The order of insertion matters: tests name shapes and lights by their position in the scene.
    // Shapes come first to last, then three lights, then the two environment lights.
    explicit WgfScene(int meshes = 2, bool instance = false)
    {
        // A fixed seed gives the same random faces in each run, and one generator shared by the
        // meshes gives each mesh different faces.
        std::mt19937 rng(7);
        for (int i = 0; i < meshes; ++i)
        {
            auto* m = new Tarnel::PolygonMesh();
            TarnelTest::randomFaceSoup(*m, 40, rng);
            // Mesh i stands at x = 2i, so the two default meshes are at 0 and 2.
            m->m_translation = {2.f * float(i), 0.f, 0.f, 0.f};
            add(m);
            if (i == 0) first = m;
        }
        if (instance)
        {
            // The instance refers to the first mesh, so asking for an instance needs at least one
            // mesh; with none, first would still be null.
            auto* inst = new Tarnel::InstancedShape(first);
            inst->m_translation = {0.f, 3.f, 0.f, 0.f};
            add(inst);
        }
        auto* camera = new Tarnel::Camera();
        scene.setCamera(camera);
        camera->removeReference();
        // The casts give the braced list a single element type; a range-for cannot deduce one from
        // three different pointer types. This order puts the lights at scene positions 0, 1 and 2.
        for (Tarnel::LightBase* l : {static_cast<Tarnel::LightBase*>(new Tarnel::PointLight()),
                                     static_cast<Tarnel::LightBase*>(new Tarnel::DirectionalLight()),
                                     static_cast<Tarnel::LightBase*>(new Tarnel::PointLight())})
            add(l);
        baseSky = new Tarnel::SkyLight();
        reflectSky = new Tarnel::SkyLight();
        // Set after the three lights above, which is why the tests find the base sky at position 3
        // and the reflection sky at position 4.
        scene.setEnvLight(baseSky, Tarnel::BRDF_DEFAULT);
        scene.setEnvLight(reflectSky, Tarnel::BRDF_REFLECT);
        baseSky->removeReference();
        reflectSky->removeReference();
        textures = new Tarnel::DefaultTextureSystem;
        scene.set(textures);
        textures->removeReference();
    }
    // The scene must take its reference before the creator's is dropped. In the other order the
    // count would reach zero and the node would be gone before the scene had it.
    void add(Tarnel::Node* n)
    {
        scene.pushBack(n);
        n->removeReference();
    }
    Scene scene;
    // This pointer and the three below are borrowed: the scene holds the references, so they are
    // good for as long as the scene is and must not be released here.
    Tarnel::PolygonMesh* first = nullptr;
    Tarnel::SkyLight* baseSky = nullptr;
    Tarnel::SkyLight* reflectSky = nullptr;
    Tarnel::DefaultTextureSystem* textures = nullptr;
};

// A factory with the test algorithm and the worlds it made.
struct WgfWorlds
{
    // The test algorithm is installed before any world exists, so worlds made through create get a
    // WgfAlgorithm. Tests declare the device and the scene before this object, and so the worlds
    // are released while both are still there.
    explicit WgfWorlds(kvn::Device* device) : factory(new WorldRTGpuFactory(device))
    {
        factory->setAlgorithmCreationFunc(&WgfAlgorithm::create);
    }
    // The body runs before the members are destroyed, and texts, as the first member, is destroyed
    // last. The worlds are therefore released before the saved option text comes back; moving
    // texts further down would break that order.
    ~WgfWorlds()
    {
        for (WorldBase* w : worlds) w->removeReference();
        factory->removeReference();
    }
    // Needs a world in the array, put there by create or by hand. The cast is unchecked and relies
    // on the factory making WorldRTGpu objects.
    WorldRTGpu& world() const { return *static_cast<WorldRTGpu*>(worlds[0]); }
    // Valid only while the world's algorithm came from WgfAlgorithm::create. A test that changes
    // the creation function must ask the world itself.
    WgfAlgorithm& algorithm() const { return *static_cast<WgfAlgorithm*>(world().getAlgorithm()); }
    int create(Scene& scene) { return factory->create(&scene, worlds, option); }
    // Runs the steps of the given change bits on the worlds already made, and returns the update's
    // status, 0 for success.
    int update(uint32_t mask, Scene& scene) { return factory->hasChanged(mask, &scene, worlds, option); }

    // Worlds add their defines to the shared option text: put it back after
    // they are gone.
    tarneltest::KernelTextsGuard texts;
    WorldRTGpuFactory* factory;
    Array<WorldBase*> worlds;
    GlobalOption option;
};

// Reads the buffer's handle as an ordinary pointer, which holds on the host device only; the PoCL
// test below copies its buffers back instead. A null or unallocated buffer gives an empty vector,
// so callers can compare it with an empty expectation.
template <typename T>
std::vector<T> wgfHostBuffer(const kvn::Buffer<T>* b)
{
    if (!b || !b->isAllocated()) return {};
    const T* p = static_cast<const T*>(b->getHandle());
    return {p, p + b->getSize()};
}

std::vector<char> wgfHostBytes(const kvn::Buffer<char>* b) { return wgfHostBuffer(b); }
} // namespace

TEST(WorldRTGpuFactory, FullUpdateFillsGeometryAndLightTables)
{
    tarneltest::EngineLog log; // the Base category on: the scene summary is printed
    WgfDevice device;
    WgfScene s;
    WgfWorlds w(&device);
    ASSERT_EQ(w.create(s.scene), 0);
    ASSERT_EQ(w.worlds.getSize(), 1u);
    WorldRTGpu& world = w.world();
    ASSERT_NE(world.getAlgorithm(), nullptr);

    // Two meshes of 40 faces make 80 face records of 80 bytes, 6400 bytes in all.
    EXPECT_EQ(world.getSceneBuffer(4)->getByteSize(), int64_t(80 * 80));
    // One record of 240 bytes for each of the two shapes.
    EXPECT_EQ(world.getSceneBuffer(5)->getByteSize(), int64_t(2 * 240));
    EXPECT_EQ(world.getSceneBuffer(8)->getByteSize(), 0);
    EXPECT_NE(world.getAccel(), nullptr);
    EXPECT_EQ(world.m_visibilityFlagMask, 0xFFFF);

    // Scene light order: point, directional, point, base sky, reflection sky.
    const Array<Tarnel::LightBase*>& lights = s.scene.getLights();
    ASSERT_EQ(lights.getSize(), 5u);
    // Four of the five lights are listed. The reflection sky at position 4 is left out here,
    // though it has a header below and a slot of its own in m_sceneIndices.
    EXPECT_EQ(wgfHostBuffer(world.getSceneLights()), (std::vector<int>{0, 1, 2, 3}));
    const std::vector<Tarnel::int2> headers = wgfHostBuffer(world.getLightHeader());
    ASSERT_EQ(headers.size(), 5u);
    for (size_t i = 0; i < headers.size(); ++i)
    {
        EXPECT_EQ(headers[i].x, int(lights[i]->getLightType())) << i;
        // y is the byte offset of the light's record in the light data, and each record has to
        // start on a multiple of 16.
        EXPECT_EQ(headers[i].y % 16, 0) << i;
    }
    EXPECT_EQ(world.m_sceneIndices[WorldRTGpu::INDEX_ENV_BASE], 3);
    EXPECT_EQ(world.m_sceneIndices[WorldRTGpu::INDEX_ENV_REFLECT], 4);
    // A slot with no light of its kind holds -1, as position 0 is a real light.
    EXPECT_EQ(world.m_sceneIndices[WorldRTGpu::INDEX_ENV_REFRACT], -1);
    EXPECT_EQ(world.m_sceneIndices[WorldRTGpu::INDEX_BACKGROUND_LIGHT], -1);
    ASSERT_EQ(world.m_sceneIndexList.getSize(), 1u);
    EXPECT_EQ(world.m_sceneIndexList[0], 1);
    EXPECT_EQ(w.algorithm().lightChanges, 0); // the algorithm came after the update

    const std::string text = log.text();
    // Neighbouring string literals join into one text, so the counts of shapes, prims, textures
    // and lights must follow each other in the log without a gap.
    for (const char* line : {" Base:\t- shapes  :       2\n Base:\t- prims   :      80\n Base:\t- textures:       1\n"
                             " Base:\t- lights  :       5\n",
                             " Base:\t# shape 1\n Base:\t  - type: 0\n Base:\t  - prim: 40\n",
                             " Base:\t# light 1\n Base:\t  - type: 2\n", "Volume disabled\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(WorldRTGpuFactory, IntelDevicesGetTheirDefineOnce)
{
    for (const char* vendor : {"Intel(R) Corporation", "Other Corp"})
    {
        SCOPED_TRACE(vendor);
        // Made anew for each vendor. Without it the define added in the first round would still be
        // in the shared text, and the second vendor would seem to have it too.
        tarneltest::KernelTextsGuard texts;
        WgfDevice device;
        device.vendor = vendor;
        WgfScene s(1);
        WgfWorlds a(&device);
        WgfWorlds b(&device);
        // Two factories each make a world on the same device; the second must find the define
        // already there and leave the text as it is.
        ASSERT_EQ(a.create(s.scene), 0);
        ASSERT_EQ(b.create(s.scene), 0);
        const std::string options = WorldRTGpu::s_clCompileOption;
        const size_t at = options.find(" -D __INTEL__=1");
        // Compares two truths, so one line checks both directions: the define is there for the
        // Intel vendor and absent for the other one.
        EXPECT_EQ(at != std::string::npos, std::strstr(vendor, "Intel") != nullptr) << options;
        if (at != std::string::npos)
        {
            // The name starts 4 characters after at, behind " -D ". Searching from at + 5 begins
            // inside it, so only a second occurrence can be found.
            EXPECT_EQ(options.find("__INTEL__", at + 5), std::string::npos) << options;
        }
    }
}

TEST(WorldRTGpuFactory, NewWorldsGetThePathTracerByDefault)
{
    // The path tracer adds its random-number define to the shared option
    // text; later tests must not compile with it.
    tarneltest::KernelTextsGuard texts;
    WgfDevice device;
    WgfScene s;
    // WgfWorlds is not used here because it would install the test algorithm; a bare factory shows
    // what a world gets when no creation function is chosen. The references are therefore released
    // by hand at the end.
    WorldRTGpuFactory* factory = new WorldRTGpuFactory(&device);
    Array<WorldBase*> worlds;
    GlobalOption option;
    ASSERT_EQ(factory->create(&s.scene, worlds, option), 0);
    ASSERT_EQ(worlds.getSize(), 1u);
    EXPECT_NE(dynamic_cast<RtGpuPathTrace*>(static_cast<WorldRTGpu*>(worlds[0])->getAlgorithm()), nullptr);
    for (WorldBase* w : worlds) w->removeReference();
    factory->removeReference();
}

TEST(WorldRTGpuFactory, WithoutCreationFunctionWorldsHaveNoAlgorithm)
{
    WgfDevice device;
    WgfScene s;
    WgfWorlds w(&device);
    // Undoes the choice made in the constructor of WgfWorlds. The scene must still be uploaded in
    // full, with status 0, when there is no algorithm to make.
    w.factory->setAlgorithmCreationFunc(nullptr);
    ASSERT_EQ(w.create(s.scene), 0);
    EXPECT_EQ(w.world().getAlgorithm(), nullptr);
    EXPECT_NE(w.world().getSceneBuffer(4)->getByteSize(), 0);
}

TEST(WorldRTGpuFactory, CameraOnlyUpdateCopiesNothing)
{
    WgfDevice device;
    WgfScene s;
    WgfWorlds w(&device);
    ASSERT_EQ(w.create(s.scene), 0);
    const std::vector<char> faces = wgfHostBytes(w.world().getSceneBuffer(4));
    // Read after create, so that only the camera update counts; the test expects exactly one more
    // reset.
    const int resets = w.algorithm().resets;
    // The full update has copied and allocated a great deal, so both records start again from
    // empty before the update under test.
    device.copies = 0;
    device.types.clear();
    ASSERT_EQ(w.update(Tarnel::SCENE_CHANGE_CAMERA, s.scene), 0);
    EXPECT_EQ(device.copies, 0);
    EXPECT_TRUE(device.types.empty());
    EXPECT_EQ(w.algorithm().resets, resets + 1);
    EXPECT_EQ(w.algorithm().lightChanges, 0);
    EXPECT_EQ(wgfHostBytes(w.world().getSceneBuffer(4)), faces);
}

// The mesh-light records of the device light table that the kernels read as
// portals (environment light type and index both at least 0).
int wgfPortalRecords(const WorldRTGpu& world)
{
    // Each header gives the light's type in x and the byte offset of its record in y. The records
    // are read through their offsets in the raw bytes.
    const std::vector<Tarnel::int2> headers = wgfHostBuffer(world.getLightHeader());
    const std::vector<char> data = wgfHostBytes(world.getLightData());
    int count = 0;
    for (const Tarnel::int2& h : headers)
    {
        // Only mesh lights have the record layout read below; the same offsets in another light's
        // record would hold unrelated values.
        if (h.x != int(Tarnel::LIGHT_MESH)) continue;
        int32_t envIndex = -1, envType = -1;
        // memcpy is used because the bytes lie in a char vector, where a cast to an int pointer
        // would not be a valid access.
        std::memcpy(&envIndex, &data[size_t(h.y) + offsetof(Tarnel::MeshLightRecord, m_envIndex)], 4);
        std::memcpy(&envType, &data[size_t(h.y) + offsetof(Tarnel::MeshLightRecord, m_envLightType)], 4);
        if (envIndex >= 0 && envType >= 0) ++count;
    }
    return count;
}

// The world's portal count, which lets the shading kernels skip the portal
// tests, follows the light table as it is uploaded: portals set or cleared
// with a light or emissive update alone (the geometry untouched) change it
// as they change the table, and the emission stages then run.
TEST(WorldRTGpuFactory, PortalCountFollowsTheLightTable)
{
    WgfDevice device;
    WgfScene s;
    WgfWorlds w(&device);
    ASSERT_EQ(w.create(s.scene), 0);
    EXPECT_EQ(w.world().m_portalLightCount, 0);
    EXPECT_EQ(wgfPortalRecords(w.world()), 0);

    struct Step
    {
        const Tarnel::LightBase* portal;
        uint32_t mask;
    };
    // Leaves out the geometry bits, so the count has to be refreshed by the light steps alone.
    const uint32_t lightsOnly = Tarnel::SCENE_CHANGE_LIGHTS | Tarnel::SCENE_CHANGE_EMISSIVE;
    // Each step starts from the state that the one before it left: portals are set and cleared
    // with the light bits alone, then set and cleared by a full update. The count thus goes 0, 40,
    // 0, 40, 0 and each step has a change to show.
    const Step steps[] = {
        {s.baseSky, lightsOnly},
        {nullptr, lightsOnly},
        {s.baseSky, Tarnel::SCENE_CHANGE_ALL},
        {nullptr, Tarnel::SCENE_CHANGE_ALL},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.mask);
        // Only the first mesh becomes a portal, so its 40 faces give 40 records and the second
        // mesh adds none. A null portal clears the setting.
        s.first->setPortal(step.portal);
        ASSERT_EQ(w.update(step.mask, s.scene), 0);
        const int records = wgfPortalRecords(w.world());
        // Compared with the uploaded table first, so a count that is wrong in the same way as the
        // scene setting would still show.
        EXPECT_EQ(w.world().m_portalLightCount, records);
        if (step.portal)
        {
            EXPECT_EQ(records, 40) << "every face of a portal mesh is a portal light";
            // The stages that portals need run, whatever the update.
            EXPECT_TRUE(RtGpuPathTrace::hasEmissiveMaterial(&w.world()));
        }
        else
            EXPECT_EQ(records, 0);
    }
}

TEST(WorldRTGpuFactory, LightChangeAlsoRefreshesFaceMaterials)
{
    WgfDevice device;
    WgfScene s;
    WgfWorlds w(&device);
    ASSERT_EQ(w.create(s.scene), 0);
    // Spoil the material index of every device face; the per-face material
    // refresh writes them again.
    kvn::Buffer<char>* faceBuffer = w.world().getSceneBuffer(4);
    // On the host device the handle is the memory itself, so writing here changes the world's
    // faces without any copy.
    auto* faces = static_cast<Tarnel::FullFace*>(faceBuffer->getHandle());
    const int64_t n = faceBuffer->getByteSize() / int64_t(sizeof(Tarnel::FullFace));
    std::vector<int32_t> before;
    for (int64_t i = 0; i < n; ++i)
    {
        // The right value is kept before it is spoilt. If the update skipped the refresh, 12345
        // would remain and each face would fail.
        before.push_back(faces[i].m_m);
        faces[i].m_m = 12345;
    }
    const int lightChanges = w.algorithm().lightChanges;
    ASSERT_EQ(w.update(Tarnel::SCENE_CHANGE_LIGHTS, s.scene), 0);
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(faces[i].m_m, before[size_t(i)]) << i;
    EXPECT_EQ(w.algorithm().lightChanges, lightChanges + 1);
}

TEST(WorldRTGpuFactory, TransformUpdateRefitsWithoutRebuilding)
{
    struct Case
    {
        const char* name;
        int meshes;
        int compiles;   // after the transform update (one at create)
        int transforms;
    };
    // Two shapes refit; a single shape is compiled again in full.
    const Case cases[] = {{"two shapes", 2, 1, 1}, {"one shape", 1, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WgfDevice device;
        WgfScene s(c.meshes);
        WgfWorlds w(&device);
        // The world is allocated by hand and not through create, because create would build the
        // scene before the counting caster could be installed.
        w.worlds.pushBack(w.factory->allocate(&device, &w.option));
        auto* caster = new WgfCaster();
        w.world().setRayCastFunc(caster);
        caster->removeReference(); // the world's reference is the only one
        // The first full update is the one compile that the expected counts of the table include.
        ASSERT_EQ(w.update(Tarnel::SCENE_CHANGE_ALL, s.scene), 0);
        ASSERT_EQ(caster->compiles, 1);

        // Two values change that live in the shape record: the place and the user's id. Both must
        // reach the device even though the geometry is not uploaded again.
        s.first->m_translation = {0.f, 0.f, 5.f, 0.f};
        s.first->m_shapeId = 77;
        ASSERT_EQ(w.update(Tarnel::SCENE_CHANGE_TRANSFORMS, s.scene), 0);
        EXPECT_EQ(caster->compiles, c.compiles);
        EXPECT_EQ(caster->transforms, c.transforms);
        // Fetched after the update, so the pointer is right even if the update replaced the
        // buffer. Record 0 belongs to the first mesh.
        const auto* records = static_cast<const Tarnel::ShapeData*>(w.world().getSceneBuffer(5)->getHandle());
        EXPECT_EQ(records[0].m_translation.z, 5.f);
        EXPECT_EQ(records[0].m_userIdx, 77u);
    }
}

TEST(WorldRTGpuFactory, MaterialChangeRecompilesMaterialsWithoutGeometry)
{
    TarnelTest::GraphBuilder g; // outlives the scene that refers to it
    WgfScene s;
    s.scene.set(&g.graphs);
    g.desc("matte", g.node(Tarnel::NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}}));
    WgfDevice device;
    WgfWorlds w(&device);
    w.worlds.pushBack(w.factory->allocate(&device, &w.option));
    auto* caster = new WgfCaster();
    w.world().setRayCastFunc(caster);
    caster->removeReference();
    ASSERT_EQ(w.update(Tarnel::SCENE_CHANGE_ALL, s.scene), 0);
    const int64_t descriptions = w.world().getSceneBuffer(7)->getByteSize();
    EXPECT_GT(descriptions, 0);
    const std::vector<char> faces = wgfHostBytes(w.world().getSceneBuffer(4));

    // No geometry changes with this second material, so the face bytes saved above must come out
    // identical and the caster must not compile again.
    g.desc("second", g.node(Tarnel::NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.25f)}}));
    ASSERT_EQ(w.update(Tarnel::SCENE_CHANGE_MATERIALS, s.scene), 0);
    // The one added material makes the buffer exactly 40 bytes longer; the first description
    // stays.
    EXPECT_EQ(w.world().getSceneBuffer(7)->getByteSize(), descriptions + 40);
    EXPECT_EQ(wgfHostBytes(w.world().getSceneBuffer(4)), faces);
    EXPECT_EQ(caster->compiles, 1);
}

TEST(WorldRTGpuFactory, UnknownMaterialSystemKindIsNotImplemented)
{
    WgfScene s;
    auto* odd = new TarnelTest::StubMaterialSystem<Tarnel::MaterialSystemBase>(7);
    // Gives the scene a material system that the factory does not handle. The full update passes
    // over it with 0, while an update that asks for materials reports 5.
    s.scene.set(odd);
    odd->removeReference(); // the scene's reference is the only one
    WgfDevice device;
    WgfWorlds w(&device);
    ASSERT_EQ(w.create(s.scene), 0); // the full compile leaves other systems alone
    EXPECT_EQ(w.update(Tarnel::SCENE_CHANGE_MATERIALS, s.scene), 5);
}

TEST(WorldRTGpuFactory, AbortInTheTextureStepKeepsLaterStepsForTheRepeat)
{
    WgfDevice device;
    WgfScene s;
    auto* texture = new WgfAbortingTexture(&s.scene);
    s.textures->pushBack(texture);
    texture->removeReference();
    WgfWorlds w(&device);
    ASSERT_EQ(w.create(s.scene), 0);

    auto* point = new Tarnel::PointLight();
    // Added after create, so the device light table is one header short until a light step has
    // run. Its size then tells whether that step was reached.
    s.add(point);
    const int64_t headers = w.world().getLightHeader()->getSize();
    const uint32_t mask = Tarnel::SCENE_CHANGE_TEXTURES | Tarnel::SCENE_CHANGE_LIGHTS;
    texture->armed = true;
    // The texture step runs before the light step. An abort there must leave the table at its old
    // size, with the light change still to be done.
    EXPECT_EQ(w.update(mask, s.scene), 17);
    EXPECT_EQ(w.world().getLightHeader()->getSize(), headers);
    // Aborted before anything: 17 at once, the world is not even reset.
    const int resets = w.algorithm().resets;
    EXPECT_EQ(w.update(mask, s.scene), 17);
    EXPECT_EQ(w.algorithm().resets, resets);

    // Both must be undone before the repeat: the abort stays on the scene until it is reset, and
    // an armed texture would abort it again.
    texture->armed = false;
    s.scene.resetAbort();
    // The caller repeats the same mask, and the light step that was cut off now runs.
    ASSERT_EQ(w.update(mask, s.scene), 0);
    EXPECT_EQ(w.world().getLightHeader()->getSize(), headers + 1);
}

TEST(WorldRTGpuFactory, SceneBufferPlacement)
{
    using kvn::BufferBase;
    struct Case
    {
        const char* name;
        uint64_t bytes;
        bool refuseDefault;
        std::vector<BufferBase::BufferType> types;
        const char* logged;
    };
    const Case cases[] = {
        {"fits", 64, false, {BufferBase::BUFFER_DEFAULT}, nullptr},
        {"above the limit", 200, false, {BufferBase::BUFFER_HOST_ACCESSIBLE},
         "Allocation Size is more than max allocation size of the device (0.00GB).\nTrying to allocate 0.00GB.\n"},
        {"refused", 64, true, {BufferBase::BUFFER_DEFAULT, BufferBase::BUFFER_HOST_ACCESSIBLE},
         "Buffer allocated using zero copy mem 0.00GB\n"},
        // Nothing to hold: the buffer only remembers its device and tag.
        {"empty", 0, true, {}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tarneltest::EngineLog log;
        WgfDevice device;
        // With a limit of 128 bytes the case of 64 fits and the case of 200 does not. For 200
        // bytes the default type is not even tried.
        device.maxAllocation = 128;
        device.refuseDefault = c.refuseDefault;
        std::vector<char> bytes(c.bytes);
        // Since 7 is odd, i * 7 modulo 256 repeats only after 256 bytes, more than the largest
        // case has, so a shifted or partial copy would show.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
        auto buffer = Tarnel::SceneBufferAllocation::makeSceneBuffer(&device, bytes.data(), c.bytes);
        ASSERT_NE(buffer, nullptr);
        // The whole sequence of attempts is compared, so a needless extra attempt fails as well.
        // The empty case must make none.
        EXPECT_EQ(device.types, c.types);
        EXPECT_EQ(buffer->m_tag, 4);
        // An empty buffer reads back as an empty vector, which equals the empty source, so that
        // case needs no branch.
        EXPECT_EQ(wgfHostBytes(buffer.get()), bytes);
        if (c.logged)
        {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        }
    }
}

TEST(WorldRTGpuFactory, SceneBufferThatCannotBeHadFailsWithCode2)
{
    tarneltest::EngineLog log;
    WgfDevice device;
    device.refuseAll = true;
    const char data[16] = {};
    try
    {
        Tarnel::SceneBufferAllocation::makeSceneBuffer(&device, data, sizeof data);
        // Reached only when nothing was thrown; without it the test would pass on a call that
        // succeeds.
        ADD_FAILURE() << "no error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 2);
    }
    EXPECT_NE(log.text().find("Buffer allocation failed 0.00GB\n"), std::string::npos);

    // Through the factory the failure is the update's status.
    WgfScene s;
    WgfWorlds w(&device);
    // The refusal is lifted while the world is made, so that the failure comes from the update and
    // not from the world's own first buffers.
    device.refuseAll = false;
    w.worlds.pushBack(w.factory->allocate(&device, &w.option));
    device.refuseAll = true;
    // The same failure that throws code 2 when called directly comes back here as the return value
    // 2.
    EXPECT_EQ(w.update(Tarnel::SCENE_CHANGE_ALL, s.scene), 2);
}

namespace
{
class WorldRTGpuFactoryDevice : public kvntest::ClFixture
{
protected:
    // As a member it exists before the test body starts and outlives all its locals, so the text
    // is put back after the worlds of the body are released.
    tarneltest::KernelTextsGuard texts;
};
} // namespace

TEST_F(WorldRTGpuFactoryDevice, DuplicateCopiesEveryBufferAndMakesAFreshAlgorithm)
{
    WgfScene s(2, true);
    WgfWorlds w(m_device.get());
    // Changed before create, so the colour table holds something other than its defaults when the
    // copies are compared.
    w.option.setColorOnTable(3, {0.5f, 0.25f, 2.f, 1.f});
    ASSERT_EQ(w.create(s.scene), 0);
    WorldRTGpu& source = w.world();
    w.world().setCamera(s.scene.getCamera());

    kvntest::DevicePtr second = openSecondDevice();
    ASSERT_TRUE(second);
    // This world is not in w.worlds, so the destructor of WgfWorlds does not release it; the test
    // does so at its end.
    WorldRTGpu* copy = w.factory->allocate(second.get(), &w.option);
    // Reads through the device that each buffer belongs to, since the two worlds live on different
    // devices. The wait is needed because the copy may only be queued when copyD2H returns.
    const auto readBack = [](const kvn::BufferBase* b) {
        std::vector<char> out(size_t(b->getByteSize()));
        if (!out.empty()) b->m_device->copyD2H(out.data(), b, b->getByteSize(), 0, nullptr);
        b->m_device->waitForCompletion();
        return out;
    };
    const auto compare = [&](const char* name, const kvn::BufferBase* a, const kvn::BufferBase* b) {
        SCOPED_TRACE(name);
        const std::vector<char> x = readBack(a);
        const std::vector<char> y = readBack(b);
        // The copy may be larger than the source, so only the source's length is compared.
        ASSERT_LE(x.size(), y.size());
        if (!x.empty())
        {
            EXPECT_EQ(0, std::memcmp(x.data(), y.data(), x.size()));
        }
    };
    const int created = WgfAlgorithm::s_created;
    // Not the default, so that a copy that leaves it out shows.
    source.m_opaqueShadows = true;
    source.m_portalLightCount = 3;
    {
        // The braces destroy the mapped set as soon as the duplication is done, before the source
        // buffers are read back below.
        const Tarnel::MappedPtrSet host(&source);
        w.factory->duplicate(second.get(), copy, &s.scene, &source, w.option, &host, Tarnel::SCENE_CHANGE_ALL);
    }
    EXPECT_TRUE(copy->m_opaqueShadows);
    EXPECT_EQ(copy->m_portalLightCount, 3);
    for (int i = 0; i < WorldRTGpu::kSceneBufferCount; ++i)
        compare(("scene " + std::to_string(i)).c_str(), source.getSceneBuffer(i), copy->getSceneBuffer(i));
    compare("lights", source.getSceneLights(), copy->getSceneLights());
    compare("light headers", source.getLightHeader(), copy->getLightHeader());
    compare("light data", source.getLightData(), copy->getLightData());
    compare("colours", source.getColorTable(), copy->getColorTable());
    compare("camera", source.getCameraBuffer(), copy->getCameraBuffer());
    compare("texture headers", source.getTextureHeaders(), copy->getTextureHeaders());
    EXPECT_EQ(copy->getColorTable()->getSize(), int64_t(w.option.getColorTable().getSize()));
    // The camera object is shared by both worlds, while the acceleration structure and the
    // algorithm must be objects of the copy's own.
    EXPECT_EQ(copy->getCamera(), source.getCamera());
    for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(copy->m_sceneIndices[slot], source.m_sceneIndices[slot]);
    EXPECT_EQ(copy->m_sceneIndexList.getSize(), source.m_sceneIndexList.getSize());
    ASSERT_NE(copy->getAccel(), nullptr);
    EXPECT_NE(copy->getAccel(), source.getAccel());
    EXPECT_EQ(copy->getAccel()->getGpuMemoryUsage(), source.getAccel()->getGpuMemoryUsage());
    ASSERT_NE(copy->getAlgorithm(), nullptr);
    EXPECT_NE(copy->getAlgorithm(), source.getAlgorithm());
    EXPECT_EQ(WgfAlgorithm::s_created, created + 1);

    // Duplicating again replaces the algorithm and keeps its random numbers.
    copy->setRandomNumberOffset(41);
    const Tarnel::RtGpuAlgorithmBase* first = copy->getAlgorithm();
    {
        const Tarnel::MappedPtrSet host(&source);
        // Even with the camera bit alone the algorithm is made anew, which the count of created
        // algorithms confirms.
        w.factory->duplicate(second.get(), copy, &s.scene, &source, w.option, &host, Tarnel::SCENE_CHANGE_CAMERA);
    }
    EXPECT_EQ(WgfAlgorithm::s_created, created + 2);
    EXPECT_NE(copy->getAlgorithm(), first);
    EXPECT_EQ(copy->getAlgorithm()->getRandomNumberOffset(), 41u);
    // Has to come before the end of the scope, where the second device that holds these buffers is
    // closed.
    copy->removeReference();
}
