// The contour integrator's host outline pass on synthetic AOVs: grey levels
// from object, material and normal boundaries, the parameters, the debug
// colours, the red error fill, the stop flag and the frame buffer's lock.
#include "Integrator/IntegratorGpu/ContourPostPass.h"

#include "Common/FrameBufferHost.h"
#include "Common/KeyHash.h"
#include "Core/KzrBackend.h"
#include "Core/Options.h"

#include <Base/Thread/ThreadPool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using ContourFrameBuffer = TarnelNext::FrameBufferHostBase<TarnelNext::float4, TarnelNext::f4_f4>;
using TarnelNext::float4;

struct ContourPoolDeleter
{
    void operator()(Tarnel::ThreadPool* p) const { p->removeReference(); }
};

// A colour frame buffer with object-id, material-index and normal AOVs, all
// cleared (ids 0, normals zero = no hit).
struct ContourScene
{
    ContourScene(int w, int h, int aovWidth = 0, int aovHeight = 0) : width(w), height(h)
    {
        colour.setSize(w, h);
        colour.clear();
        for (ContourFrameBuffer* fb : {&objectIds, &materials, &normals})
        {
            fb->setSize(aovWidth ? aovWidth : w, aovHeight ? aovHeight : h);
            fb->clear();
        }
        options.insertAov(8, &objectIds);
        options.insertAov(3, &materials);
        options.insertAov(6, &normals);
    }
    void set(const char* key, float value) { options.m_internalParameters[TarnelNext::keyHash(key)] = value; }
    void widths(float obj, float mat, float nrm)
    {
        set("contour.linewidth.objid", obj);
        set("contour.linewidth.matid", mat);
        set("contour.linewidth.normal", nrm);
    }
    float4& at(ContourFrameBuffer& fb, int x, int y) { return fb.begin()[size_t(y) * fb.getWidth() + x]; }
    void objectId(int x, int y, float id) { at(objectIds, x, y).x = id; }
    void material(int x, int y, float id) { at(materials, x, y).x = id; }
    // Stores n encoded as (n + 1) / 2.
    void normal(int x, int y, float nx, float ny, float nz)
    {
        at(normals, x, y) = {(nx + 1.0f) * 0.5f, (ny + 1.0f) * 0.5f, (nz + 1.0f) * 0.5f, 0.0f};
    }
    void run() { TarnelNext::extractContour({uint32_t(width), uint32_t(height), 0, 0, &colour}, options, nullptr); }
    float4 pixel(int x, int y) { return at(colour, x, y); }
    float grey(int x, int y) { return at(colour, x, y).x; }
    uint32_t count(int x, int y) const { return colour.beginCounter()[size_t(y) * width + x]; }

    int width, height;
    ContourFrameBuffer colour, objectIds, materials, normals;
    TarnelNext::Options options;
};

void expectPixel(ContourScene& s, int x, int y, float4 want)
{
    const float4 got = s.pixel(x, y);
    EXPECT_FLOAT_EQ(got.x, want.x) << x << "," << y;
    EXPECT_FLOAT_EQ(got.y, want.y) << x << "," << y;
    EXPECT_FLOAT_EQ(got.z, want.z) << x << "," << y;
    EXPECT_FLOAT_EQ(got.w, want.w) << x << "," << y;
    EXPECT_EQ(s.count(x, y), 1u) << x << "," << y;
}

void expectAll(ContourScene& s, float4 want)
{
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            expectPixel(s, x, y, want);
}
} // namespace

TEST(ContourPostPass, ParametersByKeyHash)
{
    EXPECT_EQ(TarnelNext::keyHash("contour.antialiasing"), 471677781u);
    TarnelNext::Options options;
    const TarnelNext::ContourParameters defaults = TarnelNext::ContourParameters::read(options);
    EXPECT_EQ(defaults.objId, 1);
    EXPECT_EQ(defaults.matId, 1);
    EXPECT_EQ(defaults.normal, 1);
    EXPECT_EQ(defaults.lineWidthObjId, 1);
    EXPECT_EQ(defaults.lineWidthMatId, 1);
    EXPECT_EQ(defaults.lineWidthNormal, 1);
    EXPECT_FLOAT_EQ(defaults.thresholdNormal, 45.0f);
    EXPECT_FLOAT_EQ(defaults.antialiasing, 1.0f);

    // Integer parameters are the floats truncated; out-of-range and NaN
    // values give defined results.
    options.m_internalParameters[TarnelNext::keyHash("contour.objid")] = 0.9f;
    options.m_internalParameters[TarnelNext::keyHash("contour.linewidth.matid")] = -2.7f;
    options.m_internalParameters[TarnelNext::keyHash("contour.linewidth.normal")] = 1e30f;
    options.m_internalParameters[TarnelNext::keyHash("contour.normal")] = __builtin_nanf("");
    options.m_internalParameters[TarnelNext::keyHash("contour.threshold.normal")] = 30.5f;
    const TarnelNext::ContourParameters p = TarnelNext::ContourParameters::read(options);
    EXPECT_EQ(p.objId, 0);
    EXPECT_EQ(p.lineWidthMatId, -2);
    EXPECT_EQ(p.lineWidthNormal, INT32_MAX);
    EXPECT_EQ(p.normal, 0);
    EXPECT_FLOAT_EQ(p.thresholdNormal, 30.5f);
}

TEST(ContourPostPass, WidthOneGreyLevels)
{
    // One object pixel in a field of another: all four neighbours differ
    // (v 0), its four neighbours see one difference each (v 0.5).
    ContourScene s(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            s.objectId(x, y, 2.0f);
    s.objectId(2, 2, 1.0f);
    s.run();
    expectPixel(s, 2, 2, {0, 0, 0, 1});
    for (auto [x, y] : {std::pair{2, 1}, {1, 2}, {3, 2}, {2, 3}})
        expectPixel(s, x, y, {0.5f, 0.5f, 0.5f, 1});
    expectPixel(s, 0, 0, {1, 1, 1, 1});
    expectPixel(s, 1, 1, {1, 1, 1, 1});

    // A second pass adds a second sample.
    s.run();
    EXPECT_FLOAT_EQ(s.grey(2, 1), 1.0f);
    EXPECT_EQ(s.count(2, 1), 2u);

    // Hard lines: any boundary is black.
    ContourScene hard(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            hard.objectId(x, y, 2.0f);
    hard.objectId(2, 2, 1.0f);
    hard.set("contour.antialiasing", 0.5f);
    hard.run();
    expectPixel(hard, 2, 1, {0, 0, 0, 1});
    expectPixel(hard, 2, 2, {0, 0, 0, 1});
    expectPixel(hard, 1, 1, {1, 1, 1, 1});
}

TEST(ContourPostPass, BackgroundStaysWhite)
{
    // Columns 0-1 background (-1), columns 2-3 object 5 with another
    // material: the object side of the edge draws, the background side does
    // not look at materials either.
    ContourScene s(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            s.objectId(x, y, x < 2 ? -1.0f : 5.0f);
            s.material(x, y, x < 2 ? 0.0f : 7.0f);
        }
    s.run();
    for (int y = 0; y < 3; ++y)
    {
        expectPixel(s, 0, y, {1, 1, 1, 1});
        expectPixel(s, 1, y, {1, 1, 1, 1});
        expectPixel(s, 3, y, {1, 1, 1, 1});
    }
    // (2, 1): one of four neighbours is background (object 1/4); the
    // material list is taken only where the object test passed, so it lags
    // one step behind and reaches the background's material too (1/4):
    // v = 0.5 * 0.5. (2, 0): one of three, e' = half = 1: black.
    expectPixel(s, 2, 1, {0.25f, 0.25f, 0.25f, 1});
    expectPixel(s, 2, 0, {0, 0, 0, 1});

    // Width 0 everywhere: no neighbours, all white.
    ContourScene none(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            none.objectId(x, y, float(x));
    none.widths(0, 0, 0);
    none.run();
    expectAll(none, {1, 1, 1, 1});
}

TEST(ContourPostPass, WiderObjectListInterleavesWithMaterials)
{
    // Object width 2 (12 neighbours), the others 1 (4 neighbours). At the
    // centre (3, 3) one object pixel at distance 2 differs (1 of 12) and the
    // material above differs (1 of 4): v = (1 - 1/6) * (1 - 1/2).
    ContourScene s(7, 7);
    s.widths(2, 1, 1);
    s.objectId(5, 3, 9.0f);
    s.material(3, 2, 4.0f);
    s.run();
    const float centre = (1.0f - 1.0f / 6.0f) * 0.5f;
    expectPixel(s, 3, 3, {centre, centre, centre, 1});
    // (5, 3) differs from all of its neighbours (11: the frame's edge cuts
    // one).
    expectPixel(s, 5, 3, {0, 0, 0, 1});
    // (4, 5) lies at sqrt(5) > 2 from (5, 3): white.
    expectPixel(s, 4, 5, {1, 1, 1, 1});
    // (4, 4) is at distance sqrt(2) of (5, 3): one of its 12 differs.
    const float near = 1.0f - 1.0f / 6.0f;
    expectPixel(s, 4, 4, {near, near, near, 1});
}

TEST(ContourPostPass, NormalCreases)
{
    struct Case
    {
        const char* name;
        float threshold;
        bool leftZero;      // left half without hit
        float right[3];     // normal of the right half, zero: no hit
        float edge;         // grey at the edge pixel (2, 1) of the right side
    };
    const Case cases[] = {
        {"two zero normals", 45.0f, true, {0, 0, 0}, 1.0f},
        {"zero against a hit", 45.0f, true, {0, 0, 1}, 0.5f},
        {"zero against a hit above 90 degrees", 100.0f, true, {0, 0, 1}, 1.0f},
        {"right angle", 45.0f, false, {1, 0, 0}, 0.5f},
        {"shallow bend", 45.0f, false, {0.2588190f, 0, 0.9659258f}, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContourScene s(4, 3);
        s.set("contour.threshold.normal", c.threshold);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const bool rightHit = c.right[0] != 0 || c.right[1] != 0 || c.right[2] != 0;
                if (x >= 2 && rightHit)
                    s.normal(x, y, c.right[0], c.right[1], c.right[2]);
                else if (!c.leftZero)
                    s.normal(x, y, 0, 0, 1);
            }
        s.run();
        expectPixel(s, 2, 1, {c.edge, c.edge, c.edge, 1});
        expectPixel(s, 3, 1, {1, 1, 1, 1});
    }
}

TEST(ContourPostPass, EqualNormalsAreACreaseWhenTheirDotIsBelowTheThreshold)
{
    // Normals of length 0.5 everywhere: a . b = 0.25 < cos 45 degrees, so
    // even equal neighbours count, inside the frame as at its edges.
    ContourScene s(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            s.normal(x, y, 0, 0, 0.5f);
    s.run();
    expectAll(s, {0, 0, 0, 1});
    // Above 76 degrees (cos < 0.25) they do not.
    ContourScene wide(5, 5);
    wide.set("contour.threshold.normal", 80.0f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            wide.normal(x, y, 0, 0, 0.5f);
    wide.run();
    expectAll(wide, {1, 1, 1, 1});
}

TEST(ContourPostPass, DebugColoursByCriterion)
{
    setenv("TNN_DEBUG_CONTOUR", "", 1);
    ContourScene s(5, 1);
    // Pixel 1: material boundary only; pixel 3: object boundary only (its
    // materials agree); the normals all agree.
    for (int x = 0; x < 5; ++x)
        s.normal(x, 0, 0, 0, 1);
    s.material(0, 0, 1.0f);
    s.objectId(4, 0, 3.0f);
    s.material(4, 0, 0.0f);
    s.run();
    unsetenv("TNN_DEBUG_CONTOUR");
    expectPixel(s, 0, 0, {0, 1, 0, 1});
    expectPixel(s, 1, 0, {0, 1, 0, 1});
    expectPixel(s, 2, 0, {1, 1, 1, 1});
    expectPixel(s, 3, 0, {1, 0, 0, 1});

    // All three criteria at pixel 2 give black: object width 1, the others 2,
    // so the material and normal lists (0, 1, 3, 4) outlast the object list
    // (1, 3) whose first entry differs.
    setenv("TNN_DEBUG_CONTOUR", "1", 1);
    ContourScene all(5, 1);
    all.widths(1, 2, 2);
    all.objectId(1, 0, 1.0f);
    all.material(0, 0, 1.0f);
    for (int x = 1; x < 5; ++x)
        all.normal(x, 0, 0, 0, 1);
    all.normal(0, 0, 1, 0, 0);
    all.run();
    unsetenv("TNN_DEBUG_CONTOUR");
    expectPixel(all, 2, 0, {0, 0, 0, 1});
}

TEST(ContourPostPass, RedFillWhenTheInputsCannotServe)
{
    struct Case
    {
        const char* name;
        int aovWidth, aovHeight;
        uint32_t dropChannel; // 0: keep all three
        bool switchesOff;
    };
    const Case cases[] = {
        {"object id missing", 0, 0, 8, false},
        {"material index missing", 0, 0, 3, false},
        {"normal missing", 0, 0, 6, false},
        {"all criteria off", 0, 0, 0, true},
        {"AOVs narrower than the frame", 5, 4, 0, false},
        {"AOVs shorter than the frame", 6, 3, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContourScene s(6, 4, c.aovWidth, c.aovHeight);
        if (c.dropChannel)
            s.options.clearAovs(c.dropChannel);
        if (c.switchesOff)
        {
            s.set("contour.objid", 0);
            s.set("contour.matid", 0);
            s.set("contour.normal", 0);
        }
        s.run();
        expectAll(s, {1, 0, 0, 1});
    }
}

TEST(ContourPostPass, WiderAovsAreReadByTheirOwnRows)
{
    // AOVs of 8 x 6 under a 4 x 3 frame: pixel (x, y) of the frame is pixel
    // (x, y) of each AOV.
    ContourScene s(4, 3, 8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            s.objectId(x, y, 2.0f);
    s.objectId(1, 1, 1.0f);
    s.run();
    expectPixel(s, 1, 1, {0, 0, 0, 1});
    expectPixel(s, 1, 0, {0, 0, 0, 1}); // three neighbours, one differs: e' = half = 1
    expectPixel(s, 3, 2, {1, 1, 1, 1});
}

TEST(ContourPostPass, StopFlagLeavesPixelsUntouched)
{
    for (bool missingAov : {false, true})
    {
        SCOPED_TRACE(missingAov ? "red fill" : "outline");
        ContourScene s(6, 4);
        if (missingAov)
            s.options.clearAovs(6);
        s.options.m_stop = 1;
        s.run();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
            {
                EXPECT_EQ(s.count(x, y), 0u);
                EXPECT_FLOAT_EQ(s.pixel(x, y).w, 0.0f);
            }
    }
}

TEST(ContourPostPass, OneAndFourThreadsAgree)
{
    // A busy scene on a frame whose height does not divide by four, with
    // unequal widths, run with one and with four workers.
    const int w = 97, h = 61;
    std::vector<std::vector<float4>> images;
    for (int threads : {1, 4})
    {
        std::unique_ptr<Tarnel::ThreadPool, ContourPoolDeleter> pool(new Tarnel::ThreadPool(threads));
        ContourScene s(w, h);
        s.options.m_threadPool = pool.get();
        s.widths(2, 1, 3);
        uint32_t seed = 12345;
        auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                s.objectId(x, y, float((x / 7 + y / 5) % 3) - 1.0f);
                s.material(x, y, float(next() % 16 == 0));
                const float a = float((x / 9 + y / 11) % 4) * 0.7f;
                if (next() % 32)
                    s.normal(x, y, std::cos(a), std::sin(a), 0.0f);
            }
        s.run();
        images.emplace_back(s.colour.begin(), s.colour.begin() + size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(s.count(x, y), 1u);
    }
    size_t grey = 0;
    for (size_t i = 0; i < images[0].size(); ++i)
    {
        ASSERT_EQ(images[0][i].x, images[1][i].x) << i;
        ASSERT_EQ(images[0][i].w, images[1][i].w) << i;
        grey += images[0][i].x < 1.0f;
    }
    // The scene is busy enough to draw many lines and leave white too.
    EXPECT_GT(grey, images[0].size() / 10);
    EXPECT_LT(grey, images[0].size());
}

TEST(ContourPostPass, HoldsTheFrameBufferLock)
{
    ContourScene s(8, 8);
    s.colour.getMergeLock().lock();
    std::thread pass([&s] { s.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nothing is written while another holder has the lock.
    EXPECT_EQ(s.count(0, 0), 0u);
    s.colour.getMergeLock().unlock();
    pass.join();
    EXPECT_EQ(s.count(7, 7), 1u);
    // Released on return.
    s.colour.getMergeLock().lock();
    s.colour.getMergeLock().unlock();
}
