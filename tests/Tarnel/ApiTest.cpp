/*
 * Exercises the static and per-instance sides of Api against the real engine: allocation, device
 * queries, process-wide options, the log filter, version parsing and render contexts. Tests get
 * their instance from allocate(), whose ApiPtr hands it back to Api::deallocate() at the end of
 * the scope, and reach internals through getImpl(). The error code, options, log filter and cache
 * folder belong to the process, so they carry over from one test to the next, and several tests
 * put them back before returning. Tests that need OpenCL probe for it first and skip when it is
 * absent.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include <Base/Thread/ThreadPool.h>
#include <Util/CpuInfo.h>
#include <Util/PathManager.h>
#include <kvn/DeviceCL.h>

#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiImpl.h"
#include "TarnelTestSupport.h"

namespace
{
using Tarnel::Api;
using Tarnel::ApiImpl;

// unique_ptr calls its deleter only for a non-null pointer, so the null case of Api::deallocate()
// has to be tested by a direct call.
struct ApiDeleter
{
    void operator()(Api* api) const { Api::deallocate(api); }
};
using ApiPtr = std::unique_ptr<Api, ApiDeleter>;

// A non-null result does not prove success: when construction fails, the Api object still comes
// back with a null getImpl() and the reason in Api::getError().
ApiPtr allocate(uint32_t flags, uint32_t threads = 0)
{
    return ApiPtr(Api::allocate(flags, 1980, 1080, threads, nullptr, nullptr));
}

// OpenCL present on this machine (PoCL's CPU device standing in for a GPU).
bool openClAvailable()
{
    // quit() follows init() whatever the result, so the probe keeps no hold on the device layer
    // when the test goes on to allocate.
    const bool available = Tarnel::DeviceLayer::init();
    Tarnel::DeviceLayer::quit();
    return available;
}

TEST(Api, CpuOnlyAllocation)
{
    // Starting from "default" makes the "graph" read back below proof that the allocation changed
    // the option, not a leftover of an earlier test.
    Api::setGlobalOption("materialsystem", "default");
    ApiPtr api = allocate(Api::kCpuFlag);
    ASSERT_TRUE(api);
    EXPECT_EQ(Api::getError(), 0);
    ASSERT_NE(api->getImpl(), nullptr);
    const ApiImpl& impl = *api->getImpl();
    EXPECT_TRUE(impl.getDevices().isEmpty());
    ASSERT_NE(impl.getThreadPool(), nullptr);
    EXPECT_GE(impl.getThreadPool()->getNumThreads(), 1);
    EXPECT_LE(impl.getThreadPool()->getNumThreads(), ApiImpl::kMaxWorkers);
    EXPECT_STREQ(Api::getGlobalOption("materialsystem"), "graph");

    char brand[Tarnel::CpuInfo::kBrandStringSize];
    Tarnel::CpuInfo::getCpuInfo(brand);
    // Without GPUs the CPU is entry 0, and it reports the processor's brand string.
    EXPECT_STREQ(api->getInfo("devicename", 0), brand);
    EXPECT_STREQ(api->getInfo("driverversion", 0), "embree(2.16)");
    EXPECT_NE(api->getInfo("version", 0), nullptr);
    // An unknown info name yields a null pointer, whereas an unknown global option yields an empty
    // string.
    EXPECT_EQ(api->getInfo("unknown", 0), nullptr);
    EXPECT_EQ(api->getStatistics("GPUMEM", 99), 0u);
    EXPECT_EQ(api->getStatistics("systemmem", 0), 0u);
}

// With no request the result is hardware minus gpus: 8 and 2 give 6, 16 and 2 give 14. Limits then
// apply: 512 is cut to 128, 0 is raised to 1, and 2 with 4 GPUs gives 4. With cpuEntry set the
// result does not fall below 2, even for one hardware thread or a request of 1.
TEST(Api, WorkerCount)
{
    const struct
    {
        int hardware, gpus;
        // Zero means no explicit request.
        uint32_t requested;
        bool cpuEntry;
        int workers;
    } cases[] = {
        {8, 0, 0, false, 8},  {8, 0, 3, false, 3},  {8, 2, 0, false, 6},  {8, 2, 1, true, 2},
        {1, 0, 0, true, 2},   {1, 1, 0, true, 2},   {512, 0, 0, false, 128}, {0, 0, 0, false, 1},
        {2, 4, 0, false, 4},  {16, 2, 0, true, 14},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hardware << " " << c.gpus << " " << c.requested << " " << c.cpuEntry);
        EXPECT_EQ(ApiImpl::workerCount(c.hardware, c.gpus, c.requested, c.cpuEntry), c.workers);
    }
}

TEST(Api, TwoGpusOnOneDeviceMachine)
{
    // Set ahead of the probe so that the probe, the device count and the allocation all run under
    // the same setting.
    tarneltest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    if (!openClAvailable())
        GTEST_SKIP() << "no OpenCL platform on this machine";
    ASSERT_TRUE(Tarnel::DeviceLayer::init());
    // The count is taken between init() and quit(), while the layer is up.
    const int gpus = Tarnel::DeviceLayer::gpuCount(Tarnel::DeviceLayer::kEngineVendors);
    Tarnel::DeviceLayer::quit();
    ASSERT_EQ(gpus, 1) << "these machines have one OpenCL device";
    tarneltest::EngineLog log;
    {
        // Flags 0x3 ask for two GPUs where one exists. The inner block ends before the reference
        // count is read, because api has to be deallocated first.
        ApiPtr api = allocate(0x3);
        ASSERT_TRUE(api);
        EXPECT_EQ(Api::getError(), 11);
        EXPECT_EQ(api->getImpl(), nullptr);
    }
    EXPECT_NE(log.text().find("Cannot allocate required number of devices. Required 2 but allocated 1"),
              std::string::npos)
        << log.text();
    // The failed construction released the device it had opened, and the
    // deallocation gave the OpenCL back end back.
    EXPECT_EQ(kvn::DeviceCL::getRefCount(), 0);
}

TEST(Api, OneGpuOnPocl)
{
    tarneltest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    if (!openClAvailable())
        GTEST_SKIP() << "no OpenCL platform on this machine";
    ApiPtr api = allocate(0x1 | Api::kCpuFlag);
    ASSERT_TRUE(api);
    ASSERT_EQ(Api::getError(), 0) << Api::getErrorMsg();
    ASSERT_NE(api->getImpl(), nullptr);
    const auto& devices = api->getImpl()->getDevices();
    // One GPU bit plus the CPU flag give two entries. The CPU comes last and is represented by a
    // null device pointer, so code walking this list must expect null.
    ASSERT_EQ(devices.getSize(), 2u);
    EXPECT_NE(devices[0], nullptr);
    EXPECT_EQ(devices[1], nullptr);
    EXPECT_GE(ApiImpl::getDeviceVersion(devices[0]), 1.2f);
    EXPECT_NE(std::string(api->getInfo("devicename", 0)).find(" ["), std::string::npos);
    // Beside a GPU the CPU entry is called just "cpu"; the brand string is reported in the
    // CPU-only case.
    EXPECT_STREQ(api->getInfo("devicename", 1), "cpu");
    // rfind() with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(std::string(api->getInfo("driverversion", 0)).rfind("OpenCL ", 0), 0u);
    EXPECT_EQ(api->getInfo("driverversion", 1), nullptr);
    // A negative index selects the last entry, the CPU: no device memory.
    EXPECT_EQ(api->getStatistics("maxgpumem", -1), 0u);
    EXPECT_GT(api->getStatistics("MaxGpuMem", 0), 0u);
    EXPECT_STRNE(Api::getDeviceInfo(0x1, 1), "");
}

TEST(Api, DeviceInfoSpecialCases)
{
    // Refusals are returned as the text itself, not as null.
    EXPECT_STREQ(Api::getDeviceInfo(Api::kSingleDeviceFlags, 1), "Currently support single device only");
    EXPECT_STREQ(Api::getDeviceInfo(0x1, 7), "Unsupported info type: 7");
    char brand[Tarnel::CpuInfo::kBrandStringSize];
    Tarnel::CpuInfo::getCpuInfo(brand);
    // The processor's name needs no OpenCL.
    EXPECT_STREQ(Api::getDeviceInfo(Api::kCpuFlag, 1), brand);
    EXPECT_STREQ(Api::getDeviceInfo(Api::kCpuFlag, 2), "");
}

TEST(Api, GlobalOptions)
{
    Api::setGlobalOption("TextureFormatLDR", "rgba8");
    EXPECT_EQ(Api::getError(), 0);
    EXPECT_STREQ(Api::getGlobalOption("textureformatldr"), "rgba8");
    // An unrecognised value is dropped and the earlier one stays. Keys are matched without regard
    // to case, both when setting and when reading.
    Api::setGlobalOption("textureformatldr", "unknown");
    EXPECT_STREQ(Api::getGlobalOption("TEXTUREFORMATLDR"), "rgba8");
    // No HDR format has been accepted yet, so the refused value leaves the option empty. This
    // relies on no earlier test having set it.
    Api::setGlobalOption("textureformathdr", "r16f");
    EXPECT_STREQ(Api::getGlobalOption("textureformathdr"), "");
    Api::setGlobalOption("textureformathdr", "rgba16f");
    EXPECT_STREQ(Api::getGlobalOption("textureformathdr"), "rgba16f");

    const struct
    {
        const char* key;
        const char* value;
        int code;
        const char* message;
    } failures[] = {
        {"textureformathdr", "rgba8", 4, "not implemented"},
        {"SamplerType", "sobol", 123, "moved to setString"},
        {"ooccachepath", "/tmp", 123, "moved to setString()"},
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.key);
        Api::setGlobalOption(f.key, f.value);
        EXPECT_EQ(Api::getError(), f.code);
        EXPECT_NE(std::string(Api::getErrorMsg()).find(f.message), std::string::npos) << Api::getErrorMsg();
    }
    // The failed call has not disturbed the value accepted before it.
    EXPECT_STREQ(Api::getGlobalOption("textureformathdr"), "rgba16f");

    // Values, unlike keys, are case-sensitive: "Graph" is not "graph" and ends up as "default".
    Api::setGlobalOption("materialsystem", "Graph");
    EXPECT_STREQ(Api::getGlobalOption("materialsystem"), "default");
    Api::setGlobalOption("materialsystem", "graph");
    EXPECT_STREQ(Api::getGlobalOption("MaterialSystem"), "graph");

    Api::setGlobalOption("no such option", "x");
    // The loop above ended with code 123, so later successful calls clear the error.
    EXPECT_EQ(Api::getError(), 0);
    EXPECT_STREQ(Api::getGlobalOption("no such option"), "");
}

TEST(Api, LogDirectoryOption)
{
    tarneltest::TempDir dir;
    const std::string logDir = dir.str() + "/logs";
    Api::setGlobalOption("LogDir", logDir.c_str());
    EXPECT_EQ(Api::getError(), 0);
    // TempDir made only the parent; setting the option created the folder.
    EXPECT_TRUE(std::filesystem::is_directory(logDir));
    EXPECT_EQ(Tarnel::DeviceLayer::cacheDirectory(), logDir);
    EXPECT_NE(std::string(Api::getGlobalOption("logdir")).find(logDir), std::string::npos);
    // The log writer is reset while dir still exists, since its folder lies inside. The cache
    // folder must also go back to "cache", because StartUpState expects that name and may run
    // later in the same process.
    Tarnel::LogWriter::getInstance().reset();
    Tarnel::DeviceLayer::setCacheDirectory("cache");
}

TEST(Api, OverlongKeysAreRefused)
{
    const std::string longKey(200, 'k');
    // A key of 127 characters is still accepted and treated as an ordinary unknown option, with
    // error 0; the one of 200 is refused with code 1.
    const std::string limitKey(127, 'k');
    Api::setGlobalOption(longKey.c_str(), "graph");
    EXPECT_EQ(Api::getError(), 1);
    EXPECT_STREQ(Api::getGlobalOption(longKey.c_str()), "");
    Api::setGlobalOption(limitKey.c_str(), "x");
    EXPECT_EQ(Api::getError(), 0);

    ApiPtr api = allocate(Api::kCpuFlag);
    ASSERT_TRUE(api);
    EXPECT_EQ(api->getStatistics(longKey.c_str(), 0), 0u);
    EXPECT_EQ(Api::getError(), 1);
    Tarnel::Node* context = api->createRenderContext("context");
    api->set(context, longKey.c_str(), 1.0f);
    EXPECT_EQ(Api::getError(), 1);
}

TEST(Api, LogFilter)
{
    Api::setLogFilter(0);
    EXPECT_EQ(Api::getLogFilter(0xFFFFFFFF), 0u);
    // Filter bits accumulate: 2 and then 8 give 10. Only 0 clears them, and getLogFilter() returns
    // the bits shared with its mask, so 10 masked with 8 is 8.
    Api::setLogFilter(2);
    Api::setLogFilter(8);
    EXPECT_EQ(Api::getLogFilter(0xFFFFFFFF), 10u);
    EXPECT_EQ(Api::getLogFilter(0), 0u);
    EXPECT_EQ(Api::getLogFilter(8), 8u);
    Api::setLogFilter(0);
}

TEST(Api, VersionParsingIgnoresTheLocale)
{
    // Copied into a string because a later setlocale() call may overwrite the buffer it returned.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // The German locale uses a decimal comma, under which locale-aware parsing would stop "1.2" at
    // 1. If it is not installed, the cases still run under the current locale.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.utf8") != nullptr;
    const struct
    {
        const char* text;
        float version;
    } cases[] = {
        {"OpenCL 1.2 pocl 3.1", 1.2f}, {"OpenCL 3.0 ", 3.0f}, {"OpenCL  2.1", 2.1f}, {"OpenCL 1,2", 1.0f},
        {"OpenCL x.y", 0.0f},          {"OpenCL", 0.0f},      {"", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ApiImpl::parseDeviceVersion(c.text), c.version) << c.text;
    if (comma)
    {
        // The parser must not get its result by switching the locale and leaving it switched.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.utf8");
    }
    std::setlocale(LC_NUMERIC, saved.c_str());

    try
    {
        // A null device throws, so the CPU's null entry must not be passed here.
        ApiImpl::getDeviceVersion(nullptr);
        ADD_FAILURE() << "no exception";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 13);
        EXPECT_NE(std::string(Tarnel::s_error.m_message).find("devicetype is wrong"), std::string::npos);
    }
}

TEST(Api, DeallocationKeepsSharedServicesForTheOthers)
{
    Api::deallocate(nullptr);
    EXPECT_EQ(Api::getError(), 0);
    // Holds only while no Api instance is alive in the process.
    EXPECT_EQ(Tarnel::PathManager::s_manager, nullptr);
    ApiPtr first = allocate(Api::kCpuFlag);
    ApiPtr second = allocate(Api::kCpuFlag);
    ASSERT_TRUE(first && second);
    // The path manager is shared: releasing one of two instances keeps it, and deallocating null
    // must not count as a release. It goes with the last instance.
    first.reset();
    Api::deallocate(nullptr);
    ASSERT_NE(Tarnel::PathManager::s_manager, nullptr);
    bool texturePath = false;
    for (uint64_t i = 0; i < Tarnel::PathManager::s_manager->getPathCount(); ++i)
        texturePath |= std::string(Tarnel::PathManager::s_manager->getPath(i)) == "../Resources/Textures/";
    EXPECT_TRUE(texturePath);
    second.reset();
    EXPECT_EQ(Tarnel::PathManager::s_manager, nullptr);
}

TEST(Api, RenderContexts)
{
    ApiPtr api = allocate(Api::kCpuFlag);
    ASSERT_TRUE(api);
    ApiImpl& impl = *api->getImpl();
    Tarnel::Node* context = api->createRenderContext("context");
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->getType(), Tarnel::NODE_RENDER_CONTEXT);
    EXPECT_STREQ(context->getName(), "context");
    EXPECT_EQ(context->getRefCount(), 0);
    EXPECT_EQ(impl.getCurrentRenderContext(), nullptr);
    api->set(context);
    EXPECT_EQ(static_cast<Tarnel::Node*>(impl.getCurrentRenderContext()), context);

    impl.pushBack(context);
    EXPECT_EQ(impl.getRenderContexts().getSize(), 1u);
    // Neither making the context current nor adding it to the list takes a reference.
    EXPECT_EQ(context->getRefCount(), 0);

    // Deleting a kind of node that the context does not have is no error; a null context is one,
    // with code 1.
    api->deleteNodes(context, Tarnel::NODE_POST_EFFECT);
    EXPECT_EQ(Api::getError(), 0);
    api->deleteNodes(nullptr, Tarnel::NODE_POST_EFFECT);
    EXPECT_EQ(Api::getError(), 1);

    // Unknown and not-yet-attached keys are ignored without an error.
    api->set(context, "PdfThreshold", 0.005f);
    EXPECT_EQ(Api::getError(), 0);
    // Unlike deleteNodes(), set() accepts a null context silently.
    api->set(nullptr, "kd", 0.7f, 0.7f, 0.7f, 1.0f);
    EXPECT_EQ(Api::getError(), 0);
    // Preset to ones so that the zero below shows get() clearing the output for an unknown key.
    Tarnel::float4 out{1, 1, 1, 1};
    EXPECT_EQ(impl.get(static_cast<Tarnel::RenderContextNode*>(context), "no such key", out), 0);
    EXPECT_EQ(out.x, 0.0f);
}

TEST(Api, DispatchTableKeys)
{
    ApiPtr api = allocate(Api::kCpuFlag);
    ASSERT_TRUE(api);
    const ApiImpl& i = *api->getImpl();
    // The order here must match expected[] entry for entry; a failure reports only the index, so
    // "table 5" is m_rcF2. Adding or removing a key means changing its count below.
    const size_t sizes[] = {i.m_camF4.size(), i.m_camF2.size(), i.m_camF.size(),  i.m_matF4.size(),
                            i.m_matF.size(),  i.m_rcF2.size(),  i.m_rcF4.size(),  i.m_rcF.size(),
                            i.m_spF4.size(),  i.m_xformF4.size(), i.m_texF4.size(), i.m_ltF4.size(),
                            i.m_spU1.size(),  i.m_texU1.size(), i.m_rcU1.size()};
    // The render context's unsigned table holds the subdivision budget too.
    const size_t expected[] = {12, 1, 13, 8, 4, 0, 1, 26, 27, 5, 1, 7, 5, 2, 22};
    for (size_t t = 0; t < std::size(sizes); ++t)
        EXPECT_EQ(sizes[t], expected[t]) << "table " << t;
    EXPECT_EQ(i.m_spF4.count("position"), 0u);
    EXPECT_EQ(i.m_ltF4.count("position"), 1u);
    EXPECT_EQ(i.m_camF4.count("position"), 1u);
}
} // namespace

namespace
{
TEST(Api, StartUpState)
{
    // The kernel cache folder before any option names another, and the
    // calling thread is not one of the pool's workers.
    EXPECT_EQ(Tarnel::DeviceLayer::cacheDirectory(), "cache");
    // Index 0 is what a thread outside the pool gets.
    EXPECT_EQ(Tarnel::ThreadPool::getThreadIndex(), 0);
    EXPECT_STREQ(Api::getGlobalOption("version"), "");
}
} // namespace
