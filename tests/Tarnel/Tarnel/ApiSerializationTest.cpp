// Saving and loading a render context's scene through the interface, the
// scene dumps and the allocation cap of the environment switches, and the
// OpenCL driver variable. Every case that sets a switch runs in a child
// process, so no switch reaches another test.
#include "ApiTestSupport.h"

#include "../TarnelTestSupport.h"

#include "Camera/Camera.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "EngineBase/DeviceLayer.h"
#include "Tarnel/TarnelGlobals.h"

#include <kvn/DeviceCL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// A folder of the test's own, removed afterwards.
struct SerTempDir
{
    SerTempDir()
    {
        char pattern[] = "/tmp/tarnel-serialize-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~SerTempDir() { fs::remove_all(m_path); }
    fs::path m_path;
};

std::vector<char> serFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ApiSerialization : public tarneltest::ApiCpuFixture
{
protected:
    Tarnel::Scene& scene() { return *dynamic_cast<Tarnel::Scene*>(m_scene); }

    void addTriangleAndCamera()
    {
        const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        Tarnel::Node* mesh = triangle("tri", corners);
        m_api->addToScene(m_scene, mesh);
        Tarnel::Api::removeReference(mesh);
        Tarnel::Node* camera = m_api->createCamera("cam");
        m_api->set(camera, "fov", 40.f);
        m_api->addToScene(m_scene, camera);
        Tarnel::Api::removeReference(camera);
    }
};

TEST_F(ApiSerialization, MemoryRoundTripAndErrors)
{
    addTriangleAndCamera();
    unsigned long long size = 0;
    uint8_t* bytes = m_api->serialize(m_context, &size);
    ASSERT_NE(bytes, nullptr);
    tarneltest::expectError(0);
    EXPECT_GT(size, 676u);

    EXPECT_EQ(m_api->serialize(m_scene, &size), nullptr);
    tarneltest::expectError(1);
    m_api->deserialize(m_context, nullptr, 10);
    tarneltest::expectError(14);

    // Reading the stream adds a second triangle; the camera is replaced.
    m_api->deserialize(m_context, bytes, size);
    tarneltest::expectError(0);
    EXPECT_EQ(scene().getShapes().size(), 2u);
    ASSERT_NE(scene().getCamera(), nullptr);
    EXPECT_EQ(std::string(scene().getCamera()->getName()), "");

    // A cut stream fails with 4 and adds nothing.
    m_api->deserialize(m_context, bytes, size - 30);
    tarneltest::expectError(4);
    EXPECT_EQ(scene().getShapes().size(), 2u);

    Tarnel::Api::freeSerializationMem(bytes);
    Tarnel::Api::freeSerializationMem(nullptr);
    tarneltest::expectError(0);
}

TEST_F(ApiSerialization, FileLoading)
{
    SerTempDir dir;
    m_api->deserialize((dir.m_path / "missing.bin").c_str(), m_context);
    tarneltest::expectError(3);
    std::ofstream(dir.m_path / "empty.bin").close();
    m_api->deserialize((dir.m_path / "empty.bin").c_str(), m_context);
    tarneltest::expectError(3);
    EXPECT_TRUE(scene().getShapes().empty());

    addTriangleAndCamera();
    unsigned long long size = 0;
    uint8_t* bytes = m_api->serialize(m_context, &size);
    ASSERT_NE(bytes, nullptr);
    std::ofstream(dir.m_path / "scene.bin", std::ios::binary).write(reinterpret_cast<char*>(bytes), size);
    Tarnel::Api::freeSerializationMem(bytes);
    m_api->deserialize((dir.m_path / "scene.bin").c_str(), m_context);
    tarneltest::expectError(0);
    EXPECT_EQ(scene().getShapes().size(), 2u);
    EXPECT_NE(scene().getCamera(), nullptr);
}

TEST_F(ApiSerialization, DumpSwitchesWriteTheSameBytes)
{
    addTriangleAndCamera();
    SerTempDir dir;
    const fs::path second = dir.m_path / "second.bin";
    EXPECT_EXIT(
        {
            if (chdir(dir.m_path.c_str()) != 0) std::_Exit(2);
            setenv("TN_DEBUG", "100", 1);
            setenv("TN_DUMP_BINARY", second.c_str(), 1);
            Tarnel::TarnelGlobals::setFromEnvVariable(false, m_api.get(), m_context);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<char> first = serFileBytes(dir.m_path / "ctxt.bin");
    EXPECT_GT(first.size(), 676u);
    EXPECT_EQ(first, serFileBytes(second));

    // Without an interface nothing is written.
    fs::remove(second);
    EXPECT_EXIT(
        {
            setenv("TN_DUMP_BINARY", second.c_str(), 1);
            Tarnel::TarnelGlobals::setFromEnvVariable(false, nullptr, m_context);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(second));
}

TEST(ApiSerializationSwitches, DriverVariableIsOverwritten)
{
    EXPECT_EXIT(
        {
            setenv("GPU_ADD_CACHE_SIZE", "7", 1);
            if (Tarnel::initGlobals() != 0) std::_Exit(2);
            const char* v = std::getenv("GPU_ADD_CACHE_SIZE");
            std::_Exit(v && std::string(v) == "1" ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ApiSerializationSwitches, AllocationCapOnOpenClDevices)
{
    // The device layer's threads are running when the cases fork: a child
    // that inherited a lock one of them held would hang, so each case runs in
    // a fresh process instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tarneltest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    if (!Tarnel::DeviceLayer::init())
        GTEST_SKIP() << "no OpenCL platform on this machine";
    Tarnel::DeviceLayer::quit();
    tarneltest::ApiHandle api = tarneltest::allocateApi(0x1);
    ASSERT_TRUE(api && api->getImpl());
    auto* device = dynamic_cast<kvn::DeviceCL*>(api->getImpl()->getDevices()[0]);
    ASSERT_NE(device, nullptr);
    const uint64_t original = device->m_maxAllocationSize;
    ASSERT_GT(original, 1ull << 20);

    struct Case
    {
        const char* value;
        uint64_t expected;
    };
    // Only a positive number of megabytes lowers the cap; it never rises.
    const Case cases[] = {
        {"1", 1ull << 20}, {"0", original}, {"-1", original}, {"abc", original}, {"99999999", original},
    };
    for (const Case& c : cases)
    {
        EXPECT_EXIT(
            {
                setenv("TN_KVN_MAX_ALLOC_OVERRIDE", c.value, 1);
                Tarnel::TarnelGlobals::setFromEnvVariable(false, api.get(), nullptr);
                std::_Exit(device->m_maxAllocationSize == c.expected ? 0 : 3);
            },
            testing::ExitedWithCode(0), "")
            << c.value;
    }
}
} // namespace
