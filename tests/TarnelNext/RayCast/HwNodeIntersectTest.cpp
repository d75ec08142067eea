// The node-intersection operation's reference model: dispatch and invalid
// requests, the watertight triangle test with its edge rules, the grown box
// test and the child sort, and the same words from the host build and from
// PoCL.
#include "Core/ClKernels/KernelSourceLists.h"
#include "KvnTestSupport.h"
#include "RayCast/IntersectHWIHost.h"

#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace TarnelNext;
using namespace TarnelNext::Hwi;

// Marks an absent child in a box node and an unused word in a box result.
constexpr u32 kNone = 0xFFFFFFFFu;

// A 256-byte aligned node array of `slots` 64-byte slots.
class Nodes
{
public:
    // The 64 extra words, 256 bytes, leave room to move the first slot up to the next aligned
    // address.
    explicit Nodes(size_t slots) : m_words(slots * 16 + 64, 0u), m_slots(slots)
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(m_words.data());
        // Words to skip to reach a multiple of 256. An address with remainder 16 skips (256 - 16)
        // / 4 = 60 words. The outer remainder turns 256 into 0 when the buffer is already aligned.
        m_first = (256 - a % 256) % 256 / 4;
    }
    // A slot is 16 words. Node pointers in these tests are slot * 8 + type, so 16 means slot 2,
    // type 0.
    u32* slot(u32 i) { return m_words.data() + m_first + 16 * size_t(i); }
    u64 base() const { return u64(reinterpret_cast<uintptr_t>(m_words.data() + m_first)); }
    // The descriptor holds the address of this buffer, so it is good only while the object lives.
    // size limits the slot index: 3 admits slot 2 and 2 doesn't. The default is large enough never
    // to matter here.
    PackedBvhDescriptor desc(u32 mode = 1, u32 sort = 1, u64 size = HWI_MASK42) const
    {
        return pack_bvh_descriptor(base(), size, sort, 6u, 0u, mode, 0u);
    }
    const u8* bytes() const { return reinterpret_cast<const u8*>(m_words.data() + m_first); }
    size_t byteSize() const { return m_slots * 64; }

    // A float box node over two slots.
    void boxNode(u32 i, const u32 children[4], const float boxes[4][6])
    {
        // Four child words and 24 floats make 112 bytes, which run on into slot i + 1. That slot
        // must be kept free. Each box is its lower corner, then its upper one.
        u32* w = slot(i);
        for (int k = 0; k < 4; ++k) w[k] = children[k];
        std::memcpy(w + 4, boxes, 96);
    }
    void triangleNode(u32 i, const float v[5][3], u32 triangleId = 4)
    {
        u32* w = slot(i);
        // Five vertices of three floats fill words 0 to 14 and leave the last word of the slot for
        // the id.
        std::memcpy(w, v, 60);
        w[15] = triangleId;
    }

private:
    std::vector<u32> m_words;
    size_t m_slots;
    // Belongs to the address of this very buffer. A copied object would keep the number while its
    // own buffer may be aligned differently.
    size_t m_first;
};

// Repeats z in w, as the device kernel below does when it builds its vectors.
float4 v4(float x, float y, float z) { return make_float4(x, y, z, z); }
// A zero component gives an infinity with the sign of the zero, and the tests rely on passing such
// values on.
float4 inv4(const float4& d) { return make_float4(1.f / d.x, 1.f / d.y, 1.f / d.z, 1.f / d.z); }

// extent is measured in lengths of d, which isn't normalised: with d = (0, 0, -2) and extent 1 the
// ray reaches two units down.
uint4 run(u32 pointer, float extent, float4 o, float4 d, const PackedBvhDescriptor& desc)
{
    return hw_bvh_intersect_ray(pointer, extent, o, d, inv4(d), desc);
}

// Results arrive as integer words. For triangles x and y are a numerator and a denominator, so the
// distance is asF(x) / asF(y), and infinity over 1 stands for a miss.
float asF(u32 u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Neighbouring triangles of the node share vertices, so five are enough for four triangles.
const float kTri[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 2, 0}};

TEST(HwNodeModel, DispatchAndInvalidRequests)
{
    Nodes n(8);
    n.triangleNode(2, kTri);
    // One child in use. The boxes of the other three slots are zeros, but their child words mark
    // them as absent.
    const u32 children[4] = {16u, kNone, kNone, kNone};
    const float boxes[4][6] = {{-1, -1, -1, 1, 1, 1}};
    n.boxNode(0, children, boxes);
    const float4 o = v4(0.2f, 0.2f, 1.f), d = v4(0.f, 0.f, -2.f);

    // A descriptor whose type is not 8 answers zeros for every node.
    PackedBvhDescriptor bad = n.desc();
    // The type sits in the top four bits of s1. They must be cleared before another value is or-ed
    // in.
    bad.s1 &= ~(u64(0xF) << 60);
    bad.s1 |= u64(3) << 60;
    for (const u32 p : {5u, 16u, 6u, 7u})
    {
        const uint4 r = run(p, 1.f, o, d, bad);
        EXPECT_EQ(0u, r.x | r.y | r.z | r.w) << p;
    }
    // Types 6 and 7 continue as box requests, invalid.
    for (const u32 p : {6u, 7u, 22u})
    {
        // Pointer 22 is slot 2 with type 6, so the answer doesn't depend on the slot holding a
        // triangle.
        const uint4 r = run(p, 1.f, o, d, n.desc());
        EXPECT_TRUE(r.x == kNone && r.y == kNone && r.z == kNone && r.w == kNone) << p;
    }
    struct Bad
    {
        float4 o, d;
        float extent;
    };
    const float nan = std::nanf(""), inf = INFINITY;
    const Bad cases[] = {{v4(inf, 0.2f, 1.f), d, 1.f}, {v4(0.2f, -inf, 1.f), d, 1.f}, {v4(nan, 0.2f, 1.f), d, 1.f},
                         {o, v4(0.f, nan, -2.f), 1.f}, {o, d, nan}};
    for (const Bad& c : cases)
    {
        const uint4 box = hw_bvh_intersect_ray(5u, c.extent, c.o, c.d, inv4(c.d), n.desc());
        EXPECT_TRUE(box.x == kNone && box.y == kNone && box.z == kNone && box.w == kNone);
        const uint4 m1 = hw_bvh_intersect_ray(16u, c.extent, c.o, c.d, inv4(c.d), n.desc(1));
        // An invalid triangle request answers infinity over 1, so a caller that divides sees an
        // ordinary miss. The modes differ in z: 0 in mode 1, all ones in place of the id in mode
        // 0.
        EXPECT_EQ(as_uint(INFINITY), m1.x);
        EXPECT_EQ(as_uint(1.f), m1.y);
        EXPECT_EQ(0u, m1.z | m1.w);
        const uint4 m0 = hw_bvh_intersect_ray(16u, c.extent, c.o, c.d, inv4(c.d), n.desc(0));
        EXPECT_EQ(as_uint(INFINITY), m0.x);
        EXPECT_EQ(as_uint(1.f), m0.y);
        EXPECT_EQ(kNone, m0.z);
        EXPECT_EQ(0u, m0.w);
    }
    // An index at or beyond the addressable size is invalid.
    const uint4 past = run(16u, 1.f, o, d, n.desc(1, 1, 2));
    EXPECT_EQ(as_uint(INFINITY), past.x);
    const uint4 inside = run(16u, 1.f, o, d, n.desc(1, 1, 3));
    // From z = 1 with a step of -2 the plane z = 0 is met at half the ray.
    EXPECT_NEAR(0.5f, asF(inside.x) / asF(inside.y), 1e-6f);
}

TEST(HwNodeModel, TriangleTypesModesAndMisses)
{
    Nodes n(4);
    n.triangleNode(0, kTri, 0x04030201u);
    // Each type's triangle: (v0 v1 v2), (v1 v3 v2), (v2 v3 v4), (v2 v4 v0).
    struct Case
    {
        u32 type;
        float x, y;
    };
    // Centroids of the four triangles.
    const Case inside[] = {{0, 1.f / 3, 1.f / 3}, {1, 2.f / 3, 2.f / 3}, {2, 0.f, 4.f / 3}, {3, -1.f / 3, 1.f}};
    // Shoots straight down at each centroid and asks all four types of the same node. The ray's
    // own type must hit at 2 / 4 = 0.5. For the others, a status that says miss has to come with
    // an infinite ratio.
    for (const Case& c : inside)
    {
        const float4 o = v4(c.x, c.y, 2.f), d = v4(0.f, 0.f, -4.f);
        for (u32 t = 0; t < 4; ++t)
        {
            const uint4 r = run(t, 1.f, o, d, n.desc(0));
            const bool hit = r.w == 1u;
            // Mode 0: parameter, id + type, status.
            EXPECT_EQ(0x04030201u + t, r.z);
            if (t == c.type)
            {
                EXPECT_TRUE(hit) << "type " << t;
                EXPECT_NEAR(0.5f, asF(r.x) / asF(r.y), 1e-6f);
            }
            if (!hit)
            {
                EXPECT_EQ(INFINITY, asF(r.x) / asF(r.y));
            }
        }
    }
    // Mode 1 with triangle id 4: the U and V numerators, barycentrics after
    // division by the denominator.
    Nodes m(1);
    m.triangleNode(0, kTri, 4);
    const uint4 r = run(0u, 1.f, v4(0.2f, 0.5f, 1.f), v4(0.f, 0.f, -2.f), m.desc(1));
    const float den = asF(r.y);
    EXPECT_NEAR(0.5f, asF(r.x) / den, 1e-6f);
    // The point (0.2, 0.5) is 0.3 v0 + 0.2 v1 + 0.5 v2. The weight of v2 isn't returned and
    // follows as 1 minus the other two.
    EXPECT_NEAR(0.3f, asF(r.z) / den, 1e-6f) << "weight of v0";
    EXPECT_NEAR(0.2f, asF(r.w) / den, 1e-6f) << "weight of v1";
    // Behind the origin and parallel: missed.
    const uint4 behind = run(0u, 1.f, v4(0.2f, 0.2f, -1.f), v4(0.f, 0.f, -2.f), m.desc(1));
    EXPECT_EQ(INFINITY, asF(behind.x) / asF(behind.y));
    // This ray lies in the triangle's plane and runs across it, yet counts as a miss.
    const uint4 parallel = run(0u, 1.f, v4(-1.f, 0.2f, 0.f), v4(3.f, 0.f, 0.f), m.desc(1));
    EXPECT_EQ(INFINITY, asF(parallel.x) / asF(parallel.y));
    const uint4 parallel0 = run(0u, 1.f, v4(-1.f, 0.2f, 0.f), v4(3.f, 0.f, 0.f), m.desc(0));
    EXPECT_EQ(0u, parallel0.w);
}

// Rays through the diagonal two triangles share, and through edges that lie
// on the coordinate axes (zero numerators decided by the edge rules): each
// hits exactly one of the two.
TEST(HwNodeModel, RaysThroughSharedEdgesHitExactlyOneTriangle)
{
    Nodes n(2);
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 1, 0}, d[3] = {0, 1, 0};
    // Only type 0 is asked, which uses the first three vertices. The remaining two stay zero.
    float t1[5][3] = {}, t2[5][3] = {};
    std::memcpy(t1[0], a, 12), std::memcpy(t1[1], b, 12), std::memcpy(t1[2], c, 12);
    std::memcpy(t2[0], a, 12), std::memcpy(t2[1], c, 12), std::memcpy(t2[2], d, 12);
    n.triangleNode(0, t1);
    n.triangleNode(1, t2);
    // Two more sharing the axis edge x = 0 (from (0, 0) to (0, 1)).
    Nodes e(2);
    const float f[3] = {-1, 0.5f, 0};
    float t3[5][3] = {}, t4[5][3] = {};
    std::memcpy(t3[0], a, 12), std::memcpy(t3[1], d, 12), std::memcpy(t3[2], f, 12);
    std::memcpy(t4[0], a, 12), std::memcpy(t4[1], b, 12), std::memcpy(t4[2], d, 12);
    e.triangleNode(0, t3);
    e.triangleNode(1, t4);

    std::mt19937 rng(8);
    // Points on the edge keep clear of its ends, where the ray would touch a corner instead of the
    // edge alone.
    std::uniform_real_distribution<float> u(0.02f, 0.98f), h(0.5f, 3.f), side(-2.f, 2.f);
    int doubles = 0, misses = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const float s = u(rng);
        const bool axis = i % 2 == 1;
        // A point on the edge, an origin above or below, sometimes straight
        // down (zero numerators along the whole ray).
        const float4 target = axis ? v4(0.f, s, 0.f) : v4(s, s, 0.f);
        // The three remainders of i combine freely, so eight successive rays cover both edges,
        // straight and slanted, from above and from below.
        const bool straight = i % 4 < 2;
        const float zsign = i % 8 < 4 ? 1.f : -1.f;
        const float4 o = straight ? v4(target.x, target.y, h(rng) * zsign)
                                  : v4(target.x + side(rng), target.y + side(rng), h(rng) * zsign);
        // Twice the way to the target puts the hit near 0.5, well inside the extent of 1.
        const float4 dir = v4(2.f * (target.x - o.x), 2.f * (target.y - o.y), 2.f * (target.z - o.z));
        const Nodes& pair = axis ? e : n;
        int hits = 0;
        for (u32 t = 0; t < 2; ++t)
        {
            const uint4 r = run(t * 8, 1.f, o, dir, pair.desc(0));
            hits += r.w == 1u;
        }
        // Totals are checked after the loop, so a broken edge rule gives one failure with a count
        // instead of thousands of messages.
        doubles += hits > 1;
        misses += hits == 0;
    }
    EXPECT_EQ(0, doubles);
    EXPECT_EQ(0, misses);
}

TEST(HwNodeModel, AddUlpGrowsMagnitudeAndKeepsSpecialValues)
{
    const float maxF = 3.4028235e38f;
    struct Case
    {
        float v;
        u32 n;
        float expected;
    };
    // Zero, the denormal 1e-40 and infinity come back unchanged, and the largest float doesn't
    // step over into infinity. The last case crosses a power of two, where the exponent has to
    // carry.
    const Case cases[] = {
        {0.f, 6, 0.f},
        {1e-40f, 6, 1e-40f},
        {INFINITY, 6, INFINITY},
        {maxF, 6, maxF},
        {-maxF, 1, -maxF},
        {1.f, 1, std::nextafter(1.f, 2.f)},
        {-1.f, 2, std::nextafter(std::nextafter(-1.f, -2.f), -2.f)},
        {std::nextafter(2.f, 0.f), 1, 2.f},
    };
    // Compares bits, so a zero of the wrong sign would fail. NaN has many bit patterns and is
    // tested apart.
    for (const Case& c : cases) EXPECT_EQ(as_uint(c.expected), as_uint(hw_add_ulp(c.v, c.n))) << c.v;
    EXPECT_TRUE(std::isnan(hw_add_ulp(std::nanf(""), 6)));
}

TEST(HwNodeModel, BoxTestKeepsSixUlpGrazesAndSortsNearestFirst)
{
    Nodes n(2);
    // A ray along x from the origin to x = 1; child k's box starts at x0_k.
    const auto node = [&n](const float x0[4], const u32 children[4]) {
        float boxes[4][6];
        for (int k = 0; k < 4; ++k)
        {
            const float b[6] = {x0[k], -1.f, -1.f, x0[k] + 0.5f, 1.f, 1.f};
            std::memcpy(boxes[k], b, sizeof(b));
        }
        n.boxNode(0, children, boxes);
    };
    const u32 children[4] = {100u, 200u, 300u, 400u};
    const float4 o = v4(0.f, 0.f, 0.f), d = v4(1.f, 0.f, 0.f);
    {
        // With extent 1, child 0 begins six ulps past the end of the ray and is kept. Child 1
        // begins seven past it and is dropped.
        const float x0[4] = {hw_add_ulp(1.f, 6), hw_add_ulp(1.f, 7), 5.f, 0.25f};
        node(x0, children);
        const uint4 r = run(5u, 1.f, o, d, n.desc());
        EXPECT_EQ(400u, r.x) << "nearest first";
        EXPECT_EQ(100u, r.y) << "the graze within six ulps is kept";
        EXPECT_EQ(kNone, r.z);
        EXPECT_EQ(kNone, r.w);
    }
    {
        const float x0[4] = {3.f, 4.f, 5.f, 0.5f};
        node(x0, children);
        const uint4 r = run(5u, 1.f, o, d, n.desc());
        EXPECT_EQ(400u, r.x) << "only child 3";
        EXPECT_TRUE(r.y == kNone && r.z == kNone && r.w == kNone);
        // Without sorting a child keeps its own position and the gaps stay. With it, hits move to
        // the front.
        const uint4 unsorted = run(5u, 1.f, o, d, n.desc(1, 0));
        EXPECT_TRUE(unsorted.x == kNone && unsorted.y == kNone && unsorted.z == kNone && unsorted.w == 400u);
    }
    {
        // The entry distances 0.6, 0.2, 0.4 and 0 give the order 3, 1, 2, 0. An extent of 0.3
        // leaves children 3 and 1.
        const float x0[4] = {0.6f, 0.2f, 0.4f, 0.f};
        node(x0, children);
        const uint4 r = run(5u, 1.f, o, d, n.desc());
        EXPECT_EQ(400u, r.x);
        EXPECT_EQ(200u, r.y);
        EXPECT_EQ(300u, r.z);
        EXPECT_EQ(100u, r.w);
        // The extent cuts the farther boxes off.
        const uint4 near = run(5u, 0.3f, o, d, n.desc());
        EXPECT_EQ(400u, near.x);
        EXPECT_EQ(200u, near.y);
        EXPECT_EQ(kNone, near.z);
    }
}

class HwNodeDevice : public kvntest::ClFixture
{
};

// Random rays against float and half box nodes and all four triangle types
// in both return modes: PoCL and the host build return the same words.
TEST_F(HwNodeDevice, HostAndDeviceReturnTheSameWords)
{
    // A ray takes 12 floats: origin at 0, direction at 3, inverse direction at 6, extent at 9 and
    // return mode at 10, with the last one unused. The kernel adds the slot bias of its node
    // buffer to the slot part of the pointer and keeps the three type bits. The host call needs no
    // bias because Nodes aligns its own array.
    static const char* kKernel =
        "KERNEL_BEGIN void HwNodeKernel(const GLOBAL u8* gNodes, const GLOBAL u32* gPtr, const GLOBAL float* gRay,\n"
        "    GLOBAL uint4* gOut, int n)\n"
        "{\n"
        "    const int i = (int)GET_GLOBAL_IDX;\n"
        "    if (i >= n) return;\n"
        "    const HwiLevel l = Hwi_level(gNodes);\n"
        "    const GLOBAL float* r = gRay + 12 * i;\n"
        "    const u32 p = gPtr[i];\n"
        "    const PackedBvhDescriptor d = pack_bvh_descriptor((u64)(size_t)gNodes, HWI_MASK42, 1u, 6u, 0u,\n"
        "        (u32)r[10], 0u);\n"
        "    const u32 biased = (((p >> 3) + l.m_slotBias) << 3) | (p & 7u);\n"
        "    gOut[i] = hw_bvh_intersect_ray(biased, r[9], make_float4(r[0], r[1], r[2], r[2]),\n"
        "        make_float4(r[3], r[4], r[5], r[5]), make_float4(r[6], r[7], r[8], r[8]), d);\n"
        "}\n";
    const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::RayCastHWI);
    ASSERT_EQ(11, list.m_count);
    // Takes the first ten texts and puts the test kernel in place of the eleventh. The count
    // asserted above guards this choice, so look at the list again when it changes.
    std::vector<const char*> texts(list.m_texts, list.m_texts + 10);
    texts.push_back(kKernel);
    kvn::Device* cl = m_device.get();
    const kvn::Kernel* kernel = cl->getKernel("HwNodeModelTest", "HwNodeKernel", "-I ../", texts.data(),
                                              int32_t(texts.size()), nullptr, 0, false);
    ASSERT_NE(nullptr, kernel);

    // Slots: 0-1 a float box node, 2 a half box node, 3-6 triangle nodes.
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    Nodes nodes(7);
    // Pointers to slots 3 to 6 with type 0. They are handed back as results and not followed.
    const u32 children[4] = {24u, 32u, 40u, 48u};
    float boxes[4][6];
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a)
        {
            const float c = u(rng) * 0.6f, e = 0.05f + 0.3f * std::fabs(u(rng));
            boxes[k][a] = c - e;
            boxes[k][3 + a] = c + e;
        }
    nodes.boxNode(0, children, boxes);
    {
        u32* w = nodes.slot(2);
        for (int k = 0; k < 4; ++k) w[k] = children[k];
        // 24 halves take 48 bytes, so with the child words this node fits in a single slot.
        // Rounding to half may shift the boxes a little, but both sides read the same bytes.
        Tarnel::half halves[24];
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 6; ++c) halves[6 * k + c] = Tarnel::half(boxes[k][c]);
        std::memcpy(w + 4, halves, sizeof(halves));
    }
    for (u32 s = 3; s < 7; ++s)
    {
        float v[5][3];
        for (auto& p : v)
            for (float& x : p) x = u(rng);
        nodes.triangleNode(s, v, 0x0B060904u);
    }
    const int count = 4096;
    std::vector<u32> pointers(count);
    std::vector<float> rays(12 * size_t(count));
    // Slot times 8 plus type: the float box, the half box, then the four triangle types, each in a
    // slot of its own.
    const u32 kinds[] = {5u, 2u * 8 + 4, 3u * 8 + 0, 4u * 8 + 1, 5u * 8 + 2, 6u * 8 + 3};
    for (int i = 0; i < count; ++i)
    {
        pointers[size_t(i)] = kinds[i % 6];
        float* r = &rays[12 * size_t(i)];
        const float4 o = make_float4(2.f * u(rng), 2.f * u(rng), 2.f * u(rng), 0.f);
        const float4 t = make_float4(0.5f * u(rng), 0.5f * u(rng), 0.5f * u(rng), 0.f);
        // The scale runs from 0.5 to 2.5, so the aimed point lies between 2 and 0.4 along the ray,
        // and some rays end before they reach it.
        float4 d = (t - o) * (1.5f + u(rng));
        // Zeros of both signs make infinite inverses, a place where two implementations could
        // easily part.
        if (i % 17 == 0) d.x = 0.f;
        if (i % 23 == 0) d.y = -0.f;
        r[0] = o.x, r[1] = o.y, r[2] = o.z, r[3] = d.x, r[4] = d.y, r[5] = d.z;
        // Computed once here and sent to both sides, so a difference in division can't be taken
        // for one in the node test.
        r[6] = 1.f / d.x, r[7] = 1.f / d.y, r[8] = 1.f / d.z;
        r[9] = i % 5 == 0 ? 0.3f : 1.f;
        // The mode changes after each round of six kinds, so every kind is run in both modes.
        r[10] = float((i / 6) % 2);
    }
    kvn::Buffer<char> nodeBuf, rayBuf;
    kvn::Buffer<u32> ptrBuf;
    kvn::Buffer<uint4> outBuf;
    nodeBuf.allocate(cl, int64_t(nodes.byteSize()));
    rayBuf.allocate(cl, int64_t(rays.size() * 4));
    // allocate counts elements while the copies count bytes, hence count here and count * 4 below.
    ptrBuf.allocate(cl, count);
    outBuf.allocate(cl, count);
    cl->copyH2D(&nodeBuf, nodes.bytes(), int64_t(nodes.byteSize()), 0, nullptr);
    cl->copyH2D(&rayBuf, rays.data(), int64_t(rays.size() * 4), 0, nullptr);
    cl->copyH2D(&ptrBuf, pointers.data(), count * 4, 0, nullptr);
    kvn::Launcher launcher(cl, kernel);
    // Same order as the kernel's parameters, with n following as the constant.
    const kvn::BufferInfo args[] = {{&nodeBuf, 0}, {&ptrBuf, 0}, {&rayBuf, 0}, {&outBuf, 0}};
    launcher.setBuffers(args, 4);
    launcher.setConst(count);
    float ms = 0.f;
    ASSERT_EQ(0, launcher.launch2D(count, 1, 64, 1, nullptr, ms));
    std::vector<uint4> device(count);
    cl->copyD2H(device.data(), &outBuf, count * 16, 0, nullptr);
    // The copied words must not be read before this wait returns.
    cl->waitForCompletion();
    int boxHits = 0, triHits = 0;
    for (int i = 0; i < count; ++i)
    {
        const float* r = &rays[12 * size_t(i)];
        // Sort and size equal what the kernel packs. The base is the host's address, so the words
        // can agree only if they don't depend on where the nodes lie.
        const PackedBvhDescriptor d = nodes.desc(u32(r[10]));
        const uint4 host = hw_bvh_intersect_ray(pointers[size_t(i)], r[9], make_float4(r[0], r[1], r[2], r[2]),
                                                make_float4(r[3], r[4], r[5], r[5]),
                                                make_float4(r[6], r[7], r[8], r[8]), d);
        const uint4& dev = device[size_t(i)];
        ASSERT_TRUE(host.x == dev.x && host.y == dev.y && host.z == dev.z && host.w == dev.w)
            << "ray " << i << " pointer " << pointers[size_t(i)] << ": " << host.x << " " << host.y << " " << host.z
            << " " << host.w << " vs " << dev.x << " " << dev.y << " " << dev.z << " " << dev.w;
        // Types 4 and 5 are boxes, and sorting puts a hit child first, so x alone tells. For
        // triangles a finite ratio means a hit in either mode.
        if ((pointers[size_t(i)] & 7u) >= 4u)
            boxHits += host.x != kNone;
        else
            triHits += std::isfinite(asF(host.x) / asF(host.y));
    }
    // Without these minimums the comparison could pass on rays that miss everything.
    EXPECT_GT(boxHits, 200);
    EXPECT_GT(triHits, 50);
}
} // namespace
