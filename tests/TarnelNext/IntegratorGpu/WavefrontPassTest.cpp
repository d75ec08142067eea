// The wavefront pass on the recording stand: the order of its stages, the
// sweeps of a pass, its branches (first-hit modes, light kinds, visibility
// and shadow extension, early ends) and the failures it reports.
#include "WavefrontRecording.h"

#include "Common/FileCacheCLUtil.h"
#include "Common/FileCacheMem.h"
#include "Common/LogWriter.h"

#include <ImageFiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace nexttest::wavefrontrec
{
namespace
{
size_t countOf(const std::vector<std::string>& names, const char* name)
{
    return size_t(std::count(names.begin(), names.end(), std::string(name)));
}

// Writes a value into word 0 of a launch's buffer argument (host memory).
void putWord(const Event& e, int arg, uint32_t value)
{
    const kvn::BufferBase* b = e.m_args[arg].m_buffer;
    if (b && b->m_ptr) std::memcpy(b->m_ptr, &value, 4);
}

TEST(WavefrontPass, OneSweepRunsTheStagesInOrder)
{
    WavefrontStand stand;
    stand.m_options.m_maxrecursion = 1;
    stand.m_options.m_maxrecursionShadow = 2;
    stand.addAov(7);  // depth: miss and hit outputs
    stand.addAov(3);  // material index: the non-alpha output
    stand.addAov(13); // background
    stand.addAov(11); // shadow catcher
    stand.m_integrator->setLightCounts(1, 1, 5);
    stand.m_integrator->m_flags = {true, true, true};
    // The visibility rays of depth 1 find five paths.
    stand.m_launcher->m_onLaunch = [](const Event& e) {
        if (e.m_kernel == Kernel::VisibilityRayGen) putWord(e, 7, 5);
    };
    stand.render();
    ASSERT_EQ(stand.m_integrator->getPassStatus(), 0);

    const std::vector<std::string> shadow = {"PreShadowCastKernel", "cast", "CalcRayConeKernel",
                                             "RayExtensionKernel"};
    // The mesh lights' face points are kept once for the pass.
    std::vector<std::string> want = {"MeshLightListKernel", "MeshLightPointsKernel", "PrimaryRayGenKernel",
                                     "FillWordsKernel", "cast", "FillBackgroundAovKernel"};
    const auto add = [&want](std::initializer_list<std::vector<std::string>> parts) {
        for (const auto& p : parts) want.insert(want.end(), p.begin(), p.end());
    };
    const std::vector<std::string> aovs = {"CalcRayConeKernel", "FillMissAovsKernel", "FillMissAovsKernel",
                                           "FillNonAlphaAovKernel", "ApplyTransmissionToPathKernel"};
    const std::vector<std::string> sortAndShade = {"FillMatIdxKernel", "SerialScanKernel", "SortIdxKernel",
                                                   "ShaderExecKernel"};
    const std::vector<std::string> fillAovs = {"FillAovKernel", "FillAovKernel", "EvalEmissiveKernel"};
    const auto light = [&](const char* sample) {
        std::vector<std::string> l = {sample};
        // The light-vertex kernel prepares its shadow rays itself.
        l.insert(l.end(), shadow.begin() + (std::string(sample) == "LightVtxSampleKernel" ? 1 : 0), shadow.end());
        l.push_back("AccumulateExplicitConnectionKernel");
        l.push_back("FillShadowCatcherAovKernel");
        return l;
    };
    // Depth 0: no visibility rays yet.
    add({aovs, {"FillMissKernel"}, sortAndShade, fillAovs, light("LightVtxSampleKernel"),
         light("DirectionalLightSampleKernel"), light("EnvLightSampleKernel"),
         {"FillWordsKernel", "BrdfSampleKernel", "scan", "RayCompaction", "cast"}});
    // Depth 1 (the last): visibility rays, the visibility shading pass, the
    // main pass, then the store.
    add({aovs, {"VisibilityRayGenKernel"}, shadow, {"FillMissKernel"}, sortAndShade, {"EvalEmissiveKernel"},
         sortAndShade, fillAovs, {"StoreToStorageKernel"}});
    EXPECT_EQ(stand.names(), want);

    // With AOVs and visibility rays between them, the cones, the
    // transmission and the misses are launched one by one.
    for (const Event* e : stand.launches(Kernel::FillMiss)) EXPECT_EQ(e->i32(29), 0);
    // The visibility pass shades the shadow shading data and says so.
    const auto emissive = stand.launches(Kernel::EvalEmissive);
    ASSERT_EQ(emissive.size(), 3u);
    EXPECT_EQ(emissive[1]->i32(22), 1); // cVisibilityRayFlag
    EXPECT_EQ(emissive[1]->i32(23), 1); // cThisIsVisibilityContribution
    EXPECT_EQ(emissive[2]->i32(23), 0);
    EXPECT_EQ(emissive[1]->m_args[11].m_buffer, stand.m_integrator->getShadowShadingData()->getBuffer());
    // The kernels that list rays for a cast start their transmission at one
    // (in place of a separate launch): ray generation, compaction and the
    // light-vertex samples, which also fill the shadow rays' cones.
    const kvn::BufferBase* transmission = stand.m_integrator->transmission();
    ASSERT_NE(transmission, nullptr);
    EXPECT_EQ(stand.launches(Kernel::PrimaryRayGen).at(0)->m_args[8].m_buffer, transmission);
    EXPECT_EQ(stand.launches(Kernel::RayCompaction).at(0)->m_args[6].m_buffer, transmission);
    const Event* vertex = stand.launches(Kernel::LightVtxSample).at(0);
    EXPECT_EQ(vertex->m_args[18].m_buffer, transmission);
    EXPECT_EQ(vertex->m_args[19].m_buffer, stand.m_integrator->getShadowShadingData()->getBuffer());
    // The light samples read the kept points through the table the list
    // kernel wrote, one entry per node header.
    const Event* list = stand.launches(Kernel::MeshLightList).at(0);
    const Event* points = stand.launches(Kernel::MeshLightPoints).at(0);
    EXPECT_EQ(list->m_items, 64);
    EXPECT_EQ(vertex->m_args[20].m_buffer, points->m_args[5].m_buffer);
    EXPECT_EQ(vertex->m_args[21].m_buffer, list->m_args[2].m_buffer);
    EXPECT_EQ(vertex->i32(26), list->i32(6));
    EXPECT_GT(list->i32(6), 0);
    // At most one kept face per two paths of the pass.
    EXPECT_EQ(list->i32(7), 256);
    EXPECT_EQ(points->m_items, 256);
    // The serial scan is one group of 32.
    for (const Event* e : stand.launches(Kernel::SerialScan))
    {
        EXPECT_EQ(e->m_items, 32);
        EXPECT_EQ(e->m_group, 32);
    }
    // Every other launch runs in groups of 64.
    for (const Event& e : stand.m_log)
    {
        if (e.m_type == Event::LAUNCH && e.m_kernel != Kernel::SerialScan)
        {
            EXPECT_EQ(e.m_group, 64) << e.name();
        }
    }
    // The ray flags start each sweep as primary rays; the active flags
    // start each use at 0. Each fill covers the words the
    // sweep reads (its paths: the launch grid here), not the buffer's
    // capacity for larger sweeps.
    const int32_t paths = stand.launches(Kernel::BrdfSample).at(0)->m_items;
    std::vector<const kvn::BufferBase*> filled;
    for (const Event* e : stand.launches(Kernel::FillWords))
    {
        const kvn::BufferBase* b = e->m_args[0].m_buffer;
        filled.push_back(b);
        uint32_t value = 0;
        std::memcpy(&value, e->m_args[1].m_bytes, 4);
        EXPECT_EQ(value, b == stand.m_integrator->rayFlags() ? 256u : 0u);
        EXPECT_EQ(e->i32(2), paths);
        EXPECT_EQ(e->m_items, paths);
        ASSERT_NE(b, nullptr);
        EXPECT_GT(b->getByteSize(), int64_t(4) * paths);
    }
    ASSERT_FALSE(filled.empty());
    EXPECT_EQ(filled.front(), stand.m_integrator->rayFlags());
    for (const Event& e : stand.m_log)
        EXPECT_FALSE(e.m_type == Event::FILL && std::count(filled.begin(), filled.end(), e.m_buffer) != 0)
            << "a whole-buffer fill of a per-path buffer";
}

TEST(WavefrontPass, SweepsOfAPassEachEndInTheStoreAndContinueTheSamples)
{
    WavefrontStand stand;
    stand.m_options.m_iterations = 20;
    stand.m_options.m_maxrecursion = 0;
    IntegratorBase::OptionOverride override;
    override.m_override = 3;
    stand.render(&override);
    ASSERT_EQ(stand.m_integrator->getPassStatus(), 0);
    EXPECT_EQ(stand.m_integrator->getSplitCount(), 8u);

    std::vector<int32_t> splits, stores, counters;
    std::vector<std::string> sweepEnds;
    for (size_t i = 0; i < stand.m_log.size(); ++i)
    {
        const Event& e = stand.m_log[i];
        if (e.m_type == Event::LAUNCH && e.m_kernel == Kernel::PrimaryRayGen)
        {
            splits.push_back(e.i32(16));
            EXPECT_EQ(e.m_items, 2 * 256);
            if (i >= 2) sweepEnds.push_back(stand.m_log[i - 2].name()); // before the counter fill
        }
        if (e.m_type == Event::LAUNCH && e.m_kernel == Kernel::StoreToStorage)
        {
            stores.push_back(e.i32(3));
            EXPECT_EQ(e.i32(2), 2 * 256);
            // The first sweep writes the batch's pixels, the others add.
            EXPECT_EQ(e.i32(4), stores.size() == 1 ? 0 : 1);
        }
        // The override sets the frame's counters (its 32 x 16 pixels), not
        // the whole buffer.
        EXPECT_FALSE(e.m_type == Event::FILL && e.m_buffer == stand.m_integrator->sampleCounters());
        if (e.m_type == Event::LAUNCH && e.m_kernel == Kernel::FillWords &&
            e.m_args[0].m_buffer == stand.m_integrator->sampleCounters())
        {
            uint32_t value = 0;
            std::memcpy(&value, e.m_args[1].m_bytes, 4);
            counters.push_back(int32_t(value));
            EXPECT_EQ(e.i32(2), 2 * 256);
        }
    }
    EXPECT_EQ(splits, (std::vector<int32_t>{8, 8, 4}));
    EXPECT_EQ(stores, (std::vector<int32_t>{8, 8, 4}));
    EXPECT_EQ(stand.m_log.back().name(), "StoreToStorageKernel");
    EXPECT_EQ(sweepEnds, (std::vector<std::string>{"StoreToStorageKernel", "StoreToStorageKernel"}));
    // Samples 60 to 79 of the frame: each sweep starts where the last ended.
    EXPECT_EQ(counters, (std::vector<int32_t>{60, 68, 76}));
    // The grid of the per-path launches is the sweep's paths. Without AOVs
    // the miss stage starts each bounce (cones and transmission).
    EXPECT_TRUE(stand.launches(Kernel::CalcRayCone).empty());
    EXPECT_TRUE(stand.launches(Kernel::ApplyTransmissionToPath).empty());
    const auto cones = stand.launches(Kernel::FillMiss);
    ASSERT_EQ(cones.size(), 3u);
    for (const Event* e : cones) EXPECT_EQ(e->i32(29), 1);
    EXPECT_EQ(cones[0]->m_items, 2 * 256 * 8);
    EXPECT_EQ(cones[2]->m_items, 2 * 256 * 4);

    // Without an override the counters are left to the kernels.
    stand.render(nullptr);
    for (const Event& e : stand.m_log)
    {
        EXPECT_FALSE(e.m_type == Event::FILL && e.m_buffer == stand.m_integrator->sampleCounters());
        EXPECT_FALSE(e.m_type == Event::LAUNCH && e.m_kernel == Kernel::FillWords &&
                     e.m_args[0].m_buffer == stand.m_integrator->sampleCounters());
    }
    // The stores set the output: no clear before them. No iterations: the
    // tile output is cleared and nothing is launched.
    auto* out = static_cast<uint8_t*>(const_cast<kvn::BufferBase*>(stand.m_integrator->tileOutput())->m_ptr);
    ASSERT_NE(out, nullptr);
    out[0] = 0x5a;
    stand.render(&override);
    EXPECT_EQ(out[0], 0x5a);
    stand.m_options.m_iterations = 0;
    stand.render(&override);
    EXPECT_TRUE(stand.launches(Kernel::PrimaryRayGen).empty());
    EXPECT_EQ(stand.m_integrator->getPassStatus(), 0);
    EXPECT_EQ(out[0], 0);
}

// The frame's sample count reaches the counters the ray generation reads:
// a frame the counters hold sets its own pixels in the pass, before the ray
// generation; a larger frame grows the counters and fills them at once.
TEST(WavefrontPass, TheFramesSampleCountIsSetForItsPixelsOnly)
{
    WavefrontStand stand;
    const kvn::Buffer<unsigned>* counters = stand.m_integrator->sampleCounters();
    const int64_t held = counters->getSize();
    stand.m_log.clear();
    stand.m_integrator->copySampleCount(5, {32, 16});
    EXPECT_TRUE(stand.m_log.empty()) << "no whole-buffer fill";
    stand.render();
    ASSERT_EQ(stand.m_integrator->getPassStatus(), 0);
    std::vector<const Event*> sets;
    size_t rayGen = 0;
    for (size_t i = 0; i < stand.m_log.size(); ++i)
    {
        const Event& e = stand.m_log[i];
        EXPECT_FALSE(e.m_type == Event::FILL && e.m_buffer == counters);
        if (e.m_type == Event::LAUNCH && e.m_kernel == Kernel::FillWords && e.m_args[0].m_buffer == counters)
        {
            sets.push_back(&e);
            EXPECT_EQ(rayGen, 0u) << "after the ray generation";
        }
        if (e.m_type == Event::LAUNCH && e.m_kernel == Kernel::PrimaryRayGen) ++rayGen;
    }
    ASSERT_EQ(sets.size(), 1u);
    uint32_t value = 0;
    std::memcpy(&value, sets[0]->m_args[1].m_bytes, 4);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(sets[0]->i32(2), 32 * 16);
    // Set once: the next pass leaves the counters to the kernels.
    stand.render();
    for (const Event* e : stand.launches(Kernel::FillWords)) EXPECT_NE(e->m_args[0].m_buffer, counters);

    stand.m_log.clear();
    stand.m_integrator->copySampleCount(7, {2000, 1100});
    EXPECT_EQ(counters->getSize(), std::max<int64_t>(held, 2000 * 1100));
    ASSERT_EQ(stand.m_log.size(), 1u);
    EXPECT_EQ(stand.m_log[0].m_type, Event::FILL);
    EXPECT_EQ(stand.m_log[0].m_value, 7u);
    stand.render();
    for (const Event* e : stand.launches(Kernel::FillWords)) EXPECT_NE(e->m_args[0].m_buffer, counters);
}

TEST(WavefrontPass, DepthZeroShadesWithoutLightSamplingOrExtension)
{
    WavefrontStand stand;
    stand.m_options.m_maxrecursion = 0;
    stand.m_integrator->setLightCounts(2, 2, 5);
    stand.m_integrator->m_flags = {false, true, true};
    stand.render();
    const std::vector<std::string> names = stand.names();
    EXPECT_EQ(countOf(names, "EvalEmissiveKernel"), 1u);
    EXPECT_EQ(countOf(names, "ShaderExecKernel"), 1u);
    // One material group, no AOVs and no visibility rays: nothing to sort,
    // the shader reads the bounce's own list. No bounce: no light samples
    // read kept face points.
    for (const char* absent : {"FillMatIdxKernel", "SerialScanKernel", "SortIdxKernel", "MeshLightListKernel"})
        EXPECT_EQ(countOf(names, absent), 0u) << absent;
    const Event* shade = stand.launches(Kernel::ShaderExec).at(0);
    EXPECT_EQ(shade->m_args[5].m_buffer, shade->m_args[3].m_buffer);
    EXPECT_EQ(shade->m_args[6].m_buffer, shade->m_args[4].m_buffer);
    for (const char* absent : {"LightVtxSampleKernel", "DirectionalLightSampleKernel", "EnvLightSampleKernel",
                               "BrdfSampleKernel", "RayCompaction", "scan"})
        EXPECT_EQ(countOf(names, absent), 0u) << absent;
    EXPECT_EQ(names.back(), "StoreToStorageKernel");
}

TEST(WavefrontPass, FirstHitModesRunTheirProgramAtDepthZero)
{
    WavefrontStand stand;
    stand.m_options.m_renderMode = 4;
    stand.m_options.m_maxrecursion = 3;
    stand.addAov(7);
    stand.render();
    ASSERT_EQ(stand.m_integrator->getPassStatus(), 0);
    const auto firstHit = stand.launches(Kernel::ProcessRenderModeFirstHit);
    ASSERT_EQ(firstHit.size(), 1u);
    EXPECT_NE(firstHit[0]->m_options.find("RENDER_MODE_FIRST_HIT_UV=1"), std::string::npos);
    EXPECT_EQ(WavefrontStages::table(Kernel::ProcessRenderModeFirstHit).m_program,
              ClKernels::Program::SimpleFirstHit);
    // The pass definitions stay off the main program.
    for (const Event& e : stand.m_log)
    {
        if (e.m_type == Event::LAUNCH && e.m_kernel != Kernel::ProcessRenderModeFirstHit)
        {
            EXPECT_EQ(e.m_options.find("RENDER_MODE_"), std::string::npos) << e.name();
        }
    }
    EXPECT_EQ(stand.names(), (std::vector<std::string>{"PrimaryRayGenKernel", "FillWordsKernel", "cast",
                                                         "CalcRayConeKernel", "FillMissAovsKernel",
                                                         "ProcessRenderModeFirstHitKernel", "StoreToStorageKernel"}));

    EXPECT_STREQ(IntegratorGpuSimple::firstHitDefinition(2), "RENDER_MODE_FIRST_HIT=1");
    EXPECT_STREQ(IntegratorGpuSimple::firstHitDefinition(12), "RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT=1");
    EXPECT_EQ(IntegratorGpuSimple::firstHitDefinition(0), nullptr);
    EXPECT_EQ(IntegratorGpuSimple::firstHitDefinition(13), nullptr);
}

TEST(WavefrontPass, WireframeOfOutOfCoreGeometryLaunchesNothing)
{
    ImageFiles::TempDir logDir;
    LogWriter::getInstance().reset();
    ASSERT_TRUE(LogWriter::getInstance().setLogPath(logDir.Path("").c_str()));
    LogWriter::getInstance().addFilter(0xFFFFFFFFu);
    WavefrontStand stand(true);
    stand.m_options.m_renderMode = 6;
    stand.m_options.m_iterations = 20; // three sweeps
    stand.render();
    stand.render();
    EXPECT_EQ(stand.m_integrator->getPassStatus(), 0);
    EXPECT_TRUE(stand.launches(Kernel::ProcessRenderModeFirstHit).empty());
    EXPECT_TRUE(stand.launches(Kernel::ApplyTransmissionToPath).empty());
    EXPECT_EQ(stand.names().back(), "StoreToStorageKernel");
    // One message for the process, however many sweeps skip the mode.
    const ImageFiles::Bytes bytes = ImageFiles::ReadFile(logDir.Path("tarnelnext.log"));
    const std::string text(bytes.begin(), bytes.end());
    const std::string message = "We cannot access vertices from this kernel";
    const size_t first = text.find(message);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(message, first + 1), std::string::npos);
    LogWriter::getInstance().reset();
}

TEST(WavefrontPass, TenLivePathsAtDepthThreeEndTheSweepElevenGoOn)
{
    struct Case
    {
        uint32_t live;
        size_t brdfSamples;
    };
    for (const Case c : {Case{10, 4}, Case{11, 5}})
    {
        WavefrontStand stand;
        stand.m_options.m_maxrecursion = 5;
        const uint32_t all = 2 * 256;
        stand.m_launcher->m_liveTotals = {all, all, all, c.live, c.live, c.live};
        stand.render();
        ASSERT_EQ(stand.m_integrator->getPassStatus(), 0);
        const auto brdf = stand.launches(Kernel::BrdfSample);
        EXPECT_EQ(brdf.size(), c.brdfSamples) << c.live;
        EXPECT_EQ(stand.names().back(), "StoreToStorageKernel");
        const auto cones = stand.launches(Kernel::FillMiss);
        if (c.live == 11)
        {
            // After the read-back the launches run over the live paths.
            ASSERT_EQ(cones.size(), 6u);
            EXPECT_EQ(cones[3]->m_items, int32_t(all));
            EXPECT_EQ(cones[4]->m_items, 11);
        }
        else
        {
            // The store reads the compacted list: no cast after the end.
            const std::vector<std::string> names = stand.names();
            EXPECT_EQ(names[names.size() - 2], "RayCompaction");
        }
    }
}

TEST(WavefrontPass, AbsentLightKindsAreSkipped)
{
    struct Case
    {
        int lights, directional, environment;
        bool sampler;
        std::vector<std::string> samples;
    };
    const Case cases[] = {
        {0, 2, 5, false, {"DirectionalLightSampleKernel"}},
        {3, 0, 5, true, {"LightVtxSampleKernel", "EnvLightSampleKernel"}},
        {0, 0, 0, true, {}},
    };
    for (const Case& c : cases)
    {
        WavefrontStand stand;
        stand.m_options.m_maxrecursion = 1;
        stand.m_integrator->setLightCounts(c.lights, c.directional, c.environment);
        stand.m_integrator->m_flags = {false, false, c.sampler};
        stand.render();
        std::vector<std::string> samples;
        for (const std::string& n : stand.names())
            if (n.find("SampleKernel") != std::string::npos && n != "BrdfSampleKernel") samples.push_back(n);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(stand.launches(Kernel::AccumulateExplicitConnection).size(), c.samples.size());
    }
}

TEST(WavefrontPass, ShadowRaysExtendUpToTheLimitThroughSeeThroughSurfaces)
{
    struct Case
    {
        int limit;
        bool transmission;
        std::vector<uint32_t> active; // what each extension leaves to cast again
        size_t casts, extensions;
    };
    const Case cases[] = {
        {1, true, {}, 1, 0},        // one cast, never extended
        {8, false, {}, 1, 0},       // nothing to see through
        {8, true, {0}, 1, 1},       // every ray stops at the first extension
        {3, true, {7, 7}, 3, 2},    // the limit ends it
        {8, true, {7, 2, 0}, 3, 3}, // the rays run out
    };
    for (const Case& c : cases)
    {
        WavefrontStand stand;
        stand.m_options.m_maxrecursion = 1;
        stand.m_options.m_maxrecursionShadow = c.limit;
        stand.m_integrator->setLightCounts(0, 1, 0);
        stand.m_integrator->m_flags = {false, c.transmission, false};
        std::deque<uint32_t> active(c.active.begin(), c.active.end());
        stand.m_launcher->m_onLaunch = [&active](const Event& e) {
            if (e.m_kernel != Kernel::RayExtension || active.empty()) return;
            putWord(e, 8, active.front());
            active.pop_front();
        };
        stand.render();
        ASSERT_EQ(stand.m_integrator->getPassStatus(), 0);
        const std::vector<std::string> names = stand.names();
        const auto first = std::find(names.begin(), names.end(), "DirectionalLightSampleKernel");
        const auto last = std::find(names.begin(), names.end(), "AccumulateExplicitConnectionKernel");
        ASSERT_TRUE(first != names.end() && last != names.end());
        const std::vector<std::string> between(first, last);
        EXPECT_EQ(countOf(between, "cast"), c.casts) << c.limit;
        EXPECT_EQ(countOf(between, "RayExtensionKernel"), c.extensions) << c.limit;
        // Each extension is told the next depth and the limit.
        const auto ext = stand.launches(Kernel::RayExtension);
        for (size_t i = 0; i < ext.size(); ++i)
        {
            EXPECT_EQ(ext[i]->i32(18), int32_t(i) + 2);
            EXPECT_EQ(ext[i]->i32(19), c.limit);
        }
    }
}

TEST(WavefrontPass, EachAovIsFilledOnlyByItsStages)
{
    WavefrontStand stand;
    stand.m_options.m_maxrecursion = 1;
    stand.addAov(13); // background
    stand.addAov(3);  // material index
    stand.addAov(8);  // object id
    stand.addAov(6);  // shading normal
    stand.render();
    ASSERT_EQ(stand.m_integrator->getPassStatus(), 0);
    const kvn::BufferBase* background = stand.aovBuffer(0);
    const kvn::BufferBase* material = stand.aovBuffer(1);
    const kvn::BufferBase* object = stand.aovBuffer(2);
    const kvn::BufferBase* normal = stand.aovBuffer(3);
    ASSERT_TRUE(background && material && object && normal);
    // The destination of each output kernel: argument gDst.
    const auto targets = [&](Kernel k) {
        const WavefrontStages::KernelTable& t = WavefrontStages::table(k);
        std::vector<const kvn::BufferBase*> out;
        for (const Event* e : stand.launches(k))
            for (int32_t i = 0; i < t.m_count; ++i)
                if (std::string(t.m_args[i].m_name) == "gDst") out.push_back(e->m_args[i].m_buffer);
        return out;
    };
    using V = std::vector<const kvn::BufferBase*>;
    EXPECT_EQ(targets(Kernel::FillBackgroundAov), (V{background}));
    // Depth 0 and 1 each fill the miss and hit outputs of the shading normal.
    EXPECT_EQ(targets(Kernel::FillMissAovs), (V{normal, normal}));
    EXPECT_EQ(targets(Kernel::FillAov), (V{normal, normal}));
    const V nonAlpha = targets(Kernel::FillNonAlphaAov);
    EXPECT_EQ(nonAlpha.size(), 4u);
    for (const kvn::BufferBase* b : nonAlpha) EXPECT_TRUE(b == material || b == object);
}

TEST(WavefrontPass, AStageThatDoesNotBuildEndsThePassWithItsStatus)
{
    for (Kernel failing : {Kernel::PrimaryRayGen, Kernel::ShaderExec, Kernel::BrdfSample, Kernel::StoreToStorage})
    {
        WavefrontStand stand;
        stand.m_options.m_iterations = 20;
        stand.m_launcher->m_failing = failing;
        stand.render();
        EXPECT_EQ(stand.m_integrator->getPassStatus(), WavefrontStages::kStatusKernelNotBuilt);
        // The failing launch is the last one: no sweep goes on.
        const Event* last = nullptr;
        for (const Event& e : stand.m_log)
            if (e.m_type == Event::LAUNCH) last = &e;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->m_kernel, failing);
        EXPECT_EQ(stand.launches(failing).size(), 1u);
    }
    // The next pass starts clean.
    WavefrontStand stand;
    stand.render();
    EXPECT_EQ(stand.m_integrator->getPassStatus(), 0);
}

TEST(WavefrontPass, AFailedScanEndsThePass)
{
    struct FailingScan : RecordingLauncher
    {
        using RecordingLauncher::RecordingLauncher;
        bool scan(PrefixScan&, kvn::Buffer<uint32_t>&, kvn::Buffer<uint32_t>&, int32_t, kvn::Buffer<uint32_t>*) override
        {
            return false;
        }
    };
    WavefrontStand stand;
    FailingScan launcher(&stand.m_log);
    stand.m_integrator->setStageLauncher(&launcher);
    stand.render();
    EXPECT_EQ(stand.m_integrator->getPassStatus(), 5);
    EXPECT_TRUE(stand.launches(Kernel::RayCompaction).empty());
    EXPECT_TRUE(stand.launches(Kernel::StoreToStorage).empty());
}
// Kernels that fetch textures run with the texture cache's request block;
// with out-of-core textures on and a texture in the world's cache, each is
// bracketed by the cache's service: fault flags for its grid before the
// launch, the load after it. A cache that serves no texture gets no
// requests, so its service (a read-back per kernel) is left out.
TEST(WavefrontPass, TextureKernelsAreBracketedByTheCacheService)
{
    static const unsigned char kTextureBytes[64] = {};
    for (const auto& [ooc, cached] : {std::pair{false, true}, std::pair{true, false}, std::pair{true, true}})
    {
        WavefrontStand stand(false, ooc);
        ASSERT_EQ(stand.m_integrator->hasOocTexture(), ooc);
        FileCacheCLUtil* cache = stand.m_world->getCacheUtil();
        ASSERT_NE(cache, nullptr);
        if (cached)
        {
            ASSERT_TRUE(stand.m_world->getFileCache()->createDiskCache(3ull, "", kTextureBytes, 64));
        }
        ASSERT_EQ(stand.m_world->hasOutOfCoreTextures(), cached);
        stand.m_options.m_maxrecursion = 1;
        stand.m_integrator->setLightCounts(1, 0, 5);
        stand.m_integrator->m_flags = {false, true, true};
        stand.m_options.m_maxrecursionShadow = 2;
        stand.addAov(13);
        stand.render();
        ASSERT_EQ(stand.m_integrator->getPassStatus(), 0);
        // Texture kernels launched right after the cache cleared the fault
        // flags of their grid.
        std::vector<std::string> served;
        for (size_t i = 1; i < stand.m_log.size(); ++i)
        {
            const Event& e = stand.m_log[i];
            const Event& before = stand.m_log[i - 1];
            if (e.m_type != Event::LAUNCH) continue;
            const WavefrontStages::KernelTable& t = WavefrontStages::table(e.m_kernel);
            const bool texture = std::any_of(t.m_args, t.m_args + t.m_count, [](const WavefrontStages::ArgSpec& a) {
                return a.m_type == WavefrontStages::ArgType::OocTextures;
            });
            const bool prepared = before.m_type == Event::FILL && before.m_buffer == cache->getFaultFlags() &&
                                  cache->getFaultFlags()->getByteSize() >= e.m_items;
            if (texture && prepared) served.push_back(t.m_name);
            if (!texture)
            {
                EXPECT_FALSE(prepared) << t.m_name;
            }
        }
        const std::vector<std::string> want =
            ooc && cached ? std::vector<std::string>{"FillBackgroundAovKernel", "FillMissKernel", "ShaderExecKernel",
                                           "LightVtxSampleKernel", "RayExtensionKernel",
                                           "AccumulateExplicitConnectionKernel", "EnvLightSampleKernel",
                                           "RayExtensionKernel", "AccumulateExplicitConnectionKernel",
                                           "FillMissKernel", "ShaderExecKernel"}
                : std::vector<std::string>{};
        EXPECT_EQ(served, want) << ooc << cached;
    }
}

} // namespace
} // namespace nexttest::wavefrontrec
