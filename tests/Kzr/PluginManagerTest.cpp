#include "KzrTestSupport.h"

#include <dlfcn.h>

#include <chrono>
#include <future>

#include <Fopen_Unicode.h>

namespace {

Plugin Lookup(int id)
{
    std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
    Plugin plugin;
    EXPECT_TRUE(KzrContext::g_pluginManager.GetPlugin(id, &plugin));
    return plugin;
}

std::shared_ptr<ObRendererEncalps> MakeHolder(int id)
{
    std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
    return std::make_shared<ObRendererEncalps>(id);
}

} // namespace

using PluginManagerTest = KzrTest;

TEST_F(PluginManagerTest, IdsCountSuccessfulRegistrationsOnly)
{
    EXPECT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
    EXPECT_EQ(kzrRegisterPlugin("/nonexistent/libNoEngine.so"), -1);
    EXPECT_EQ(kzrRegisterPlugin(nullptr), -1);
    EXPECT_EQ(kzrRegisterPlugin(TEST_ENGINE_NO_DELETE), -1);
    EXPECT_EQ(kzrRegisterPlugin(TEST_ENGINE_B), 1);
    EXPECT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 2); // the same file again is a new id
    std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
    EXPECT_EQ(KzrContext::g_pluginManager.GetPluginCount(), 3u);
}

TEST_F(PluginManagerTest, LibraryWithoutDeleteEntryIsClosedAgain)
{
    ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_NO_DELETE), -1);
    EXPECT_EQ(dlopen(TEST_ENGINE_NO_DELETE, RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST_F(PluginManagerTest, GetPluginAndEntryPointsStayInRange)
{
    RegisterAB();
    void* library = dlopen(TEST_ENGINE_B, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const Plugin b = Lookup(1);
    EXPECT_EQ(reinterpret_cast<void*>(b.createInstance), dlsym(library, "CreateRendererInstance"));
    EXPECT_EQ(reinterpret_cast<void*>(b.deleteInstance), dlsym(library, "DeleteRendererInstance"));

    std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
    const PluginManager& manager = KzrContext::g_pluginManager;
    Plugin untouched;
    untouched.createInstance = reinterpret_cast<ObRenderer* (*)()>(0x1);
    for (int id : {-1, 2, 1000}) {
        EXPECT_FALSE(manager.GetPlugin(id, &untouched)) << id;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(untouched.createInstance), 0x1u);
        EXPECT_EQ(manager.GetPluginEntryPoint(id, "TestEngine_Reset"), nullptr) << id;
    }
    EXPECT_EQ(manager.GetPluginEntryPoint(1, "TestEngine_Reset"), dlsym(library, "TestEngine_Reset"));
    EXPECT_EQ(manager.GetPluginEntryPoint(1, "NoSuchSymbol"), nullptr);
    dlclose(library);
}

TEST_F(PluginManagerTest, HolderDeletesItsEngineExactlyOnce)
{
    RegisterAB();
    auto holder = MakeHolder(0);
    ASSERT_NE(holder->renderer, nullptr);
    EXPECT_EQ(holder->pluginId, 0);
    EXPECT_EQ(engineA.GetLiveCount(), 1);

    holder->ReleaseRenderer();
    EXPECT_EQ(holder->renderer, nullptr);
    EXPECT_EQ(engineA.GetDeleteCount(), 1);
    holder.reset();
    EXPECT_EQ(engineA.GetDeleteCount(), 1);

    holder = MakeHolder(1);
    holder.reset();
    EXPECT_EQ(engineB.GetCreateCount(), 1);
    EXPECT_EQ(engineB.GetDeleteCount(), 1);
    EXPECT_EQ(engineA.LogStartingWith("A1 Destroyed").size(), 1u);
}

TEST_F(PluginManagerTest, HolderWithoutEngineTakesNoLock)
{
    ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_NULL_CREATE), 0);
    for (int id : {0, 7, -1}) {
        auto holder = MakeHolder(id);
        EXPECT_EQ(holder->renderer, nullptr) << id;
        // Destroying it while another thread holds the mutex must not block.
        std::unique_lock<std::mutex> lock(KzrContext::g_pluginManager_mutex);
        auto done = std::async(std::launch::async, [&holder] { holder.reset(); });
        const bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        lock.unlock();
        done.wait();
        EXPECT_TRUE(finished) << id;
    }
}

TEST(Fopen_Unicode, OpensForWritingAndTruncates)
{
    const std::string path = ::testing::TempDir() + "kzr_fopen_unicode_\xC3\xA9.bin";
    FILE* file = Fopen_Unicode(path);
    ASSERT_NE(file, nullptr);
    std::fputs("first contents", file);
    std::fclose(file);
    file = Fopen_Unicode(path);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file), EOF);
    std::fclose(file);
    std::remove(path.c_str());
    EXPECT_EQ(Fopen_Unicode("/nonexistent-folder/x.bin"), nullptr);
}
