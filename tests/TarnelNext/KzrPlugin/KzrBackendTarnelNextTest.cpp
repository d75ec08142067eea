// The engine facade's life cycle: the log switches, the thread pool and the
// device list that init builds, device information, passes of a render,
// and the kinds and keys its calls take or refuse.
#include "Common/LogWriter.h"
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrBackendTarnelNextImpl.h"
#include "Core/RenderContext.h"
#include "Core/Scene.h"
#include "Common/TransformNode.h"
#include "Common/DeviceExt.h"
#include "Material/MaterialSystem.h"
#include "KvnTestSupport.h"
#include "kvn/Device.h"

#include <Base/Error.h>
#include <Base/Thread/ThreadPool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace nexttest
{
namespace
{
using TarnelNext::KzrBackendTarnelNext;
using kvntest::ScopedEnv;

// Construction alone applies the log switches, which is all the log test needs. The thread pool
// and the devices come from init, which the other tests call where they need them.
std::unique_ptr<KzrBackendTarnelNext> makeBackend(int threadLimit = 0)
{
    return std::make_unique<KzrBackendTarnelNext>(KzrBackend::DeviceBackendType::OpenCL, threadLimit);
}

TEST(KzrBackendLog, EnvironmentSwitchesSetTheFilter)
{
    struct Case
    {
        const char* tnLog;
        const char* tnLogIo;
        const char* level;
        unsigned filter;
    };
    // Level 0 gives the base messages, 2 adds IO and debug, 3 adds materials, 10 opens all 31 bits
    // and -1 closes everything. With no level set, TN_LOG alone opens all, while TN_LOG together
    // with TN_LOG_IO narrows the filter to IO.
    const Case cases[] = {
        {nullptr, nullptr, "2", TarnelNext::LOG_BASE | TarnelNext::LOG_IO | TarnelNext::LOG_DEBUG},
        {nullptr, nullptr, "0", TarnelNext::LOG_BASE},
        {nullptr, nullptr, "3", TarnelNext::LOG_BASE | TarnelNext::LOG_IO | TarnelNext::LOG_DEBUG | TarnelNext::LOG_MAT},
        {nullptr, nullptr, "10", 0x7FFFFFFFu},
        {nullptr, nullptr, "-1", 0},
        {"1", "1", nullptr, TarnelNext::LOG_IO},
        {"1", nullptr, nullptr, 0x7FFFFFFFu},
        {nullptr, nullptr, nullptr, 0},
    };
    TarnelNext::LogWriter& log = TarnelNext::LogWriter::getInstance();
    for (const Case& c : cases)
    {
        // The variables are set before the back end is made, because its constructor is what reads
        // them.
        ScopedEnv tnLog("TN_LOG", c.tnLog);
        ScopedEnv tnLogIo("TN_LOG_IO", c.tnLogIo);
        ScopedEnv level("TNN_LOG_LEVEL", c.level);
        // The log writer is one shared instance, so the filter of the previous case would still be
        // there. The last case, which expects 0 with no switch set, depends on this reset.
        log.reset();
        // The temporary back end is gone at the end of this statement; the filter stays in the log
        // writer and can be read afterwards.
        makeBackend();
        EXPECT_EQ(log.getFilter(), c.filter) << (c.level ? c.level : "-") << " " << (c.tnLog ? "TN_LOG" : "");
    }
    log.reset();
}

TEST(KzrBackendInit, ThreadLimitSetsThePool)
{
    const int hardware = Tarnel::ThreadPool::getMaxNumThreads();
    struct Case
    {
        const char* env;
        int limit;
        int threads; // 0: single-thread mode
    };
    // The environment wins over the constructor's limit: "0" with limit 3 means all hardware
    // threads. A limit above the hardware count is cut to it. A negative value gives a pool of 0
    // threads, which is distinct from a limit of 1, a pool with one thread.
    const Case cases[] = {
        {"0", 3, hardware},
        {nullptr, hardware + 5, hardware},
        {"-5", 3, 0},
        {nullptr, 1, 1},
    };
    for (const Case& c : cases)
    {
        ScopedEnv limit("TNN_CPU_THREAD_LIMIT", c.env);
        auto backend = makeBackend(c.limit);
        // A device mask of 0 selects no device but still creates the thread pool.
        backend->init(0);
        auto* pool = static_cast<Tarnel::ThreadPool*>(backend->get("threadpool"));
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->getNumThreads(), c.threads) << (c.env ? c.env : "-") << " limit " << c.limit;
    }
}

TEST(KzrBackendInit, MasksSelectDevicesInListOrder)
{
    // This makes an OpenCL CPU device count as a GPU, so the GPU path can run on a machine without
    // one. It must be set before devices are enumerated and stay set for the whole test.
    ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    ScopedEnv pocl("POCL_CACHE_DIR", (std::string(KVN_TEST_KERNEL_CACHE) + "/pocl").c_str());
    auto backend = makeBackend(2);
    backend->init(KzrBackend::Cpu);
    ASSERT_EQ(backend->getState().m_devices.size(), 1u);
    EXPECT_EQ(backend->getState().m_devices[0]->getDevice()->m_type, kvn::DEVICE_TYPE_HOST);
    // The host device is in the list, but it has no OpenCL context to give.
    EXPECT_EQ(backend->getContext(0, 0), nullptr);

    const bool openCl = kvn::DeviceUtils::getNDevices(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config::DEVICE_GPU, 13) > 0;
    // A missing OpenCL device fails the test here instead of skipping it, since the variable above
    // promises one.
    ASSERT_TRUE(openCl) << "KVN_CPU_AS_GPU=1 is set but no OpenCL device is offered as a GPU";
    auto both = makeBackend(2);
    // Bit 0 asks for the first GPU. The GPU comes before the host in the list, so index 0 is the
    // OpenCL device and index 1 the host in the checks below.
    both->init(1u | KzrBackend::Cpu);
    const auto& devices = both->getState().m_devices;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->getDevice()->m_type, kvn::DEVICE_TYPE_CL);
    EXPECT_EQ(devices[1]->getDevice()->m_type, kvn::DEVICE_TYPE_HOST);
    EXPECT_NE(both->getContext(0, 0), nullptr);
    EXPECT_NE(both->getCommandQueue(0, 0), nullptr);
    EXPECT_NE(both->getDevice(0, 0), nullptr);
    // Requests that cannot be met give null and do not throw: a second argument of 2, the host at
    // index 1, and index 2, which is past the end of the two-entry list.
    EXPECT_EQ(both->getContext(0, 2), nullptr);
    EXPECT_EQ(both->getContext(1, 0), nullptr);
    EXPECT_EQ(both->getContext(2, 0), nullptr);

    // The Metal bit alone selects nothing; a second init appends.
    auto metal = makeBackend(2);
    metal->init(KzrBackend::Metal);
    EXPECT_TRUE(metal->getState().m_devices.empty());
    // The list is not cleared between calls and the same device is not filtered out, so two
    // identical calls leave two entries.
    metal->init(KzrBackend::Cpu);
    metal->init(KzrBackend::Cpu);
    EXPECT_EQ(metal->getState().m_devices.size(), 2u);

    // A Metal back end has no GPU.
    KzrBackendTarnelNext metalType(KzrBackend::DeviceBackendType::Metal, 2);
    // Bit 0 is set as in the OpenCL case above, but this back end type offers nothing for it, so
    // the host is the single entry.
    metalType.init(1u | KzrBackend::Cpu);
    ASSERT_EQ(metalType.getState().m_devices.size(), 1u);
    EXPECT_EQ(metalType.getState().m_devices[0]->getDevice()->m_type, kvn::DEVICE_TYPE_HOST);
}

TEST(KzrBackendInfo, DeviceInfoTexts)
{
    auto backend = makeBackend(2);
    // No init is needed before asking. Errors come back as text in place of the answer: a mask
    // with more than one bit gives this sentence, and an unknown info type gives one that ends in
    // its number.
    EXPECT_STREQ(backend->getDeviceInfo(0x3FFFFFFF, KzrBackend::Name), "Currently support single device only");
    EXPECT_STREQ(backend->getDeviceInfo(1, static_cast<KzrBackend::DeviceInfoType>(3)), "Unsupported info type: 3");
    // For the CPU an empty vendor is the normal answer, while its name must be filled in.
    EXPECT_STREQ(backend->getDeviceInfo(KzrBackend::Cpu, KzrBackend::Vendor), "");
    EXPECT_STRNE(backend->getDeviceInfo(KzrBackend::Cpu, KzrBackend::Name), "");
    // A device that is not there gives nothing.
    EXPECT_STREQ(backend->getDeviceInfo(1u << 29, KzrBackend::Name), "");
}

TEST(KzrBackendRender, IterationsRenderInPassesOfAtMost32)
{
    TarnelNext::Options options;
    struct Pass
    {
        int32_t iterations;
        float start, fraction;
    };
    // 70 iterations become passes of 32, 32 and 6, starting at 0, 32/70 and 64/70 of the whole. 32
    // fills one pass exactly and must not add an empty second one; 1 is the smallest count.
    for (int32_t total : {70, 32, 1})
    {
        options.m_iterations = total;
        std::vector<Pass> passes;
        // During a pass m_iterations holds the size of that pass, not the total, so the values are
        // recorded inside the callback. The false result means that no abort was seen.
        EXPECT_FALSE(KzrBackendTarnelNext::renderInPasses(options, [&] {
            passes.push_back({options.m_iterations, options.m_passStart, options.m_passFraction});
        }));
        // The caller's total has to be back in place, or the next render would run just the size
        // of the last pass.
        EXPECT_EQ(options.m_iterations, total);
        EXPECT_EQ(options.m_stop.load(), 0);
        // Adding 31 rounds the division up: 101 / 32 is 3 for 70, 63 / 32 is 1 for 32.
        ASSERT_EQ(passes.size(), size_t((total + 31) / 32));
        for (size_t p = 0; p < passes.size(); ++p)
        {
            // For the third pass of 70 this is min(32, 70 - 64), which is 6.
            const int32_t count = std::min<int32_t>(32, total - 32 * int32_t(p));
            EXPECT_EQ(passes[p].iterations, count);
            EXPECT_FLOAT_EQ(passes[p].start, 32.0f * p / total);
            EXPECT_FLOAT_EQ(passes[p].fraction, float(count) / total);
        }
    }
    // An abort before the call renders no pass; one seen during a pass
    // starts no further pass. Both report the abort and clear the flag.
    options.m_iterations = 70;
    options.m_stop = 1;
    int calls = 0;
    EXPECT_TRUE(KzrBackendTarnelNext::renderInPasses(options, [&] { ++calls; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(options.m_stop.load(), 0);
    // The previous call cleared the flag, so this one starts. 70 iterations would take three
    // passes, but the flag raised in the first one ends the loop, and the count stays at 1.
    EXPECT_TRUE(KzrBackendTarnelNext::renderInPasses(options, [&] {
        ++calls;
        options.m_stop = 1;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(options.m_stop.load(), 0);
    EXPECT_EQ(options.m_iterations, 70);
    // A pass that throws still restores the count.
    options.m_iterations = 70;
    // The exception has to reach the caller unchanged, with the total restored on the way out.
    EXPECT_THROW(KzrBackendTarnelNext::renderInPasses(options, [&] { throw std::runtime_error("pass"); }),
                 std::runtime_error);
    EXPECT_EQ(options.m_iterations, 70);
}

TEST(KzrBackendObjects, KindsAndKeys)
{
    auto backend = makeBackend(2);
    backend->init(0);
    EXPECT_EQ(backend->onGetType(nullptr), -1);
    // There are two ways to refuse: an unknown kind of object throws, while a known kind with a
    // type it does not make, such as shape type 1, returns null.
    EXPECT_THROW(backend->onCreate(static_cast<KzrBackend::NodeType>(9), 0), TarnelNext::KzrBackendException);
    EXPECT_EQ(backend->onCreate(KzrBackend::Shape, 1), nullptr);
    EXPECT_EQ(backend->get(""), nullptr);
    // Names are matched with their case; the pool is found under "threadpool".
    EXPECT_EQ(backend->get("ThreadPool"), nullptr);

    void* context = backend->onCreate(KzrBackend::Context, 0);
    void* camera = backend->onCreate(KzrBackend::Camera, 0);
    void* frameBuffer = backend->onCreate(KzrBackend::FrameBuffer, 0);
    EXPECT_EQ(backend->onGetType(context), KzrBackend::Context);
    EXPECT_EQ(backend->onGetType(camera), KzrBackend::Camera);
    // The setters below write into these options, so their effect can be read directly. The
    // reference is valid until the context is deleted at the end.
    TarnelNext::Options& o = static_cast<TarnelNext::RenderContext*>(context)->getOptions();

    // Clamps of the integer keys; an unknown key changes nothing.
    backend->onSetI(context, "rr.depth", 2);
    // Values that are too small are raised to the minimum and not refused: 0 becomes 1 here and
    // for the depth, and a roulette depth of 2 becomes 4. The stop flag does not keep the raw
    // integer, since 0x101 is stored as 1.
    backend->onSetI(context, "iterations", 0);
    backend->onSetI(context, "maxdepth", 0);
    backend->onSetI(context, "stop", 0x101);
    EXPECT_EQ(o.m_rrDepth, 4);
    EXPECT_EQ(o.m_iterations, 1);
    EXPECT_EQ(o.m_maxrecursion, 1);
    EXPECT_EQ(o.m_stop.load(), 1);
    // A key the context does not know and a known key on an object of the wrong kind are both
    // errors.
    EXPECT_THROW(backend->onSetI(context, "nosuchkey", 3), TarnelNext::KzrBackendException);
    EXPECT_THROW(backend->onSetI(camera, "rr.depth", 3), TarnelNext::KzrBackendException);
    backend->onSetF(context, "raycastepsilon", -1.0f);
    // This key drops the sign, so -2 is stored as 2. The ray epsilon is cut to 0 instead, and a
    // NaN length also becomes 0, which keeps NaN out of later arithmetic.
    backend->onSetF(context, "mipmaplodoffset", -2.0f);
    backend->onSetF(context, "aoraylength", std::nanf(""));
    EXPECT_EQ(o.m_rayCastEpsilon, 0.0f);
    EXPECT_EQ(o.m_mipmapLodOffset, 2.0f);
    EXPECT_EQ(o.m_aoRayLength, 0.0f);
    // Three components are used; the fourth, 0.4, is discarded and stored as 0.
    backend->onSetF4(context, "fog.color", 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(o.m_fogColor.w, 0.0f);
    // The mode arrives as a float and is truncated, not rounded: 10.7 selects mode 10.
    backend->onSetF4(context, "stage", 10.7f, 0, 0, 0);
    EXPECT_EQ(o.m_renderMode, 10);
    // "colortable" and an index set one entry of the id colours.
    backend->onSetF4(context, "colortable12", 1, 0, 0, 1);
    // The index wraps at 65536, so 70000 lands on 70000 - 65536 = 4464 and stays inside the table.
    backend->onSetF4(context, "colortable70000", 0, 1, 0, 1);
    EXPECT_EQ(o.m_colorTable[12].x, 1.0f);
    EXPECT_EQ(o.m_colorTable[4464].y, 1.0f);
    EXPECT_THROW(backend->onSetF4(context, "colourtable1", 0, 0, 0, 0), TarnelNext::KzrBackendException);
    // A scene object becomes the context's scene, held by the context; any
    // other object is ignored. Statistics of a scene without integrators are 0.
    auto* scene = new TarnelNext::Scene();
    backend->onSetN(context, "scene", scene);
    // The camera is not a scene. The call neither throws nor clears the scene that was set before.
    backend->onSetN(context, "scene", camera);
    EXPECT_EQ(static_cast<TarnelNext::RenderContext*>(context)->getScene(), scene);
    // This gives up the reference that came with new. The context holds its own, so the scene
    // stays alive for the statistics call below.
    scene->removeReference();
    // The AOV list keeps one descriptor per frame buffer.
    backend->onAovListInsert(context, 29, frameBuffer);
    backend->onAovListInsert(context, 29, frameBuffer);
    EXPECT_EQ(o.m_aovs.size(), 1u);
    EXPECT_THROW(backend->onAovListInsert(context, 29, camera), TarnelNext::KzrBackendException);
    EXPECT_THROW(backend->onAovListClear(camera, 29), TarnelNext::KzrBackendException);
    // Clearing a number that has no entry leaves the entry under 29 alone.
    backend->onAovListClear(context, 35);
    EXPECT_EQ(o.m_aovs.size(), 1u);
    backend->onAovListErase(context, frameBuffer);
    EXPECT_TRUE(o.m_aovs.empty());
    // This entry stays in the list to the end, so the deletions below also cover a frame buffer
    // that goes while the context still lists it.
    backend->onAovListInsert(context, 7, frameBuffer);
    // The start value 7 shows that the call really writes the 0.
    uint64_t statistic = 7;
    backend->onGetUint64(context, "cachesize", &statistic);
    EXPECT_EQ(statistic, 0u);

    // Integrator names that do not fit their field are refused values
    // (status -12); 255 characters fit.
    const std::string longName(256, 'a');
    try
    {
        // The integrator name belongs to the back end, so no object is given, and the text travels
        // through the node pointer. 256 characters leave no room for the terminating zero in a
        // field that holds 255.
        backend->onSetN(nullptr, "integratorcpu", const_cast<char*>(longName.c_str()));
        ADD_FAILURE() << "a 256-character name was taken";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), -12);
    }
    // The refused name must not be written in part: the default is still there.
    EXPECT_STREQ(backend->getState().m_integratorCpu, "cpu");

    // The frame buffer's size, clear and read; a camera is left alone.
    backend->onSetF4(frameBuffer, "resolution", 3, 2, 0, 0);
    int width = 0, height = 0;
    backend->onGetInt2(frameBuffer, "resolution", &width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // 3 x 2 pixels with four floats each make 24 values. They start at -1, so zeros can come only
    // from the cleared frame buffer.
    std::vector<float> pixels(3 * 2 * 4, -1.0f);
    backend->frameBufferClear(frameBuffer);
    backend->frameBufferRead(frameBuffer, pixels.data());
    EXPECT_EQ(pixels, std::vector<float>(24, 0.0f));
    backend->frameBufferClear(camera);

    // Custom textures take their name from the source.
    backend->onSetCustomTexture(1, nullptr, "void myTex(float* a)");
    // The same slot is set twice and the later source replaces the earlier one. Its name is the
    // function identifier in the source, here "other".
    backend->onSetCustomTexture(1, nullptr, "void other(float* a)");
    EXPECT_EQ(backend->GetMaterialSystem()->getCustomTextures().at(1).m_name, "other");

    // Instances of a prototype, placed one by one; without an out array none.
    void* prototype = backend->onCreate(KzrBackend::Shape, 2);
    // The arrays are packed per instance: three floats for a translation, four for a rotation,
    // three for a scale. Instance 1 therefore starts at index 3 here and reads 4, 5, 6, which is
    // why its z is 6 and its scale 2.
    const float translations[6] = {1, 2, 3, 4, 5, 6};
    const float rotations[8] = {0, 0, 0, 1, 0, 0, 1, 0};
    const float scales[6] = {1, 1, 1, 2, 2, 2};
    void* instances[2] = {};
    backend->onCreateInstanceBatch(prototype, translations, rotations, scales, 2, instances);
    ASSERT_NE(instances[1], nullptr);
    EXPECT_EQ(backend->onGetType(instances[1]), KzrBackend::Shape);
    EXPECT_EQ(static_cast<TarnelNext::TransformNode*>(instances[1])->getTranslation(0).z, 6.0f);
    EXPECT_EQ(static_cast<TarnelNext::TransformNode*>(instances[1])->getScale(0).x, 2.0f);
    // Each instance holds its prototype; without an out array no instance
    // could ever be released, so none is made and the prototype is not held.
    auto* shape = static_cast<Tarnel::Node*>(prototype);
    // The count is taken while both instances exist, so the call without an out array can be
    // compared against it.
    const int32_t held = shape->getRefCount();
    EXPECT_GE(held, 2);
    backend->onCreateInstanceBatch(prototype, translations, rotations, scales, 2, nullptr);
    EXPECT_EQ(shape->getRefCount(), held);
    for (void* instance : instances)
        backend->onDelete(instance);
    backend->onDelete(prototype);

    backend->onDelete(frameBuffer);
    backend->onDelete(camera);
    backend->onDelete(context);
    // Deleting null is allowed and does nothing.
    backend->onDelete(nullptr);
}

TEST(KzrBackendException, MessageNamesTheFileAndLine)
{
    // The message starts with the part of the path after the last slash or backslash, then the
    // line in brackets and a space. A text follows after " || ", which explains the two spaces in
    // the second case. A path that ends in a slash leaves the name empty.
    EXPECT_EQ(TarnelNext::KzrBackendException("a/b/File.cpp", 12).m_message, "File.cpp(12) ");
    EXPECT_EQ(TarnelNext::KzrBackendException("a\\b\\Win.cpp", 3, "text").m_message, "Win.cpp(3)  || text");
    EXPECT_EQ(TarnelNext::KzrBackendException("dir/", 1).m_message, "(1) ");
}
} // namespace
} // namespace nexttest
