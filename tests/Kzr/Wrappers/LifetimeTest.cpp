// The order in which a host destroys a kzr::Context and its wrappers: either
// order is safe. A wrapper that outlives its context keeps working (the lock
// and the interface context live on), and the last wrapper to go deletes the
// context's own objects, so the engine is gone once everything is.

#include "WrapperTestSupport.h"

namespace {

using WrapperLifetime = WrapperTest;

TEST_F(WrapperLifetime, WrappersOutliveTheirContextAndTheLastTakesItAlong)
{
    std::unique_ptr<kzr::Camera> camera(context->CreateCamera(nullptr));
    std::unique_ptr<kzr::Scene> scene(context->CreateScene(nullptr));
    ASSERT_TRUE(camera && scene);

    context.reset();
    EXPECT_EQ(engine.GetLiveCount(), 1);
    EXPECT_EQ(camera->SetFStop(2.8f), KZR_SUCCESS);
    EXPECT_EQ(scene->SetCamera(camera.get()), KZR_SUCCESS);
    EXPECT_EQ(scene->SetCamera(nullptr), KZR_SUCCESS);

    scene.reset();
    EXPECT_EQ(engine.GetLiveCount(), 1);
    camera.reset();
    EXPECT_EQ(engine.GetLiveCount(), 0);
}

TEST_F(WrapperLifetime, ContextDestroyedLastDeletesEverythingAtOnce)
{
    std::unique_ptr<kzr::Camera> camera(context->CreateCamera(nullptr));
    ASSERT_TRUE(camera);
    camera.reset();
    EXPECT_EQ(engine.GetLiveCount(), 1);
    context.reset();
    EXPECT_EQ(engine.GetLiveCount(), 0);
}

} // namespace
