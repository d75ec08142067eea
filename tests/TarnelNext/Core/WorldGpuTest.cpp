// The GPU world on the host device and on PoCL: node header bytes, the
// change-word paths, emissive shapes as lights, per-face material blocks,
// transmission words, environment ids, the texture cache size and the scene
// size.
#include "Common/DeviceExt.h"
#include "Common/FileCacheMem.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/EnvLight.h"
#include "Core/InstancedShape.h"
#include "Core/IntegratorBase.h"
#include "Core/PolygonMesh.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"
#include "Core/SpotLight.h"
#include "Core/WorldCpu.h"
#include "Core/WorldGpu.h"
#include "Common/LogWriter.h"
#include "Gpu/FakeDevices.h"
#include "KvnTestSupport.h"
#include "Material/MaterialSystem.h"
#include "Material/Texture/TextureBase.h"
#include "NextTestSupport.h"

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace worldgputest
{
using namespace TarnelNext;

struct FakeMaterial
{
    uint32_t m_id = 0;
    bool m_emissive = false;
    bool m_caustics = false;
    float4 m_transmission = {0.f, 0.f, 0.f, 0.f};
    // When set, estimateTransmission reports zero and ignores m_transmission, leaving the value to
    // be evaluated later.
    bool m_needsEvaluation = false;
    // True by default, so a plain record yields XF_HAS_EXACT_TRANSMISSION in the flags of a
    // normally visible mesh.
    bool m_exact = true;
};

// Answers the world's questions from FakeMaterial records.
class FakeMaterialSystem : public MaterialSystem
{
public:
    FakeMaterialSystem() : MaterialSystem(nullptr, nullptr) { m_default.m_id = 0; }
    const void* getDefaultMaterial() const override { return &m_default; }
    // Null maps to id 0, the same id the default material has.
    uint32_t getMatId(const void* m) const override { return m ? fake(m).m_id : 0; }
    bool hasEmissive(const void* m) const override { return m && fake(m).m_emissive; }
    // Needs a non-null record, as estimateTransmission does; getMatId and hasEmissive accept null.
    bool hasCaustics(const void* m) const override { return fake(m).m_caustics; }
    float4 estimateTransmission(const void* m, bool* needs, bool* exact) const override
    {
        *needs = fake(m).m_needsEvaluation;
        *exact = fake(m).m_exact;
        return *needs ? float4{0.f, 0.f, 0.f, 0.f} : fake(m).m_transmission;
    }
    // Registers every texture's bytes with the file cache, as an upload of
    // out-of-core textures does.
    bool compileTexture(const kvn::Device*, const NodeFactory*, Tarnel::DeviceMemManager*, ObjToMemSegment<Node>&,
                        const Tarnel::Array<TextureBase*>& textures, FileCache* cache, bool) override
    {
        // Holds the texture count of the latest call and is not a running total.
        m_uploaded = textures.getSize();
        for (TextureBase* t : textures) cache->createDiskCache(t->getTextureId(), "", t->begin(), t->getRawSize());
        // The failure switch acts after the bytes are registered, so a test can make the update
        // fail while the cache is already filled.
        return m_textureUploadWorks;
    }
    static const FakeMaterial& fake(const void* m) { return *static_cast<const FakeMaterial*>(m); }

    FakeMaterial m_default;
    uint64_t m_uploaded = 0;
    bool m_textureUploadWorks = true;
};

// Counts the compiles the world asks for and keeps what they were given.
class RecordingIntegrator : public IntegratorBase
{
public:
    void compileGeometry(XformNodeHeader*, const Tarnel::Array<const TransformNode*>& nodes) override
    {
        // Counters add up across updates until reset(), while the node lists are replaced by each
        // compile.
        ++m_geometry;
        m_geometryNodes.assign(nodes.begin(), nodes.end());
    }
    void compileLights(XformNodeHeader*, const Tarnel::Array<const TransformNode*>& lights, MemManager* memory,
                       const WorldBase*) override
    {
        ++m_lights;
        m_lightNodes.assign(lights.begin(), lights.end());
        // Keeps the pool behind the MemManager so that a test can compare it with the world's own.
        m_memory = memory ? memory->m_memManager : nullptr;
    }
    void compileMaterial(MaterialSystem*, const void** materials, int count, std::set<const void*>*) override
    {
        ++m_materials;
        // Copies the pointers out of the caller's array, so the list can still be read after the
        // update returns.
        m_compiledMaterials.assign(materials, materials + count);
    }
    bool hasOocTexture() const override { return m_ooc; }
    // Clears the counters alone; the recorded lists and m_memory keep the values of the last
    // compile.
    void reset() { m_geometry = m_lights = m_materials = 0; }

    bool m_ooc = false;
    int m_geometry = 0, m_lights = 0, m_materials = 0;
    std::vector<const TransformNode*> m_geometryNodes, m_lightNodes;
    std::vector<const void*> m_compiledMaterials;
    Tarnel::DeviceMemManager* m_memory = nullptr;
};

// The wrapper inside WorldFixture takes the device over and releases it at its own end, so each
// fixture needs a device of its own.
kvn::Device* makeHostDevice()
{
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
    return kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    // Copying the bytes avoids an unaligned or wrongly typed read, since the vector holds plain
    // bytes and the offset is arbitrary. The caller keeps at + 4 within the vector.
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t u16At(const std::vector<uint8_t>& b, size_t at)
{
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

float f32At(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A scene of engine nodes made by the factory, one world over a device.
class WorldFixture
{
public:
    explicit WorldFixture(kvn::Device* device) : m_entry(device)
    {
        // Built in the body because the world takes the addresses of the materials, the factory
        // and the device wrapper, which are members and exist by then.
        m_world = std::make_unique<WorldGpu>(&m_materials, &m_factory, &m_entry);
    }
    ~WorldFixture()
    {
        // The world first: it unregisters from the nodes it keeps segments of.
        m_world.reset();
        // Goes from newest to oldest, so an instance drops its reference before the mesh that was
        // made ahead of it.
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) (*it)->removeReference();
    }

    template <typename T>
    T* make(int type, int kind)
    {
        // The factory returns a general node, so the cast checks that type and kind really select
        // T. A mismatch is reported here, but the null pointer is still stored and returned, so
        // the pair must fit T.
        auto* node = dynamic_cast<T*>(m_factory.create(type, kind));
        EXPECT_NE(node, nullptr);
        // The vector owns the reference until the fixture ends, while the set decides what the
        // next update sees. A test can therefore erase a node from the set without destroying it.
        m_nodes.push_back(node);
        m_set.insert(node);
        return node;
    }

    // A mesh of `faces` triangles over three vertices.
    PolygonMesh* makeMesh(int faces)
    {
        auto* mesh = make<PolygonMesh>(0, 0);
        setFaces(mesh, faces);
        return mesh;
    }
    // Can be called again on a mesh in use to change its face count.
    static void setFaces(PolygonMesh* mesh, int faces)
    {
        mesh->vertices().setSize(9);
        // Writes x = 0, 3, 6 for the three vertices and leaves y and z at 0. The mesh box is thus
        // 6 long in x and flat in the other axes, which the world box checks rely on.
        for (int i = 0; i < 9; ++i) mesh->vertices()[uint64_t(i)] = float(i % 3 == 0 ? i : 0);
        // Each face has three corners, and all faces use the same vertices 0, 1, 2, so the face
        // count can vary without touching the vertex array.
        std::vector<int32_t> corners(size_t(faces), 3), indices;
        for (int f = 0; f < faces; ++f)
            for (int c = 0; c < 3; ++c) indices.push_back(c);
        mesh->setIndices(PolygonMesh::INDEX_VTX, indices.data(), corners.data(), faces, 4);
    }

    bool update(uint32_t changes)
    {
        uint32_t counts[WorldBase::kKindCount];
        // The list is built anew from the set on each call, so nodes added or erased since the
        // last update are taken into account. The counts filled here must go to the world together
        // with this list.
        const WorldBase::NodeList list = SceneCompiler::buildNodeList(m_set, changes, counts);
        return m_world->update(&m_integrator, &m_scene, list, counts, changes, nullptr, nullptr);
    }

    std::vector<uint8_t> header(uint32_t uid) const
    {
        std::vector<uint8_t> bytes(WorldGpu::kHeaderBytes);
        // The source offset is uid times the header size: uid 2 with 176-byte headers starts at
        // byte 352. The uid must lie within the buffer as grown by the last update.
        device()->copyD2H(bytes.data(), m_world->getBuffer(WorldGpu::BUFFER_HEADER), int64_t(bytes.size()),
                          int64_t(uid * WorldGpu::kHeaderBytes), nullptr);
        // The copy may still be pending when copyD2H returns, so the bytes are valid only after
        // this wait.
        device()->waitForCompletion();
        return bytes;
    }
    // The offset is in bytes from the start of the auxiliary buffer, the same unit that a header
    // stores at byte 156 for its per-face block.
    std::vector<uint8_t> aux(uint64_t offset, uint64_t bytes) const
    {
        std::vector<uint8_t> out(bytes);
        device()->copyD2H(out.data(), m_world->getBuffer(WorldGpu::BUFFER_AUX), int64_t(bytes), int64_t(offset),
                          nullptr);
        device()->waitForCompletion();
        return out;
    }
    kvn::Device* device() const { return m_entry.getDevice(); }

    NodeFactory m_factory;
    FakeMaterialSystem m_materials;
    DeviceExt m_entry;
    Scene m_scene;
    RecordingIntegrator m_integrator;
    // Declared after the objects it points to, and reset by hand in the destructor before the
    // nodes lose their references.
    std::unique_ptr<WorldGpu> m_world;
    std::vector<Node*> m_nodes;
    std::unordered_set<void*> m_set;
};

class NextWorldGpu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture = std::make_unique<WorldFixture>(makeHostDevice());
        // Stops a test before it touches a null device; the fixture itself does not check.
        ASSERT_NE(m_fixture->device(), nullptr);
    }
    void TearDown() override { m_fixture.reset(); }
    WorldFixture& f() { return *m_fixture; }

    std::unique_ptr<WorldFixture> m_fixture;
};

// Checks fixed byte offsets and not struct fields, because the kernels read the same bytes. A
// moved or resized header field shows up here first.
TEST_F(NextWorldGpu, HeaderBytesOfMeshInstanceSpotLightAndEmissiveMesh)
{
    FakeMaterial opaque, glow;
    opaque.m_id = 7;
    glow.m_id = 9;
    glow.m_emissive = true;
    PolygonMesh* mesh = f().makeMesh(2);
    mesh->setTranslation({1.f, 2.f, 3.f, 0.f}, 0);
    // Needs more than one byte but fits in 16 bits, so the check at offset 126 covers both bytes
    // of the object id.
    mesh->setUid(0x1234);
    mesh->setMaterial(&opaque);
    auto* instance = f().make<InstancedShape>(0, 2);
    instance->setParent(mesh);
    // The instance gets no material and no faces of its own, so the 2 faces and material 7 found
    // in its header must come from the parent mesh.
    instance->setScale({2.f, 2.f, 2.f, 1.f}, 0);
    auto* spot = f().make<SpotLight>(1, 1);
    spot->setTranslation({0.f, 5.f, 0.f, 0.f}, 0);
    spot->setAngle(0.3f);
    spot->setIntensity({2.f, 3.f, 4.f, 1.f});
    PolygonMesh* lamp = f().makeMesh(3);
    lamp->setMaterial(&glow);
    ASSERT_TRUE(f().update(0xFFFFFFFF));

    const std::vector<uint8_t> m = f().header(mesh->getXformId());
    EXPECT_EQ(u32At(m, 0), 0u);                // shape
    EXPECT_EQ(u32At(m, 4), 0u);                // subtype
    EXPECT_EQ(u32At(m, 8), 0xFFFFFFFFu);       // not a light
    EXPECT_EQ(u32At(m, 12), 2u);               // faces
    EXPECT_EQ(f32At(m, 16), 1.f);              // translation
    EXPECT_EQ(f32At(m, 24), 3.f);
    EXPECT_EQ(f32At(m, 44), 1.f);              // quaternion w
    EXPECT_EQ(f32At(m, 48), 1.f);              // scale x
    EXPECT_EQ(u32At(m, 64), 0xFFFFFFFFu);      // no second translation
    EXPECT_EQ(u32At(m, 112), 0u);              // visibility
    // The low 16 bits are the node's default visibility flags, all set; the transmission flag is
    // added on top because the material reports an exact value.
    EXPECT_EQ(u32At(m, 116), 0xFFFFu | XF_HAS_EXACT_TRANSMISSION);
    // Three 16-bit transmission words, one per colour channel. Their sum is zero only if each one
    // is, since they are unsigned.
    EXPECT_EQ(u16At(m, 120) + u16At(m, 122) + u16At(m, 124), 0);
    EXPECT_EQ(u16At(m, 126), 0x1234);          // object id
    EXPECT_EQ(u32At(m, 128), 7u);              // material
    EXPECT_EQ(u32At(m, 132), 0xFFFFFFFFu);     // no parent
    EXPECT_EQ(u32At(m, 156), 0xFFFFFFFFu);     // no per-face block

    const std::vector<uint8_t> i = f().header(instance->getXformId());
    EXPECT_EQ(u32At(i, 12), 2u);
    EXPECT_EQ(f32At(i, 48), 2.f);
    EXPECT_EQ(u32At(i, 128), 7u);
    EXPECT_EQ(u32At(i, 132), mesh->getXformId());

    const std::vector<uint8_t> s = f().header(spot->getXformId());
    // A spot light reaches the kernels as a disk light.
    EXPECT_EQ(u32At(s, 0), 1u);
    EXPECT_EQ(u32At(s, 4), uint32_t(Tarnel::LIGHT_DISK));
    EXPECT_EQ(u32At(s, 8), uint32_t(Tarnel::LIGHT_DISK));
    EXPECT_EQ(f32At(s, 20), 5.f);
    // Bytes past 128 depend on the header's type: offset 132 holds the parent id in a shape and
    // the texture id in a light, with radius, angle and intensity after it.
    EXPECT_EQ(u32At(s, 132), 0xFFFFFFFFu);     // no texture
    EXPECT_EQ(f32At(s, 136), spot->getRadius());
    EXPECT_EQ(f32At(s, 140), 0.3f);
    EXPECT_EQ(f32At(s, 144), spot->getIntensity().x);
    EXPECT_EQ(f32At(s, 152), spot->getIntensity().z);

    const std::vector<uint8_t> l = f().header(lamp->getXformId());
    // The lamp is still a shape, but its emissive material puts a light type at offset 8, where a
    // plain mesh has 0xFFFFFFFF.
    EXPECT_EQ(u32At(l, 8), uint32_t(Tarnel::LIGHT_MESH));
    EXPECT_EQ(u32At(l, 12), 3u);
    EXPECT_EQ(u32At(l, 128), 9u);

    // The spot light was made before the lamp, so a list in creation order would fail the
    // comparison below.
    const auto& lights = f().m_world->getLightUids();
    std::vector<int32_t> ids(lights.begin(), lights.end());
    // Shapes are processed before lights.
    EXPECT_EQ(ids, (std::vector<int32_t>{int32_t(lamp->getXformId()), int32_t(spot->getXformId())}));
    EXPECT_FALSE(f().m_world->isEmpty());
    // The world box holds the meshes and the light object (with its disk).
    EXPECT_GT(f().m_world->getAabb().m_max.y, 5.f);
    EXPECT_LT(f().m_world->getAabb().m_max.y, 5.1f);
}

TEST_F(NextWorldGpu, CameraOnlyUploadsTheCameraHeadersAlone)
{
    PolygonMesh* mesh = f().makeMesh(1);
    auto* camera = f().make<Camera>(2, 0);
    ASSERT_TRUE(f().update(0xFFFFFFFF));
    // The first update compiled everything, so the counters must be cleared before the camera
    // update is measured.
    f().m_integrator.reset();
    mesh->setTranslation({9.f, 9.f, 9.f, 0.f}, 0);
    camera->setTranslation({4.f, 5.f, 6.f, 0.f}, 0);
    ASSERT_TRUE(f().update(128));
    EXPECT_EQ(f32At(f().header(camera->getXformId()), 16), 4.f);
    // The mesh was moved too, but its header still shows the old x of 0: a change word of exactly
    // 128 leaves other kinds alone. The move becomes visible with bit 1 below.
    EXPECT_EQ(f32At(f().header(mesh->getXformId()), 16), 0.f);
    EXPECT_EQ(f().m_integrator.m_geometry + f().m_integrator.m_lights + f().m_integrator.m_materials, 0);
    // A camera change with other bits rebuilds the cameras as well.
    camera->setTranslation({7.f, 0.f, 0.f, 0.f}, 0);
    ASSERT_TRUE(f().update(128 | 1));
    EXPECT_EQ(f32At(f().header(camera->getXformId()), 16), 7.f);
    EXPECT_EQ(f32At(f().header(mesh->getXformId()), 16), 9.f);
}

TEST_F(NextWorldGpu, ChangeWordsChooseTheKindsAndCompiles)
{
    FakeMaterial glow, plain;
    glow.m_emissive = true;
    PolygonMesh* mesh = f().makeMesh(1);
    mesh->setMaterial(&plain);
    auto* spot = f().make<SpotLight>(1, 1);
    ASSERT_TRUE(f().update(0xFFFFFFFF));
    RecordingIntegrator& in = f().m_integrator;

    // Each row gives a change word, the mesh's material and the number of compiles expected. The
    // second and third rows use the same word and differ in the material alone, which shows that
    // an emissive mesh widens the work.
    const struct
    {
        uint32_t changes;
        const void* material;
        int geometry, lights, materials;
    } cases[] = {
        {8, &plain, 1, 0, 1},  // materials count as geometry: shapes and lights
        {1, &plain, 1, 0, 0},  // geometry alone
        {1, &glow, 1, 1, 1},   // geometry with an emissive single material adds lights
        {4, &plain, 0, 1, 1},  // lights recompile materials too
        {32, &plain, 0, 0, 1}, // images
    };
    for (const auto& c : cases)
    {
        mesh->setMaterial(c.material);
        in.reset();
        // Both nodes are moved to a coordinate equal to the change word, so a header shows whether
        // this round rewrote it. In the round for 4 the mesh header keeps x = 1 from the round
        // before, while the spot light's y becomes 4.
        mesh->setTranslation({float(c.changes), 0.f, 0.f, 0.f}, 0);
        spot->setTranslation({0.f, float(c.changes), 0.f, 0.f}, 0);
        ASSERT_TRUE(f().update(c.changes)) << c.changes;
        EXPECT_EQ(in.m_geometry, c.geometry) << c.changes;
        EXPECT_EQ(in.m_lights, c.lights) << c.changes;
        EXPECT_EQ(in.m_materials, c.materials) << c.changes;
        // Shape headers follow the geometry compile, but light headers do not follow the light
        // compile: words 8 and 1 rewrite them even when compileLights is not called.
        const bool shapes = c.geometry > 0, lights = (c.changes & (1 | 4 | 8)) != 0;
        EXPECT_EQ(f32At(f().header(mesh->getXformId()), 16) == float(c.changes), shapes) << c.changes;
        EXPECT_EQ(f32At(f().header(spot->getXformId()), 20) == float(c.changes), lights) << c.changes;
    }
    // The lights the light compile gets include the emissive mesh.
    mesh->setMaterial(&glow);
    ASSERT_TRUE(f().update(1));
    // One entry is the spot light and the other the mesh, which has just become emissive.
    EXPECT_EQ(in.m_lightNodes.size(), 2u);
    EXPECT_EQ(in.m_memory, f().m_world->getMemManager());
}

TEST_F(NextWorldGpu, LightsOnlyRebuildKeepsEmissiveMeshesAndShapeFlags)
{
    FakeMaterial glow, glass;
    glow.m_emissive = true;
    // Makes the window the one shape that requires transmission evaluation, so the world's flag
    // depends on it alone.
    glass.m_needsEvaluation = true;
    PolygonMesh* lamp = f().makeMesh(1);
    lamp->setMaterial(&glow);
    PolygonMesh* window = f().makeMesh(1);
    window->setMaterial(&glass);
    f().make<SpotLight>(1, 1);
    ASSERT_TRUE(f().update(0xFFFFFFFF));
    EXPECT_TRUE(f().m_world->needTransmissionEval());
    ASSERT_EQ(f().m_world->getLightUids().getSize(), 2u);

    // Shapes are not visited with this word, so the lamp must be carried over from the earlier
    // update; otherwise the list would hold just the spot light.
    ASSERT_TRUE(f().update(4));
    const auto& lights = f().m_world->getLightUids();
    EXPECT_EQ(lights.getSize(), 2u);
    EXPECT_EQ(f().m_integrator.m_lightNodes.size(), 2u);
    EXPECT_TRUE(f().m_world->needTransmissionEval()) << "kept while shapes are not processed";

    window->setMaterial(&glow);
    // With shapes processed again the flag is worked out afresh, and neither remaining material
    // asks for evaluation.
    ASSERT_TRUE(f().update(1));
    EXPECT_FALSE(f().m_world->needTransmissionEval());
}

// Transmission is clamped to 0..1 and stored as a 16-bit fraction, rounded down: 0.5 * 65535 =
// 32767.5 becomes 32767, -0.2 becomes 0 and 1.5 becomes 65535.
TEST_F(NextWorldGpu, TransmissionWords)
{
    const struct
    {
        float t;
        bool exact;
        uint16_t word;
        uint32_t flag;
    } cases[] = {{-0.2f, true, 0, XF_HAS_EXACT_TRANSMISSION}, // first: no header transmits yet
                 {1.5f, true, 65535, XF_HAS_EXACT_TRANSMISSION},
                 {0.5f, false, 32767, XF_ALLOW_IMPLICIT_APPROX}};
    for (const auto& c : cases)
    {
        FakeMaterial m;
        m.m_transmission = {c.t, c.t, c.t, 0.f};
        m.m_exact = c.exact;
        PolygonMesh* mesh = f().makeMesh(1);
        mesh->setMaterial(&m);
        ASSERT_TRUE(f().update(1));
        const std::vector<uint8_t> h = f().header(mesh->getXformId());
        EXPECT_EQ(u16At(h, 120), c.word) << c.t;
        EXPECT_EQ(u16At(h, 124), c.word) << c.t;
        // Masks out the visibility bits and compares both transmission flags at once, so the two
        // must exclude each other.
        EXPECT_EQ(u32At(h, 116) & (XF_HAS_EXACT_TRANSMISSION | XF_ALLOW_IMPLICIT_APPROX), c.flag) << c.t;
        EXPECT_TRUE(f().m_world->hasApproxTransmission());
        // Only a header that transmits can start a visibility ray.
        EXPECT_EQ(f().m_world->hasTransmittingHeader(), c.word != 0) << c.t;
        // The material record ends with this round, while the mesh lives until the fixture does.
        // Taking the mesh out of the set keeps later updates from following its material pointer.
        f().m_set.erase(mesh);
    }
    // Invisible to shadow rays: full transmission and the shadow bit.
    FakeMaterial m;
    PolygonMesh* hidden = f().makeMesh(1);
    // Drops the shadow bit and keeps the primary one. The header must then let shadow rays pass
    // through transmission, although the material itself transmits nothing.
    hidden->setFlags(XF_VISIBLE_PRIMARY);
    hidden->setMaterial(&m);
    ASSERT_TRUE(f().update(1));
    const std::vector<uint8_t> h = f().header(hidden->getXformId());
    EXPECT_EQ(u16At(h, 122), 65535);
    // An exact comparison: the shadow bit is put back so that the ray meets the full transmission
    // word, and XF_HAS_EXACT_TRANSMISSION is absent although the material reports an exact value.
    EXPECT_EQ(u32At(h, 116), uint32_t(XF_VISIBLE_PRIMARY | XF_VISIBLE_SHADOW));
    EXPECT_TRUE(f().m_world->hasTransmittingHeader());
}

TEST_F(NextWorldGpu, PerFaceBlocksHoldAtMost24MaterialsAndMoveWhenTheyGrow)
{
    nexttest::TempDir dir;
    LogWriter& log = LogWriter::getInstance();
    // The log writer is one shared instance, so state from an earlier test is dropped before it is
    // pointed at this test's directory, and again when the log has been read.
    log.reset();
    ASSERT_TRUE(log.setLogPath(dir.path().c_str()));
    log.addFilter(Tarnel::LOG_ERROR);

    // The two counts sit on either side of the limit: 24 materials fill the table exactly, and 25
    // leave one without a slot and log an error.
    for (int count : {24, 25})
    {
        std::vector<FakeMaterial> materials(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) materials[size_t(k)].m_id = uint32_t(100 + k);
        PolygonMesh* mesh = f().makeMesh(30);
        mesh->setMaterial(&materials[0]);
        // Face k gets material k, while face 0 keeps the base material.
        for (int k = 1; k < count; ++k) mesh->setMaterialFace(&materials[size_t(k)], k);
        ASSERT_TRUE(f().update(8 | 16));
        const std::vector<uint8_t> h = f().header(mesh->getXformId());
        // The top bit marks a material word with a per-face block; the lower bits still hold the
        // base material's id.
        EXPECT_EQ(u32At(h, 128), 0x80000000u | 100u);
        const uint32_t offset = u32At(h, 156);
        ASSERT_NE(offset, 0xFFFFFFFFu);
        // A block is a fixed table of 24 four-byte ids, 96 bytes, followed by one index byte per
        // face, padded to a multiple of 16: 30 faces take 32 bytes.
        const std::vector<uint8_t> block = f().aux(offset, 96 + 32);
        for (int k = 0; k < 24; ++k) EXPECT_EQ(u32At(block, size_t(4 * k)), uint32_t(100 + k)) << count;
        // 255 means that the face has no material of its own and uses the base one. Other values
        // are slots in the table, so face 5 points to slot 5.
        EXPECT_EQ(block[96], 255);
        EXPECT_EQ(block[96 + 5], 5);
        // The materials vector ends with this round, so the mesh must leave the set before the
        // next update.
        f().m_set.erase(mesh);
    }
    const std::string text = nexttest::readFile(dir.file("tarnelnext.log"));
    EXPECT_EQ(text.find("MAX_PER_FACE_MATERIALS: 24"), std::string::npos);
    EXPECT_NE(text.find("mat size larger than MAX_PER_FACE_MATERIALS: 25\n"), std::string::npos) << text;
    log.reset();

    // A mesh whose face count grows past its block gets a new segment with
    // the whole new block.
    FakeMaterial a, b;
    a.m_id = 1;
    b.m_id = 2;
    PolygonMesh* mesh = f().makeMesh(10);
    mesh->setMaterial(&a);
    mesh->setMaterialFace(&b, 3);
    ASSERT_TRUE(f().update(8 | 16));
    // The block for 10 faces has 96 + 16 = 112 bytes and the one for 100 faces needs 96 + 112 =
    // 208, so the old segment cannot hold it.
    WorldFixture::setFaces(mesh, 100);
    mesh->setMaterialFace(&b, 90);
    ASSERT_TRUE(f().update(8 | 16));
    const uint32_t offset = u32At(f().header(mesh->getXformId()), 156);
    const Tarnel::MemSegment* seg = f().m_world->getSegments().find(mesh);
    ASSERT_NE(seg, nullptr);
    // The header must point to the segment now registered for the mesh; an offset left from the
    // smaller block would send readers to freed memory.
    EXPECT_EQ(seg->offset, offset);
    EXPECT_GE(seg->size, 96u + 112u);
    const std::vector<uint8_t> block = f().aux(offset, 96 + 112);
    // The index list was resized to the new face count: face 3 went back
    // to the base material.
    EXPECT_EQ(block[96 + 3], 255);
    // Slot 0 is the base material, so b, the first other material, gets slot 1.
    EXPECT_EQ(block[96 + 90], 1);
    EXPECT_EQ(block[96 + 99], 255);
}

TEST_F(NextWorldGpu, InstancesShareTheirParentsBlockUnlessTheyHaveTheirOwn)
{
    FakeMaterial a, b, c;
    a.m_id = 1;
    b.m_id = 2;
    c.m_id = 3;
    PolygonMesh* mesh = f().makeMesh(4);
    mesh->setMaterial(&a);
    mesh->setMaterialFace(&b, 1);
    auto* shared = f().make<InstancedShape>(0, 2);
    // An instance without face materials stores no block: its header repeats the parent's offset
    // and marked material word.
    shared->setParent(mesh);
    auto* own = f().make<InstancedShape>(0, 2);
    own->setParent(mesh);
    // One face material is enough to give the instance a block of its own. That block starts from
    // the parent's assignments, so face 1 still uses b, and c is added in the next slot.
    own->setMaterialFace(&c, 2);
    ASSERT_TRUE(f().update(8 | 16));
    const uint32_t parentBlock = u32At(f().header(mesh->getXformId()), 156);
    EXPECT_EQ(u32At(f().header(shared->getXformId()), 128), 0x80000000u | 1u);
    EXPECT_EQ(u32At(f().header(shared->getXformId()), 156), parentBlock);
    const uint32_t ownBlock = u32At(f().header(own->getXformId()), 156);
    EXPECT_NE(ownBlock, parentBlock);
    const std::vector<uint8_t> block = f().aux(ownBlock, 96 + 16);
    // Byte 8 is table slot 2, after a in slot 0 and b in slot 1.
    EXPECT_EQ(u32At(block, 8), 3u);
    EXPECT_EQ(block[96 + 1], 1);
    EXPECT_EQ(block[96 + 2], 2);
}

TEST_F(NextWorldGpu, EnvironmentLightIds)
{
    ASSERT_TRUE(f().update(0xFFFFFFFF));
    for (int32_t id : f().m_world->getEnvLightUids()) EXPECT_EQ(id, -1);
    // Fixes the number of slots, without which the loop above would also pass on an empty list.
    EXPECT_EQ(f().m_world->getEnvLightUids().getSize(), 5u);
    auto* env = f().make<EnvLight>(1, 5);
    // The scene decides which environment light is used; making the node alone only adds it to the
    // set.
    f().m_scene.setEnvLight(env);
    ASSERT_TRUE(f().update(4));
    for (int32_t id : f().m_world->getEnvLightUids()) EXPECT_EQ(id, int32_t(env->getXformId()));
    auto* background = f().make<EnvLight>(1, 5);
    // Replaces the light for one use. Slot 1 takes the background's id, while its neighbours stay
    // on the main light.
    env->setOverride(IBL_OVERRIDE_BACKGROUND, background);
    ASSERT_TRUE(f().update(4));
    const auto& ids = f().m_world->getEnvLightUids();
    EXPECT_EQ(ids[0], int32_t(env->getXformId()));
    EXPECT_EQ(ids[1], int32_t(background->getXformId()));
    EXPECT_EQ(ids[2], int32_t(env->getXformId()));
    // Environment lights are neither point lights nor directional ones.
    EXPECT_TRUE(f().m_world->getLightUids().isEmpty());
    EXPECT_TRUE(f().m_world->getDirLightUids().isEmpty());
}

TEST_F(NextWorldGpu, SceneSizeFromTheWorldBoxAndTheCamera)
{
    // Stands outside the node set, so it affects the result through the argument alone and not
    // through the world box.
    Camera camera(0);
    // With no shapes yet, the second argument is returned as it is, but a negative one is raised
    // to 0.
    EXPECT_EQ(f().m_world->updateWorldExtent(&camera, 0.25f), 0.25f);
    EXPECT_EQ(f().m_world->updateWorldExtent(&camera, -1.f), 0.f);
    PolygonMesh* mesh = f().makeMesh(1); // x from 0 to 6
    mesh->setTranslation({0.f, 0.f, 1.f, 0.f}, 0);
    ASSERT_TRUE(f().update(1));
    camera.setTranslation({0.f, -8.f, 0.f, 0.f}, 0);
    // The box from (0, -8, 0) to (6, 0, 1): the largest side is y.
    EXPECT_FLOAT_EQ(f().m_world->updateWorldExtent(&camera, 1.f), 12.f);
    EXPECT_FLOAT_EQ(f().m_world->updateWorldExtent(&camera, 50.f), 50.f);
}

TEST_F(NextWorldGpu, HeaderBufferGrowsWithTheNodesAndKeepsOldHeaders)
{
    PolygonMesh* first = f().makeMesh(1);
    first->setTranslation({3.f, 0.f, 0.f, 0.f}, 0);
    ASSERT_TRUE(f().update(0xFFFFFFFF));
    std::vector<PolygonMesh*> more;
    // 151 headers of 176 bytes need 26576 bytes, more than the room for the first 100 headers, so
    // the next update has to grow the buffer.
    for (int i = 0; i < 150; ++i) more.push_back(f().makeMesh(1));
    // Only lights change: the meshes are not rebuilt, the first keeps its header.
    ASSERT_TRUE(f().update(4));
    EXPECT_GE(f().m_world->getBuffer(WorldGpu::BUFFER_HEADER)->getByteSize(), int64_t(151 * 176));
    EXPECT_EQ(f32At(f().header(first->getXformId()), 16), 3.f);
    // The new header's slot exists but has not been written, so its face count reads as zero until
    // shapes are processed.
    EXPECT_EQ(u32At(f().header(more.back()->getXformId()), 12), 0u);
    ASSERT_TRUE(f().update(1));
    EXPECT_EQ(u32At(f().header(more.back()->getXformId()), 12), 1u);
    EXPECT_EQ(f().m_world->getShapeUids().getSize(), 151u);
}

TEST(NextWorldGpuFailures, AFailedHeaderGrowthFailsTheUpdate)
{
    // Declared before the fixture because the device writes to it when it is released, which
    // happens as the fixture ends.
    bool released = false;
    // Enough for the first 100 headers, not for more.
    WorldFixture f(new nexttest::LimitedHostDevice(100 * 176, &released));
    // 120 headers take 21120 bytes against a limit of 17600.
    for (int i = 0; i < 120; ++i) f.makeMesh(1);
    EXPECT_FALSE(f.update(0xFFFFFFFF));
    // Without a device a world never updates.
    NodeFactory factory;
    FakeMaterialSystem materials;
    DeviceExt none(nullptr);
    WorldGpu world(&materials, &factory, &none);
    uint32_t counts[WorldBase::kKindCount] = {};
    // The integrator and the scene are null too, so the update has to return before it uses
    // either.
    EXPECT_FALSE(world.update(nullptr, nullptr, {}, counts, 1, nullptr, nullptr));
}

TEST(NextWorldGpuCache, SizeFromTheEnvironmentOrTheDevice)
{
    const int64_t gb = 1024ll * 1024 * 1024;
    // A size that is set is clamped to 128..4095 MB. Otherwise an eighth of the device memory is
    // used, clamped to 512..4095: 16 GB gives 2048, 2 GB would give 256 and is raised to 512, and
    // 64 GB would give 8192 and is cut to 4095.
    const struct
    {
        bool set;
        int32_t mb;
        int64_t device;
        uint32_t expected;
    } cases[] = {
        {true, 64, 0, 128},         {true, 300, 0, 300},      {true, -5, 0, 128}, {true, 1 << 30, 0, 4095},
        {false, 0, 16 * gb, 2048},  {false, 0, 2 * gb, 512},  {false, 0, 0, 512}, {false, 0, 64 * gb, 4095},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorldGpu::textureCacheMegabytes(c.set, c.mb, c.device), c.expected) << c.set << " " << c.mb;

    // Must be in place before the fixture is made, since the cache gets its size when the world is
    // constructed. The 64 is below the minimum, so 128 MB is expected.
    kvntest::ScopedEnv size("TNN_TEXTURE_CACHE_SIZE", "64");
    WorldFixture f(makeHostDevice());
    EXPECT_EQ(f.m_world->getCacheStorageBytes(), 128ull * 1048576);
    EXPECT_EQ(f.m_world->getFileCache()->getCacheBytes(), 128ull * 1048576);
    EXPECT_EQ(f.m_world->getFileCache()->getCacheLineSize(), 512u);
    {
        kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
        WorldFixture g(makeHostDevice());
        // Textures kept in core need no cache, so the storage shrinks to a single 512-byte line
        // even though the size variable is still set.
        EXPECT_EQ(g.m_world->getCacheStorageBytes(), 512u);
    }
}

TEST(NextWorldCpu, DoesNothing)
{
    WorldCpu world(nullptr);
    // Null arguments and counts are accepted because this world reads none of them, even with
    // every change bit set.
    EXPECT_TRUE(world.update(nullptr, nullptr, {}, nullptr, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_LT(world.castRay({0, 0, 0, 0}, {0, 0, 1, 0}, 1e9f), 0.f);
    EXPECT_FALSE(world.isEmpty());
}

// A block-compressed texture held in host memory, as the cache serves it.
class CachedTexture : public TextureBase
{
public:
    CachedTexture(uint32_t id, uint32_t bytes) : TextureBase(TEX_RGBA8_BC, id), m_data(bytes)
    {
        // A repeating byte pattern that wraps at 256; the texels are not decoded, and get()
        // returns zeros.
        for (uint32_t i = 0; i < bytes; ++i) m_data[i] = uint8_t(i * 7 + 1);
        setCompressed(true);
        setRes({16, 16});
    }
    int compile(const Options*) override { return 0; }
    uint64_t getNativeSize() override { return m_data.size(); }
    void getNativeData(uint8_t* dst, uint64_t size) override { std::memcpy(dst, m_data.data(), size); }
    // This size and begin() are what FakeMaterialSystem registers with the file cache, so together
    // they must describe the whole buffer.
    uint32_t getRawSize() const override { return uint32_t(m_data.size()); }
    const void* begin() const override { return m_data.data(); }
    float4 get(int, int, int) const override { return {0.f, 0.f, 0.f, 0.f}; }

private:
    std::vector<uint8_t> m_data;
};

class NextWorldGpuDevice : public kvntest::ClFixture
{
};

TEST_F(NextWorldGpuDevice, WarmUpLoadsTheLinesOfOutOfCoreTextures)
{
    nexttest::TempDir dir;
    LogWriter& log = LogWriter::getInstance();
    log.reset();
    ASSERT_TRUE(log.setLogPath(dir.path().c_str()));
    log.addFilter(Tarnel::LOG_IO);
    {
        // Ownership passes from the test fixture to the world's wrapper, so m_device is empty
        // afterwards. The inner scope ends the world before the log is read.
        WorldFixture cl(m_device.release());
        // Has to be set before the update, which asks the integrator whether textures are kept out
        // of core.
        cl.m_integrator.m_ooc = true;
        // Ten whole lines and a part of an eleventh, which is not requested.
        auto* texture = new CachedTexture(3, 10 * 512 + 100);
        cl.m_scene.setBackgroundImage(texture);
        cl.makeMesh(1);
        ASSERT_TRUE(cl.update(0xFFFFFFFF));
        EXPECT_EQ(cl.m_materials.m_uploaded, 1u);
        EXPECT_EQ(cl.m_world->getBackgroundTextureIdx(), 3);
        EXPECT_FALSE(texture->isResident());
        EXPECT_EQ(cl.m_world->getWarmUpRequests(), 10u);
        EXPECT_TRUE(cl.m_world->hasOutOfCoreTextures());
        // The key is the texture id and a byte offset; 9 * 512 is the start of the tenth line, the
        // last whole one.
        EXPECT_NE(cl.m_world->getFileCache()->isAvailable({3, 9 * 512}), FileCache::kNoLine);
        // A failed texture upload fails the update.
        cl.m_materials.m_textureUploadWorks = false;
        EXPECT_FALSE(cl.update(32));
        // Detached from the scene first, so the scene is not left pointing at the texture when the
        // test drops its own reference.
        cl.m_scene.setBackgroundImage(nullptr);
        texture->removeReference();
    }
    const std::string text = nexttest::readFile(dir.file("tarnelnext.log"));
    // Ten lines of 512 bytes out of 5220 are 5120 / 5220, or 98.1%.
    EXPECT_NE(text.find("tex_003:  98.1% (16x16)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Cache warm up] # of cache lines loaded 10 (1 textures)"), std::string::npos) << text;
    log.reset();
}

TEST_F(NextWorldGpuDevice, HeadersEqualTheHostDevicesAndATexturelessSceneUpdates)
{
    WorldFixture host(makeHostDevice());
    WorldFixture cl(m_device.release());
    FakeMaterial glow, plain;
    glow.m_emissive = true;
    plain.m_id = 3;
    // Both worlds get the same nodes in the same order, so equal uids name equal nodes and the
    // headers can be compared by uid.
    for (WorldFixture* w : {&host, &cl})
    {
        PolygonMesh* a = w->makeMesh(4);
        a->setMaterial(&plain);
        a->setMaterialFace(&glow, 2);
        PolygonMesh* b = w->makeMesh(2);
        b->setMaterial(&glow);
        auto* spot = w->make<SpotLight>(1, 1);
        spot->setTranslation({1.f, 2.f, 3.f, 0.f}, 0);
        w->make<Camera>(2, 0);
        ASSERT_TRUE(w->update(0xFFFFFFFF));
    }
    ASSERT_EQ(host.m_factory.getXformNodeCount(), cl.m_factory.getXformNodeCount());
    // Compares whole headers, block offsets and unused bytes included, so both devices must lay
    // out the auxiliary buffer alike and leave no header byte undefined.
    for (uint32_t uid = 0; uid < host.m_factory.getXformNodeCount(); ++uid)
        EXPECT_EQ(host.header(uid), cl.header(uid)) << uid;
    EXPECT_EQ(cl.m_world->getWarmUpRequests(), 0u);
    EXPECT_FALSE(cl.m_world->hasOutOfCoreTextures());
    EXPECT_EQ(host.m_world->getLightUids().getSize(), cl.m_world->getLightUids().getSize());
}
} // namespace worldgputest
