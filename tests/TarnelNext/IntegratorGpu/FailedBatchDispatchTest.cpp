// A batch whose integrator reports a failed render is not merged into the
// frame: the dispatcher sees the status instead of a black tile.
#include "Core/TestIntegrator.h"

#include "Common/FrameBufferHost.h"
#include "Core/Scene.h"

#include <Base/Thread/ThreadPool.h>

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <memory>

namespace nexttest::failedbatch
{
namespace
{
using FailedBatchFrameBuffer = TarnelNext::FrameBufferHostBase<TarnelNext::float4, TarnelNext::f4_f4>;

class StatusIntegrator : public TarnelNextTest::TestIntegrator
{
public:
    int32_t getRenderStatus() const override { return m_status; }
    int32_t m_status = 0;
};

struct PoolRelease
{
    void operator()(Tarnel::ThreadPool* p) const { p->removeReference(); }
};

TEST(FailedBatchDispatch, AFailedBatchIsNotMerged)
{
    for (int32_t status : {0, -11})
    {
        std::unique_ptr<Tarnel::ThreadPool, PoolRelease> pool(new Tarnel::ThreadPool(2));
        FailedBatchFrameBuffer frame;
        frame.setSize(32, 16);
        frame.clear();
        TarnelNext::Options options;
        options.m_iterations = 1;
        TarnelNext::Scene scene;
        auto* integrator = new StatusIntegrator();
        integrator->m_status = status;
        scene.addDevicePair(new TarnelNextTest::TestWorld(), integrator);
        TarnelNext::Scene::RenderArgs args{pool.get(), nullptr};
        // The failure reaches the caller as the integrator's status; the
        // pass counts no samples.
        int32_t raised = 0;
        try
        {
            scene.render({32, 16, 0, 0, &frame}, options, args);
        }
        catch (const Tarnel::Exception& e)
        {
            raised = e.getCode();
        }
        EXPECT_EQ(raised, status);
        EXPECT_EQ(frame.getSpp(), status == 0 ? 1u : 0u);
        EXPECT_FALSE(integrator->m_rendered.empty());
        // The test integrator writes each pixel's coordinates: (31, 15) shows
        // whether the batch was merged.
        const float merged = frame.begin()[15 * 32 + 31].x;
        if (status == 0)
        {
            EXPECT_GT(merged, 0.f);
        }
        else
        {
            EXPECT_EQ(merged, 0.f);
        }
    }
}
} // namespace
} // namespace nexttest::failedbatch
