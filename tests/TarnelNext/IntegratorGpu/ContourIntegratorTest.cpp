// The contour integrator's state on a host device: the wavefront tracer's
// keyed path buffers at 412 bytes a path (the same objects), the
// shading-data header, the split of a pass, the option strings, renderPre
// and the failures that end a pass with a status.
#include "Integrator/IntegratorGpu/IntegratorGpuContour.h"

#include "Common/DeviceExt.h"
#include "Common/FrameBufferHost.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/KzrBackend.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Gpu/FakeDevices.h"
#include "Integrator/IntegratorGpu/IntegratorGpuContourPlan.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "KvnTestSupport.h"
#include "Material/MaterialSystem.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nexttest::contourintegrator
{
namespace
{
using namespace TarnelNext;

// A host device with room for every path buffer, or refusing buffers above
// limit bytes.
struct ContourRig
{
    explicit ContourRig(int64_t limit = int64_t(1) << 40)
        : ext(std::make_unique<DeviceExt>(new nexttest::LimitedHostDevice(limit, nullptr)))
    {
    }
    uint64_t keyBytes(uint32_t key) const
    {
        for (const ContourPlan::PathRow& row : ContourPlan::kPathRows)
            if (row.m_key == key)
            {
                kvn::BufferBase* b = nullptr;
                switch (key)
                {
                case GpuPathBuffers::KEY_SHADING_DATA:
                case GpuPathBuffers::KEY_PATH_DATA:
                case GpuPathBuffers::KEY_CLOSURES: b = ext->requestBuffer<unsigned char>(key, 0, 1, false); break;
                case GpuPathBuffers::KEY_RAYS:
                case GpuPathBuffers::KEY_TRANSMISSION: b = ext->requestBuffer<float4>(key, 0, 1, false); break;
                default: b = ext->requestBuffer<unsigned>(key, 0, 1, false); break;
                }
                return b ? uint64_t(b->getByteSize()) : 0;
            }
        return 0;
    }
    NodeFactory factory;
    std::unique_ptr<DeviceExt> ext;
};

TEST(ContourIntegrator, PathBuffersAreTheWavefrontKeysAt412BytesAPath)
{
    ContourRig rig;
    IntegratorGpuContour contour(&rig.factory, rig.ext.get());
    EXPECT_EQ(contour.getIntegratorType(), 5);
    ASSERT_TRUE(contour.isReady());
    EXPECT_EQ(contour.getPathStateSize(), 412u);
    EXPECT_EQ(contour.getPathCapacity(), 524288u);
    EXPECT_EQ(rig.ext->getBufferCount(), size_t(ContourPlan::kPathRowCount));
    for (const ContourPlan::PathRow& row : ContourPlan::kPathRows)
        EXPECT_EQ(rig.keyBytes(row.m_key), row.m_fixedBytes + uint64_t(row.m_bytesPerPath) * 524288u)
            << "key " << row.m_key;
    // The header: 32 in the top byte, the path count below.
    EXPECT_EQ(contour.getShadingData()->getHeader()[0], 0x20080000u);
    EXPECT_EQ(contour.getShadingData()->getHeader()[1], (40u << 24) | 0u);
    EXPECT_EQ(contour.getShadingData()->getHeader()[5], (16u << 24) | 96u);

    // Fewer paths rewrite the header only.
    EXPECT_EQ(contour.resizeBuffers(65536), 0u);
    EXPECT_EQ(contour.getShadingData()->getHeader()[0], 0x20010000u);
    EXPECT_EQ(rig.keyBytes(GpuPathBuffers::KEY_CLOSURES), 144u * 524288u);
    // More grow every buffer.
    EXPECT_EQ(contour.resizeBuffers(600000), 412u);
    EXPECT_EQ(rig.keyBytes(GpuPathBuffers::KEY_CLOSURES), 144u * 600000u);
    EXPECT_EQ(contour.getShadingData()->getHeader()[0], (32u << 24) | 600000u);
    // A count beyond the 24-bit header is refused, not wrapped.
    EXPECT_EQ(contour.resizeBuffers(1u << 24), 0u);
    EXPECT_FALSE(contour.isReady());
}

TEST(ContourIntegrator, SharesItsBuffersWithTheWavefrontTracer)
{
    ContourRig rig;
    IntegratorGpuContour contour(&rig.factory, rig.ext.get());
    IntegratorGpuSimple simple(&rig.factory, rig.ext.get());
    // The tracer adds only its own keys (shadow shading data, shadow rays,
    // visibility offsets); the shading data is one device object.
    EXPECT_EQ(rig.ext->getBufferCount(), size_t(ContourPlan::kPathRowCount) + 3);
    EXPECT_EQ(contour.getShadingData()->getBuffer(), simple.getShadingData()->getBuffer());
    // Each rewrites the header for its own paths before use.
    contour.resizeBuffers(65536);
    EXPECT_EQ(contour.getShadingData()->getHeader()[0], 0x20010000u);
}

TEST(ContourIntegrator, BuffersTheDeviceRefusesEndThePass)
{
    // Room for the base's buffers, not for the closures of 4 x 65,536 or
    // more paths (144 bytes each).
    ContourRig rig(16ll << 20);
    IntegratorGpuContour contour(&rig.factory, rig.ext.get());
    EXPECT_FALSE(contour.isReady());
    Options options;
    options.m_iterations = 4;
    contour.renderTiles(nullptr, nullptr, {16, 16}, {16, 16}, nullptr, 0, options, nullptr);
    EXPECT_EQ(contour.getRenderStatus(), IntegratorGpuContour::kStatusOutOfMemory);
}

TEST(ContourIntegrator, AKernelThatDoesNotBuildEndsThePass)
{
    // Every kernel of this device fails to build: the first stage stops the
    // pass with the status the dispatcher reads.
    NodeFactory factory;
    DeviceExt ext(new nexttest::UnbuildableClDevice());
    MaterialSystem materials(nullptr, nullptr);
    kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
    WorldGpu world(&materials, &factory, &ext);
    IntegratorGpuContour contour(&factory, &ext);
    ASSERT_TRUE(contour.isReady());
    Camera camera(0);
    Options options;
    options.m_iterations = 1;
    int2 tile{0, 0};
    contour.renderTiles(&camera, &world, {16, 16}, {16, 16}, &tile, 1, options, nullptr);
    EXPECT_EQ(contour.getRenderStatus(), WavefrontStages::kStatusKernelNotBuilt);
    // The next pass starts clean.
    options.m_iterations = 0;
    contour.renderTiles(&camera, &world, {16, 16}, {16, 16}, &tile, 1, options, nullptr);
    EXPECT_EQ(contour.getRenderStatus(), 0);
}

TEST(ContourIntegrator, SplitOfAPass)
{
    ContourRig rig;
    IntegratorGpuContour contour(&rig.factory, rig.ext.get());
    Options options;
    // The host device reports no memory size: the minimum of 8, then the
    // samples of the pass.
    options.m_iterations = 3;
    contour.renderTiles(nullptr, nullptr, {16, 16}, {16, 16}, nullptr, 0, options, nullptr);
    EXPECT_EQ(contour.getSplitCount(), 3u);
    EXPECT_EQ(contour.getShadingData()->getHeader()[0], (32u << 24) | (3u * 65536u));
    options.m_iterations = 0;
    contour.renderTiles(nullptr, nullptr, {16, 16}, {16, 16}, nullptr, 0, options, nullptr);
    EXPECT_EQ(contour.getSplitCount(), 0u);
    options.m_iterations = 20;
    contour.renderTiles(nullptr, nullptr, {16, 16}, {16, 16}, nullptr, 0, options, nullptr);
    EXPECT_EQ(contour.getSplitCount(), 8u);
}

TEST(ContourIntegrator, OptionStringsByCameraAndShutter)
{
    ContourRig rig;
    IntegratorGpuContour contour(&rig.factory, rig.ext.get());
    for (float type : {4.0f, 5.0f, 17.0f})
    {
        Camera camera(0);
        camera.setF4("type", {type, 0, 0, 0});
        const IntegratorGpuContour::PassStrings s = contour.makePassStrings(&camera);
        EXPECT_NE(s.m_rayGen.find("TN_CAM_NONE=1"), std::string::npos) << type;
        EXPECT_EQ(s.m_shading.find("TN_CAM_"), std::string::npos) << type;
        EXPECT_NE(s.m_shading.find("MAX_MAT_BIN_COUNT=64"), std::string::npos);
    }
    Camera camera(0);
    camera.setF4("shutterinterval", {0.5f, 0, 0, 0});
    const IntegratorGpuContour::PassStrings s = contour.makePassStrings(&camera);
    EXPECT_EQ(s.m_rayGen.find("TN_CAM_"), std::string::npos);
    EXPECT_NE(s.m_shading.find(" -D ENABLE_MOTION_BLUR "), std::string::npos);
    EXPECT_EQ(s.m_rayGen.find("ENABLE_MOTION_BLUR"), std::string::npos);
}

TEST(ContourIntegrator, RenderPreClearsTheAovsAndAsksForOneIteration)
{
    ContourRig rig;
    IntegratorGpuContour contour(&rig.factory, rig.ext.get());
    FrameBufferHostBase<float4, f4_f4> ids, normals;
    Options options;
    options.m_iterations = 16;
    for (auto* fb : {&ids, &normals})
    {
        fb->setSize(4, 4);
        fb->begin()[5] = {1, 2, 3, 4};
        fb->beginCounter()[5] = 7;
    }
    options.insertAov(8, &ids);
    options.insertAov(6, &normals);
    EXPECT_EQ(contour.renderPre({4, 4, 0, 0, nullptr}, options), 1);
    for (auto* fb : {&ids, &normals})
    {
        EXPECT_EQ(fb->begin()[5].x, 0.0f);
        EXPECT_EQ(fb->beginCounter()[5], 0u);
    }
}

TEST(ContourIntegrator, TextureSwitchFromTheEnvironment)
{
    ContourRig rig;
    {
        IntegratorGpuContour contour(&rig.factory, rig.ext.get());
        EXPECT_TRUE(contour.hasOocTexture());
    }
    kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
    IntegratorGpuContour contour(&rig.factory, rig.ext.get());
    EXPECT_FALSE(contour.hasOocTexture());
}
// Records the stages instead of launching them.
struct RecordedStage
{
    std::string kernel;
    std::string options;
    int32_t items;
    int32_t split; // N_SPLIT of the stages that take it, else -1
    bool ooc;
};
class RecordingContourLauncher : public ContourStages::StageLauncher
{
public:
    explicit RecordingContourLauncher(std::vector<RecordedStage>* out) : m_out(out) {}
    int32_t launch(kvn::Device*, const ContourStages::Launch& l) override
    {
        const WavefrontStages::KernelTable& t = ContourStages::table(l.m_kernel);
        EXPECT_TRUE(WavefrontStages::matches(t, *l.m_args)) << t.m_name;
        int32_t split = -1;
        for (int32_t i = 0; i < t.m_count && i < l.m_args->size(); ++i)
            if (std::string(t.m_args[i].m_name) == "N_SPLIT")
                std::memcpy(&split, (*l.m_args)[i].m_bytes, 4);
        m_out->push_back({t.m_name, *l.m_options, l.m_items, split, l.m_ooc != nullptr});
        return 0;
    }
    int32_t launchWavefront(kvn::Device*, const WavefrontStages::Launch& l) override
    {
        const WavefrontStages::KernelTable& t = WavefrontStages::table(l.m_kernel);
        EXPECT_TRUE(WavefrontStages::matches(t, *l.m_args)) << t.m_name;
        m_out->push_back({t.m_name, *l.m_options, l.m_items, -1, l.m_ooc != nullptr});
        return 0;
    }

private:
    std::vector<RecordedStage>* m_out;
};

TEST(ContourIntegrator, StagesOfAPassInOrder)
{
    // In-core textures: the world keeps no cache, and no stage binds one.
    kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
    ContourRig rig;
    MaterialSystem materials(nullptr, nullptr);
    WorldGpu world(&materials, &rig.factory, rig.ext.get());
    IntegratorGpuContour contour(&rig.factory, rig.ext.get());
    std::vector<RecordedStage> stages;
    contour.setStageLauncher(std::make_unique<RecordingContourLauncher>(&stages));
    Camera camera(0);
    camera.setF4("type", {4, 0, 0, 0});
    FrameBufferHostBase<float4, f4_f4> ids, background, depth;
    Options options;
    options.insertAov(8, &ids);
    options.insertAov(13, &background);
    options.insertAov(7, &depth);
    options.m_maxrecursion = 0;
    int2 tiles[2] = {{0, 0}, {16, 0}};

    // No samples: the split becomes 0 and nothing is launched.
    options.m_iterations = 0;
    contour.renderTiles(&camera, &world, {32, 16}, {32, 16}, tiles, 2, options, nullptr);
    EXPECT_TRUE(stages.empty());

    // Three samples, split 8: one batch of 3.
    options.m_iterations = 3;
    contour.renderTiles(&camera, &world, {32, 16}, {32, 16}, tiles, 2, options, nullptr);
    EXPECT_EQ(contour.getSplitCount(), 3u);
    const std::vector<std::string> order = {
        "PrimaryRayGenKernel", "PreRayCastKernel",   "FillBackgroundAovKernel", "TerminateNonTranspRayKernel",
        "CalcRayConeKernel",   "FillMissAovsKernel", "FillNonAlphaAovKernel",   "ApplyTransmissionToPathKernel",
        "FillMissKernel",      "FillMatIdxKernel",   "SerialScanKernel",        "SortIdxKernel",
        "ShaderExecKernel",    "FillAovKernel",      "EvalEmissiveKernel"};
    ASSERT_EQ(stages.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(stages[i].kernel, order[i]);
        EXPECT_FALSE(stages[i].ooc);
        if (stages[i].split >= 0)
        {
            EXPECT_EQ(stages[i].split, 3);
        }
        // The camera definition only reaches ray generation.
        EXPECT_EQ(stages[i].options.find("TN_CAM_NONE=1") != std::string::npos, i == 0);
    }
    EXPECT_EQ(stages[0].items, 2 * 256);
    EXPECT_EQ(stages[1].items, 2 * 256 * 3);
    EXPECT_EQ(stages[10].items, 32);
    EXPECT_EQ(contour.getRenderStatus(), 0);

    // A sample index override seeds every pixel's counter past the samples
    // of earlier passes: index 2 of passes of 3 samples starts at 6.
    stages.clear();
    const IntegratorBase::OptionOverride override{2, nullptr};
    contour.renderTiles(&camera, &world, {32, 16}, {32, 16}, tiles, 2, options, &override);
    const auto* counters = static_cast<const uint32_t*>(contour.getSampleCounters().getHandle());
    ASSERT_NE(counters, nullptr);
    EXPECT_EQ(counters[0], 6u);
    EXPECT_EQ(counters[17], 6u);

    // One bounce more: BRDF sampling, then the compaction's scan, which this
    // device cannot run: the pass ends with the scan's status, nothing after.
    stages.clear();
    options.m_maxrecursion = 1;
    contour.renderTiles(&camera, &world, {32, 16}, {32, 16}, tiles, 2, options, nullptr);
    EXPECT_EQ(contour.getRenderStatus(), IntegratorGpuContour::kStatusScanFailed);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back().kernel, "BrdfSampleKernel");
}
} // namespace
} // namespace nexttest::contourintegrator
