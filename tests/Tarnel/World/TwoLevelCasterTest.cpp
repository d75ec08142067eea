// The two-level caster: the host structure (node layout, rebased bottom
// copies, item sets), compile and transform update into a device buffer, and
// casts on PoCL against a brute-force reference.
#include "TarnelTestSupport.h"
#include "Shape/InstancedShape.h"
#include "World/KernelTextsGuard.h"
#include "World/TwoLevelCastSupport.h"
#include "World/gpu/DefaultRayCastFunc.h"
#include "World/gpu/FatNodeRayCastFunc.h"
#include "World/gpu/RayCastBinder.h"
#include "World/gpu/TwoLevelTree.h"
#include "World/gpu/WorldRTGpu.h"

#include <Base/Thread/ThreadPool.h>
#include <Bvh/InplaceBVH.h>
#include <kvn/Buffer.h>
#include <kvn/DeviceHost.h>
#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace Tarnel;
using namespace TarnelTest;
using tarneltest::TlcHit;

namespace
{
using TlcNode = InplaceBVH::Node;

const InplaceBVH& tlcTree(const ShapeBase& s) { return *static_cast<const InplaceBVH*>(s.getAccStructure()); }

// A device that refuses every allocation.
class TlcRefusingDevice : public kvn::DeviceHost
{
public:
    void allocate(kvn::BufferBase* buffer, int64_t, kvn::BufferBase::BufferType) override { buffer->m_device = this; }
};

// A shape list bound the way the scene compiler binds it.
struct TlcList
{
    std::vector<ShapeBase*> list;
    Array<ShapeBase*> shapes;
    BindedShapes bound;
    SceneProcessingInputs in;

    void set(std::initializer_list<ShapeBase*> s)
    {
        list = s;
        shapes.clear();
        for (ShapeBase* p : list)
        {
            p->m_sortedIdx = static_cast<uint32_t>(shapes.getSize());
            shapes.pushBack(p);
        }
        in.m_shapes = &shapes;
        bound = BindedShapes{};
        EXPECT_EQ(bindGeometry(&in, nullptr, &bound), 0);
    }
};

// Two random meshes and two placed instances of the first.
struct TlcScene : TlcList
{
    std::mt19937 rng{11};
    PolygonMesh a, b;
    InstancedShape ia{&a}, ib{&a};

    explicit TlcScene(int faces = 200)
    {
        tarneltest::tlcRandomMesh(a, faces, rng);
        tarneltest::tlcRandomMesh(b, faces * 3 / 4, rng);
        // b beside a; ia turned 60 degrees about (1, 1, 0); ib stretched.
        b.m_translation = {1.5f, 0.f, 0.f, 0.f};
        const float sx = 0.5f * std::sqrt(0.5f);
        ia.m_quaternion = {sx, sx, 0.f, std::sqrt(0.75f)};
        ia.m_translation = {0.2f, 1.6f, 0.1f, 0.f};
        ib.m_scale = {0.5f, 1.5f, 1.2f, 1.f};
        ib.m_translation = {1.6f, 1.4f, 0.4f, 0.f};
        ia.setSortedParentIdx(0);
        ib.setSortedParentIdx(0);
        set({&a, &b, &ia, &ib});
    }
};

std::vector<TlcNode> tlcDeviceNodes(RayCastAccelBase* accel)
{
    auto& buffer = dynamic_cast<DefaultRayCastAccel*>(accel)->getBuffer();
    std::vector<TlcNode> out(static_cast<size_t>(buffer.getByteSize()) / sizeof(TlcNode));
    buffer.m_device->copyD2H(out.data(), &buffer, static_cast<int64_t>(out.size() * sizeof(TlcNode)), 0, nullptr);
    buffer.m_device->waitForCompletion();
    return out;
}

// Checks the threading of the tree at root: child 0's next is child 1, child
// 1's next is the parent's; returns the leaf data in walk order.
std::vector<uint32_t> tlcCheckThreaded(const TlcNode* nodes, uint32_t root, uint32_t end)
{
    std::vector<uint32_t> leaves;
    EXPECT_EQ(nodes[root].m_next, InplaceBVH::kEndMark);
    for (uint32_t k = root; k != InplaceBVH::kEndMark;)
    {
        const TlcNode& n = nodes[k];
        if (n.isLeaf())
        {
            leaves.push_back(n.getLeafData());
            k = n.m_next;
            continue;
        }
        const uint32_t c0 = n.getChild(0), c1 = n.getChild(1);
        EXPECT_GT(c0, k);
        EXPECT_LT(c1, end);
        EXPECT_EQ(nodes[c0].m_next, c1);
        EXPECT_EQ(nodes[c1].m_next, n.m_next);
        k = c0;
    }
    return leaves;
}

TEST(TwoLevelTree, NodeLayoutOfASmallScene)
{
    // Mesh a: two triangles (3 nodes); mesh b: one quad (1 node); an
    // instance of a moved by 5 along x.
    PolygonMesh a, b;
    addVertices(a, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
    a.m_faces.pushBack(makeFace({0, 1, 2}));
    a.m_faces.pushBack(makeFace({0, 2, 3}));
    a.compile();
    makeUnitQuad(b);
    b.compile();
    b.m_translation = {0, 0, 2, 0};
    InstancedShape ia(&a);
    ia.m_translation = {5, 0, 0, 0};
    ia.setSortedParentIdx(0);
    TlcList s;
    s.set({&a, &b, &ia});

    for (int threads : {0, 2})
    {
        std::unique_ptr<ThreadPool> pool(threads ? new ThreadPool(threads) : nullptr);
        InplaceBVH bvh;
        ASSERT_EQ(RayCastFuncBase::compileStatic(&s.in, &s.bound, pool.get(), &bvh, nullptr), 0);
        ASSERT_EQ(bvh.getRootKey(), 4);
        ASSERT_EQ(bvh.getNodeCount(), 4u + 5u);
        const TlcNode* nodes = bvh.getNodes().getPtr();
        EXPECT_EQ(std::memcmp(nodes, tlcTree(a).getNodes().getPtr(), 3 * sizeof(TlcNode)), 0);
        EXPECT_TRUE(nodes[3].isLeaf());
        EXPECT_EQ(nodes[3].getLeafData(), 0u);
        EXPECT_EQ(nodes[3].m_next, InplaceBVH::kEndMark);
        const uint32_t roots[3] = {0, 3, 0};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.bound.m_shapeData[i].m_rootIdx, roots[i]);

        std::vector<uint32_t> leaves = tlcCheckThreaded(nodes, 4, 9);
        EXPECT_EQ(std::set<uint32_t>(leaves.begin(), leaves.end()), (std::set<uint32_t>{0, 1, 2}));
        for (uint32_t k = 4; k < 9; ++k)
            if (nodes[k].isLeaf() && nodes[k].getLeafData() == 2)
            {
                // The instance's leaf box is a's root box moved by 5.
                EXPECT_FLOAT_EQ(nodes[k].m_min.x, 5.f);
                EXPECT_FLOAT_EQ(nodes[k].m_max.x, 6.f);
            }
    }
}

TEST(TwoLevelTree, CopyAtAnOffsetMovesIndicesButNotFaces)
{
    std::mt19937 rng(5);
    PolygonMesh m;
    tarneltest::tlcRandomMesh(m, 9, rng);
    const InplaceBVH& tree = tlcTree(m);
    std::vector<TlcNode> dst(tree.getNodeCount());
    TwoLevelTree::copyRebased(tree, dst.data(), 1000);
    for (size_t k = 0; k < dst.size(); ++k)
    {
        const TlcNode& src = tree.getNodes()[k];
        if (src.isLeaf())
            EXPECT_EQ(dst[k].getLeafData(), src.getLeafData());
        else
            for (int c = 0; c < 2; ++c) EXPECT_EQ(dst[k].getChild(c), src.getChild(c) + 1000);
        EXPECT_EQ(dst[k].m_next, src.m_next == InplaceBVH::kEndMark ? InplaceBVH::kEndMark : src.m_next + 1000);
        EXPECT_EQ(std::memcmp(&dst[k].m_max, &src.m_max, 32), 0);
    }
}

TEST(TwoLevelTree, ItemSetsOfListsWithoutTrees)
{
    std::mt19937 rng(2);
    PolygonMesh m, empty;
    tarneltest::tlcRandomMesh(m, 5, rng);
    empty.compile();
    InstancedShape orphan(nullptr), ofEmpty(&empty);
    ofEmpty.setSortedParentIdx(1);

    // One mesh: root 0, no top tree, its record's root left alone.
    TlcList one;
    one.set({&m});
    one.bound.m_shapeData[0].m_rootIdx = 77;
    InplaceBVH bvh;
    ASSERT_EQ(RayCastFuncBase::compileStatic(&one.in, &one.bound, nullptr, &bvh, nullptr), 0);
    EXPECT_EQ(bvh.getRootKey(), 0);
    EXPECT_EQ(bvh.getNodeCount(), 9u);
    EXPECT_EQ(one.bound.m_shapeData[0].m_rootIdx, 77u);

    // Nothing with a tree: no node at all, every root "none".
    TlcList none;
    none.set({&orphan, &empty, &ofEmpty});
    InplaceBVH nothing;
    ASSERT_EQ(RayCastFuncBase::compileStatic(&none.in, &none.bound, nullptr, &nothing, nullptr), 0);
    EXPECT_EQ(nothing.getNodeCount(), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(none.bound.m_shapeData[i].m_rootIdx, ShapeData::kNoRoot);
    EXPECT_TRUE(TwoLevelTree::topItems(none.shapes).empty());

    // Shapes without tree among meshes are no items of the top tree.
    TlcList mixed;
    mixed.set({&m, &empty, &orphan});
    InplaceBVH tree;
    ASSERT_EQ(RayCastFuncBase::compileStatic(&mixed.in, &mixed.bound, nullptr, &tree, nullptr), 0);
    EXPECT_EQ(tree.getRootKey(), 9);
    EXPECT_EQ(tree.getNodeCount(), 10u);
    EXPECT_EQ(TwoLevelTree::topItems(mixed.shapes), std::vector<unsigned>{0});
}

TEST(TwoLevelCaster, CompileAndTransformUpdateOnTheHost)
{
    kvn::DeviceHost device;
    // An orphan instance in the list: compile and update agree on the items,
    // so the update's top tree fits the buffer exactly.
    TlcScene s(40);
    InstancedShape orphan(nullptr);
    s.set({&s.a, &s.b, &s.ia, &orphan, &s.ib});
    s.ib.setSortedParentIdx(0);
    DefaultRayCastFunc caster;
    RayCastAccelBase* raw = nullptr;
    ASSERT_EQ(caster.compile(&s.in, nullptr, &s.bound, nullptr, &device, raw), 0);
    std::unique_ptr<RayCastAccelBase> accel(raw);
    const uint32_t r = caster.getRootIdx();
    const uint64_t bottom = tlcTree(s.a).getNodeCount() + tlcTree(s.b).getNodeCount();
    ASSERT_EQ(r, bottom);
    EXPECT_EQ(accel->getGpuMemoryUsage(), (bottom + 2 * 4 - 1) * sizeof(TlcNode));
    const std::vector<TlcNode> before = tlcDeviceNodes(accel.get());

    s.ib.m_translation = {-6.f, 0.f, 0.f, 0.f};
    s.ib.m_linearMotion = {0.f, 2.f, 0.f, 0.f};
    caster.updateTransform(s.shapes, accel.get(), 0.5f);
    const std::vector<TlcNode> after = tlcDeviceNodes(accel.get());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), r * sizeof(TlcNode)), 0);
    EXPECT_EQ(caster.getRootIdx(), r);
    const std::vector<uint32_t> leaves = tlcCheckThreaded(after.data(), r, r + 7);
    EXPECT_EQ(std::set<uint32_t>(leaves.begin(), leaves.end()), (std::set<uint32_t>{0, 1, 2, 4}));
    EXPECT_LE(after[r].m_min.x, -6.f);
    EXPECT_GE(after[r].m_max.y, s.ib.getWorldAabb().m_max.y + 1.f - 1e-4f);

    // A refused allocation returns 2 and keeps the root.
    TlcRefusingDevice refusing;
    RayCastAccelBase* other = nullptr;
    PolygonMesh solo;
    std::mt19937 rng(9);
    tarneltest::tlcRandomMesh(solo, 3, rng);
    TlcList one;
    one.set({&solo});
    EXPECT_EQ(caster.compile(&one.in, nullptr, &one.bound, nullptr, &refusing, other), 2);
    std::unique_ptr<RayCastAccelBase> otherOwn(other);
    EXPECT_EQ(caster.getRootIdx(), r);

    // One mesh has no top tree: an update leaves its nodes alone.
    ASSERT_EQ(caster.compile(&one.in, nullptr, &one.bound, nullptr, &device, raw), 0);
    ASSERT_EQ(caster.getRootIdx(), 0u);
    const std::vector<TlcNode> single = tlcDeviceNodes(accel.get());
    solo.m_translation = {4.f, 0.f, 0.f, 0.f};
    caster.updateTransform(one.shapes, accel.get(), 0.f);
    const std::vector<TlcNode> unchanged = tlcDeviceNodes(accel.get());
    ASSERT_EQ(unchanged.size(), single.size());
    EXPECT_EQ(std::memcmp(unchanged.data(), single.data(), single.size() * sizeof(TlcNode)), 0);
}

// ---- casts on PoCL -------------------------------------------------------

class TwoLevelCasterDevice : public kvntest::ClFixture
{
protected:
    struct WorldRelease
    {
        void operator()(WorldRTGpu* w) const { w->removeReference(); }
    };

    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        world.reset(new WorldRTGpu(m_device.get(), nullptr));
    }
    void TearDown() override { world.reset(); }

    template <typename T>
    void upload(kvn::Buffer<T>& buffer, const void* data, size_t count)
    {
        ClFixture::upload(buffer, static_cast<const T*>(data), count);
    }
    void uploadBytes(kvn::Buffer<char>* buffer, const void* data, size_t bytes)
    {
        ASSERT_TRUE(buffer->setSize(static_cast<int64_t>(bytes ? bytes : 16), false));
        if (bytes) m_device->copyH2D(buffer, data, static_cast<int64_t>(bytes), 0, nullptr);
        m_device->waitForCompletion();
    }

    // Compiles the list (with the fixture's caster unless told another) and
    // fills the scene buffers the kernels read.
    void compile(TlcList& s, RayCastFuncBase* with = nullptr)
    {
        RayCastFuncBase& c = with ? *with : caster;
        ASSERT_EQ(c.compile(&s.in, world.get(), &s.bound, nullptr, m_device.get(), world->getAccelRef()), 0);
        // Vertices with their per-vertex halves after them, normals and
        // texture coordinates, each at the offsets the binder chose.
        std::vector<float4> vtx;
        std::vector<half4> normals, uvs;
        for (size_t i = 0; i < s.list.size(); ++i)
        {
            const ShapeBase& sh = *s.list[i];
            if (sh.getShapeType() != SHAPE_POLYGON_MESH) continue;
            const ShapeData& rec = s.bound.m_shapeData[i];
            const uint32_t off = rec.m_vOffset;
            if (vtx.size() < off + BinderImpl::vertexSlots(sh)) vtx.resize(off + BinderImpl::vertexSlots(sh));
            std::memcpy(vtx.data() + off, sh.getVtxPtr(), sh.getNVtx() * sizeof(float4));
            if (sh.getNVertexValue())
                std::memcpy(vtx.data() + off + sh.getNVtx(), sh.getVertexValuePtr(),
                            sh.getNVertexValue() * sizeof(half));
            if (normals.size() < rec.m_nOffset + sh.getNNormal()) normals.resize(rec.m_nOffset + sh.getNNormal());
            if (sh.getNNormal())
                std::copy(sh.getNormalPtr(), sh.getNormalPtr() + sh.getNNormal(), normals.begin() + rec.m_nOffset);
            if (uvs.size() < rec.m_t0Offset + sh.getNUv(0)) uvs.resize(rec.m_t0Offset + sh.getNUv(0));
            if (sh.getNUv(0)) std::copy(sh.getUvPtr(0), sh.getUvPtr(0) + sh.getNUv(0), uvs.begin() + rec.m_t0Offset);
        }
        uploadBytes(world->getSceneBuffer(0), vtx.data(), vtx.size() * sizeof(float4));
        uploadBytes(world->getSceneBuffer(1), normals.data(), normals.size() * sizeof(half4));
        uploadBytes(world->getSceneBuffer(2), uvs.data(), uvs.size() * sizeof(half4));
        uploadBytes(world->getSceneBuffer(4), s.bound.m_faces.getPtr(), s.bound.m_faces.getSize() * sizeof(FullFace));
        uploadShapeData(s);
    }
    void uploadShapeData(TlcList& s)
    {
        uploadBytes(world->getSceneBuffer(5), s.bound.m_shapeData.getPtr(),
                    s.bound.m_shapeData.getSize() * sizeof(ShapeData));
    }

    enum TlcMode
    {
        TLC_CAST,
        TLC_SHADOW,
        TLC_INDEXED,
    };
    // Runs one cast and reads the hits back; hits start as a marker that no
    // kernel writes.
    std::vector<Hit> cast(const std::vector<Ray>& rays, TlcMode mode, const RayCastFuncBase::Option& option,
                          const std::vector<int>* flags = nullptr, const std::vector<int>* map = nullptr,
                          std::vector<HitNormal>* normals = nullptr, RayCastFuncBase* with = nullptr)
    {
        RayCastFuncBase& c = with ? *with : caster;
        const std::vector<char> soa = tarneltest::tlcRaySoa(rays);
        kvn::Buffer<Ray> rayBuffer;
        upload(rayBuffer, soa.data(), soa.size() / sizeof(Ray));
        const std::vector<Hit> marker(rays.size(), Hit{-5.f, -7, -7});
        kvn::Buffer<Hit> hits;
        upload(hits, marker.data(), marker.size());
        const int n = static_cast<int>(map ? map->size() : rays.size());
        kvn::Buffer<int> count, flagBuffer, mapBuffer;
        upload(count, &n, 1);
        if (flags) upload(flagBuffer, flags->data(), flags->size());
        if (map) upload(mapBuffer, map->data(), map->size());
        kvn::Buffer<HitNormal> normalBuffer;
        if (normals) upload(normalBuffer, normals->data(), normals->size());
        kvn::ThreadsToExec launch{static_cast<uint32_t>(n), 1, 64, 1};
        kvn::Buffer<int>* f = flags ? &flagBuffer : nullptr;
        if (mode == TLC_SHADOW)
            c.castShadowRays(world.get(), &rayBuffer, &hits, &count, launch, option);
        else if (mode == TLC_INDEXED)
            c.castRaysIndexed(world.get(), &mapBuffer, &rayBuffer, &hits, &count, launch, option, f);
        else
            c.castRays(world.get(), &rayBuffer, &hits, normals ? &normalBuffer : nullptr, &count, launch, option, f);
        std::vector<Hit> out(rays.size());
        m_device->copyD2H(out.data(), &hits, static_cast<int64_t>(out.size() * sizeof(Hit)), 0, nullptr);
        if (normals)
            m_device->copyD2H(normals->data(), &normalBuffer, static_cast<int64_t>(normals->size() * sizeof(HitNormal)),
                              0, nullptr);
        m_device->waitForCompletion();
        return out;
    }

    // Random live rays from around the scene through a target box, continued
    // past it.
    std::vector<Ray> randomRays(int n, std::mt19937& rng, const float4& lo, const float4& hi)
    {
        std::uniform_real_distribution<float> u(0.f, 1.f);
        std::vector<Ray> rays(n);
        for (Ray& r : rays)
        {
            const float4 from = {-2.f + 6.f * u(rng), -2.f + 6.f * u(rng), -2.f + 5.f * u(rng), 1.f};
            const float4 aim = lo + (hi - lo) * float4{u(rng), u(rng), u(rng), 0.f};
            float4 to = from + (aim - from) * 2.f;
            to.w = 0.f;
            r = {from, to};
        }
        return rays;
    }

    // Every hit against the reference; the reported face, placed by its
    // shape, must give the reported fraction.
    void expectReference(const TlcList& s, const std::vector<Ray>& rays, const std::vector<Hit>& hits,
                         const std::function<TlcHit(const Ray&, int)>& reference, int minHits)
    {
        int hitCount = 0, bad = 0;
        for (size_t i = 0; i < rays.size() && bad < 5; ++i)
        {
            const TlcHit ref = reference(rays[i], static_cast<int>(i));
            const Hit& h = hits[i];
            const bool ok = std::fabs(h.m_fraction - ref.t) < 1e-4f && (h.m_idx == -1) == (ref.face == -1);
            EXPECT_TRUE(ok) << "ray " << i << ": " << h.m_fraction << " " << h.m_idx << " " << h.m_subShapeIdx
                            << " against " << ref.t << " " << ref.face << " " << ref.shape;
            bad += ok ? 0 : 1;
            if (h.m_idx < 0) continue;
            ++hitCount;
            ASSERT_GE(h.m_subShapeIdx, 0);
            ASSERT_LT(h.m_subShapeIdx, static_cast<int>(s.list.size()));
            // The reported face, placed by the reported shape, is crossed at
            // the reported fraction.
            const ShapeBase& sh = *s.list[h.m_subShapeIdx];
            ASSERT_LT(h.m_idx, sh.getNElements());
            const Face& f = *static_cast<const Face*>(sh.getElement(h.m_idx));
            float4 p[4];
            for (int j = 0; j < 4; ++j)
                p[j] = tarneltest::tlcPlaced(sh, sh.getVtxPtr()[f.m_v[j]], rays[i].m_to.w);
            const float t0 = tarneltest::tlcTriangle(p[0], p[1], p[2], rays[i].m_from, rays[i].m_to);
            const float t1 = f.m_type == FACE_QUAD
                                 ? tarneltest::tlcTriangle(p[2], p[3], p[0], rays[i].m_from, rays[i].m_to)
                                 : -1.f;
            EXPECT_LT(std::min(std::fabs(t0 - h.m_fraction), std::fabs(t1 - h.m_fraction)), 1e-4f) << "ray " << i;
        }
        EXPECT_GE(hitCount, minHits);
    }

    tarneltest::KernelTextsGuard texts;
    std::unique_ptr<WorldRTGpu, WorldRelease> world;
    DefaultRayCastFunc caster;
};

TEST_F(TwoLevelCasterDevice, CastsMatchTheReference)
{
    TlcScene s;
    compile(s);
    ASSERT_GT(caster.getRootIdx(), 0u);
    std::mt19937 rng(21);
    std::vector<Ray> rays = randomRays(3000, rng, {-0.5f, -0.5f, -0.5f, 0.f}, {3.f, 3.f, 2.f, 0.f});
    // A dead ray and a NaN ray aimed at the middle get cleared hits.
    rays[0] = {{0.5f, 0.5f, -3.f, 0.f}, {0.5f, 0.5f, 3.f, 0.f}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rays[1] = {{0.5f, 0.5f, -3.f, 1.f}, {nan, 0.5f, 3.f, 0.f}};
    auto all = [](int) { return true; };
    auto plain = [&](const Ray& r, int i) {
        return i < 2 ? TlcHit{} : tarneltest::tlcReference(s.list, r.m_from, r.m_to, 0.f, 1.f, all);
    };
    RayCastFuncBase::Option option;
    expectReference(s, rays, cast(rays, TLC_CAST, option), plain, 300);

    // Per-ray masks against per-shape flags, and render layers.
    const uint32_t shapeFlags[4] = {1u << 1, 1u << 11, (1u << 1) | (1u << 11), 0xFFFFu};
    const uint16_t layers[4] = {1, 2, 3, 2};
    for (int i = 0; i < 4; ++i)
    {
        s.bound.m_shapeData[i].m_flags = shapeFlags[i];
        s.bound.m_shapeData[i].m_renderLayerMask = layers[i];
    }
    uploadShapeData(s);
    std::vector<int> flags(rays.size());
    for (size_t i = 0; i < flags.size(); ++i) flags[i] = i % 3 == 0 ? 1 << 1 : i % 3 == 1 ? 1 << 11 : 1 << 5;
    expectReference(
        s, rays, cast(rays, TLC_CAST, option, &flags),
        [&](const Ray& r, int i) {
            return i < 2 ? TlcHit{}
                         : tarneltest::tlcReference(s.list, r.m_from, r.m_to, 0.f, 1.f, [&](int k) {
                               return (shapeFlags[k] & static_cast<uint32_t>(flags[i])) != 0;
                           });
        },
        100);
    option.m_renderLayerMask = 1;
    expectReference(
        s, rays, cast(rays, TLC_CAST, option),
        [&](const Ray& r, int i) {
            return i < 2 ? TlcHit{}
                         : tarneltest::tlcReference(s.list, r.m_from, r.m_to, 0.f, 1.f,
                                                    [&](int k) { return (layers[k] & 1) != 0; });
        },
        100);

    // Shadow rays see only the shapes with the shadow bit (a and ia here),
    // whatever ray flags there are.
    option.m_renderLayerMask = 0xFFFFFFFFu;
    const uint32_t shadowFlags[4] = {1u << 3, 1u << 1, 1u << 3, 0u};
    for (int i = 0; i < 4; ++i) s.bound.m_shapeData[i].m_flags = shadowFlags[i];
    uploadShapeData(s);
    expectReference(
        s, rays, cast(rays, TLC_SHADOW, option),
        [&](const Ray& r, int i) {
            return i < 2 ? TlcHit{}
                         : tarneltest::tlcReference(s.list, r.m_from, r.m_to, 0.f, 1.f,
                                                    [&](int k) { return (shadowFlags[k] & (1u << 3)) != 0u; });
        },
        100);
}

TEST_F(TwoLevelCasterDevice, ClippingPlaneAndIndexMap)
{
    TlcScene s;
    compile(s);
    std::mt19937 rng(4);
    const std::vector<Ray> rays = randomRays(2000, rng, {-0.5f, -0.5f, -0.5f, 0.f}, {3.f, 3.f, 2.f, 0.f});
    auto all = [](int) { return true; };

    // Plane x = 0.8 keeping x > 0.8.
    RayCastFuncBase::Option option;
    option.m_clippingPlane = {1.f, 0.f, 0.f, -0.8f};
    int cleared = 0;
    expectReference(
        s, rays, cast(rays, TLC_CAST, option),
        [&](const Ray& r, int) {
            const float df = r.m_from.x - 0.8f, dt = r.m_to.x - 0.8f;
            if (df < 0.f && dt < 0.f)
            {
                ++cleared;
                return TlcHit{};
            }
            float fMin = 0.f, tMax = 1.f;
            const float t = -df / (r.m_to.x - r.m_from.x);
            if (t > 0.f && t < 1.f) (df < 0.f ? fMin : tMax) = t;
            TlcHit h = tarneltest::tlcReference(s.list, r.m_from, r.m_to, fMin, tMax, all);
            if (h.face < 0) h.t = tMax;
            return h;
        },
        100);
    EXPECT_GT(cleared, 50);

    // Every third ray, in reverse order: only the named rays are written.
    std::vector<int> map;
    for (int i = static_cast<int>(rays.size()) - 1; i >= 0; i -= 3) map.push_back(i);
    const std::vector<Hit> hits = cast(rays, TLC_INDEXED, RayCastFuncBase::Option{}, nullptr, &map);
    std::vector<bool> named(rays.size(), false);
    for (int i : map) named[i] = true;
    int hitCount = 0;
    for (size_t i = 0; i < rays.size(); ++i)
    {
        if (!named[i])
        {
            EXPECT_EQ(hits[i].m_idx, -7) << i;
            continue;
        }
        const TlcHit ref = tarneltest::tlcReference(s.list, rays[i].m_from, rays[i].m_to, 0.f, 1.f, all);
        EXPECT_NEAR(hits[i].m_fraction, ref.t, 1e-4f) << i;
        hitCount += hits[i].m_idx >= 0;
    }
    EXPECT_GT(hitCount, 50);
}

TEST_F(TwoLevelCasterDevice, TransformUpdateKeepsBottomTreesAndCastsTheNewPlace)
{
    TlcScene s;
    compile(s);
    const uint32_t r = caster.getRootIdx();
    const std::vector<TlcNode> before = tlcDeviceNodes(world->getAccel());

    // ib moves away; ia moves up by 1 per unit of time, over a shutter of 1.
    s.ib.m_translation = {-1.5f, 0.5f, 1.f, 0.f};
    s.bound.m_shapeData[3].m_translation = s.ib.m_translation;
    s.ia.m_linearMotion = {0.f, 0.f, 1.f, 0.f};
    s.bound.m_shapeData[2].m_linearMotion = s.ia.m_linearMotion;
    uploadShapeData(s);
    caster.updateTransform(s.shapes, world->getAccel(), 1.f);
    const std::vector<TlcNode> after = tlcDeviceNodes(world->getAccel());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), r * sizeof(TlcNode)), 0);

    std::mt19937 rng(8);
    std::vector<Ray> rays = randomRays(1000, rng, {-1.5f, -0.5f, 0.f, 0.f}, {-0.5f, 2.5f, 2.f, 0.f});
    const std::vector<Ray> more = randomRays(1000, rng, {-0.5f, -0.5f, -0.5f, 0.f}, {3.f, 3.f, 2.f, 0.f});
    rays.insert(rays.end(), more.begin(), more.end());
    // Rays at times across the shutter.
    for (size_t i = 0; i < rays.size(); ++i) rays[i].m_to.w = static_cast<float>(i % 5) * 0.25f;
    auto all = [](int) { return true; };
    expectReference(s, rays, cast(rays, TLC_CAST, RayCastFuncBase::Option{}),
                    [&](const Ray& ray, int) {
                        return tarneltest::tlcReference(s.list, ray.m_from, ray.m_to, 0.f, 1.f, all);
                    },
                    300);
}

// A unit quad with its uvs equal to its corners, one normal per corner and
// one value set (0, 1, 2, 3); an instance of it turned a quarter about x,
// stretched along x and moved; per-face material 3 on the quad, 5 on the
// instance.
struct TlcQuadScene
{
    TlcQuadScene() : iq(&q)
    {
        makeUnitQuad(q);
        setUv2(q, {0, 0, 1, 0, 1, 1, 0, 1});
        for (const float4& n : cornerNormal) addNormal(q, n.x, n.y, n.z);
        for (int j = 0; j < 4; ++j)
        {
            q.m_faces[0].m_n[j] = j;
            q.m_vtxValues.pushBack(half(static_cast<float>(j)));
        }
        q.compile();
        const float h = std::sqrt(0.5f);
        iq.m_quaternion = {h, 0.f, 0.f, h};
        iq.m_scale = {2.f, 1.f, 1.f, 1.f};
        iq.m_translation = {3.f, 0.f, 0.f, 0.f};
        iq.setSortedParentIdx(0);
        s.set({&q, &iq});
        s.bound.m_shapeData[0].m_materialIdx = ShapeData::kPerFaceMaterial;
        s.bound.m_faces[0].m_m = 3;
        s.bound.m_shapeData[1].m_materialIdx = 5;
    }
    const float4 cornerNormal[4] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {-1, -1, 1, 0}};
    PolygonMesh q;
    InstancedShape iq;
    TlcList s;
};

TEST_F(TwoLevelCasterDevice, HitNormalsUvsValuesAndMaterials)
{
    TlcQuadScene scene;
    TlcList& s = scene.s;
    const float4* cornerNormal = scene.cornerNormal;
    compile(s);
    ASSERT_EQ(s.bound.m_shapeData[0].m_nVtxValueSets, 1u);

    // Points (u, v) of the quad: below the diagonal lie in the first
    // triangle, above it in the second (p2, p3, p0).
    const float pts[4][2] = {{0.7f, 0.2f}, {0.3f, 0.1f}, {0.2f, 0.7f}, {0.4f, 0.9f}};
    std::vector<Ray> rays;
    for (const auto& uv : pts) rays.push_back({{uv[0], uv[1], 1.f, 1.f}, {uv[0], uv[1], -1.f, 0.f}});
    for (const auto& uv : pts)
        rays.push_back({{3.f + 2.f * uv[0], 1.f, uv[1], 1.f}, {3.f + 2.f * uv[0], -1.f, uv[1], 0.f}});
    std::vector<HitNormal> normals(rays.size());
    std::memset(normals.data(), 0, normals.size() * sizeof(HitNormal));
    const std::vector<Hit> hits = cast(rays, TLC_CAST, RayCastFuncBase::Option{}, nullptr, nullptr, &normals);

    for (size_t r = 0; r < rays.size(); ++r)
    {
        const int shape = static_cast<int>(r / 4);
        const float u = pts[r % 4][0], v = pts[r % 4][1];
        const bool second = v > u;
        ASSERT_EQ(hits[r].m_subShapeIdx, shape) << r;
        EXPECT_NEAR(hits[r].m_fraction, 0.5f, 1e-5f);
        const ShapeBase& sh = *s.list[shape];
        const HitNormal& hn = normals[r];
        // Corner weights of (u, v) in its triangle.
        float w[4] = {};
        if (second)
            w[2] = u, w[3] = v - u, w[0] = 1.f - v;
        else
            w[0] = 1.f - u, w[1] = u - v, w[2] = v;
        // Geometric normal: the cross product of the placed edges.
        const int k0 = second ? 2 : 0, k1 = second ? 3 : 1, k2 = second ? 0 : 2;
        const float4* vt = sh.getVtxPtr();
        const float4 ng = normalize3(cross3(sh.transform(vt[k1]) - sh.transform(vt[k0]),
                                            sh.transform(vt[k2]) - sh.transform(vt[k0])));
        for (int a = 0; a < 3; ++a) EXPECT_NEAR((&hn.m_ng.x)[a], (&ng.x)[a], 1e-5f) << r << " axis " << a;
        // Shading normal: the weighted corner normals through the inverse
        // transpose of the placement, R (n / S).
        float4 n = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j) n = n + cornerNormal[j] * w[j];
        const float4 ns = normalize3(sh.transform(n / (sh.m_scale * sh.m_scale)) - sh.m_translation);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR((&hn.m_ns.x)[a], (&ns.x)[a], 2e-3f) << r << " axis " << a;
        EXPECT_NEAR(hn.m_uv.x, u, 2e-3f) << r;
        EXPECT_NEAR(hn.m_uv.y, v, 2e-3f) << r;
        EXPECT_EQ(hn.m_flags, second ? 1u : 0u) << r;
        EXPECT_EQ(hn.m_materialIdx, shape == 0 ? 3u : 5u);
        half value;
        value.setBits(hn.m_vtxValues[0]);
        // Value sets come with the shape's record (the instance's has none).
        const bool sets = s.bound.m_shapeData[shape].m_nVtxValueSets > 0;
        EXPECT_NEAR(static_cast<float>(value), sets ? w[1] + 2.f * w[2] + 3.f * w[3] : 0.f, 5e-3f) << r;
    }
}

// The fat-node walk writes the hit attributes as it stores each hit: for
// every ray both walks answer alike, byte for byte what the fill kernel
// writes after the two-level walk (normals, both uv pairs, the quad half,
// the material and the vertex values); misses and dead rays leave the
// record as it was. Both a two-level scene and a one-mesh (flat) one.
TEST_F(TwoLevelCasterDevice, FatNodeWalkFillsTheAttributesTheFillKernelWrites)
{
    TlcQuadScene scene;
    std::mt19937 rng(23);
    PolygonMesh solo;
    makeUnitQuad(solo);
    setUv2(solo, {0, 0, 1, 0, 1, 1, 0, 1});
    for (const float4& n : scene.cornerNormal) addNormal(solo, n.x, n.y, n.z);
    for (int j = 0; j < 4; ++j) solo.m_faces[0].m_n[j] = j;
    solo.m_scale = {1.5f, 1.f, 1.f, 1.f};
    solo.compile();
    TlcList flat;
    flat.set({&solo});
    for (TlcList* list : {&scene.s, &flat})
    {
        SCOPED_TRACE(list == &flat ? "one mesh" : "two levels");
        const bool two = list == &scene.s;
        std::vector<Ray> rays = randomRays(1500, rng, two ? float4{0.f, -1.f, -1.f, 0.f} : float4{0.f, 0.f, -.2f, 0.f},
                                           two ? float4{5.f, 1.f, 1.f, 0.f} : float4{1.5f, 1.f, .2f, 0.f});
        rays[7].m_from.w = 0.f;
        std::vector<HitNormal> filled(rays.size()), walked(rays.size());
        std::memset(filled.data(), 0x5A, filled.size() * sizeof(HitNormal));
        std::memset(walked.data(), 0x5A, walked.size() * sizeof(HitNormal));
        const std::vector<HitNormal> untouched = filled;
        compile(*list);
        const std::vector<Hit> twoLevel = cast(rays, TLC_CAST, RayCastFuncBase::Option{}, nullptr, nullptr, &filled);
        FatNodeRayCastFunc fatNode;
        compile(*list, &fatNode);
        const std::vector<Hit> fat =
            cast(rays, TLC_CAST, RayCastFuncBase::Option{}, nullptr, nullptr, &walked, &fatNode);
        int same = 0, hits = 0;
        for (size_t r = 0; r < rays.size(); ++r)
        {
            const Hit& a = twoLevel[r];
            const Hit& b = fat[r];
            if (a.m_idx != b.m_idx || a.m_subShapeIdx != b.m_subShapeIdx || a.m_fraction != b.m_fraction) continue;
            ++same;
            const bool hit = rays[r].m_from.w != 0.f && b.m_idx >= 0;
            hits += hit;
            const HitNormal& expected = hit ? filled[r] : untouched[r];
            EXPECT_EQ(std::memcmp(&walked[r], &expected, sizeof(HitNormal)), 0) << "ray " << r;
        }
        // The two walks test faces in their own ways, so a fraction may
        // differ in its last bits (and the attributes with it): those rays are
        // not compared, and many others are.
        EXPECT_GT(same, static_cast<int>(rays.size()) / 2);
        EXPECT_GT(hits, 100);
    }
}

TEST_F(TwoLevelCasterDevice, OneMeshUsesTheFlatWalkAndNoMeshClearsEveryHit)
{
    std::mt19937 rng(17);
    PolygonMesh m;
    tarneltest::tlcRandomMesh(m, 150, rng);
    m.m_translation = {0.5f, 0.f, 0.f, 0.f};
    m.m_scale = {1.5f, 1.f, 1.f, 1.f};
    TlcList s;
    s.set({&m});
    compile(s);
    ASSERT_EQ(caster.getRootIdx(), 0u);
    const std::vector<Ray> rays = randomRays(1500, rng, {0.f, 0.f, 0.f, 0.f}, {2.f, 1.f, 1.f, 0.f});
    auto all = [](int) { return true; };
    const std::vector<Hit> hits = cast(rays, TLC_CAST, RayCastFuncBase::Option{});
    expectReference(s, rays, hits,
                    [&](const Ray& r, int) {
                        return tarneltest::tlcReference(s.list, r.m_from, r.m_to, 0.f, 1.f, all);
                    },
                    200);
    // A miss of the flat walk still names shape 0.
    int misses = 0;
    for (const Hit& h : hits)
        if (h.m_idx == -1)
        {
            EXPECT_EQ(h.m_subShapeIdx, 0);
            ++misses;
        }
    EXPECT_GT(misses, 0);
    // Shadow rays stop at the first face found: some face on the segment.
    const std::vector<Hit> shadow = cast(rays, TLC_SHADOW, RayCastFuncBase::Option{});
    for (size_t i = 0; i < rays.size(); ++i)
        EXPECT_EQ(shadow[i].m_idx == -1, hits[i].m_idx == -1) << i;

    // A list without any mesh (after a compile with one): every hit cleared.
    InstancedShape orphan(nullptr);
    TlcList none;
    none.set({&orphan});
    ASSERT_EQ(caster.compile(&none.in, world.get(), &none.bound, nullptr, m_device.get(), world->getAccelRef()), 0);
    EXPECT_FALSE(caster.hasNodes());
    // Hit normals are left as they were.
    std::vector<HitNormal> normals(rays.size());
    std::memset(normals.data(), 0x5A, normals.size() * sizeof(HitNormal));
    const std::vector<HitNormal> untouched = normals;
    for (const Hit& h : cast(rays, TLC_CAST, RayCastFuncBase::Option{}, nullptr, nullptr, &normals))
    {
        EXPECT_EQ(h.m_fraction, 1.f);
        EXPECT_EQ(h.m_idx, -1);
        EXPECT_EQ(h.m_subShapeIdx, -1);
    }
    EXPECT_EQ(std::memcmp(normals.data(), untouched.data(), normals.size() * sizeof(HitNormal)), 0);
}
} // namespace
