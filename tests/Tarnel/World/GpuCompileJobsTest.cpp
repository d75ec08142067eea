// The GPU scene compiler's jobs on a host device: the vertex streams against
// hand-made buffers and the binder's offsets, the material index table, the
// preparation of area lights, the material job on other systems, and the
// volume records with their grid pool.
#include "World/gpu/GpuCompileJobs.h"
#include "World/gpu/GpuSceneLayout.h"
#include "World/gpu/GpuVertexStreams.h"
#include "World/gpu/GpuVolumeCompile.h"
#include "World/gpu/MaterialDescLUT.h"
#include "World/gpu/RayCastBinder.h"
#include "World/gpu/WorldRTGpu.h"
#include "World/KernelTextsGuard.h"
#include "World/gpu/WorldRTGpuFactoryImpl.h"

#include <Base/Thread/Job.h>

#include "Light/Ibl.h"
#include "Light/MeshLight.h"
#include "Material/GraphCompilerSupport.h"
#include "Light/PointLight.h"
#include "Material/StubMaterialSystem.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/CurveShape.h"
#include "Shape/MeshTestSupport.h"
#include "Texture/TextureBase.h"
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "Volume/RemapFunction.h"
#include "kvn/DeviceHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Tarnel::HeteroVolumeNodeData;
using Tarnel::PolygonMesh;
using Tarnel::WorldRTGpu;

// Counts host-to-device copies.
class GcjCountingDevice : public kvn::DeviceHost
{
public:
    // Counts the call, then forwards it, so buffers still receive their data and tests can compare
    // both the contents and the number of copies.
    void copyH2D(kvn::BufferBase* dst, const void* src, int64_t bytes, int64_t offset, kvn::SyncObject* s) override
    {
        ++copies;
        DeviceHost::copyH2D(dst, src, bytes, offset, s);
    }
    int copies = 0;
};

// Refuses every allocation.
class GcjRefusingDevice : public kvn::DeviceHost
{
public:
    // Records the device on the buffer but gives it no storage, which is how a test sees a failed
    // allocation.
    void allocate(kvn::BufferBase* buffer, int64_t, kvn::BufferBase::BufferType) override { buffer->m_device = this; }
};

// Copies the whole buffer out as bytes. An unallocated buffer gives an empty vector, so a stream
// without data compares equal to an empty expectation. Reading through the handle works because
// these devices keep buffers in host memory.
std::vector<unsigned char> gcjBuffer(const kvn::Buffer<char>* b)
{
    if (!b->isAllocated()) return {};
    const auto* p = static_cast<const unsigned char*>(b->getHandle());
    return {p, p + b->getByteSize()};
}

// Appends the raw bytes of n elements without any padding. Where a stream is padded, the caller
// has to resize the vector before appending the next mesh.
template <typename T>
void gcjAppend(std::vector<unsigned char>& out, const T* p, size_t n)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    out.insert(out.end(), bytes, bytes + n * sizeof(T));
}

// Mesh a: 3 vertices, 5 vertex values, 2 normals, 1 tangent, 2 uvs.
// Mesh b: 1 vertex, 1 normal, 1 uv in each set.
struct GcjMeshes
{
    // The counts are chosen to expose layout mistakes. Five values of two bytes leave mesh a's
    // first stream off a 16-byte boundary, and only mesh b has a second uv set, so that stream
    // must start with b.
    GcjMeshes()
    {
        TarnelTest::addVertices(*a, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
        a->m_faces.pushBack(TarnelTest::makeFace({0, 1, 2}));
        for (int i = 0; i < 5; ++i) a->m_vtxValues.pushBack(Tarnel::half(0.5f * static_cast<float>(i + 1)));
        TarnelTest::addNormal(*a, 0, 0, 1);
        TarnelTest::addNormal(*a, 0, 1, 0);
        a->m_tangents.pushBack(Tarnel::make_half4(1, 0, 0, 1));
        a->m_uv.pushBack(Tarnel::make_half4(0.25f, 0.5f, 0, 0));
        a->m_uv.pushBack(Tarnel::make_half4(0.75f, 1, 0, 0));

        TarnelTest::addVertices(*b, {{5, 6, 7, 1}});
        b->m_faces.pushBack(TarnelTest::makeFace({0, 0, 0}));
        TarnelTest::addNormal(*b, 1, 0, 0);
        b->m_uv.pushBack(Tarnel::make_half4(0.125f, 0, 0, 0));
        b->m_uv1.pushBack(Tarnel::make_half4(0.5f, 0.5f, 0, 0));

        // The list holds plain pointers while the unique_ptr members own the shapes. The curve
        // sits between the meshes, so mesh b has shape index 2 although it is the second mesh in
        // the streams.
        shapes.pushBack(a.get());
        shapes.pushBack(curve.get()); // owns no vertex data
        shapes.pushBack(b.get());
    }
    std::unique_ptr<PolygonMesh> a = std::make_unique<PolygonMesh>();
    std::unique_ptr<PolygonMesh> b = std::make_unique<PolygonMesh>();
    std::unique_ptr<Tarnel::CurveShape> curve = std::make_unique<Tarnel::CurveShape>();
    Tarnel::Array<Tarnel::ShapeBase*> shapes;
};

// Returns a view into scene buffer 8, the slot the volume tests compile into. Copy a record before
// compiling again if its old contents are needed for comparison.
const HeteroVolumeNodeData* gcjRecords(const WorldRTGpu& world)
{
    return static_cast<const HeteroVolumeNodeData*>(world.getSceneBuffer(8)->getHandle());
}

// The offset counts bytes from the start of the grid pool, the same unit in which the volume
// records store their grid and curve positions.
std::vector<unsigned char> gcjPoolBytes(const WorldRTGpu& world, uint32_t offset, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(world.getGridBuffer()->getHandle()) + offset;
    return {p, p + n};
}

// Gives the bytes an object is expected to occupy in the pool. With forGpu set, the GPU form is
// written if the type has one; a type without it yields an empty vector, so pass false for grids,
// as the volume test does.
template <typename Serializable>
std::vector<unsigned char> gcjSerialized(const Serializable& o, bool forGpu)
{
    Tarnel::DataStreamWriter w;
    if constexpr (requires { o.serializeForGpu(w); })
    {
        if (forGpu) o.serializeForGpu(w);
    }
    if (!forGpu) o.serialize(w);
    const auto* p = reinterpret_cast<const unsigned char*>(w.getData());
    return {p, p + w.getSize()};
}

// A texture that counts its compiles.
class GcjTexture : public Tarnel::TextureBase
{
public:
    GcjTexture() : TextureBase(TEX_RGBA8) {}
    // The comma expression bumps the counter and returns 0.
    int compile() override { return ++compiles, 0; }
    Tarnel::float4 fetch(float, float, int) const override { return {}; }
    Tarnel::float4 get(int, int, int) const override { return {}; }
    uint32_t getRawSize() const override { return 0; }
    void getRaw(void*) const override {}
    const void* begin() const override { return nullptr; }
    uint32_t getOptions() const override { return 0; }
    bool isSwappedOut() const override { return false; }
    int compiles = 0;
};

// Iterates a fixed list of material pointers; indexOf answers from a table.
class GcjMaterials : public TarnelTest::StubMaterialSystem<Tarnel::MaterialSystemBase>
{
public:
    GcjMaterials() : StubMaterialSystem(0) {}
    // Walks the list through a pointer to the owner's vector, so the material system must outlive
    // the iterator and its list must not be changed in a way that shortens it mid-walk.
    struct It : IteratorBase
    {
        const std::vector<const void*>* list;
        size_t i = 0;
        Tarnel::MaterialNode* operator*() const override
        {
            // Tests put addresses of plain ints in the list. The resulting node pointers serve as
            // identities and must not be dereferenced.
            return static_cast<Tarnel::MaterialNode*>(const_cast<void*>((*list)[i]));
        }
        IteratorBase& operator++() override
        {
            ++i;
            return *this;
        }
        bool isValid() const override { return i < list->size(); }
    };
    // The iterator is created on the heap and no pointer to it is kept here, so releasing it is up
    // to the caller.
    IteratorBase* begin() const override
    {
        auto* it = new It();
        it->list = &order;
        return it;
    }
    // The index is the position in known, not in order, so a test can make the two differ. A
    // pointer that is not listed gives 0xFFFFFFFF.
    uint32_t indexOf(const void* m) const override
    {
        for (size_t k = 0; k < known.size(); ++k)
            if (known[k] == m) return static_cast<uint32_t>(k);
        return 0xFFFFFFFFu;
    }
    bool hasEmissive(const void* m) const override { return m == emissive; }

    std::vector<const void*> order, known;
    const void* emissive = nullptr;
};
} // namespace

// Runs the copy job, compares all four streams byte for byte, then checks that the binder computes
// matching offsets. The two sides must agree on mesh order and padding, or shapes would read
// another mesh's data.
TEST(GpuCompileJobs, VertexStreamsMatchHandBuiltBuffers)
{
    GcjMeshes m;
    GcjCountingDevice device;
    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    WorldRTGpu world(&device, nullptr);
    // The job works through this block and leaves its status there. The test frees it itself,
    // after the status has been read.
    auto* data = new Tarnel::VtxDataCopyJobData(&world, m.shapes);
    std::unique_ptr<Tarnel::JobBase> job(Tarnel::makeJob<Tarnel::VtxDataCopyJob>(data));
    job->run();
    EXPECT_EQ(data->m_status, 0);
    delete data;

    // Stream 0: a's 3 positions and 5 values (58 bytes, padded to 64), then b.
    std::vector<unsigned char> s0;
    gcjAppend(s0, m.a->m_vtx.getPtr(), 3);
    gcjAppend(s0, m.a->m_vtxValues.getPtr(), 5);
    s0.resize(64);
    gcjAppend(s0, m.b->m_vtx.getPtr(), 1);
    std::vector<unsigned char> got = gcjBuffer(world.getSceneBuffer(0));
    // Mesh a takes 64 bytes and mesh b's single position 16.
    ASSERT_EQ(got.size(), 80u);
    std::memset(got.data() + 58, 0, 6); // padding is not defined
    EXPECT_EQ(got, s0);

    // Stream 1 keeps each mesh's normals and tangents together: two normals and one tangent of a,
    // then b's normal. Streams 2 and 3 hold the first and second uv sets.
    std::vector<unsigned char> s1, s2, s3;
    gcjAppend(s1, m.a->m_n.getPtr(), 2);
    gcjAppend(s1, m.a->m_tangents.getPtr(), 1);
    gcjAppend(s1, m.b->m_n.getPtr(), 1);
    gcjAppend(s2, m.a->m_uv.getPtr(), 2);
    gcjAppend(s2, m.b->m_uv.getPtr(), 1);
    gcjAppend(s3, m.b->m_uv1.getPtr(), 1);
    EXPECT_EQ(gcjBuffer(world.getSceneBuffer(1)), s1);
    EXPECT_EQ(gcjBuffer(world.getSceneBuffer(2)), s2);
    EXPECT_EQ(gcjBuffer(world.getSceneBuffer(3)), s3);

    // The binder's shape records point at the same places.
    Tarnel::SceneProcessingInputs in;
    in.m_shapes = &m.shapes;
    Tarnel::BindedShapes bound;
    ASSERT_EQ(Tarnel::bindGeometry(&in, &world, &bound), 0);
    // Records are indexed by shape, so the curve keeps slot 1 and mesh b is read from slot 2.
    const Tarnel::ShapeData& da = bound.m_shapeData[0];
    const Tarnel::ShapeData& db = bound.m_shapeData[2];
    EXPECT_EQ(da.m_vOffset, 0u);
    EXPECT_EQ(db.m_vOffset, 4u); // 64 bytes of a in 16-byte units
    // Tangents follow the mesh's own normals, so a's start at element 2. With a's tangent at 2,
    // b's normals start at element 3.
    EXPECT_EQ(da.m_tangentOffset, 2u);
    EXPECT_EQ(db.m_nOffset, 3u);
    EXPECT_EQ(db.m_t0Offset, 2u);
    // Mesh a adds nothing to the second uv stream, which puts b at its start.
    EXPECT_EQ(db.m_t1Offset, 0u);
}

TEST(GpuCompileJobs, VertexStreamLayoutTable)
{
    // n vertices and v values take 16 n + (2 v raised to 16) bytes.
    struct Case
    {
        int vertices, values;
        uint64_t bytes;
    };
    // One vertex and eight values take 16 + 16 = 32 bytes. A ninth value makes 18 bytes, which is
    // raised to 32, for 48 in total.
    for (const Case c : {Case{3, 5, 64}, Case{3, 0, 48}, Case{1, 8, 32}, Case{1, 9, 48}, Case{0, 0, 0}})
    {
        PolygonMesh mesh;
        for (int i = 0; i < c.vertices; ++i) mesh.m_vtx.pushBack({0, 0, 0, 1});
        for (int i = 0; i < c.values; ++i) mesh.m_vtxValues.pushBack(Tarnel::half(1.f));
        EXPECT_EQ(Tarnel::GpuVertexStreams::meshBytes(mesh, 0), c.bytes) << c.vertices << " " << c.values;
    }
}

// The meshes supply data for all four streams, so an empty buffer here comes from the refused
// allocation and not from missing input. The build must report code 2.
TEST(GpuCompileJobs, RefusedStreamsStayEmpty)
{
    GcjMeshes m;
    GcjRefusingDevice device;
    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    WorldRTGpu world(&device, nullptr);
    EXPECT_EQ(Tarnel::GpuVertexStreams::build(&world, m.shapes), 2);
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(world.getSceneBuffer(k)->isAllocated()) << k;
}

TEST(GpuCompileJobs, TextureJobsShareTheListByStride)
{
    // (first, step, count) -> the textures compiled, out of six.
    struct Case
    {
        int first;
        uint32_t step;
        uint64_t count;
        std::vector<int> compiled;
    };
    // A job starts at first and advances by step while the index is below count. With (2, 3, 5) it
    // compiles texture 2 and stops, since the next index, 5, is out of range. A start of 7 or a
    // count of 0 compiles nothing.
    const Case cases[] = {{0, 2, 6, {1, 0, 1, 0, 1, 0}},
                          {1, 2, 6, {0, 1, 0, 1, 0, 1}},
                          {2, 3, 5, {0, 0, 1, 0, 0, 0}},
                          {0, 1, 0, {0, 0, 0, 0, 0, 0}},
                          {7, 1, 6, {0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases)
    {
        // Fresh textures for every case keep the counters at zero before the job runs.
        std::vector<std::unique_ptr<GcjTexture>> own;
        std::vector<const Tarnel::TextureBase*> list;
        for (int i = 0; i < 6; ++i)
        {
            own.push_back(std::make_unique<GcjTexture>());
            list.push_back(own.back().get());
        }
        Tarnel::TextureCompileJob{}(nullptr, list.data(), c.first, c.step, c.count);
        std::vector<int> compiled;
        for (const auto& t : own) compiled.push_back(t->compiles);
        EXPECT_EQ(compiled, c.compiled) << c.first << " " << c.step << " " << c.count;
    }
}

// The table must return the material system's own indices, not iteration positions: a is visited
// first but has index 1. Listing a twice still gives one entry, and b, which the system can't
// resolve, is left out, so the size is 2.
TEST(GpuCompileJobs, MaterialIndexTable)
{
    int a = 0, b = 0, c = 0, d = 0;
    GcjMaterials materials;
    materials.order = {&a, &b, &c, &a};
    materials.known = {&c, &a}; // b is unknown
    const Tarnel::MaterialDescLUT lut(&materials);
    EXPECT_EQ(lut.size(), 2u);
    EXPECT_EQ(lut.indexOf(&a), 1);
    EXPECT_EQ(lut.indexOf(&c), 0);
    EXPECT_EQ(lut.indexOf(&b), -1);
    // d is never iterated, so it is missing from the table. A null material system likewise yields
    // a table where every lookup gives -1.
    EXPECT_EQ(lut.indexOf(&d), -1);
    EXPECT_EQ(Tarnel::MaterialDescLUT(nullptr).indexOf(&a), -1);
}

// Mesh lights sit between point lights, so removing them must neither skip a neighbour nor change
// the order of those that stay.
TEST(GpuCompileJobs, CompilePrepareDropsMeshLightsAndCollectsEmissives)
{
    Tarnel::Scene scene;
    auto* p0 = new Tarnel::PointLight();
    auto* m0 = new Tarnel::MeshLight();
    auto* p1 = new Tarnel::PointLight();
    auto* m1 = new Tarnel::MeshLight();
    for (Tarnel::LightBase* l : {static_cast<Tarnel::LightBase*>(p0), static_cast<Tarnel::LightBase*>(m0),
                                 static_cast<Tarnel::LightBase*>(p1), static_cast<Tarnel::LightBase*>(m1)})
    {
        // Once the local reference is gone, removing a light from the scene can destroy it. That
        // is why m0 and m1 are not touched after the prepare step.
        scene.pushBack(l);
        l->removeReference(); // the scene is the only owner
    }
    int glow = 0, plain = 0, before = 0;
    GcjMaterials materials;
    materials.order = {&plain, &glow};
    materials.emissive = &glow;

    Tarnel::SceneProcessingInputs in;
    // The cast hands over the scene's own list, so the removal shows up in the scene and not in a
    // copy.
    in.m_lights = const_cast<Tarnel::Array<Tarnel::LightBase*>*>(&scene.getLights());
    in.m_materialSystem = &materials;
    Tarnel::Array<const void*> emissive;
    // An entry already present shows that emissive materials are appended and the array is not
    // cleared.
    emissive.pushBack(&before);
    Tarnel::WorldRTGpuFactoryImpl::compilePrepare(&in, emissive);

    ASSERT_EQ(scene.getLights().getSize(), 2u);
    EXPECT_EQ(scene.getLights()[0], p0);
    EXPECT_EQ(scene.getLights()[1], p1);
    ASSERT_EQ(emissive.getSize(), 2u);
    EXPECT_EQ(emissive[0], &before);
    EXPECT_EQ(emissive[1], &glow);
}

// This material system is not a graph system, so the job has to leave both arrays and both flags
// alone. The scene is null as well, so this path must not rely on one.
TEST(GpuCompileJobs, MaterialJobOnOtherSystemsDoesNothing)
{
    GcjMaterials materials;
    kvn::DeviceHost device;
    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    WorldRTGpu world(&device, nullptr);
    Tarnel::Array<Tarnel::uint4> program;
    Tarnel::Array<Tarnel::gm::GraphMaterialDescCmp> descs;
    uint8_t volume = 0, ao = 0;
    std::unique_ptr<Tarnel::JobBase> job(Tarnel::makeJob<Tarnel::MaterialCompileJob>(
        static_cast<Tarnel::MaterialSystemBase*>(&materials), static_cast<const Tarnel::Scene*>(nullptr), &world,
        &program, &descs, &volume, &ao));
    job->run();
    EXPECT_TRUE(program.isEmpty());
    EXPECT_TRUE(descs.isEmpty());
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(ao, 0);
}

TEST(GpuCompileJobs, GraphMaterialSequenceNumbersVolumesAndSetsFlags)
{
    Tarnel::Scene scene;
    auto* volume = new Tarnel::HeteroVolumeNode();
    // Starts at a value other than the expected 0, so the renumbering is visible.
    volume->m_volumeIndex = 7;
    auto* ibl = new Tarnel::Ibl();
    scene.pushBack(volume);
    scene.pushBack(ibl);
    volume->removeReference();
    ibl->removeReference();

    TarnelTest::GraphBuilder g;
    Tarnel::gm::GraphMaterialDesc* smoke = g.desc("gcjSmoke", g.node(Tarnel::NODE_CLOSURE_DIFFUSE));
    smoke->m_heteroVolume = volume;

    kvn::DeviceHost device;
    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    WorldRTGpu world(&device, nullptr);
    // A marker text proves that the sequence rewrites the world's shader flags; the new text
    // itself is not checked.
    std::strcpy(world.m_shaderFlags, "stale");
    Tarnel::Array<Tarnel::uint4> program;
    Tarnel::Array<Tarnel::gm::GraphMaterialDescCmp> descs;
    uint8_t volumeFlag = 0, aoFlag = 0;
    unsigned mask = 0x8;
    Tarnel::runMaterialCompileSequence(g.graphs, &scene, &world, program, descs, &volumeFlag, &aoFlag, mask);

    // The sequence adds bit 0x20000 for the renumbered volumes and keeps the 0x8 that was already
    // set.
    EXPECT_EQ(mask, 0x20008u);
    EXPECT_EQ(volume->m_volumeIndex, 0u);
    EXPECT_EQ(volumeFlag, 1);
    EXPECT_EQ(aoFlag, 0);
    EXPECT_STRNE(world.m_shaderFlags, "stale");
    // One record per description, the smoke's volume renumbered, and the
    // environment light points at its own emissive description.
    ASSERT_EQ(descs.getSize(), g.graphs.getGraphMaterialDescCount());
    const uint32_t smokeIndex = g.graphs.indexOf(smoke);
    ASSERT_LT(smokeIndex, descs.getSize());
    EXPECT_EQ(descs[smokeIndex].m_heteroVolumeNode, 0u);
    // The index must be in range and differ from the smoke's, which shows that the light got a
    // description of its own.
    ASSERT_LT(ibl->m_shaderIdx, descs.getSize());
    EXPECT_NE(ibl->m_shaderIdx, smokeIndex);
    EXPECT_FALSE(program.isEmpty());
}

// Compiles the same scene three times: from nothing, unchanged, and with one curve edited. The
// number of copies and the stored offsets show what was uploaded again.
TEST(GpuCompileJobs, VolumeRecordsAndStableOffsets)
{
    Tarnel::Scene scene;
    auto* first = new Tarnel::HeteroVolumeNode();
    auto* between = Tarnel::GridBase::allocate(0); // not a heterogeneous volume
    auto* second = new Tarnel::HeteroVolumeNode();
    Tarnel::GridBase* density = Tarnel::GridBase::allocate(0);
    // Two knots of three floats each; the later one-knot curve passes three.
    const float ramp[6] = {0, 0, 0, 1, 1, 1};
    first->m_translation = {1, 2, 3, 0};
    first->m_scaling[1] = 4.f;
    first->set(Tarnel::HeteroVolumeNode::GRID_DENSITY, density);
    first->setMap(Tarnel::HeteroVolumeNode::GRID_DENSITY, 2, ramp);
    // Both volumes refer to one grid, once as density and once as albedo, so the pool should hold
    // it a single time.
    second->set(Tarnel::HeteroVolumeNode::GRID_ALBEDO, density); // shared grid
    density->removeReference();
    for (Tarnel::Node* n : {static_cast<Tarnel::Node*>(first), static_cast<Tarnel::Node*>(between),
                            static_cast<Tarnel::Node*>(second)})
    {
        scene.pushBack(n);
        n->removeReference();
    }

    unsigned mask = 0x1;
    Tarnel::resetVolumeIdx(&scene, mask);
    EXPECT_EQ(mask, 0x20001u);
    // Only heterogeneous volumes are numbered. The grid node between them takes no index, so
    // second gets 1 and not 2.
    EXPECT_EQ(first->m_volumeIndex, 0u);
    EXPECT_EQ(second->m_volumeIndex, 1u);

    // Declared outside the inner block so that it outlives the world whose buffers it allocates.
    GcjCountingDevice device;
    Tarnel::GlobalOption option;
    {
        tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
        WorldRTGpu world(&device, nullptr);
        ASSERT_EQ(Tarnel::compileVolume(0, &scene, &world, option, 8), 0);
        ASSERT_EQ(world.getSceneBuffer(8)->getByteSize(), 2 * 96);
        // Taken by value, because the compiles below write the record buffer again and the old
        // offsets are needed for comparison.
        const HeteroVolumeNodeData r0 = gcjRecords(world)[0];
        const HeteroVolumeNodeData r1 = gcjRecords(world)[1];
        EXPECT_EQ(r0.m_translation.y, 2.f);
        EXPECT_EQ(r0.m_scaling[1], 4.f);
        // Slot 0 is albedo, which first does not set, and slot 1 is its density.
        EXPECT_EQ(r0.m_grids[0], HeteroVolumeNodeData::kNone);
        EXPECT_EQ(r0.m_grids[2], HeteroVolumeNodeData::kNone); // emission has no grid
        EXPECT_EQ(r1.m_grids[0], r0.m_grids[1]);                // placed once
        EXPECT_EQ(r0.m_grids[1] % 16, 0u);
        EXPECT_EQ(gcjPoolBytes(world, r0.m_grids[1], density->getSerializedDataSize()),
                  gcjSerialized(*density, false));
        // This pointer is used again after the second setMap call, so the map object has to stay
        // in place when its knots change.
        const Tarnel::RemapFunction* curve = first->getMap(Tarnel::HeteroVolumeNode::GRID_DENSITY);
        EXPECT_EQ(gcjPoolBytes(world, r0.m_remapFuncs[1], curve->getSerializedDataSize()),
                  gcjSerialized(*curve, true));

        // Nothing changed: only the records are copied, to the same offsets.
        const int copies = device.copies;
        ASSERT_EQ(Tarnel::compileVolume(0, &scene, &world, option, 8), 0);
        EXPECT_EQ(device.copies, copies + 1);
        EXPECT_EQ(std::memcmp(&gcjRecords(world)[0], &r0, 96), 0);
        EXPECT_EQ(std::memcmp(&gcjRecords(world)[1], &r1, 96), 0);

        // A changed curve is placed anew; everything else stays.
        const float flat[3] = {0.5f, 0.5f, 0.5f};
        first->setMap(Tarnel::HeteroVolumeNode::GRID_DENSITY, 1, flat);
        ASSERT_EQ(Tarnel::compileVolume(0, &scene, &world, option, 8), 0);
        // Counted from the same baseline: one copy for the unchanged compile, then two for this
        // one, the new curve and the records.
        EXPECT_EQ(device.copies, copies + 3);
        const HeteroVolumeNodeData again = gcjRecords(world)[0];
        EXPECT_EQ(again.m_grids[1], r0.m_grids[1]);
        EXPECT_EQ(again.m_remapFuncs[0], r0.m_remapFuncs[0]);
        EXPECT_EQ(gcjPoolBytes(world, again.m_remapFuncs[1], curve->getSerializedDataSize()),
                  gcjSerialized(*curve, true));
    }
    // The world is gone before the grids: they no longer call into it.
    EXPECT_EQ(density->getCallbackCount(), 0u);
}

TEST(GpuCompileJobs, VolumeCompileOutsideAGpuWorld)
{
    Tarnel::GlobalOption option;
    // A null world gives code 5, and so does slot 9 on a real world. Slot 8 with a null scene
    // succeeds, as there are no volumes to compile.
    EXPECT_EQ(Tarnel::compileVolume(0, nullptr, nullptr, option, 8), 5);
    kvn::DeviceHost device;
    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    WorldRTGpu world(&device, nullptr);
    EXPECT_EQ(Tarnel::compileVolume(0, nullptr, &world, option, 9), 5);
    EXPECT_EQ(Tarnel::compileVolume(0, nullptr, &world, option, 8), 0);
}
