// The interface's render, abort, frame-buffer and resolve calls on a CPU
// interface: pixels in and out, the post-effect chain with its links, the
// shadow-catcher and normalise-only resolves, and rendering through a world
// factory that records or spins.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <Image/ImageIo.h>

#include "../Renderer/RenderContextTestSupport.h"
#include "../TarnelTestSupport.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "FrameBuffer/FrameBufferDevice.h"
#include "PostEffect/NormalizationMath.h"
#include "PostEffect/PostEffectBase.h"
#include "Renderer/RenderContextNode.h"
#include "Tarnel/ApiTestSupport.h"
#include "Tarnel/TarnelGlobals.h"

namespace
{
using Tarnel::float4;

// Adds 1 to the colour of every pixel and counts its runs.
class RcAddOne : public Tarnel::PostEffectBase
{
public:
    explicit RcAddOne(int* runs) : m_runs(runs) {}
    void exec(const Option&) override
    {
        ++*m_runs;
        std::vector<float> px(m_src->getPixelCount() * 4);
        m_src->read(0, m_src->getWidth(), 0, m_src->getHeight(), px.data());
        for (size_t i = 0; i < px.size(); ++i)
            if (i % 4 != 3)
                px[i] += 1.0f;
        m_dst->write(0, m_dst->getWidth(), 0, m_dst->getHeight(), px.data());
    }

private:
    int* m_runs;
};

// A frame buffer whose storage refuses every operation, as a device frame
// buffer does when its launches or mappings fail. With `recorded` it leaves
// its own code and text, as the device code does; without, it leaves none.
class RcRefusingFrameBuffer : public Tarnel::FrameBufferBase
{
public:
    explicit RcRefusingFrameBuffer(bool recorded) : FrameBufferBase(PIXEL_FLOAT4), m_recorded(recorded)
    {
        setSize(2, 2);
    }
    void setSize(int w, int h) override
    {
        m_width = w;
        m_height = h;
    }
    bool read(int, int, int, int, float*) override { return refuse(); }
    bool write(int, int, int, int, const float*) override { return refuse(); }
    bool clear() override { return refuse(); }

private:
    bool refuse() const { return m_recorded ? Tarnel::frameBufferFailure(2, "device memory refused") : false; }
    bool m_recorded;
};

class ApiRenderCalls : public tarneltest::ApiCpuFixture
{
protected:
    Tarnel::RenderContextNode& context() { return *m_api->getImpl()->getCurrentRenderContext(); }

    Tarnel::Node* frameBuffer(const char* name, int w, int h)
    {
        Tarnel::Node* fb = m_api->createFrameBuffer(name, Tarnel::FRAMEBUFFER_FLOAT4);
        m_api->set(fb, "resolution", float(w), float(h), 0.0f, 0.0f);
        m_api->clearFrameBuffer(fb);
        return fb;
    }
    void fill(Tarnel::Node* fb, float4 value)
    {
        const auto* f = dynamic_cast<Tarnel::FrameBufferBase*>(fb);
        std::vector<float4> px(f->getPixelCount(), value);
        m_api->fillFrameBuffer(fb, &px[0].x, static_cast<int>(px.size()));
    }
    std::vector<float4> pixels(Tarnel::Node* fb)
    {
        const auto* f = dynamic_cast<Tarnel::FrameBufferBase*>(fb);
        std::vector<float4> px(f->getPixelCount());
        m_api->readFrameBuffer(fb, 0, f->getWidth(), 0, f->getHeight(), &px[0].x);
        return px;
    }
    // n counting effects replace the render context's chain; the caller's
    // reference of each goes to the chain.
    std::vector<Tarnel::Node*> chain(int n)
    {
        m_api->deleteNodes(m_context, Tarnel::NODE_POST_EFFECT);
        std::vector<Tarnel::Node*> effects;
        for (int i = 0; i < n; ++i)
        {
            auto* e = new RcAddOne(&m_runs);
            m_api->addToContext(e);
            Tarnel::Api::removeReference(e);
            effects.push_back(e);
        }
        return effects;
    }
    // A camera for the current scene, so that the render loop reaches the worlds.
    void addCamera()
    {
        Tarnel::Node* camera = m_api->createCamera("camera");
        m_api->set(camera);
        Tarnel::Api::removeReference(camera);
    }

    int m_runs = 0;
};

void expectPixels(const std::vector<float4>& px, float4 v)
{
    for (const float4& p : px)
    {
        EXPECT_FLOAT_EQ(p.x, v.x);
        EXPECT_FLOAT_EQ(p.y, v.y);
        EXPECT_FLOAT_EQ(p.z, v.z);
        EXPECT_FLOAT_EQ(p.w, v.w);
    }
}

// Sizes travel as integers through set1u64; a size whose storage cannot be
// had fails (code 2) instead of leaving a silent 0 x 0 frame buffer, and a
// size beyond 32 bits is refused (code 4).
TEST_F(ApiRenderCalls, FrameBufferSizesAreIntegersAndFailuresAreReported)
{
    Tarnel::Node* fb = m_api->createFrameBuffer("sized", Tarnel::FRAMEBUFFER_FLOAT4);
    auto* frame = dynamic_cast<Tarnel::FrameBufferBase*>(fb);
    ASSERT_NE(frame, nullptr);
    m_api->set1u64(fb, "resolution", Tarnel::Api::frameBufferResolution(16777217, 0));
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    EXPECT_EQ(frame->getWidth(), 16777217); // a float would round it to 16777216
    m_api->set1u64(fb, "resolution", Tarnel::Api::frameBufferResolution(5, 3));
    EXPECT_EQ(frame->getWidth(), 5);
    EXPECT_EQ(frame->getHeight(), 3);

    m_api->set1u64(fb, "resolution", Tarnel::Api::frameBufferResolution(0x80000000u, 1));
    EXPECT_EQ(Tarnel::Api::getError(), 4);
    m_api->set(fb, "resolution", 2147483520.0f, 2147483520.0f, 0.0f, 0.0f);
    EXPECT_EQ(Tarnel::Api::getError(), 2);
    EXPECT_NE(std::string(Tarnel::Api::getErrorMsg()).find("could not be allocated"), std::string::npos);
    EXPECT_EQ(frame->getPixelCount(), 0u);
}

TEST_F(ApiRenderCalls, FillReadClearAndSave)
{
    Tarnel::Node* fb = frameBuffer("fb", 4, 3);
    std::vector<float4> px(12);
    for (int i = 0; i < 12; ++i)
        px[i] = float4{float(i), 0.5f, 0.25f, 1.0f};
    // One pixel short: nothing is written and nothing is reported.
    m_api->fillFrameBuffer(fb, &px[0].x, 11);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    expectPixels(pixels(fb), float4{0, 0, 0, 0});

    m_api->fillFrameBuffer(fb, &px[0].x, 12);
    float4 rect[4];
    m_api->readFrameBuffer(fb, 1, 3, 1, 3, &rect[0].x);
    EXPECT_FLOAT_EQ(rect[0].x, 5.0f);
    EXPECT_FLOAT_EQ(rect[1].x, 6.0f);
    EXPECT_FLOAT_EQ(rect[2].x, 9.0f);
    EXPECT_FLOAT_EQ(rect[3].x, 10.0f);
    // A rectangle beyond the frame buffer, or any read of a frame buffer
    // without pixels, fails (code 4) and writes nothing; a node of another
    // kind is ignored.
    float4 untouched{7, 7, 7, 7};
    m_api->readFrameBuffer(fb, 3, 5, 0, 1, &untouched.x);
    EXPECT_EQ(Tarnel::Api::getError(), 4);
    Tarnel::Node* empty = frameBuffer("empty", 0, 0);
    m_api->readFrameBuffer(empty, 0, 1, 0, 1, &untouched.x);
    EXPECT_EQ(Tarnel::Api::getError(), 4);
    EXPECT_NE(std::string(Tarnel::Api::getErrorMsg()).find("holds no rectangle"), std::string::npos);
    m_api->readFrameBuffer(m_scene, 0, 1, 0, 1, &untouched.x);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    EXPECT_FLOAT_EQ(untouched.x, 7.0f);

    tarneltest::TempDir dir;
    const std::string path = (dir.path() / "fb.exr").string();
    m_api->writeFrameBuffer(fb, path.c_str());
    Tarnel::int2 size{0, 0};
    float4* saved = Tarnel::ImageIo::getInstance()->load(path.c_str(), size);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(size.x, 4);
    EXPECT_EQ(size.y, 3);
    EXPECT_FLOAT_EQ(saved[11].x, 11.0f);
    Tarnel::DefaultAllocator::getInstance().deallocate(saved);

    m_api->clearFrameBuffer(fb);
    expectPixels(pixels(fb), float4{0, 0, 0, 0});
}

// A frame buffer whose device refused the work is a failed call, never a
// success: the device's own code and text where it left them, else code 1.
// A refused read saves no file; a post effect that reads a refusing device
// source fails the resolve although the effect does not look at the result.
TEST_F(ApiRenderCalls, FrameBufferOperationsTheDeviceRefusesAreReported)
{
    tarneltest::TempDir dir;
    const std::string path = (dir.path() / "refused.exr").string();
    const float4 data[4] = {};
    for (const bool recorded : {false, true})
    {
        SCOPED_TRACE(recorded ? "device text" : "no device text");
        const int code = recorded ? 2 : 1;
        auto* fb = new RcRefusingFrameBuffer(recorded);
        std::vector<std::function<void()>> calls = {
            [&] { m_api->clearFrameBuffer(fb); },
            [&] {
                float4 out[4];
                m_api->readFrameBuffer(fb, 0, 2, 0, 2, &out[0].x);
            },
            [&] { m_api->fillFrameBuffer(fb, &data[0].x, 4); },
            [&] { m_api->writeFrameBuffer(fb, path.c_str()); },
        };
        // Only the record tells a caller that ignores the result (the effect).
        if (recorded)
            calls.push_back([&] {
                Tarnel::Node* dst = frameBuffer("dst", 2, 2);
                chain(1);
                m_api->resolve(fb, dst, Tarnel::AOV_FRAMEBUFFER);
                EXPECT_EQ(m_runs, 1);
            });
        for (const auto& call : calls)
        {
            m_runs = 0;
            call();
            EXPECT_EQ(Tarnel::Api::getError(), code);
            EXPECT_NE(std::string(Tarnel::Api::getErrorMsg()), "");
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        m_api->deleteNodes(m_context, Tarnel::NODE_POST_EFFECT);
        Tarnel::Api::removeReference(fb);
    }
}

// The chain e1..en from source to destination with fb1 and fb2 between, as
// the front end links it; without effects the destination is normalised.
TEST_F(ApiRenderCalls, ResolveChainsOfZeroToThreeEffects)
{
    Tarnel::Node* src = frameBuffer("src", 4, 4);
    Tarnel::Node* dst = frameBuffer("dst", 4, 4);
    Tarnel::Node* fb1 = frameBuffer("fb1", 4, 4);
    Tarnel::Node* fb2 = frameBuffer("fb2", 4, 4);
    fill(src, float4{2, 4, 6, 2});
    for (int n = 0; n <= 3; ++n)
    {
        SCOPED_TRACE(n);
        m_runs = 0;
        m_api->clearFrameBuffer(dst);
        std::vector<Tarnel::Node*> effects = chain(n);
        for (int i = 0; i + 1 < n; ++i)
        {
            Tarnel::Node* link = i % 2 == 0 ? fb1 : fb2;
            m_api->set(effects[i], "out", link);
            m_api->set(effects[i + 1], "in", link);
        }
        m_api->resolve(src, dst, Tarnel::AOV_FRAMEBUFFER);
        EXPECT_EQ(Tarnel::Api::getError(), 0);
        EXPECT_EQ(m_runs, n);
        // Normalised (1, 2, 3, 1) without effects; each effect adds 1 to the sums.
        const float4 expected = n == 0 ? float4{1, 2, 3, 1} : float4{2.0f + n, 4.0f + n, 6.0f + n, 2};
        expectPixels(pixels(dst), expected);
    }
}

TEST_F(ApiRenderCalls, ResolveStopsAtAMissingLink)
{
    Tarnel::Node* src = frameBuffer("src", 2, 2);
    Tarnel::Node* dst = frameBuffer("dst", 2, 2);
    Tarnel::Node* fb1 = frameBuffer("fb1", 2, 2);
    fill(dst, float4{9, 9, 9, 9});

    // The first effect has no output: nothing runs.
    chain(2);
    m_api->resolve(src, dst, Tarnel::AOV_FRAMEBUFFER);
    EXPECT_EQ(Tarnel::Api::getError(), 4);
    EXPECT_EQ(m_runs, 0);

    // The gap after the first effect: it has run, the rest has not.
    std::vector<Tarnel::Node*> effects = chain(3);
    m_api->set(effects[0], "out", fb1);
    m_api->set(effects[1], "in", fb1);
    m_api->resolve(src, dst, Tarnel::AOV_FRAMEBUFFER);
    EXPECT_EQ(Tarnel::Api::getError(), 4);
    EXPECT_EQ(m_runs, 1);
    expectPixels(pixels(dst), float4{9, 9, 9, 9});
}

TEST_F(ApiRenderCalls, ShadowCatcherAndNormalizeOnly)
{
    Tarnel::Node* src = frameBuffer("src", 4, 2);
    Tarnel::Node* dst = frameBuffer("dst", 4, 2);
    Tarnel::Node* taller = frameBuffer("taller", 4, 3);
    const float4 sums{0.25f, 1.0f, 1.0f, 1.0f};
    fill(src, sums);
    chain(1);
    // Channel 11 takes the shadow normalisation whatever the chain holds.
    m_api->resolve(src, dst, Tarnel::AOV_SHADOW_CATCHER);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    EXPECT_EQ(m_runs, 0);
    expectPixels(pixels(dst), Tarnel::Normalization::shadow(sums));

    fill(src, float4{3, 6, 9, 3});
    m_api->resolveNormalizeOnly(src, dst, Tarnel::AOV_FRAMEBUFFER);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    expectPixels(pixels(dst), float4{1, 2, 3, 1});

    fill(taller, float4{5, 5, 5, 5});
    for (auto call : {&Tarnel::Api::resolveNormalizeOnly, &Tarnel::Api::resolve})
    {
        (m_api.get()->*call)(src, taller, call == &Tarnel::Api::resolve ? Tarnel::AOV_SHADOW_CATCHER
                                                                        : Tarnel::AOV_FRAMEBUFFER);
        EXPECT_EQ(Tarnel::Api::getError(), 1);
        expectPixels(pixels(taller), float4{5, 5, 5, 5});
    }
    m_api->resolve(src, m_scene, Tarnel::AOV_FRAMEBUFFER);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
}

TEST_F(ApiRenderCalls, RenderChecksItsFrameBufferAndPassesTheWorldStatus)
{
    addCamera();
    auto* factory = new TarnelTest::RecordingFactory;
    factory->m_renderStatus[0] = 7;
    Tarnel::DevApi::setWorldFactory(m_api.get(), factory);
    Tarnel::Node* fb = frameBuffer("fb", 8, 8);

    m_api->render(0, 8, 0, 8, nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
    m_api->render(0, 8, 0, 8, m_scene);
    EXPECT_EQ(Tarnel::Api::getError(), 1);
    EXPECT_EQ(factory->m_creates, 0);

    m_api->render(2, 6, 1, 3, fb);
    EXPECT_EQ(Tarnel::Api::getError(), 7);
    ASSERT_EQ(factory->m_worlds.size(), 1u);
    ASSERT_EQ(factory->m_worlds[0]->m_renders.size(), 1u);
    EXPECT_EQ(factory->m_worlds[0]->m_renders[0].x.x, 2);
    EXPECT_EQ(factory->m_worlds[0]->m_renders[0].x.y, 6);
    EXPECT_EQ(factory->m_worlds[0]->m_renders[0].y.y, 3);
    factory->removeReference();
}

TEST_F(ApiRenderCalls, AbortFromAnotherThreadEndsARender)
{
    addCamera();
    auto* factory = new TarnelTest::SpinningFactory;
    Tarnel::DevApi::setWorldFactory(m_api.get(), factory);
    Tarnel::Node* fb = frameBuffer("fb", 8, 8);
    // A request left over from before is cleared by the render itself.
    m_api->abort();

    std::thread aborter([&] {
        while (!factory->m_started.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_api->abort();
    });
    m_api->render(0, 8, 0, 8, fb);
    aborter.join();
    EXPECT_EQ(Tarnel::Api::getError(), 0);
    EXPECT_TRUE(factory->m_aborted);
    ASSERT_NE(factory->m_world, nullptr);
    EXPECT_FALSE(factory->m_world->m_abortedAtStart);
    factory->removeReference();
}

TEST_F(ApiRenderCalls, FirstRenderReadsTheEnvironmentOnce)
{
    addCamera();
    auto* factory = new TarnelTest::RecordingFactory;
    Tarnel::DevApi::setWorldFactory(m_api.get(), factory);
    Tarnel::Node* fb = frameBuffer("fb", 4, 4);
    Tarnel::TarnelGlobals::s_firstRenderDone = false;
    tarneltest::ScopedEnv mode("TN_MODE", "ao");
    float stage[4] = {};

    m_api->render(0, 4, 0, 4, fb);
    m_api->get(m_context, "stage", stage);
    EXPECT_EQ(stage[0], float(0x10000));

    m_api->set(m_context, "stage", 3.0f);
    m_api->render(0, 4, 0, 4, fb);
    m_api->get(m_context, "stage", stage);
    EXPECT_EQ(stage[0], 3.0f);
    factory->removeReference();
}
} // namespace
