// The environment switches applied on the first render: stage masks,
// out-of-core cache settings and the Metal switch, each read from the
// environment of the moment.
#include <gtest/gtest.h>

#include <string>


#include "../Renderer/RenderContextTestSupport.h"
#include "../TarnelTestSupport.h"
#include "Tarnel/TarnelGlobals.h"

namespace
{
struct EnvSwitchCase
{
    const char* debug;
    const char* mode;
    const char* oocPath;
    const char* oocSize;
    const char* mps;
    uint32_t stage;
    uint32_t cacheSize;
    uint32_t onDisk;
    uint8_t useMps;
};

TEST(EnvironmentSwitches, AppliedToTheRenderContext)
{
    // The cache folder the switch names is made: one of the test's own.
    const tarneltest::TempDir dir;
    const std::string ooc = dir.str() + "/ooc";
    const EnvSwitchCase cases[] = {
        {nullptr, "ao", nullptr, nullptr, nullptr, 0x10000, 0, 0, 0},
        {nullptr, "AO", nullptr, nullptr, nullptr, 0xFFFF, 0, 0, 0},
        {nullptr, "wireframe", nullptr, "5000", nullptr, 6, 4096, 0, 0},
        {"2", nullptr, nullptr, "-3", "0x10", 0xFFFF, 0, 0, 1},
        {"abc", nullptr, ooc.c_str(), nullptr, "0", 0xFFFF, 50, 1, 0},
        {nullptr, nullptr, ooc.c_str(), "200", nullptr, 0xFFFF, 200, 1, 0},
    };
    for (const EnvSwitchCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.mode ? c.mode : "-") << " " << (c.oocSize ? c.oocSize : "-"));
        tarneltest::ScopedEnv debug("TN_DEBUG", c.debug);
        tarneltest::ScopedEnv mode("TN_MODE", c.mode);
        tarneltest::ScopedEnv path("TN_OOC_CACHE_PATH", c.oocPath);
        tarneltest::ScopedEnv size("TN_OOC_TEX_CACHE", c.oocSize);
        tarneltest::ScopedEnv mps("TN_USE_MPS", c.mps);
        TarnelTest::SceneContext ctx;
        ctx.m_context->getOptions().m_stage = 0xFFFF;
        // The call made at interface creation does nothing to a render context.
        Tarnel::TarnelGlobals::setFromEnvVariable(true, nullptr, nullptr);
        Tarnel::TarnelGlobals::setFromEnvVariable(false, nullptr, ctx.m_context);
        EXPECT_EQ(ctx.m_context->getOptions().m_stage, c.stage);
        EXPECT_EQ(ctx.m_context->getGlobalOptions().m_oocCacheSize, c.cacheSize);
        EXPECT_EQ(ctx.m_context->getGlobalOptions().m_oocCacheOnDisk, c.onDisk);
        EXPECT_EQ(ctx.m_context->getGlobalOptions().m_useMps, c.useMps);
    }
}
} // namespace
