/*
 * Tests a sparse voxel grid with three levels: a top table of node indices, nodes of 8x8x8 child
 * slots, and leaves of 8x8x8 half values. Grids are built from dense arrays, from coordinate and
 * value pairs, or empty with later inserts, and are then probed through sample at voxel centres.
 * The box grows to whole nodes of 64 voxels per axis, so many checks look at the border between
 * the caller's resolution and the grown one. The stream tests pin down the byte layout and alter
 * single fields of it, and each altered stream must be refused with nothing left to sample.
 */
#include "Volume/SparseGrid.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace Tarnel;

namespace
{
using SgGrid = SparseGrid<half, 8>;
constexpr uint32_t kSgInvalid = SgGrid::kInvalid;

// Maximum corner first, then minimum.
const Aabb kSgUnitBox = {{1, 1, 1, 0}, {0, 0, 0, 0}};

// The centre of voxel (x, y, z) of a grid built in kSgUnitBox with res n.
float4 sgCentre(int x, int y, int z, int n)
{
    // The cell size follows the caller's resolution, not the grown one. Indices of n or more are
    // therefore allowed and land in the border: x = 20 with n = 10 gives 2.05.
    const float cell = 1.f / static_cast<float>(n);
    return {(x + 0.5f) * cell, (y + 0.5f) * cell, (z + 0.5f) * cell, 0};
}

bool sgSample(const SgGrid& g, const float4& p, float& out)
{
    // Starts at zero, so the half is never read uninitialised when sample finds nothing.
    half h(0.f);
    const bool found = g.sample(p, &h);
    out = float(h);
    return found;
}

// Counts the used child slots over all nodes, to be compared with the number of leaves stored.
int sgValidLeaves(const SgGrid& g)
{
    int n = 0;
    for (const auto& node : g.getNodes())
        for (uint32_t c : node.m_child)
            n += c != kSgInvalid;
    return n;
}

void sgExpectCode(const std::function<void()>& call, int code)
{
    try
    {
        call();
        // Adds a failure without leaving the function, so the caller's remaining checks still run.
        // Exceptions of other types pass through to the test framework.
        ADD_FAILURE() << "no engine error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), code);
    }
}
} // namespace

TEST(SparseGrid, DimensionsGrowTheBoxToWholeNodes)
{
    SgGrid g;
    // Ten voxels need 2 leaves per axis, and those fit in 1 node of 64 voxels. The box grows by
    // 64/10 to 6.4, and its maximum takes w from the minimum corner, 3 and not 7.
    g.set({{1, 1, 1, 7}, {0, 0, 0, 3}}, {10, 10, 10, 0}, 0.2f);
    EXPECT_EQ(g.getRes1().x, 2);
    EXPECT_EQ(g.getRes1().w, 0);
    EXPECT_EQ(g.getRes2().y, 1);
    EXPECT_EQ(g.getRes0().z, 64);
    const Aabb box = g.getAabb();
    EXPECT_FLOAT_EQ(box.m_max.x, 6.4f);
    EXPECT_FLOAT_EQ(box.m_max.y, 6.4f);
    EXPECT_FLOAT_EQ(box.m_max.z, 6.4f);
    EXPECT_EQ(box.m_max.w, 3.f);
    ASSERT_EQ(g.getTopLevel().getSize(), 1u);
    EXPECT_EQ(g.getTopLevel()[0], kSgInvalid);

    // Building again replaces the earlier contents. 65 voxels need 9 leaves and so 2 nodes, 130
    // need 17 leaves and 3 nodes, and the table has 2 * 1 * 3 = 6 entries.
    g.set(kSgUnitBox, {65, 1, 130, 0}, 0.f);
    EXPECT_EQ(g.getRes1().x, 9);
    EXPECT_EQ(g.getRes2().x, 2);
    EXPECT_EQ(g.getRes2().z, 3);
    EXPECT_EQ(g.getTopLevel().getSize(), 6u);
    EXPECT_EQ(g.getSerializedDataSize(), 112u + 4 * 6);
}

TEST(SparseGrid, RefusesResolutionsItCannotHold)
{
    // Three different reasons: a negative size, a size that overflows int when rounded up to a
    // multiple of 64, and one that fits per axis but needs a table of 16384 * 16384 = 2^28
    // entries.
    for (const int4& res : {int4{4, -1, 4, 0}, int4{INT32_MAX, INT32_MAX, INT32_MAX, 0},
                            int4{1 << 20, 1 << 20, 64, 0}})
    {
        SgGrid g;
        sgExpectCode([&] { g.set(kSgUnitBox, res, 0.2f); }, 4);
        EXPECT_TRUE(g.getTopLevel().isEmpty());
    }

    // A zero component is an empty grid: nothing stored, nothing found.
    SgGrid flat;
    // With no voxels to read, null data is accepted here.
    flat.set(kSgUnitBox, {0, 4, 4, 0}, nullptr);
    EXPECT_TRUE(flat.getTopLevel().isEmpty());
    EXPECT_EQ(flat.getAabb().m_max.x, 0.f);
    const int origin[3] = {0, 0, 0};
    const half one(1.f);
    flat.insert(origin, &one);
    float v = 0;
    EXPECT_FALSE(sgSample(flat, {0, 0.5f, 0.5f, 0}, v));
    EXPECT_EQ(flat.getNodes().getSize(), 0u);
}

TEST(SparseGrid, AllZeroDataAllocatesNothing)
{
    std::vector<half> zeros(10 * 10 * 10, half(0.f));
    SgGrid g;
    g.set(kSgUnitBox, {10, 10, 10, 0}, zeros.data());
    EXPECT_EQ(g.getNodes().getSize(), 0u);
    EXPECT_EQ(g.getLeaves().getSize(), 0u);
    // The table exists even without nodes. Its one entry is marked invalid, and its 4 bytes are
    // all that follows the header.
    EXPECT_EQ(g.getTopLevel()[0], kSgInvalid);
    float v = 0;
    EXPECT_FALSE(sgSample(g, sgCentre(3, 3, 3, 10), v));
    EXPECT_EQ(g.getSerializedDataSize(), 112u + 4);
}

TEST(SparseGrid, EdgeVoxelIsCopiedIntoTheBorder)
{
    std::vector<half> data(10 * 10 * 10, half(0.f));
    // Voxels past the caller's 10 repeat the nearest edge voxel, so x = 9 to 63 in this row all
    // hold 0.75. That fills the leaves 1 to 7 along x and leaves leaf 0 empty.
    data[9] = half(0.75f); // voxel (9, 0, 0)
    SgGrid g;
    g.set(kSgUnitBox, {10, 10, 10, 0}, data.data());
    ASSERT_EQ(g.getNodes().getSize(), 1u);
    EXPECT_EQ(g.getLeaves().getSize(), 7u);
    const auto& node = g.getNodes()[0];
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(node.m_child[a] != kSgInvalid, a >= 1) << a;
    // The loop looks at the first eight slots only. This total shows that no other slot is in use.
    EXPECT_EQ(sgValidLeaves(g), 7);

    float v = 0;
    ASSERT_TRUE(sgSample(g, sgCentre(9, 0, 0, 10), v));
    EXPECT_EQ(v, 0.75f);
    ASSERT_TRUE(sgSample(g, sgCentre(20, 0, 0, 10), v)); // border: nearest edge voxel
    EXPECT_EQ(v, 0.75f);
    // Voxel 8 shares a leaf with voxel 9, so it is found and reads its own 0. A leaf is stored
    // whole or not at all.
    ASSERT_TRUE(sgSample(g, sgCentre(8, 0, 0, 10), v));
    EXPECT_EQ(v, 0.f);
    EXPECT_FALSE(sgSample(g, sgCentre(3, 0, 0, 10), v)); // leaf 0 holds nothing
}

TEST(SparseGrid, DenseAndSparseBuildsAgree)
{
    // Random sparse data over two internal nodes per axis, with some
    // negative values (kept, though they never make a block non-empty).
    const int4 res = {70, 9, 66, 0};
    // The fixed seed gives the same voxels on each run.
    std::mt19937 rng(7);
    std::vector<half> dense(size_t(res.x) * res.y * res.z, half(0.f));
    std::vector<int> coords;
    std::vector<half> values;
    for (int i = 0; i < 400; ++i)
    {
        const int x = int(rng() % res.x), y = int(rng() % res.y), z = int(rng() % res.z);
        // Values run from -0.2 to 1.78. A remainder of 10 gives zero, which is skipped because it
        // would look like background in the dense array.
        const float value = float(rng() % 100) / 50.f - 0.2f;
        if (value == 0.f)
            continue;
        dense[size_t(x) + size_t(res.x) * (y + size_t(res.y) * z)] = half(value);
        // A coordinate drawn twice is overwritten in the dense array but appears as two pairs
        // here, so the sparse build has to let the later pair win.
        coords.insert(coords.end(), {x, y, z});
        values.push_back(half(value));
    }
    SgGrid d, s;
    d.set(kSgUnitBox, res, dense.data());
    s.setSparse(kSgUnitBox, res, coords.data(), values.data(), int(values.size()));
    int checked = 0;
    for (int z = 0; z < res.z; ++z)
        for (int y = 0; y < res.y; ++y)
            for (int x = 0; x < res.x; ++x)
            {
                const float4 p = {(x + 0.5f) / res.x, (y + 0.5f) / res.y, (z + 0.5f) / res.z, 0};
                float a = 0, b = 0;
                const bool inDense = sgSample(d, p, a);
                const bool inSparse = sgSample(s, p, b);
                // Both builds are held to the value after rounding to half, so exact comparison is
                // right. Found voxels must match, and a voxel may be missing only if its value is
                // not positive.
                const float expected = float(dense[size_t(x) + size_t(res.x) * (y + size_t(res.y) * z)]);
                if (inSparse)
                {
                    ASSERT_EQ(b, expected) << x << " " << y << " " << z;
                }
                if (inDense)
                {
                    ASSERT_EQ(a, expected) << x << " " << y << " " << z;
                }
                // The dense build skips blocks whose values are all <= 0.
                if (expected > 0.f)
                {
                    ASSERT_TRUE(inDense && inSparse) << x << " " << y << " " << z;
                    ++checked;
                }
            }
    // Keeps the test from passing on a grid where hardly any positive voxel was compared.
    EXPECT_GT(checked, 100);
}

TEST(SparseGrid, InsertBoundsAndNegativeCoordinates)
{
    SgGrid empty;
    const int origin[3] = {0, 0, 0};
    const half one(1.f);
    empty.insert(origin, &one); // nothing built: ignored
    EXPECT_EQ(empty.getNodes().getSize(), 0u);

    SgGrid g;
    g.set(kSgUnitBox, {10, 10, 10, 0}, 0.2f);
    // The grown box covers the indices 0 to 63, so 64 is the first one past it and the insert is
    // dropped.
    const int outside[3] = {64, 0, 0};
    g.insert(outside, &one);
    EXPECT_EQ(g.getNodes().getSize(), 0u);

    // Negative coordinates are clamped instead of dropped: -5 ends up in voxel 0, as the sample at
    // (0, 3, 3) shows.
    const int negative[3] = {-5, 3, 3};
    const half v(0.5f);
    g.insert(negative, &v);
    ASSERT_EQ(g.getNodes().getSize(), 1u);
    ASSERT_EQ(g.getLeaves().getSize(), 1u);
    float out = 0;
    ASSERT_TRUE(sgSample(g, sgCentre(0, 3, 3, 10), out));
    EXPECT_EQ(out, 0.5f);
    ASSERT_TRUE(sgSample(g, sgCentre(1, 3, 3, 10), out)); // same leaf, still 0
    EXPECT_EQ(out, 0.f);

    const int border[3] = {63, 63, 63}; // beyond the caller's 10, inside the grown box
    g.insert(border, &one);
    ASSERT_TRUE(sgSample(g, sgCentre(63, 63, 63, 10), out));
    EXPECT_EQ(out, 1.f);
    // Voxel 63 lies in the last leaf of the same node, so a second leaf is added.
    EXPECT_EQ(g.getLeaves().getSize(), 2u);
}

TEST(SparseGrid, SampleOutsideTheGrownBoxIsFalse)
{
    std::vector<half> ones(8 * 8 * 8, half(1.f));
    SgGrid g;
    g.set(kSgUnitBox, {8, 8, 8, 0}, ones.data());
    float v = 0;
    ASSERT_TRUE(sgSample(g, {0.5f, 0.5f, 0.5f, 0}, v)); // inside the caller's box
    // Eight voxels per unit and 64 voxels per axis put the grown box's edge at 8, so 7.9 is still
    // inside and 8.01 is not.
    ASSERT_TRUE(sgSample(g, {7.9f, 7.9f, 7.9f, 0}, v)); // the border copies
    for (int axis = 0; axis < 3; ++axis)
        for (float outside : {-0.01f, 8.01f, std::nanf("")})
        {
            float4 p = {0.5f, 0.5f, 0.5f, 0};
            p[axis] = outside;
            EXPECT_FALSE(sgSample(g, p, v)) << axis << " " << outside;
        }
    EXPECT_FALSE(sgSample(SgGrid(), {0, 0, 0, 0}, v));
}

TEST(SparseGrid, SparseBuildWithoutPairsIsAnEmptyTree)
{
    SgGrid g;
    // Null arrays are fine with a count of 0. 100 voxels need 13 leaves and so 2 nodes on x, while
    // y and z need one each, hence a table of 2.
    g.setSparse(kSgUnitBox, {100, 20, 10, 0}, nullptr, nullptr, 0);
    EXPECT_EQ(g.getRes2().x, 2);
    EXPECT_EQ(g.getTopLevel().getSize(), 2u);
    EXPECT_EQ(g.getNodes().getSize(), 0u);
    // A count of 3 with null arrays is refused, with a different code than a bad resolution.
    sgExpectCode([&] { g.setSparse(kSgUnitBox, {4, 4, 4, 0}, nullptr, nullptr, 3); }, 14);
}

TEST(SparseGrid, SerializationIsByteExactAndSized)
{
    std::vector<half> data(20 * 70 * 5, half(0.f));
    data[3] = half(2.f);
    // This is voxel (7, 69, 0) and the one above is (3, 0, 0). 69 is past 63, so the two fall into
    // different nodes.
    data[20 * 69 + 7] = half(0.25f);
    SgGrid g;
    g.set({{1, 2, 3, 0}, {-1, -2, -3, 0}}, {20, 70, 5, 0}, data.data());
    TarnelTest::MemoryStream s;
    g.serialize(s);
    ASSERT_EQ(s.bytes().size(), g.getSerializedDataSize());

    uint32_t counts[4], offsets[4];
    // The header ends with four counts at byte 80 and four offsets at byte 96, which brings it to
    // 112 bytes, where the table starts.
    std::memcpy(counts, s.bytes().data() + 80, 16);
    std::memcpy(offsets, s.bytes().data() + 96, 16);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], g.getNodes().getSize());
    EXPECT_EQ(counts[2], g.getLeaves().getSize());
    EXPECT_EQ(offsets[0], 112u);
    EXPECT_EQ(offsets[1], 112u + 4 * counts[0]);
    // A node takes 512 child indices of 4 bytes, 2048 in all, and a leaf 512 halves of 2 bytes,
    // 1024 in all.
    EXPECT_EQ(offsets[2], offsets[1] + 2048 * counts[1]);
    EXPECT_EQ(s.bytes().size(), offsets[2] + 1024ull * counts[2]);

    SgGrid r;
    r.deserialize(s, 13);
    TarnelTest::MemoryStream again;
    r.serialize(again);
    EXPECT_EQ(again.bytes(), s.bytes());
    float v = 0;
    // Voxels measure 2/20 = 0.1, 4/70 = 0.0571 and 6/5 = 1.2, so this is the centre of voxel (3,
    // 0, 0).
    ASSERT_TRUE(sgSample(r, {-1 + 3 * 0.1f + 0.05f, -2 + 0.02857f, -3 + 0.6f, 0}, v));
    EXPECT_EQ(v, 2.f);
}

TEST(SparseGrid, HostileStreamsAreRefusedBeforeUse)
{
    std::vector<half> data(8 * 8 * 8, half(1.f));
    SgGrid g;
    g.set(kSgUnitBox, {8, 8, 8, 0}, data.data());
    TarnelTest::MemoryStream good;
    g.serialize(good);
    const std::vector<unsigned char> bytes = good.bytes();
    // The table has one 4-byte entry behind the header, so the first node's child 0 is at byte
    // 116.
    const size_t firstChild = 112 + 4;
    const size_t firstLeafIndexOfNode = firstChild; // node 0, child 0

    // Each case overwrites one 32-bit field. The good grid has one node and, since the border
    // repeats the ones, 512 leaves, so leaf 5000 and node 1 are both out of range, and a table
    // count of 2 contradicts the resolution.
    const struct
    {
        const char* name;
        size_t offset;
        uint32_t value;
        bool truncate;
    } cases[] = {
        {"leaf index past the leaves", firstLeafIndexOfNode, 5000, false},
        {"node index past the nodes", 112, 1, false},
        {"table count not the node resolution", 80, 2, false},
        {"leaf count beyond the stream", 88, 0x7FFFFFFF, false},
        {"negative resolution", 64, 0xFFFFFFFF, false},
        {"cut short", 0, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TarnelTest::MemoryStream s;
        std::vector<unsigned char> b = bytes;
        if (!c.truncate)
            std::memcpy(b.data() + c.offset, &c.value, 4);
        s.write(b.data(), c.truncate ? b.size() - 1 : b.size());
        SgGrid r;
        sgExpectCode([&] { r.deserialize(s, 13); }, 4);
        float v = 0;
        // The point lies inside the box of the good grid. After a refusal nothing may be found
        // there, because a partly loaded tree could follow the bad index.
        EXPECT_FALSE(sgSample(r, {0.5f, 0.5f, 0.5f, 0}, v));
    }
}

TEST(SparseGrid, AllocateMakesAnEmptyGridThatTellsItsCallbacks)
{
    struct SgCounter : CallbackBase
    {
        std::vector<const void*> seen;
        // Logs each call, so the checks below also prove that each callback was told exactly once.
        void onDelete(const void* o) override { seen.push_back(o); }
    } a, b;
    GridBase* g = GridBase::allocate(0);
    EXPECT_EQ(g->getType(), 9);
    EXPECT_EQ(g->getDefaultChangeKind(), 0x10000u);
    EXPECT_EQ(g->getRefCount(), 0);
    EXPECT_EQ(g->getHeaderSize(), 112u);
    EXPECT_EQ(g->getMajorant(), 0.f);
    EXPECT_EQ(g->getSerializedDataSize(), 112u);
    g->addCallback(&a);
    g->addCallback(&b);
    // Taken before the release, since g no longer points to a living object afterwards.
    const void* address = g;
    // The count is 0 with only the creator left, so this single release destroys the grid and
    // tells both callbacks.
    g->removeReference();
    EXPECT_EQ(a.seen, std::vector<const void*>{address});
    EXPECT_EQ(b.seen, std::vector<const void*>{address});
}
