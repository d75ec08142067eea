// The curve caster: the packed curve buffer and its top-tree refit on host
// devices, device copies and refused memory; on PoCL, curve hits against an
// analytic cone from many directions, and the visibility, layer, shadow,
// nearer-hit and thin-curve cases.
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"

#include <ClKernels/ShapeDataFlags.h>
#include <Shape/CurveShape.h>
#include <Shape/PolygonMesh.h>
#include <EngineBase/KernelSettings.h>
#include <World/gpu/CurveRayCastFunc.h>
#include <World/gpu/RayCastBinder.h>
#include <World/gpu/WorldRTGpu.h>
#include <kvn/Buffer.h>
#include <kvn/DeviceHost.h>
#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Tarnel;

namespace
{
// A deleter for std::unique_ptr that gives up one reference instead of calling delete, because
// casters returned by copy() are reference counted.
struct CrcRelease
{
    void operator()(ReferencedObject* o) const { o->removeReference(); }
};
using CrcCasterPtr = std::unique_ptr<CurveRayCastFunc, CrcRelease>;

// A straight curve segment from a to b: control points at thirds (so the
// curve is the line itself, evenly parametrised), w = 0, 1, 2, 3 along it.
void crcPushLine(CurveShape& curve, const float4& a, const float4& b, float r0, float r1)
{
    // For a = (0,0,0) and b = (3,0,0) the points are x = 0, 1, 2, 3 with w equal to x. Equal
    // spacing makes w grow linearly with distance, so the cone test can predict it from the hit
    // position.
    float4 p[4];
    for (int k = 0; k < 4; ++k)
    {
        const float t = static_cast<float>(k) / 3.f;
        p[k] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, static_cast<float>(k)};
    }
    // The pair 0.25, 0.75 is a marker value: the cone test expects to read exactly these numbers
    // back as the uv of every curve hit.
    curve.pushback(p[0], p[1], p[2], p[3], r0, r1, {0.25f, 0.75f});
}

// Call this once, after the last segment is pushed and before compile(). The boxes come second, so
// that they are built from the control points as the offset step leaves them.
void crcFinish(CurveShape& curve)
{
    curve.calculateAndApplyOffset();
    curve.computeAabbsForElements();
}

// A shape list with the ShapeData records the binder would give it.
struct CrcScene
{
    // Owns the shapes, while the array below holds plain pointers to them. Each shape has its own
    // heap block, so references returned by add() stay valid when this vector grows.
    std::vector<std::unique_ptr<ShapeBase>> owned;
    Array<ShapeBase*> shapes;
    // Record i belongs to shapes[i]. add() appends to both together, and that pairing must hold
    // because place() and the shape index in a hit rely on it.
    BindedShapes bound;

    // Creates a shape with a neutral record: identity rotation, unit scale, visible to every ray
    // kind and on all 16 layers. Tests then override only the fields they are about.
    template <typename T>
    T& add()
    {
        owned.push_back(std::make_unique<T>());
        shapes.pushBack(owned.back().get());
        ShapeData rec{};
        rec.m_quaternion = {0, 0, 0, 1};
        rec.m_scale = {1, 1, 1, 1};
        // Starts without a root, so a test can tell which records compile() filled in: a curve
        // with segments gets a root, a mesh keeps this value.
        rec.m_rootIdx = ShapeData::kNoRoot;
        rec.m_flags = SHAPEDATA_FLAG_VISIBLE_ALL;
        rec.m_renderLayerMask = 0xFFFF;
        rec.m_materialIdx = 0;
        bound.m_shapeData.pushBack(rec);
        return static_cast<T&>(*owned.back());
    }
    // Copies every shape's placement into its record.
    void place()
    {
        // Only the placement is copied. Flags, layer mask and material set directly in a record
        // therefore survive a later compile().
        for (uint64_t i = 0; i < shapes.getSize(); ++i)
        {
            bound.m_shapeData[i].m_translation = shapes[i]->m_translation;
            bound.m_shapeData[i].m_quaternion = shapes[i]->m_quaternion;
            bound.m_shapeData[i].m_scale = shapes[i]->m_scale;
        }
    }
    int compile(CurveRayCastFunc& caster, const kvn::Device* device)
    {
        // Runs first, so a translation, rotation or scale set on a shape after add() still reaches
        // the records handed to the caster.
        place();
        SceneProcessingInputs in;
        in.m_shapes = &shapes;
        return caster.compile(&in, nullptr, &bound, nullptr, device, nullptr);
    }
};

// Reads the packed buffer through its raw pointer, which works for host devices only. The caster
// must hold data, so call it after a compile that found curves.
const char* crcBytes(const CurveRayCastFunc& caster) { return static_cast<const char*>(caster.getData()->m_ptr); }

// A host device that refuses every allocation.
class CrcRefusingDevice : public kvn::DeviceHost
{
public:
    // Marks the buffer as belonging to this device but gives it no memory, so the caster can learn
    // of the failure only from the buffer, not from a return value or exception.
    void allocate(kvn::BufferBase* buffer, int64_t, kvn::BufferBase::BufferType) override { buffer->m_device = this; }
};

// Uses a mesh at index 0 and a curve at index 1, so that an index counted over curves alone would
// differ from the index in the shape list.
TEST(CurveRayCast, PackedLayoutAndTopTreeRefit)
{
    kvn::DeviceHost device;
    CrcScene s;
    s.add<PolygonMesh>();
    CurveShape& curve = s.add<CurveShape>();
    for (int k = 0; k < 3; ++k)
        crcPushLine(curve, {float(k), 1, 2, 0}, {float(k) + 1.f, 1, 2, 0}, 0.25f, 0.125f);
    crcFinish(curve);
    curve.m_translation = {0, 0, 5, 0};
    CurveRayCastFunc caster;
    ASSERT_EQ(s.compile(caster, &device), CurveRayCastFunc::kOk);

    // Two headers, three segments: the trees start at 32 + 120 rounded up.
    EXPECT_EQ(caster.getNHeaders(), 2u);
    EXPECT_EQ(caster.getNSegs(), 3u);
    // Two 16-byte headers and three 40-byte segments take 32 + 120 = 152 bytes, and the nodes
    // begin at the next aligned offset, 160.
    const uint64_t base = CurveRayCastFunc::treeOffset(2, 3);
    EXPECT_EQ(base, 160u);
    // The curve's own tree fills nodes 0 to 4, so the top tree begins at node 5. With one curve it
    // is a single leaf, which is the + 1 in the size check below.
    EXPECT_EQ(caster.getRoot(), 5u); // 2n - 1 nodes over three segments
    // The curve's root is its tree's first node, counted from the start of the node area. The mesh
    // record must stay as add() left it.
    EXPECT_EQ(s.bound.m_shapeData[1].m_rootIdx, 0u);
    EXPECT_EQ(s.bound.m_shapeData[0].m_rootIdx, ShapeData::kNoRoot);
    EXPECT_EQ(static_cast<uint64_t>(caster.getData()->getByteSize()), base + 48u * (5 + 1));

    const char* bytes = crcBytes(caster);
    float4 header[2];
    std::memcpy(header, bytes, sizeof header);
    // Headers are indexed by shape, not by curve, so the mesh keeps a slot too, and it reads as
    // zero.
    EXPECT_EQ(header[0].x, 0.f);
    EXPECT_EQ(header[0].w, 0.f);
    EXPECT_EQ(header[1].x, 1.5f); // centre of the control points
    EXPECT_EQ(header[1].y, 1.f);
    EXPECT_EQ(header[1].w, 1.f); // shape index
    EXPECT_EQ(std::memcmp(bytes + 32, curve.getCurveVtxPtr(), 120), 0);

    // Nodes are copied out with memcpy because the buffer is seen here as plain characters; each
    // one takes 48 bytes.
    InplaceBVH::Node node;
    std::vector<uint32_t> leaves;
    for (int i = 0; i < 5; ++i)
    {
        std::memcpy(&node, bytes + base + 48 * i, sizeof node);
        if (node.isLeaf()) leaves.push_back(node.getLeafData());
    }
    // The order of leaves in the tree is up to the builder. Sorting removes it, leaving the check
    // that each segment appears in exactly one leaf.
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves, (std::vector<uint32_t>{0, 1, 2}));
    std::memcpy(&node, bytes + base + 48 * 5, sizeof node);
    ASSERT_TRUE(node.isLeaf());
    // A top-tree leaf holds the index in the shape list, here 1, although this is the first and
    // only curve.
    EXPECT_EQ(node.getLeafData(), 1u);
    // x from 0 to 3 widened by the larger radius, moved 5 along z.
    EXPECT_NEAR(node.m_min.x, -0.25f, 1e-6f);
    EXPECT_NEAR(node.m_max.x, 3.25f, 1e-6f);
    // The curve lies at z = 2, so 2 - 0.25 + 5 = 6.75.
    EXPECT_NEAR(node.m_min.z, 6.75f, 1e-6f);

    // A refit writes the top tree in the same place and nothing else.
    std::vector<char> before(bytes, bytes + base + 48 * 5);
    curve.m_translation = {10, 0, 5, 0};
    // The new placement is read from the shapes themselves; the records in s.bound still hold the
    // old translation. The checks below go on using the earlier bytes pointer, so the refit must
    // not move the buffer.
    caster.updateTransform(s.shapes, nullptr);
    EXPECT_EQ(std::memcmp(before.data(), bytes, before.size()), 0);
    std::memcpy(&node, bytes + base + 48 * 5, sizeof node);
    EXPECT_EQ(node.getLeafData(), 1u);
    // The earlier box moved by 10 along x: -0.25 + 10 = 9.75 and 3.25 + 10 = 13.25.
    EXPECT_NEAR(node.m_min.x, 9.75f, 1e-6f);
    EXPECT_NEAR(node.m_max.x, 13.25f, 1e-6f);

    // A list whose curves differ from the compiled ones leaves the buffer.
    std::vector<char> all(bytes, bytes + caster.getData()->getByteSize());
    Array<ShapeBase*> other;
    other.pushBack(s.shapes[0]);
    // The mesh is listed twice so that the length still matches the compiled list. The caster has
    // to notice that index 1 is no longer a curve, not merely compare counts.
    other.pushBack(s.shapes[0]);
    caster.updateTransform(other, nullptr);
    EXPECT_EQ(std::memcmp(all.data(), bytes, all.size()), 0);

    // A copy on another device holds the same bytes.
    kvn::DeviceHost second;
    CrcCasterPtr copy(caster.copy(&second));
    ASSERT_NE(copy->getData(), nullptr);
    EXPECT_EQ(copy->getData()->m_device, &second);
    EXPECT_EQ(copy->getNHeaders(), 2u);
    EXPECT_EQ(copy->getNSegs(), 3u);
    EXPECT_EQ(copy->getRoot(), 5u);
    // An assertion rather than an expectation, because the comparison after it reads all.size()
    // bytes from both buffers.
    ASSERT_EQ(copy->getData()->getByteSize(), caster.getData()->getByteSize());
    EXPECT_EQ(std::memcmp(crcBytes(*copy), bytes, all.size()), 0);
}

TEST(CurveRayCast, NoCurvesAndRefusedMemory)
{
    kvn::DeviceHost device;
    CrcScene s;
    s.add<PolygonMesh>();
    s.add<CurveShape>(); // a curve without segments
    CurveRayCastFunc caster;
    // Having no curves is a success, not an error. Neither the mesh nor the empty curve earns a
    // header, and no buffer is made.
    EXPECT_EQ(s.compile(caster, &device), CurveRayCastFunc::kOk);
    EXPECT_EQ(caster.getNHeaders(), 0u);
    EXPECT_EQ(caster.getData(), nullptr);
    // Nothing to cast against: no kernel, no option edit, no world needed.
    char options[KernelSettings::kCompileOptionSize] = "-w";
    kvn::ThreadsToExec exec{64, 1, 64, 1};
    kvn::Buffer<HitNormal> normals;
    // World, rays, hits and count are all null, so this call can succeed only if the caster
    // returns before using any of them.
    EXPECT_EQ(caster.castRays(nullptr, nullptr, nullptr, &normals, nullptr, nullptr, nullptr, exec, nullptr, options,
                              0xFFFFFFFFu),
              CurveRayCastFunc::kOk);
    EXPECT_STREQ(options, "-w");
    // Copying an empty caster still gives an object, just one without data.
    CrcCasterPtr copy(caster.copy(&device));
    EXPECT_EQ(copy->getData(), nullptr);

    // The empty curve now gets a segment, so compiling the same caster again needs memory and
    // reaches the refusing device.
    crcPushLine(static_cast<CurveShape&>(*s.shapes[1]), {0, 0, 0, 0}, {1, 0, 0, 0}, 0.1f, 0.1f);
    crcFinish(static_cast<CurveShape&>(*s.shapes[1]));
    CrcRefusingDevice refusing;
    EXPECT_EQ(s.compile(caster, &refusing), CurveRayCastFunc::kAllocationFailed);
    // After a failed compile the caster is back in its empty state, with no header count left over
    // that would describe a buffer it does not have.
    EXPECT_EQ(caster.getNHeaders(), 0u);
    EXPECT_EQ(caster.getData(), nullptr);
}

// ---- On PoCL -------------------------------------------------------------

// The open lateral surface of a cone around the segment p -> q with radius
// r0 at p and r1 at q, in double precision.
struct CrcCone
{
    // The axis must have length 1, since cast() uses dot products with it directly as distances
    // along the cone.
    double p[3], a[3]; // start and unit axis
    double len, r0, r1;

    enum Result
    {
        MISS,
        HIT,
        UNSURE, // grazing, near a rim, or entering through an end
    };

    static double dot(const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

    // The fraction of the first hit of the segment from -> to.
    Result cast(const float4& from, const float4& to, double& f, double n[3]) const
    {
        const double d[3] = {double(to.x) - from.x, double(to.y) - from.y, double(to.z) - from.z};
        const double w0[3] = {from.x - p[0], from.y - p[1], from.z - p[2]};
        // Change of radius per unit of axis: at distance s from p the radius is r0 + k * s. A
        // negative k means the cone narrows towards q.
        const double k = (r1 - r0) / len;
        const double s0 = dot(w0, a), sd = dot(d, a), q0 = r0 + k * s0;
        // Putting from + f * d into "squared distance from the axis = squared radius" gives A*f*f
        // + B*f + C = 0. For a cylinder of radius 0.5 and a ray falling from y = 5 to -5, A = 100,
        // B = -100, C = 24.75 and disc = 100, so the first root is (100 - 10) / 200 = 0.45.
        const double A = dot(d, d) - sd * sd - k * k * sd * sd;
        const double B = 2 * (dot(w0, d) - s0 * sd - q0 * k * sd);
        const double C = dot(w0, w0) - s0 * s0 - q0 * q0;
        const double disc = B * B - 4 * A * C;
        // Here the ray is too steep along the axis for the quadratic to have its usual form. A
        // positive A is also what makes f1 the smaller root below and the division valid.
        if (A <= 0) return UNSURE;
        // The margin is relative to B * B, so it does not depend on the scale of the scene.
        // Near-tangent rays may fall either way in single precision and are not judged.
        if (disc < 0) return disc > -1e-4 * B * B ? UNSURE : MISS;
        if (disc < 1e-4 * B * B) return UNSURE;
        const double f1 = (-B - std::sqrt(disc)) / (2 * A), f2 = (-B + std::sqrt(disc)) / (2 * A);
        auto axial = [&](double t) { return s0 + t * sd; };
        auto on = [&](double t) { return t > 0 && t < 1 && axial(t) >= 0 && axial(t) <= len; };
        // Within one percent of the length from either end, rounding could decide whether the hit
        // is on the surface. Both roots are tested, even one that lies outside the ray.
        auto nearRim = [&](double t) { return std::fabs(axial(t)) < 0.01 * len || std::fabs(axial(t) - len) < 0.01 * len; };
        if (nearRim(f1) || nearRim(f2)) return UNSURE;
        // If only the far root is on the surface, the ray came in through an open end or started
        // inside, which this model does not judge. f and n are written only for HIT.
        if (!on(f1)) return on(f2) ? UNSURE : MISS;
        f = f1;
        const double s = axial(f1);
        for (int i = 0; i < 3; ++i)
        {
            const double x = w0[i] + f1 * d[i];
            // Half the gradient of the surface equation at the hit point: the part perpendicular
            // to the axis, tilted along it by the slope. On a narrowing cone k is negative, so the
            // normal leans towards the thin end.
            n[i] = x - s * a[i] - k * (r0 + k * s) * a[i];
        }
        const double l = std::sqrt(dot(n, n));
        for (int i = 0; i < 3; ++i) n[i] /= l;
        return HIT;
    }
};

class CurveRayCastDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        // The base set-up may skip or fail, for instance without a device; the world must not be
        // built then.
        if (IsSkipped() || HasFatalFailure()) return;
        world.reset(new WorldRTGpu(m_device.get(), nullptr));
    }
    void TearDown() override { world.reset(); }

    // Uploads the scene's shape records into the world's scene buffer 5.
    void upload(CrcScene& s)
    {
        // Call after compile(), which writes the curve roots into the records that are copied
        // here.
        kvn::Buffer<char>* records = world->getSceneBuffer(5);
        const int64_t bytes = static_cast<int64_t>(s.bound.m_shapeData.getSize() * sizeof(ShapeData));
        // A failed assertion leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(records->setSize(bytes, false));
        m_device->copyH2D(records, s.bound.m_shapeData.getPtr(), bytes, 0, nullptr);
        m_device->waitForCompletion();
    }

    struct Cast
    {
        std::vector<Hit> hits;
        std::vector<HitNormal> normals;
        int status = 0;
    };

    // Casts rays (with starting hits) against the compiled caster. extra is
    // appended to the world's option text; flags null casts without per-ray
    // masks.
    Cast cast(const CurveRayCastFunc& caster, const std::vector<Ray>& rays, const std::vector<Hit>& start,
              const char* extra, const std::vector<int>* flags, uint32_t layerMask, bool withNormals,
              const std::vector<int>* indexMap = nullptr)
    {
        const int n = static_cast<int>(rays.size());
        kvn::Device* d = m_device.get();
        // The ray buffer's structure-of-arrays form: a 32-byte header (the
        // size of one Ray) with the capacity and array 0 of 32-byte rays.
        std::vector<Ray> soa(rays.size() + 1);
        // Each word packs a 32-byte stride into the top 8 bits and a number into the low 24, so n
        // must stay below 16777216. For 3000 rays the first word is 0x20000BB8.
        uint32_t header[8] = {(32u << 24) | static_cast<uint32_t>(n), 32u << 24, 0, 0, 0, 0, 0, 0};
        std::memcpy(&soa[0], header, sizeof header);
        std::copy(rays.begin(), rays.end(), soa.begin() + 1);
        kvn::Buffer<Ray> rayBuf;
        kvn::Buffer<Hit> hitBuf;
        kvn::Buffer<int> count, flagBuf, mapBuf;
        kvn::Buffer<HitNormal> normalBuf;
        rayBuf.allocate(d, n + 1);
        hitBuf.allocate(d, n);
        count.allocate(d, 1);
        d->copyH2D(&rayBuf, soa.data(), static_cast<int64_t>(soa.size() * sizeof(Ray)), 0, nullptr);
        d->copyH2D(&hitBuf, start.data(), static_cast<int64_t>(n * sizeof(Hit)), 0, nullptr);
        // With an index map, work item g casts ray map[g].
        const int items = indexMap ? static_cast<int>(indexMap->size()) : n;
        // This is the number of work items, not of rays: with a map of one entry over two rays it
        // is 1.
        d->copyH2D(&count, &items, sizeof items, 0, nullptr);
        if (indexMap)
        {
            mapBuf.allocate(d, items);
            d->copyH2D(&mapBuf, indexMap->data(), static_cast<int64_t>(items * sizeof(int)), 0, nullptr);
        }
        if (flags)
        {
            flagBuf.allocate(d, n);
            d->copyH2D(&flagBuf, flags->data(), static_cast<int64_t>(n * sizeof(int)), 0, nullptr);
        }
        Cast out;
        out.normals.assign(rays.size(), HitNormal{});
        if (withNormals)
        {
            normalBuf.allocate(d, n);
            // Zeros are uploaded first, so normals of rays that hit nothing come back with a known
            // value.
            d->copyH2D(&normalBuf, out.normals.data(), static_cast<int64_t>(n * sizeof(HitNormal)), 0, nullptr);
        }
        char options[KernelSettings::kCompileOptionSize];
        // The extra text is joined without a separator, so it must bring its own leading space, as
        // " -D IS_SHADOW_RAY=1" does.
        std::snprintf(options, sizeof options, "%s%s", KernelSettings::s_clCompileOption, extra);
        kvn::ThreadsToExec exec{static_cast<uint32_t>(items), 1, 64, 1};
        out.status = caster.castRays(world.get(), &rayBuf, &hitBuf, withNormals ? &normalBuf : nullptr, &count,
                                     flags ? &flagBuf : nullptr, nullptr, exec, indexMap ? &mapBuf : nullptr, options,
                                     layerMask);
        d->waitForCompletion();
        out.hits.resize(rays.size());
        d->copyD2H(out.hits.data(), &hitBuf, static_cast<int64_t>(n * sizeof(Hit)), 0, nullptr);
        if (withNormals)
            d->copyD2H(out.normals.data(), &normalBuf, static_cast<int64_t>(n * sizeof(HitNormal)), 0, nullptr);
        // The copies may still be writing into the vectors in out, so wait before handing them
        // over.
        d->waitForCompletion();
        return out;
    }

    struct WorldRelease
    {
        void operator()(WorldRTGpu* w) const { w->removeReference(); }
    };
    // Declared before the world, so it is constructed earlier and destroyed later.
    tarneltest::KernelTextsGuard texts;
    std::unique_ptr<WorldRTGpu, WorldRelease> world;
};

TEST_F(CurveRayCastDevice, HitsEqualAnAnalyticCone)
{
    // A straight tapered curve in a placed shape, behind a mesh (header 0)
    // and beside a far curve that makes the top tree a real tree.
    CrcScene s;
    s.add<PolygonMesh>();
    CurveShape& curve = s.add<CurveShape>();
    const float4 a = {8.5f, 2.f, -3.f, 0.f}, step = {1.f, 0.5f, -0.25f, 0.f};
    const float4 b = {a.x + 3 * step.x, a.y + 3 * step.y, a.z + 3 * step.z, 0.f};
    const float r0 = 0.5f, r1 = 0.25f;
    crcPushLine(curve, a, b, r0, r1);
    crcFinish(curve);
    // A rotation by 1 radian about the diagonal (1, 1, 0): half the angle goes into sine and
    // cosine, and 0.7071 normalises the axis, so the quaternion has length 1.
    const float c = std::cos(0.5f), sn = std::sin(0.5f) * 0.70710678f;
    curve.m_quaternion = {sn, sn, 0.f, c};
    curve.m_translation = {1.f, -2.f, 0.5f, 0.f};
    // The scale is the same on all three axes, which keeps the cross-section round and lets the
    // expected cone simply double its radii.
    curve.m_scale = {2.f, 2.f, 2.f, 1.f};
    CurveShape& far = s.add<CurveShape>();
    crcPushLine(far, {100, 0, 0, 0}, {103, 0, 0, 0}, 1.f, 1.f);
    crcFinish(far);
    // Written straight into the record; place() leaves it alone, and each hit normal must report
    // it.
    s.bound.m_shapeData[1].m_materialIdx = 7;

    CurveRayCastFunc caster;
    ASSERT_EQ(s.compile(caster, m_device.get()), CurveRayCastFunc::kOk);
    ASSERT_NO_FATAL_FAILURE(upload(s));

    // The same cone in world space: placed end points, radii times 2.
    const float4 pw = curve.transform(a), qw = curve.transform(b);
    CrcCone cone;
    const double axis[3] = {double(qw.x) - pw.x, double(qw.y) - pw.y, double(qw.z) - pw.z};
    cone.len = std::sqrt(CrcCone::dot(axis, axis));
    for (int i = 0; i < 3; ++i)
    {
        cone.p[i] = i == 0 ? pw.x : (i == 1 ? pw.y : pw.z);
        cone.a[i] = axis[i] / cone.len;
    }
    cone.r0 = 2 * r0;
    cone.r1 = 2 * r1;
    const double mid[3] = {cone.p[0] + 0.5 * axis[0], cone.p[1] + 0.5 * axis[1], cone.p[2] + 0.5 * axis[2]};

    // Rays from all around, mostly across the axis, aimed near the cone.
    std::mt19937 rng(1234);
    // With the fixed seed above, a reported ray number refers to the same ray on the next run.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Ray> rays;
    while (rays.size() < 3000)
    {
        double v[3] = {u(rng), u(rng), u(rng)};
        const double l = std::sqrt(CrcCone::dot(v, v));
        // Keeping only points inside the unit ball makes the directions uniform; very short
        // vectors are dropped because normalising them would magnify rounding.
        if (l < 0.1 || l > 1) continue;
        for (double& x : v) x /= l;
        // Drops rays within about 37 degrees of the axis, which would often end up UNSURE.
        if (std::fabs(CrcCone::dot(v, cone.a)) > 0.8) continue;
        // Targets reach 0.6 of the length either side of the middle while the cone ends at 0.5, so
        // some rays pass beyond the rims.
        const double along = u(rng) * 0.6 * cone.len;
        double target[3];
        // The offset of up to 1.3 per coordinate exceeds the radii of 1 to 0.5, giving a mix of
        // hits and near misses.
        for (int i = 0; i < 3; ++i) target[i] = mid[i] + along * cone.a[i] + 1.3 * u(rng);
        rays.push_back({{float(target[0] - 12 * v[0]), float(target[1] - 12 * v[1]), float(target[2] - 12 * v[2]), 1.f},
                        {float(target[0] + 12 * v[0]), float(target[1] + 12 * v[1]), float(target[2] + 12 * v[2]), 0.f}});
    }
    const Cast got = cast(caster, rays, std::vector<Hit>(rays.size(), Hit::cleared()), "", nullptr, 0xFFFFFFFFu, true);
    ASSERT_EQ(got.status, CurveRayCastFunc::kOk);

    int hits = 0, misses = 0, wrong = 0;
    for (size_t i = 0; i < rays.size(); ++i)
    {
        double f = 0, n[3];
        const CrcCone::Result want = cone.cast(rays[i].m_from, rays[i].m_to, f, n);
        if (want == CrcCone::UNSURE) continue;
        const Hit& h = got.hits[i];
        if (want == CrcCone::MISS)
        {
            ++misses;
            // A miss must leave the starting hit untouched, so these values are compared exactly.
            if (h.m_fraction != 1.f || h.m_idx != -1 || h.m_subShapeIdx != -1) ++wrong;
            continue;
        }
        ++hits;
        const HitNormal& hn = got.normals[i];
        const double dotN = n[0] * hn.m_ng.x + n[1] * hn.m_ng.y + n[2] * hn.m_ng.z;
        // w runs 0..3 along the axis.
        const double s = (rays[i].m_from.x + f * (rays[i].m_to.x - rays[i].m_from.x) - cone.p[0]) * cone.a[0] +
                         (rays[i].m_from.y + f * (rays[i].m_to.y - rays[i].m_from.y) - cone.p[1]) * cone.a[1] +
                         (rays[i].m_from.z + f * (rays[i].m_to.z - rays[i].m_from.z) - cone.p[2]) * cone.a[2];
        // Shape index 1 counts the mesh before the curve. A fraction error of 1e-4 on these
        // 24-unit rays is 0.0024 units, and a normal dot of 0.999 allows about 2.6 degrees.
        const bool ok = h.m_idx == Hit::kCurveHit && h.m_subShapeIdx == 1 && std::fabs(h.m_fraction - f) < 1e-4 &&
                        dotN > 0.999 && std::fabs(hn.m_uv.z - 3 * s / cone.len) < 5e-3 && hn.m_uv.x == 0.25f &&
                        hn.m_uv.y == 0.75f && hn.m_uv1.x == 111.f && hn.m_materialIdx == 7u &&
                        hn.m_ng.x == hn.m_ns.x;
        // Every wrong ray is counted, but only the first ten are printed.
        if (!ok && ++wrong <= 10)
        {
            ADD_FAILURE() << "ray " << i << ": want " << f << " got " << h.m_fraction << " idx " << h.m_idx
                          << " shape " << h.m_subShapeIdx << " normal dot " << dotN << " w " << hn.m_uv.z;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Guards against an empty success: if the model called nearly all rays UNSURE, wrong would be
    // 0 without anything having been tested.
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 500);
}

TEST_F(CurveRayCastDevice, VisibilityLayersNearerHitsAndThinCurves)
{
    // One curve from x = -1.5 to 1.5; one ray straight down onto it at
    // x = 0.1, from y = 5 to y = -5.
    const std::vector<Ray> down = {{{0.1f, 5.f, 0.f, 1.f}, {0.1f, -5.f, 0.f, 0.f}}};
    const Hit cleared = Hit::cleared();
    struct Case
    {
        const char* name;
        float r0, r1;
        uint32_t shapeFlags;
        uint16_t shapeLayers;
        const char* extra;
        int rayFlag; // -1: no per-ray masks
        // The shape is hit only if this mask shares a bit with its layers: 0x4 against 0x3 has
        // none, while 0x4 against 0x6 does.
        uint32_t layerMask;
        // Goes into m_from.w; at 0 the ray is dead and its starting hit has to stay.
        float rayAlive;
        // A mesh hit at 0.3 is nearer than the curve at 0.45 and is kept; one at 0.6 is replaced.
        Hit start;
        // The ray is 10 units long, so the top of a radius 0.5 curve is met at (5 - 0.5) / 10 =
        // 0.45. In the thin case the radius is about 0.000153, giving 0.49998467.
        float want; // expected fraction, 1 for untouched
        float rayX = 0.1f;
    } cases[] = {
        {"plain", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_ALL, 0xFFFF, "", -1, ~0u, 1.f, cleared, 0.45f},
        {"layer missing", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_ALL, 0x4, "", -1, 0x3u, 1.f, cleared, 1.f},
        {"layer present", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_ALL, 0x4, "", -1, 0x6u, 1.f, cleared, 0.45f},
        {"shadow invisible", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_PRIMARY, 0xFFFF, " -D IS_SHADOW_RAY=1", -1, ~0u, 1.f,
         cleared, 1.f},
        {"shadow visible", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_SHADOW, 0xFFFF, " -D IS_SHADOW_RAY=1", -1, ~0u, 1.f,
         cleared, 0.45f},
        {"ray mask met", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_DIFFUSE, 0xFFFF, "", SHAPEDATA_FLAG_VISIBLE_DIFFUSE, ~0u,
         1.f, cleared, 0.45f},
        {"ray mask unmet", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_DIFFUSE, 0xFFFF, "", SHAPEDATA_FLAG_VISIBLE_PRIMARY, ~0u,
         1.f, cleared, 1.f},
        {"dead ray", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_ALL, 0xFFFF, "", -1, ~0u, 0.f, cleared, 1.f},
        {"mesh in front", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_ALL, 0xFFFF, "", -1, ~0u, 1.f, {0.3f, 9, 0}, 0.3f},
        {"mesh behind", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_ALL, 0xFFFF, "", -1, ~0u, 1.f, {0.6f, 9, 0}, 0.45f},
        // Radius 0.0001 + 0.0001 * 1.6 / 3 where the ray meets it.
        {"thin", 0.0001f, 0.0002f, SHAPEDATA_FLAG_VISIBLE_ALL, 0xFFFF, "", -1, ~0u, 1.f, cleared, 0.49998467f},
        // Exactly on the joint of two of the eight pieces of a segment.
        {"piece joint", 0.5f, 0.5f, SHAPEDATA_FLAG_VISIBLE_ALL, 0xFFFF, "", -1, ~0u, 1.f, cleared, 0.45f, 0.f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        CrcScene s;
        CurveShape& curve = s.add<CurveShape>();
        crcPushLine(curve, {-1.5f, 0, 0, 0}, {1.5f, 0, 0, 0}, k.r0, k.r1);
        crcFinish(curve);
        s.bound.m_shapeData[0].m_flags = k.shapeFlags;
        s.bound.m_shapeData[0].m_renderLayerMask = k.shapeLayers;
        CurveRayCastFunc caster;
        ASSERT_EQ(s.compile(caster, m_device.get()), CurveRayCastFunc::kOk);
        ASSERT_NO_FATAL_FAILURE(upload(s));
        std::vector<Ray> rays = down;
        rays[0].m_from.w = k.rayAlive;
        rays[0].m_from.x = rays[0].m_to.x = k.rayX;
        const std::vector<int> flags = {k.rayFlag};
        // A negative rayFlag passes no flag buffer at all, which is a different set-up from
        // passing a mask of zero.
        const Cast got = cast(caster, rays, {k.start}, k.extra, k.rayFlag < 0 ? nullptr : &flags, k.layerMask, false);
        ASSERT_EQ(got.status, CurveRayCastFunc::kOk);
        const Hit& h = got.hits[0];
        // The tolerance is tight enough for the thin case, whose surface lies only about 1.5e-5
        // before the curve's centre line at 0.5.
        EXPECT_NEAR(h.m_fraction, k.want, 2e-6f);
        // Exact comparison works because untouched cases state the same constant in want and
        // start. A new case must not start at the very fraction where it expects a curve hit.
        const bool curveHit = k.want != k.start.m_fraction;
        EXPECT_EQ(h.m_idx, curveHit ? Hit::kCurveHit : k.start.m_idx);
        EXPECT_EQ(h.m_subShapeIdx, curveHit ? 0 : k.start.m_subShapeIdx);
    }

    // An indexed cast of ray 1 alone (with hit normals) leaves ray 0 as it was.
    CrcScene s;
    CurveShape& curve = s.add<CurveShape>();
    crcPushLine(curve, {-1.5f, 0, 0, 0}, {1.5f, 0, 0, 0}, 0.5f, 0.5f);
    crcFinish(curve);
    CurveRayCastFunc caster;
    ASSERT_EQ(s.compile(caster, m_device.get()), CurveRayCastFunc::kOk);
    ASSERT_NO_FATAL_FAILURE(upload(s));
    // Both rays are identical and would hit, so only the map decides which one changes. If it were
    // ignored, the single work item would cast ray 0 instead.
    const std::vector<Ray> two = {down[0], down[0]};
    const std::vector<int> map = {1};
    const Cast got = cast(caster, two, {cleared, cleared}, "", nullptr, ~0u, true, &map);
    ASSERT_EQ(got.status, CurveRayCastFunc::kOk);
    EXPECT_EQ(got.hits[0].m_idx, Hit::kNoHit);
    EXPECT_EQ(got.hits[1].m_idx, Hit::kCurveHit);
    EXPECT_NEAR(got.hits[1].m_fraction, 0.45f, 2e-6f);
    // The normal is stored under the ray's index, not the work item's, and points up (+y) where
    // the ray meets the top of the curve.
    EXPECT_NEAR(got.normals[1].m_ng.y, 1.f, 1e-5f);
}
} // namespace
