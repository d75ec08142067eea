// The integrator registry, Scene::setDevices and SceneCompiler::compile with
// fake nodes and a test world.
#include "Core/TestIntegrator.h"

#include "Common/DeviceExt.h"
#include "Common/TransformNode.h"
#include "Core/IntegratorBase.h"
#include "Core/IntegratorRegistry.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"

#include <Base/Thread/ThreadPool.h>

#include <utility>

#include <kvn/DeviceUtils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <memory>

using namespace TarnelNextTest;
using TarnelNext::IntegratorRegistry;

namespace
{
// The pool is reference counted, so its owner gives back a reference instead of calling delete; a
// plain unique_ptr would destroy the pool even while something else still held one.
struct CompilePoolDeleter
{
    void operator()(Tarnel::ThreadPool* p) const { p->removeReference(); }
};
using CompilePoolPtr = std::unique_ptr<Tarnel::ThreadPool, CompilePoolDeleter>;

// A node of any kind that counts its compiles and can ask to move with the camera.
class CompileFakeNode : public TarnelNext::TransformNode
{
public:
    // Kinds are plain numbers cast to NodeType, which lets a test pass ones the compile does not
    // list, such as 7. By default a node needs compiling and stays put when the camera moves.
    CompileFakeNode(int kind, bool movesWithCamera = false, bool needs = true)
        : TransformNode(Tarnel::NodeType(kind), 0), m_moves(movesWithCamera), m_needs(needs)
    {
    }
    int compile(const TarnelNext::Options*) override
    {
        ++m_compiles;
        return 0;
    }
    bool needCompile() const override { return m_needs; }
    bool setCameraPos(const TarnelNext::Camera*) override { return m_moves; }

    bool m_moves, m_needs;
    std::atomic<int> m_compiles{0};
};

// Declaration order matters for teardown: args holds raw pointers to the pool and the options, so
// it comes last and is destroyed first, while the pool outlives the rest.
struct CompileFixture
{
    CompileFixture(int threads = 2) : pool(new Tarnel::ThreadPool(threads))
    {
        world = new TestWorld();
        integrator = new TestIntegrator();
        scene.addDevicePair(world, integrator);
        args.m_threadPool = pool.get();
        args.m_options = &options;
    }
    // Only the change mask differs between calls; scene, nodes and counters carry over, so a
    // second compile in one test sees totals from both. The tests expect 0 for success, 1 for a
    // failed world update and 2 for a stop.
    uint32_t compile(uint32_t changes)
    {
        args.m_changes = changes;
        return TarnelNext::SceneCompiler::compile(&nodes, &scene, args);
    }

    CompilePoolPtr pool;
    TarnelNext::Options options;
    TarnelNext::Scene scene;
    TestWorld* world;
    TestIntegrator* integrator;
    std::unordered_set<void*> nodes;
    TarnelNext::SceneCompiler::CompileArgs args;
};

IntegratorBase* makeTestCpu(TarnelNext::NodeFactory*, void*)
{
    // The type number marks which factory ran: 1 for the host one, 3 for the device one.
    return new TestIntegrator(1);
}
IntegratorBase* makeTestGpu(TarnelNext::NodeFactory*, void*)
{
    return new TestIntegrator(3);
}
TarnelNext::WorldBase* makeTestWorld(TarnelNext::MaterialSystem*, TarnelNext::NodeFactory*, TarnelNext::DeviceExt*)
{
    return new TestWorld();
}
} // namespace

TEST(NextIntegratorRegistry, NamesSwitchesAndFallbacks)
{
    // A null name and gpumaterialtest end at RayCast. The switches override the name, and contour
    // wins when both are set: gpusimple gives Simple with neither, RayCast with geomDebug alone
    // and Contour with both.
    struct Case
    {
        const char* name;
        bool geomDebug, contour;
        IntegratorRegistry::Kind expected;
    } cases[] = {
        {"gpudebug", false, false, IntegratorRegistry::Debug},
        {"gpudiffuse", false, false, IntegratorRegistry::Diffuse},
        {"gpuraycasttest", false, false, IntegratorRegistry::RayCast},
        {"gpusimple", false, false, IntegratorRegistry::Simple},
        {"gpucontour", false, false, IntegratorRegistry::Contour},
        {"gpumaterialtest", false, false, IntegratorRegistry::RayCast},
        {nullptr, false, false, IntegratorRegistry::RayCast},
        {"gpusimple", true, false, IntegratorRegistry::RayCast},
        {"gpusimple", false, true, IntegratorRegistry::Contour},
        {"gpusimple", true, true, IntegratorRegistry::Contour},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntegratorRegistry::chooseGpu(c.name, c.geomDebug, c.contour), c.expected)
            << (c.name ? c.name : "null") << " " << c.geomDebug << c.contour;
    EXPECT_EQ(IntegratorRegistry::chooseCpu("cpu"), IntegratorRegistry::CpuShared);
    EXPECT_EQ(IntegratorRegistry::chooseCpu("cpucurve"), IntegratorRegistry::CpuCurve);
    // A device integrator name on the host falls back to the host path tracer.
    EXPECT_EQ(IntegratorRegistry::chooseCpu("gpusimple"), IntegratorRegistry::CpuShared);
    EXPECT_EQ(IntegratorRegistry::chooseCpu(nullptr), IntegratorRegistry::CpuShared);

    // The engine's code provides the factories of the integrators it carries.
    const std::pair<IntegratorRegistry::Kind, IntegratorRegistry::Factory> provided[] = {
        {IntegratorRegistry::Debug, &IntegratorBase::createDebug},
        {IntegratorRegistry::Diffuse, &IntegratorBase::createDiffuse},
        {IntegratorRegistry::RayCast, &IntegratorBase::createRayCast},
        {IntegratorRegistry::Simple, &IntegratorBase::createSimple},
        {IntegratorRegistry::Contour, &IntegratorBase::createContour},
        {IntegratorRegistry::CpuShared, &IntegratorBase::createCpuShared},
        {IntegratorRegistry::CpuCurve, &IntegratorBase::createCpuCurve},
    };
    for (const auto& [kind, factory] : provided)
        EXPECT_EQ(IntegratorRegistry::getFactory(kind), factory) << int(kind);
}

TEST(NextIntegratorRegistry, EnvironmentSwitchesAreRead)
{
    // Run in a child so the variables never leak into other tests; the child
    // leaves by _exit so that nothing of the parent's state is torn down there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The one-argument chooseGpu takes its switches from the environment. The second variable is
    // set after the first call, so values read once and kept would fail here. Both are set by
    // then, so this also repeats that contour beats geometry debug. Exit code 0 needs both
    // results.
    EXPECT_EXIT(
        {
            setenv("TNN_GEOM_DEBUG", "1", 1);
            const bool debug = IntegratorRegistry::chooseGpu("gpusimple") == IntegratorRegistry::RayCast;
            setenv("TNN_INTEGRATOR_CONTOUR", "1", 1);
            const bool contour = IntegratorRegistry::chooseGpu("gpusimple") == IntegratorRegistry::Contour;
            _exit(debug && contour ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NextScene, SetDevicesPairsWorldsAndIntegratorsSkippingEmptyEntries)
{
    // The linked-in factories come back afterwards.
    const IntegratorRegistry::Factory cpu = IntegratorRegistry::getFactory(IntegratorRegistry::CpuShared);
    const IntegratorRegistry::Factory gpu = IntegratorRegistry::getFactory(IntegratorRegistry::RayCast);
    IntegratorRegistry::registerFactory(IntegratorRegistry::CpuShared, makeTestCpu);
    IntegratorRegistry::registerFactory(IntegratorRegistry::RayCast, makeTestGpu);
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
    kvn::Device* host = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
    ASSERT_NE(host, nullptr);
    // A DeviceExt around a null device is an entry with no device; together with the nullptr in
    // the list below it gives two entries to skip around one usable one.
    TarnelNext::DeviceExt empty(nullptr);
    TarnelNext::DeviceExt hostEntry(host);
    {
        // The inner scope destroys the scene before the device entries and before the real
        // factories return.
        TarnelNext::Scene scene;
        scene.setWorldMaker(makeTestWorld);
        scene.setDevices({&empty, &hostEntry, nullptr}, nullptr, nullptr, "gpusimple", "gpusimple", nullptr,
                         nullptr);
        // Three entries give one pair: index 0 belongs to hostEntry although it was second in the
        // list, so pairs are packed and do not keep the entry's position.
        ASSERT_EQ(scene.getIntegratorCount(), 1);
        ASSERT_NE(scene.getWorld(0), nullptr);
        ASSERT_NE(scene.getIntegrator(0), nullptr);
        // The unknown host name took the host table's "cpu", not a device integrator.
        EXPECT_EQ(scene.getIntegrator(0)->getIntegratorType(), 1);
    }
    {
        // Without a world maker no device is usable: no pair at all.
        TarnelNext::Scene scene;
        scene.setDevices({&hostEntry}, nullptr, nullptr, "cpu", "gpusimple", nullptr, nullptr);
        EXPECT_EQ(scene.getIntegratorCount(), 0);
    }
    // The registry is static, so fakes left registered would be handed to later tests in the same
    // process.
    IntegratorRegistry::registerFactory(IntegratorRegistry::CpuShared, cpu);
    IntegratorRegistry::registerFactory(IntegratorRegistry::RayCast, gpu);
}

TEST(NextSceneCompiler, CameraOnlyCompilesNoNodeButUpdatesWorlds)
{
    CompileFixture f;
    CompileFakeNode shape(0), camera(2), texture(5);
    f.nodes = {&shape, &camera, &texture};
    // A mask of exactly 128 takes the short path: the world is still updated, but its list holds
    // the camera alone although three nodes are registered.
    EXPECT_EQ(f.compile(128), 0u);
    EXPECT_EQ(shape.m_compiles + camera.m_compiles + texture.m_compiles, 0);
    ASSERT_EQ(f.world->m_updates, 1);
    EXPECT_EQ(f.world->m_changes, 128u);
    ASSERT_EQ(f.world->m_nodes.size(), 1u);
    EXPECT_EQ(f.world->m_nodes[0], &camera);
    EXPECT_EQ(f.world->m_counts[2], 1u);
    // The fixture never sets this field, so the compile itself must copy the pool from its
    // arguments into the options.
    EXPECT_EQ(f.options.m_threadPool, f.pool.get());

    // 128 with another bit takes the full path; textures compile only in the texture phase.
    EXPECT_EQ(f.compile(128 | 8), 0);
    EXPECT_EQ(shape.m_compiles, 1);
    EXPECT_EQ(camera.m_compiles, 1);
    EXPECT_EQ(texture.m_compiles, 0);
    EXPECT_EQ(f.world->m_nodes.size(), 3u);
}

TEST(NextSceneCompiler, CameraFollowingLightTurnsCameraOnlyIntoFullPath)
{
    CompileFixture f;
    CompileFakeNode light(1, true), camera(2), still(1, false, false);
    f.nodes = {&light, &camera, &still};
    EXPECT_EQ(f.compile(128), 0u);
    // 132 is 128 + 4: the light that reports moving adds bit 4, and with a second bit set the
    // compile no longer counts as camera-only, so the light is compiled.
    EXPECT_EQ(f.world->m_changes, 132u);
    EXPECT_EQ(light.m_compiles, 1);
    EXPECT_EQ(still.m_compiles, 0) << "needCompile false still compiled";
    // Both lights are counted: needCompile decides whether compile runs, not whether the node is
    // listed.
    EXPECT_EQ(f.world->m_counts[1], 2u);
}

TEST(NextSceneCompiler, ListIsOrderedByKindThenSerialAndIgnoresOtherKinds)
{
    CompileFixture f;
    std::vector<std::unique_ptr<CompileFakeNode>> made;
    // Nine nodes, of which kinds 7 and 3 are dropped, leaving seven in the kind order 0, 0, 1, 1,
    // 2, 5, 5. The repeated kinds are what test the order by id.
    for (int kind : {5, 2, 0, 1, 0, 5, 7, 1, 3})
        made.push_back(std::make_unique<CompileFakeNode>(kind));
    // An unordered set of pointers iterates in no useful order, so the order checked below has to
    // come from the compile.
    for (auto& n : made)
        f.nodes.insert(n.get());
    EXPECT_EQ(f.compile(1), 0u);
    const auto& list = f.world->m_nodes;
    ASSERT_EQ(list.size(), 7u);
    for (size_t i = 1; i < list.size(); ++i)
    {
        const bool ordered = list[i - 1]->getType() < list[i]->getType() ||
                             (list[i - 1]->getType() == list[i]->getType() && list[i - 1]->getId() < list[i]->getId());
        EXPECT_TRUE(ordered) << "entry " << i;
    }
    EXPECT_EQ(f.world->m_counts[0], 2u);
    EXPECT_EQ(f.world->m_counts[5], 2u);
    EXPECT_EQ(f.world->m_counts[7], 0u);
}

TEST(NextSceneCompiler, AbortAtEachCheckAndFailedWorldUpdate)
{
    // Where the stop request is raised: in a node compile (seen after the
    // node phase), before a camera-only compile (seen before the material
    // phase), or before a full compile.
    for (int where = 0; where < 3; ++where)
    {
        CompileFixture f;
        // compile gets its options as const, so the node keeps its own writable pointer to the
        // same object and raises the stop through that while the node phase is running.
        class StopNode : public CompileFakeNode
        {
        public:
            StopNode(TarnelNext::Options* o) : CompileFakeNode(0), m_o(o) {}
            int compile(const TarnelNext::Options*) override
            {
                m_o->m_stop = 1;
                return 0;
            }
            TarnelNext::Options* m_o;
        } stopper(&f.options);
        CompileFakeNode shape(0);
        f.nodes = {where == 0 ? static_cast<void*>(&stopper) : &shape};
        if (where == 2)
            f.options.m_stop = 1;
        if (where == 1)
        {
            // Camera-only skips the node phase; the stop raised before the
            // list is checked right after it.
            f.options.m_stop = 1;
            EXPECT_EQ(f.compile(128), 2u);
        }
        else
            EXPECT_EQ(f.compile(1), 2u) << where;
        EXPECT_EQ(f.world->m_updates, 0) << where;
    }
    CompileFixture f;
    // This pair comes second, after the good one, so both worlds are updated; the single false
    // result still makes the whole compile return 1 and sets the failure flag.
    auto* failing = new TestWorld(false);
    f.scene.addDevicePair(failing, new TestIntegrator());
    EXPECT_EQ(f.compile(1), 1u);
    EXPECT_EQ(f.world->m_updates, 1);
    EXPECT_EQ(failing->m_updates, 1);
    EXPECT_EQ(f.options.m_updateFailed, 1);
}
