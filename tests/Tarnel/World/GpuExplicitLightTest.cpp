// The explicit light connection's kernels on PoCL: shadow rays toward a
// point light (and the dead shadow rays of dead, missing or unlit paths),
// occlusion rays and their accumulation into the ambient-occlusion AOV, and
// the list of live shadow rays between the segments; and the ambient-
// occlusion stage of the path tracer on a floor under a ceiling. The kernels
// are built from their programs' own source lists where this build holds
// all of them, otherwise from the sources of those lists it holds.
#include "Shape/MeshTestSupport.h"
#include "TarnelTestSupport.h"
#include "World/DeviceTransfer.h"
#include "World/FirstHitCheckGuard.h"
#include "World/KernelTextsGuard.h"

#include <ClKernels/ClosureParams.h>
#include <ClKernels/KernelSources.h>
#include <ClKernels/SoaAccess.h>
#include <Camera/Camera.h>
#include <Light/MeshLight.h>
#include <Light/PointLight.h>
#include <Material/GraphMaterialSystem/GraphMaterialSystem.h>
#include <EngineBase/Option.h>
#include <Scene/Scene.h>
#include <Shape/PolygonMesh.h>
#include <World/gpu/WorldRTGpuFactory.h>
#include <EngineBase/KernelSettings.h>
#include <World/gpu/GpuDataTables.h>
#include <World/gpu/LightSampler/LightSamplerBase.h>
#include <World/gpu/RtGpuPathTrace.h>
#include <World/gpu/RtGpuPathTraceImpl.h>
#include <World/gpu/WorldRTGpu.h>
#include <World/gpu/WorldRTGpuFactoryImpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using Tarnel::float2;
using Tarnel::float4;
using Tarnel::Hit;
using Tarnel::HitNormal;
using Tarnel::int4;
using Tarnel::SoaBuffer;
using Tarnel::uint2;
using Tarnel::uint4;
using Tarnel::ClKernels::KernelProgram;

constexpr float kElcEpsilon = 0.001f;
constexpr int kElcGroup = 64;

// The texts a program is built from while its list is not complete: the
// list's sources less those of the material programs (their order still
// changes while the material sources are written), with the closure
// interpreter's own chain in front of the extension kernel, which calls it.
const char* const kElcTeaStandIn = "#ifndef ELC_TEA\n#define ELC_TEA\n"
                                   "static inline uint2 drawTEA_uint2(uint2 s) { return s; }\n#endif\n";

std::vector<const char*> elcProgramTexts(KernelProgram program)
{
    using namespace Tarnel::ClKernels;
    using S = KernelSourceName;
    const std::set<S> later = {S::Noise,       S::MaterialSystemDefault, S::Volume,       S::SparseGrid,
                               S::ProceduralTexture, S::ShaderInputs,    S::ClosureEval,  S::TextureOoc,
                               S::GraphMaterialSystem};
    const ProgramSources& list = programSources(program);
    std::vector<const char*> texts;
    for (size_t k = 0; k < list.names.size(); ++k)
    {
        if (later.count(list.names[k])) continue;
        if (k + 1 == list.names.size())
        {
            texts.push_back(source("GraphMaterialDescCmp.h").data());
            if (program == KernelProgram::GraphMaterialSystemKernelsShadowRay)
            {
                texts.push_back(kElcTeaStandIn);
                for (const char* f : {"ArithmeticOps.h", "ShaderInputsCL.h", "ClosureCommon.h", "ClosureNoise.h",
                                      "ClosuresMicrofacet.h", "ClosuresMicrofacetAniso.h", "ClosuresDiffuse.h",
                                      "ClosureParams.h", "MaterialStack.h", "ClosureDispatch.h",
                                      "ClosureInterpreter.h"})
                    texts.push_back(source(f).data());
            }
        }
        const std::span<const char* const> own = kernelSourceTexts(list.names[k]);
        if (k + 1 == list.names.size() && own.empty())
        {
            // A source shared with the surface stages: the shadow-ray part.
            const char* file = program == KernelProgram::RayTraceWorldGpuKernels_sampling ? "ShadowRaySampling.cl"
                                                                                           : "ShadowRayAoSampling.cl";
            texts.push_back(source("ShadowRayCommon.cl").data());
            texts.push_back(source(file).data());
        }
        for (const char* text : own) texts.push_back(text);
    }
    return texts;
}

// A kernel of one of the explicit-light programs: from the program's own
// list when this build holds all of it, else from the texts it holds.
const kvn::Kernel* elcKernel(kvn::Device* device, KernelProgram program, const char* name, const char* options)
{
    using namespace Tarnel::ClKernels;
    if (programSources(program).complete()) return getProgramKernel(device, program, name, options);
    const std::vector<const char*> texts = elcProgramTexts(program);
    const std::string path =
        std::string(Tarnel::KernelSettings::s_clroot) + programSources(program).path + "_available";
    return device->getKernel(path.c_str(), name, options, texts.data(), static_cast<int32_t>(texts.size()), nullptr,
                             0, true);
}

// The path data's records as the kernels read them.
struct ElcPathFlags
{
    uint16_t flags, depth;
    int32_t volume;
    float previousPdf;
    uint8_t rayType, sampledBrdf, firstHitBrdf, pad;
};
static_assert(sizeof(ElcPathFlags) == 16);

float elcLength(float4 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

class GpuExplicitLight : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_impl = std::make_unique<Tarnel::RtGpuPathTraceImpl>(m_device.get(), nullptr);
        m_impl->setRandomNumberType("mwc");
        m_world = std::make_unique<Tarnel::WorldRTGpu>(m_device.get(), nullptr);
    }
    void TearDown() override
    {
        m_world.reset();
        m_impl.reset();
    }

    // n path rays from (x, y, 1) straight down (or up from -1 for `below`)
    // to a hit at z = 0, one per tile pixel; no hit where `hits` says 0.
    void setPaths(const std::vector<int>& hits, const std::vector<bool>& alive, const std::vector<int>& below,
                  const std::vector<uint8_t>& brdfs)
    {
        const uint32_t n = uint32_t(hits.size());
        tarneltest::HostSoa rays(m_impl->getRays(0)), shading(m_impl->getShadingData(0)), path(m_impl->getPathData());
        std::vector<Hit> h(n);
        std::vector<HitNormal> normals(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            const float x = float(i), z = below[i] ? -1.f : 1.f;
            rays.at<Tarnel::Ray>(0, i) = {{x, 0.f, z, alive[i] ? 1.f : 0.f}, {x, 0.f, -z, 0.25f}};
            h[i] = hits[i] ? Hit{0.5f, 0, 0} : Hit{1.f, -1, -1};
            normals[i] = {};
            normals[i].m_ng = {0.f, 0.f, 1.f, 0.f};
            normals[i].m_ns = {0.f, 0.f, 1.f, 0.f};
            shading.at<float4>(0, i) = {1.f, 1.f, 1.f, 1.f};
            shading.at<uint2>(1, i) = {7919u * (i + 1), 104729u * (i + 3)};
            shading.at<uint32_t>(2, i) = i;
            shading.at<uint32_t>(3, i) = i;
            path.at<ElcPathFlags>(3, i) = {0, 1, -1, 1.f, 0xff, brdfs[i], brdfs[i], 0};
        }
        rays.upload(m_device.get());
        shading.upload(m_device.get());
        path.upload(m_device.get());
        kvntest::copyToDevice(m_device.get(), m_impl->getHits(0), h);
        kvntest::copyToDevice(m_device.get(), m_impl->getHitNormals(), normals);
        kvntest::copyToDevice(m_device.get(), m_impl->getRayCount(0), std::vector<int>{int(n), 0, 0, 0});
        kvntest::copyToDevice(m_device.get(), m_impl->getRayCount(1), std::vector<int>{-5, 0, 0, 0});
    }

    // The world's only light (sampled) becomes light; the world holds its
    // own copy, so the caller's reference is released.
    void setOnlyLight(Tarnel::LightBase* light)
    {
        Tarnel::Array<Tarnel::LightBase*> lights;
        lights.pushBack(light);
        Tarnel::WorldRTGpuFactoryImpl::ArchiveWriterWOffset archive(1024);
        Tarnel::Array<Tarnel::int2> headers;
        Tarnel::GpuDataTables::serializeLights(lights, nullptr, archive, headers);
        Tarnel::Array<int> sampled;
        sampled.pushBack(0);
        const int status = Tarnel::GpuDataTables::uploadLights(m_world.get(), headers, sampled, archive);
        light->removeReference();
        ASSERT_EQ(status, 0);
    }

    // One point light of intensity 4 at (0, 0, 2).
    void addPointLight()
    {
        auto* light = new Tarnel::PointLight({4.f, 4.f, 4.f, 1.f});
        light->m_translation = {0.f, 0.f, 2.f, 0.f};
        setOnlyLight(light);
    }

    // n sampled point lights of intensities 1, 2, ... over the paths, at
    // x = 0, 1, ... and z = 2.
    void addPointLights(int n)
    {
        Tarnel::Array<Tarnel::LightBase*> lights;
        Tarnel::Array<int> sampled;
        for (int k = 0; k < n; ++k)
        {
            const float power = float(k + 1);
            auto* light = new Tarnel::PointLight({power, power, power, 1.f});
            light->m_translation = {float(k), 0.f, 2.f, 0.f};
            lights.pushBack(light);
            sampled.pushBack(k);
        }
        Tarnel::WorldRTGpuFactoryImpl::ArchiveWriterWOffset archive(4096);
        Tarnel::Array<Tarnel::int2> headers;
        Tarnel::GpuDataTables::serializeLights(lights, nullptr, archive, headers);
        const int status = Tarnel::GpuDataTables::uploadLights(m_world.get(), headers, sampled, archive);
        for (Tarnel::LightBase* light : lights) light->removeReference();
        ASSERT_EQ(status, 0);
    }

    // The arguments of the light sampling kernel from the path rays of
    // generation 0 to the shadow rays of generation 1, with the sampler's
    // list and table and the constant closure table (consts:
    // BrdfEvalConstants, environment lights, pick).
    std::vector<kvn::BufferBase*> shadowSampleArgs(kvn::BufferBase* emitterPoints, kvn::BufferBase* pickList,
                                                   kvn::BufferBase* pickCdf, kvn::BufferBase* constantClosures = nullptr)
    {
        std::vector<kvn::BufferBase*> args = blocks(true);
        args.insert(args.end(), {&m_impl->getRays(0).getBuffer(), &m_impl->getHits(0),
                                 &m_impl->getShadingData(0).getBuffer(), &m_impl->getRayCount(0),
                                 &m_impl->getHitNormals(), m_world->getLightHeader(), m_world->getLightData(),
                                 m_impl->getRandSeeds(), &m_impl->getLightSelectionInfo(),
                                 &m_impl->getPathData().getBuffer(), &m_impl->getShadingData(1).getBuffer(),
                                 &m_impl->getRays(1).getBuffer(), &m_impl->getRayCount(1)});
        for (int k = 0; k < 4; ++k) args.push_back(nullptr);
        args.insert(args.end(), {emitterPoints, pickList, pickCdf, constantClosures});
        return args;
    }

    // The next generation's rays and shading records filled with junk, so
    // that two runs compared byte for byte show only what each one wrote.
    void junkNextGeneration()
    {
        for (Tarnel::SoaBuffer* b : {&m_impl->getRays(1), &m_impl->getShadingData(1)})
        {
            tarneltest::HostSoa soa(*b);
            soa.fillElements(0xCD);
            soa.upload(m_device.get());
        }
    }

    // The light-sampling constants of a frame with `lights` lights.
    Tarnel::gm::BrdfEvalConstants samplingConstants(int lights) const
    {
        Tarnel::gm::BrdfEvalConstants consts{};
        consts.m_randParam = m_impl->getRandParam();
        consts.m_rayEpsilon = kElcEpsilon;
        consts.m_lightCount = lights;
        return consts;
    }

    // The light sampling kernel's last constants: the headers of its path
    // rays, shading data and path data and of the next generation's shading
    // data and rays, by value.
    void shadowSampleHeaders(kvn::Launcher& l)
    {
        for (const Tarnel::SoaBuffer* b : {&m_impl->getRays(0), &m_impl->getShadingData(0), &m_impl->getPathData(),
                                           &m_impl->getShadingData(1), &m_impl->getRays(1)})
        {
            Tarnel::gm::SoaHeader h;
            std::memcpy(h.m_words, b->getHeader(), sizeof h.m_words);
            l.setConst(h);
        }
    }

    void launch(const kvn::Kernel* kernel, std::initializer_list<kvn::BufferBase*> buffers, int n)
    {
        launchList(kernel, std::vector<kvn::BufferBase*>(buffers), n);
    }

    // The scene block (nine scene buffers and the grid) and the texture
    // block of the world.
    std::vector<kvn::BufferBase*> blocks(bool texture)
    {
        std::vector<kvn::BufferBase*> b;
        for (int i = 0; i < Tarnel::WorldRTGpu::kSceneBufferCount; ++i) b.push_back(m_world->getSceneBuffer(i));
        b.push_back(m_world->getGridBuffer());
        if (texture)
            b.insert(b.end(), {m_world->getTextureBuffer(), m_world->getTextureHeaders(), m_world->getDataBuffers(),
                               m_world->getDataBufferHeaders()});
        return b;
    }

    void launchList(const kvn::Kernel* kernel, std::vector<kvn::BufferBase*> buffers, int n)
    {
        ASSERT_NE(kernel, nullptr);
        kvn::Launcher launcher(m_device.get(), kernel);
        for (kvn::BufferBase* b : buffers)
        {
            const kvn::BufferInfo info{b, 0};
            launcher.setBuffers(&info, 1);
        }
        m_consts(launcher);
        float ms = 0.f;
        ASSERT_EQ(launcher.launch2D(n, 1, kElcGroup, 1, nullptr, ms), 0);
        m_device->waitForCompletion();
    }

    std::function<void(kvn::Launcher&)> m_consts = [](kvn::Launcher&) {};
    tarneltest::KernelTextsGuard m_texts{true};
    std::unique_ptr<Tarnel::RtGpuPathTraceImpl> m_impl;
    std::unique_ptr<Tarnel::WorldRTGpu> m_world;
};

TEST_F(GpuExplicitLight, ShadowRaysReachTheLightOnlyFromLitSurfaceHits)
{
    addPointLight();
    // Path rays: 0 Lambert from above, 1 dead, 2 no hit, 3 picked with
    // probability 0, 4 mirror (singular), 5 no light picked, 6 Lambert
    // refraction lit from the side it was reached from, 7 Lambert reached
    // from below.
    setPaths({1, 1, 0, 1, 1, 1, 1, 1}, {true, false, true, true, true, true, true, true}, {0, 0, 0, 0, 0, 0, 0, 1},
             {1, 1, 1, 1, 3, 1, 17, 1});
    kvntest::copyToDevice(m_device.get(), m_impl->getLightSelectionInfo(),
              std::vector<float2>{{0.f, 1.f}, {0.f, 1.f}, {0.f, 1.f}, {0.f, 0.f}, {0.f, 1.f}, {-1.f, 1.f},
                                  {0.f, 1.f}, {0.f, 0.5f}});
    const Tarnel::gm::BrdfEvalConstants consts = samplingConstants(1);
    const int4 env{-1, -1, -1, -1};
    const int4 noPick{0, 0, 0, 0};
    m_consts = [&](kvn::Launcher& l) {
        l.setConst(consts);
        l.setConst(env);
        l.setConst(noPick);
        shadowSampleHeaders(l);
    };
    // The emitter points start as junk: every ray below the count must get
    // one, and a point light has nothing for the emissive pass to shade.
    kvn::Buffer<float4> emitterPoints;
    emitterPoints.allocate(m_device.get(), 16);
    kvntest::copyToDevice(m_device.get(), emitterPoints, std::vector<float4>(16, float4{9.f, 9.f, 9.f, 9.f}));
    const std::vector<kvn::BufferBase*> args = shadowSampleArgs(&emitterPoints, nullptr, nullptr);
    {
        tarneltest::HostSoa next(m_impl->getRays(1));
        for (uint32_t i = 0; i < 8; ++i) next.at<Tarnel::Ray>(0, i) = {{9.f, 9.f, 9.f, 1.f}, {9.f, 9.f, 9.f, 0.f}};
        next.upload(m_device.get());
    }
    launchList(elcKernel(m_device.get(), KernelProgram::RayTraceWorldGpuKernels_sampling, "ShadowRaySampleKernel",
                         Tarnel::KernelSettings::s_clCompileOption),
               args, 8);

    EXPECT_EQ(kvntest::download(m_device.get(), m_impl->getRayCount(1), 1)[0], 8);
    const std::vector<float4> points = kvntest::download(m_device.get(), emitterPoints, 16);
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(points[2 * i].w, -1.f) << "shadow ray " << i;
        EXPECT_EQ(points[2 * i + 1].w, 0.f) << "shadow ray " << i;
    }
    tarneltest::HostSoa rays(m_impl->getRays(1)), shading(m_impl->getShadingData(1));
    rays.download(m_device.get());
    shading.download(m_device.get());
    for (uint32_t i : {1u, 2u, 3u, 4u, 5u, 6u})
        EXPECT_EQ(rays.at<Tarnel::Ray>(0, i).m_from.w, 0.f) << "shadow ray " << i << " should be dead";

    // From the hit, pushed off along the normal, to just short of the light;
    // the light sample's radiance is I / d^2 with pdf 1.
    const Tarnel::Ray live = rays.at<Tarnel::Ray>(0, 0);
    EXPECT_EQ(live.m_from.w, 1.f);
    EXPECT_NEAR(live.m_from.z, kElcEpsilon, 1e-6f);
    EXPECT_NEAR(live.m_to.z, 2.f * (1.f - kElcEpsilon), 1e-5f);
    EXPECT_FLOAT_EQ(live.m_to.w, 0.25f); // the path ray's time
    const float4 t = shading.at<float4>(0, 0);
    EXPECT_NEAR(t.x, 1.f, 1e-5f);
    EXPECT_NEAR(t.w, 1.f, 1e-6f);
    EXPECT_EQ(shading.at<uint32_t>(2, 0), 0u);
    EXPECT_EQ(shading.at<uint32_t>(3, 0), 0u);

    // Reached from below: the origin moves to the side the path came from.
    const Tarnel::Ray back = rays.at<Tarnel::Ray>(0, 7);
    EXPECT_EQ(back.m_from.w, 1.f);
    EXPECT_NEAR(back.m_from.z, -kElcEpsilon, 1e-6f);
    EXPECT_EQ(shading.at<uint32_t>(3, 7), 7u);
}

// The light sampling kernel picks each path's light itself, as the light
// sampler's own kernel does in front of it: the same light and probability
// from the same draw, the same shadow rays after it, and the records of the
// paths it does not pick for (dead, no hit) left as they were.
TEST_F(GpuExplicitLight, ShadowRaySamplingPicksAsTheSamplersKernelBeforeIt)
{
    addPointLights(3);
    kvn::Buffer<int> list;
    list.allocate(m_device.get(), 3);
    kvntest::copyToDevice(m_device.get(), list, std::vector<int>{0, 1, 2});
    kvn::Buffer<float> cdf;
    cdf.allocate(m_device.get(), 4);
    kvntest::copyToDevice(m_device.get(), cdf, std::vector<float>{0.f, 0.25f, 0.75f, 1.f});
    const Tarnel::gm::BrdfEvalConstants consts = samplingConstants(3);
    const int4 env{-1, -1, -1, -1};
    constexpr uint32_t n = 16;

    struct Result
    {
        std::vector<float2> selection;
        std::vector<uint2> seeds;
        std::vector<Tarnel::Ray> rays;
        std::vector<float4> throughput;
    };
    // Paths 1 and 9 dead, 2 and 10 without a hit, 5 and 13 shadow catchers
    // (a power pick is uniform there); the records start as junk.
    const auto run = [&](const int4& pick, bool inKernel) {
        std::vector<int> hits(n, 1);
        std::vector<bool> alive(n, true);
        hits[2] = hits[10] = 0;
        alive[1] = alive[9] = false;
        setPaths(hits, alive, std::vector<int>(n, 0), std::vector<uint8_t>(n, 1));
        junkNextGeneration();
        {
            tarneltest::HostSoa path(m_impl->getPathData());
            path.download(m_device.get());
            for (uint32_t i : {5u, 13u}) path.at<ElcPathFlags>(3, i).flags = 1u << 7;
            path.upload(m_device.get());
        }
        kvntest::copyToDevice(m_device.get(), m_impl->getLightSelectionInfo(),
                              std::vector<float2>(n, float2{7.f, 0.5f}));
        if (!inKernel)
        {
            const bool power = pick.x == Tarnel::LightSamplerBase::kPickPower;
            const uint4 randParam = m_impl->getRandParam();
            m_consts = [&](kvn::Launcher& l) {
                l.setConst(randParam);
                l.setConst(pick.z);
                l.setConst(pick.y);
                if (power) l.setConst(pick.w);
            };
            std::vector<kvn::BufferBase*> args = {&m_impl->getRays(0).getBuffer(), &m_impl->getHits(0),
                                                  &m_impl->getShadingData(0).getBuffer(),
                                                  &m_impl->getPathData().getBuffer(), &m_impl->getRayCount(0),
                                                  &m_impl->getHitNormals(), &list};
            if (power) args.push_back(&cdf);
            args.insert(args.end(), {m_world->getLightHeader(), m_world->getLightData(), m_impl->getRandSeeds(),
                                     &m_impl->getLightSelectionInfo()});
            launchList(elcKernel(m_device.get(),
                                 power ? KernelProgram::LightSamplerSplitPowerKernels
                                       : KernelProgram::LightSamplerSplitRandomKernels,
                                 "SampleLightKernel", Tarnel::KernelSettings::s_clCompileOption),
                       args, n);
        }
        const int4 own = inKernel ? pick : int4{0, 0, 0, 0};
        m_consts = [&](kvn::Launcher& l) {
            l.setConst(consts);
            l.setConst(env);
            l.setConst(own);
            shadowSampleHeaders(l);
        };
        launchList(elcKernel(m_device.get(), KernelProgram::RayTraceWorldGpuKernels_sampling, "ShadowRaySampleKernel",
                             Tarnel::KernelSettings::s_clCompileOption),
                   shadowSampleArgs(nullptr, &list, &cdf), n);
        Result r;
        r.selection = kvntest::download(m_device.get(), m_impl->getLightSelectionInfo(), n);
        tarneltest::HostSoa shading(m_impl->getShadingData(0)), rays(m_impl->getRays(1)),
            next(m_impl->getShadingData(1));
        shading.download(m_device.get());
        rays.download(m_device.get());
        next.download(m_device.get());
        for (uint32_t i = 0; i < n; ++i)
        {
            r.seeds.push_back(shading.at<uint2>(1, i));
            r.rays.push_back(rays.at<Tarnel::Ray>(0, i));
            r.throughput.push_back(next.at<float4>(0, i));
        }
        return r;
    };
    const auto bytes = [](const auto& v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0]));
    };
    using Tarnel::LightSamplerBase;
    // An empty group (count 0) picks no light, still drawing its number.
    for (const int4& pick : {int4{LightSamplerBase::kPickUniform, 0, 3, 0}, int4{LightSamplerBase::kPickUniform, 1, 2, 0},
                             int4{LightSamplerBase::kPickPower, 0, 3, 0}, int4{LightSamplerBase::kPickPower, 1, 2, 1},
                             int4{LightSamplerBase::kPickUniform, 0, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << "pick " << pick.x << " offset " << pick.y << " count " << pick.z);
        const Result before = run(pick, false);
        const Result merged = run(pick, true);
        if (HasFatalFailure()) return;
        EXPECT_EQ(bytes(merged.selection), bytes(before.selection));
        EXPECT_EQ(bytes(merged.seeds), bytes(before.seeds));
        EXPECT_EQ(bytes(merged.rays), bytes(before.rays));
        EXPECT_EQ(bytes(merged.throughput), bytes(before.throughput));
        // The pick draws: the lights differ between the paths, and the
        // records of the paths left out keep their junk.
        std::set<float> lights;
        for (uint32_t i = 0; i < n; ++i)
            if (i % 8 != 1 && i % 8 != 2) lights.insert(merged.selection[i].x);
        if (pick.z > 1)
            EXPECT_GT(lights.size(), 1u);
        else
            EXPECT_EQ(lights, std::set<float>{-1.f}) << "an empty group picks no light";
        for (uint32_t i : {1u, 2u, 9u, 10u}) EXPECT_EQ(merged.selection[i].x, 7.f) << i;
    }
}

// A light sample of a mesh light whose material has a constant closure
// entry takes the entry's emission in the sampling kernel, with no emissive
// shader pass after it, exactly as that pass gives it: the face seen from
// the front and from the back (black or not, as the entry says), an entry
// that is no emitter, the records of the camera vertex and of deeper ones,
// and a light without a material.
TEST_F(GpuExplicitLight, LightSamplesTakeTheEmissionTheEmissivePassGives)
{
    using Tarnel::gm::ConstantClosureEntry;
    const auto entry = [](int type, float4 camera, float4 deeper, uint32_t flags) {
        ConstantClosureEntry e;
        std::memset(static_cast<void*>(&e), 0, sizeof e);
        const float4 c[2] = {camera, deeper};
        for (int k = 0; k < 2; ++k)
        {
            e.m_record[k].m_type = type;
            e.m_record[k].m_coeffx = c[k].x;
            e.m_record[k].m_coeffy = c[k].y;
            e.m_record[k].m_coeffz = c[k].z;
            e.m_record[k].m_pdf = 1.f;
        }
        e.m_flags = flags;
        return e;
    };
    const uint32_t valid = CONSTANT_CLOSURE_VALID | CONSTANT_CLOSURE_NORMAL_OF_HIT;
    kvn::Buffer<ConstantClosureEntry> table;
    table.allocate(m_device.get(), 3);
    kvntest::copyToDevice(
        m_device.get(), table,
        std::vector<ConstantClosureEntry>{
            entry(Tarnel::BRDF_EMISSIVE, {3.f, 2.f, 1.f, 0.f}, {5.f, 6.f, 7.f, 0.f},
                  valid | CONSTANT_CLOSURE_BLACK_FROM_BEHIND),
            entry(Tarnel::BRDF_EMISSIVE, {0.5f, -1.f, 2.f, 0.f}, {0.5f, -1.f, 2.f, 0.f}, valid),
            entry(Tarnel::BRDF_LAMBERT, {0.3f, 0.3f, 0.3f, 0.f}, {0.3f, 0.3f, 0.3f, 0.f}, valid)});
    const Tarnel::gm::BrdfEvalConstants consts = samplingConstants(1);
    const int4 env{-1, -1, -1, -1};
    const int4 noPick{0, 0, 0, 0};
    constexpr uint32_t n = 16;
    kvn::Buffer<float4> emitterPoints;
    emitterPoints.allocate(m_device.get(), 2 * n);
    kvntest::copyToDevice(m_device.get(), emitterPoints, std::vector<float4>(2 * n, float4{9.f, 9.f, 9.f, 9.f}));
    const std::string base = Tarnel::KernelSettings::s_clCompileOption;

    struct Result
    {
        std::vector<float4> throughput;
        std::vector<Tarnel::Ray> rays;
    };
    // Hits along z = 0 under a quad at z = 2 facing down (or up), the first
    // half of the paths at the camera vertex, the second half deeper.
    const auto run = [&](int material, bool facingUp, bool inKernel) {
        auto* light = new Tarnel::MeshLight();
        light->m_faceType = Tarnel::MeshLight::FACE_QUAD;
        light->m_p[0] = {-1.f, -1.f, 2.f, 1.f};
        light->m_p[1] = {17.f, -1.f, 2.f, 1.f};
        light->m_p[2] = {17.f, 1.f, 2.f, 1.f};
        light->m_p[3] = {-1.f, 1.f, 2.f, 1.f};
        light->m_normal = {0.f, 0.f, facingUp ? 1.f : -1.f, 0.f};
        light->m_area = 36.f;
        light->setIntensity({9.f, 9.f, 9.f, 1.f});
        light->setMaterialDesc(nullptr, material);
        setOnlyLight(light);
        setPaths(std::vector<int>(n, 1), std::vector<bool>(n, true), std::vector<int>(n, 0),
                 std::vector<uint8_t>(n, 1));
        junkNextGeneration();
        {
            tarneltest::HostSoa path(m_impl->getPathData());
            path.download(m_device.get());
            for (uint32_t i = 0; i < n; ++i) path.at<ElcPathFlags>(3, i).depth = i < n / 2 ? 0 : 2;
            path.upload(m_device.get());
        }
        kvntest::copyToDevice(m_device.get(), m_impl->getLightSelectionInfo(),
                              std::vector<float2>(n, float2{0.f, 1.f}));
        m_consts = [&](kvn::Launcher& l) {
            l.setConst(consts);
            l.setConst(env);
            l.setConst(noPick);
            shadowSampleHeaders(l);
        };
        const std::string options = inKernel ? base + " -D SRS_EMISSION_TABLE=1" : base;
        launchList(elcKernel(m_device.get(), KernelProgram::RayTraceWorldGpuKernels_sampling, "ShadowRaySampleKernel",
                             options.c_str()),
                   shadowSampleArgs(inKernel ? nullptr : &emitterPoints, nullptr, nullptr,
                                    inKernel ? &table : nullptr),
                   n);
        if (!inKernel)
        {
            const float roughnessCap = 0.f;
            const uint4 randParam = m_impl->getRandParam();
            const Tarnel::gm::IBLSetMatIdx ibl{-1, -1, -1, -1, -1};
            m_consts = [&](kvn::Launcher& l) {
                l.setConst(roughnessCap);
                l.setConst(randParam);
                l.setConst(ibl);
            };
            std::vector<kvn::BufferBase*> args = blocks(true);
            args.insert(args.end(), {&m_impl->getRays(1).getBuffer(), &m_impl->getShadingData(0).getBuffer(),
                                     &m_impl->getRayCount(1), m_impl->getRandSeeds(), &emitterPoints,
                                     &m_impl->getShadingData(1).getBuffer(), &m_impl->getPathData().getBuffer(),
                                     &table});
            const std::string emissive = base + " -D EMISSIVE_ONLY=1";
            launchList(elcKernel(m_device.get(), KernelProgram::GraphMaterialSystemKernels, "ShaderExecuteKernel",
                                 emissive.c_str()),
                       args, n);
        }
        Result r;
        tarneltest::HostSoa rays(m_impl->getRays(1)), next(m_impl->getShadingData(1));
        rays.download(m_device.get());
        next.download(m_device.get());
        for (uint32_t i = 0; i < n; ++i)
        {
            r.rays.push_back(rays.at<Tarnel::Ray>(0, i));
            r.throughput.push_back(next.at<float4>(0, i));
        }
        return r;
    };
    const auto bytes = [](const auto& v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0]));
    };
    for (int material : {0, 1, 2, -1})
        for (bool facingUp : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "material " << material << (facingUp ? " facing up" : " facing down"));
            const Result pass = run(material, facingUp, false);
            const Result merged = run(material, facingUp, true);
            if (HasFatalFailure()) return;
            EXPECT_EQ(bytes(merged.throughput), bytes(pass.throughput));
            EXPECT_EQ(bytes(merged.rays), bytes(pass.rays));
            // The samples are live; the emitters' colours show where seen.
            for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(merged.rays[i].m_from.w, 1.f) << i;
            const float4 camera = merged.throughput[0], deeper = merged.throughput[n - 1];
            if (material == 0)
            {
                EXPECT_EQ(camera.x, facingUp ? 0.f : 3.f);
                EXPECT_EQ(deeper.z, facingUp ? 0.f : 7.f);
            }
            if (material == 1)
            {
                EXPECT_EQ(bytes(std::vector<float>{camera.x, camera.y, camera.z}),
                          bytes(std::vector<float>{0.5f, 0.f, 2.f}));
            }
            if (material == 2) { EXPECT_EQ(camera.x + deeper.x, 0.f); }
            if (material == -1 && !facingUp) { EXPECT_GT(camera.x, 0.f) << "the light's own radiance"; }
        }
}

TEST_F(GpuExplicitLight, OcclusionRaysAndTheirAccumulation)
{
    // 0 and 1 hit from above, 2 misses, 3 is dead.
    setPaths({1, 1, 0, 1}, {true, true, true, false}, {0, 0, 0, 0}, {1, 1, 1, 1});
    const float length = 3.f;
    const Tarnel::int2 flip{0, 0};
    const int repetition = 0;
    m_consts = [&](kvn::Launcher& l) {
        l.setConst(m_impl->getRandParam());
        l.setConst(kElcEpsilon);
        l.setConst(repetition);
        l.setConst(length);
        l.setConst(flip);
    };
    std::vector<kvn::BufferBase*> args = blocks(true);
    args.insert(args.end(), {&m_impl->getRays(0).getBuffer(), &m_impl->getHits(0),
                             &m_impl->getShadingData(0).getBuffer(), &m_impl->getRayCount(0),
                             &m_impl->getHitNormals(), m_impl->getRandSeeds(), &m_impl->getShadingData(1).getBuffer(),
                             &m_impl->getRays(1).getBuffer(), &m_impl->getRayCount(1)});
    launchList(elcKernel(m_device.get(), KernelProgram::RayTraceWorldGpuKernels_AoSampling, "ShadowRayAoSamplingKernel",
                         Tarnel::KernelSettings::s_clCompileOption),
               args, 4);

    EXPECT_EQ(kvntest::download(m_device.get(), m_impl->getRayCount(1), 1)[0], 4);
    tarneltest::HostSoa rays(m_impl->getRays(1)), shading(m_impl->getShadingData(1));
    rays.download(m_device.get());
    shading.download(m_device.get());
    for (uint32_t i : {0u, 1u})
    {
        const Tarnel::Ray r = rays.at<Tarnel::Ray>(0, i);
        ASSERT_EQ(r.m_from.w, 1.f) << i;
        const float4 d = r.m_to - r.m_from;
        // Into the upper hemisphere, aoraylength long (less the epsilon).
        EXPECT_GT(d.z, 0.f) << i;
        EXPECT_NEAR(elcLength(float4{r.m_to.x - float(i), r.m_to.y, r.m_to.z, 0.f}), length * (1.f - kElcEpsilon),
                    1e-4f);
        EXPECT_NEAR(r.m_from.z, kElcEpsilon, 1e-6f);
        // Throughput over pdf is 1 for a ray leaving the surface.
        const float4 t = shading.at<float4>(0, i);
        EXPECT_GT(t.w, 0.f);
        EXPECT_NEAR(t.x / t.w, 1.f, 1e-4f) << i;
        EXPECT_EQ(shading.at<uint32_t>(3, i), i);
    }
    for (uint32_t i : {2u, 3u}) EXPECT_EQ(rays.at<Tarnel::Ray>(0, i).m_from.w, 0.f) << i;

    // Occlusion ray 0 is unoccluded, 1 hit something; path 2 missed; the
    // dead occlusion ray 3 adds nothing.
    kvntest::copyToDevice(m_device.get(), m_impl->getHits(1),
              std::vector<Hit>{{1.f, -1, -1}, {0.3f, 0, 0}, {1.f, -1, -1}, {1.f, -1, -1}});
    kvn::Buffer<Tarnel::half4> ao;
    ao.allocate(m_device.get(), 4);
    m_device->clear(&ao);
    m_consts = [](kvn::Launcher&) {};
    launch(elcKernel(m_device.get(), KernelProgram::RayTraceWorldGpuKernelsTest, "AoAccumulateKernel",
                         Tarnel::KernelSettings::s_clCompileOption),
           {m_impl->getRandSeeds(), &m_impl->getRays(0).getBuffer(), &m_impl->getHits(0),
            &m_impl->getShadingData(0).getBuffer(), &m_impl->getRayCount(0), &m_impl->getRays(1).getBuffer(),
            &m_impl->getHits(1), &ao},
           4);
    const std::vector<Tarnel::half4> v = kvntest::download(m_device.get(), ao, 4);
    const float expected[4][4] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    for (int p = 0; p < 4; ++p)
    {
        const float got[4] = {float(v[p].x), float(v[p].y), float(v[p].z), float(v[p].w)};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], expected[p][c]) << "pixel " << p << " lane " << c;
    }
}

TEST_F(GpuExplicitLight, ActiveListHoldsExactlyTheLiveShadowRays)
{
    // 200 shadow rays over four work-groups; every third is dead, and the
    // paths of rays 5 and 150 hit nothing. The steps before the first
    // segment run as three kernels and as the one kernel the path tracer
    // launches; both must leave the same list and records.
    constexpr int n = 200;
    constexpr int kUnset = 77;
    for (const bool fused : {false, true})
    {
        SCOPED_TRACE(fused ? "one kernel" : "three kernels");
        std::vector<int> hits(n, 1);
        hits[5] = hits[150] = 0;
        setPaths(hits, std::vector<bool>(n, true), std::vector<int>(n, 0), std::vector<uint8_t>(n, 1));
        {
            tarneltest::HostSoa shadow(m_impl->getRays(1)), shading(m_impl->getShadingData(1));
            for (uint32_t i = 0; i < n; ++i)
            {
                shadow.at<Tarnel::Ray>(0, i) = {{0.f, 0.f, 0.f, i % 3 == 0 ? 0.f : 1.f}, {0.f, 0.f, 1.f, 0.f}};
                shading.at<float4>(0, i) = {0.25f, 0.5f, 0.75f, 2.f};
                shading.at<int>(2, i) = kUnset;
            }
            shadow.upload(m_device.get());
            shading.upload(m_device.get());
        }
        const char* options = Tarnel::KernelSettings::s_clCompileOption;
        const auto kernel = [&](const char* name) {
            return elcKernel(m_device.get(), KernelProgram::GraphMaterialSystemKernelsShadowRay1, name, options);
        };
        kvn::BufferBase* shadowRays = &m_impl->getRays(1).getBuffer();
        kvn::BufferBase* shadowShading = &m_impl->getShadingData(1).getBuffer();
        kvn::BufferBase* active = &m_impl->getActiveIndices();
        m_device->clear(&m_impl->getRayCount(1));
        if (fused)
        {
            std::vector<kvn::BufferBase*> args = blocks(false);
            args.insert(args.end(), {shadowRays, &m_impl->getHits(0), &m_impl->getShadingData(0).getBuffer(),
                                     shadowShading, &m_impl->getPathData().getBuffer(), &m_impl->getRayCount(0),
                                     active, &m_impl->getRayCount(1)});
            launchList(kernel("GetActiveListFirstKernel"), args, n);
        }
        else
        {
            launch(kernel("GetActiveListPrepareKernel"),
                   {shadowRays, &m_impl->getHits(0), shadowShading, &m_impl->getRayCount(0)}, n);
            launch(kernel("GetActiveListKernel"), {shadowRays, &m_impl->getRayCount(0), active, &m_impl->getRayCount(1)},
                   n);
            std::vector<kvn::BufferBase*> args = blocks(false);
            args.insert(args.end(), {active, &m_impl->getHits(0), &m_impl->getShadingData(0).getBuffer(),
                                     &m_impl->getRayCount(1), shadowShading, &m_impl->getPathData().getBuffer()});
            launchList(kernel("FillPrevVolumeMaterialKernel"), args, n);
        }

        std::set<int> expected;
        for (int i = 0; i < n; ++i)
            if (i % 3 != 0 && hits[i]) expected.insert(i);
        const int count = kvntest::download(m_device.get(), m_impl->getRayCount(1), 1)[0];
        ASSERT_EQ(count, int(expected.size()));
        std::vector<char> bytes = kvntest::download(m_device.get(), m_impl->getActiveIndices(), size_t(count) * 4);
        std::vector<int> listed(static_cast<size_t>(count));
        std::memcpy(listed.data(), bytes.data(), bytes.size());
        EXPECT_EQ(std::set<int>(listed.begin(), listed.end()), expected);

        // Dead shadow rays lost their throughput (pdf too); live ones keep
        // it and the mean of its colour in the pixel slot, and start outside
        // any medium (their paths are at a surface); the medium slot of a
        // ray not listed is left alone.
        tarneltest::HostSoa shading(m_impl->getShadingData(1));
        shading.download(m_device.get());
        for (int i : {0, 5, 150})
        {
            const float4 t = shading.at<float4>(0, uint32_t(i));
            EXPECT_EQ(t.x + t.y + t.z + t.w, 0.f) << i;
            EXPECT_EQ(shading.at<int>(2, uint32_t(i)), kUnset) << i;
        }
        EXPECT_EQ(shading.at<float4>(0, 1).w, 2.f);
        EXPECT_FLOAT_EQ(shading.at<float>(3, 1), 0.5f);
        for (int i : expected) ASSERT_EQ(shading.at<int>(2, uint32_t(i)), -1) << i;
    }
}

TEST_F(GpuExplicitLight, AccumulationAddsEachLitSampleToItsPixelAndLightingAovs)
{
    // Per path: shadow throughput (w = pdf), path throughput, first-hit
    // closure, non-transparent depth; the light is a point light of group 2.
    struct Case
    {
        float4 shadow;
        float4 path;
        uint8_t firstHit;
        uint16_t depth;
        float4 expected; // rgb added to the pixel
        uint32_t aovs;   // lighting AOVs that receive it (bit k: AOV k)
        const char* what;
    };
    const uint32_t group2 = 1u << 27;
    const Case cases[] = {
        {{2.f, 4.f, 6.f, 2.f}, {1.f, 0.5f, 0.25f, 1.f}, 1, 0, {1.f, 1.f, 0.75f, 0.f}, (1u << 16) | (1u << 19) | group2,
         "direct, diffuse first hit"},
        {{1.f, 1.f, 1.f, 0.5f}, {1.f, 1.f, 1.f, 1.f}, 3, 1, {1.5f, 1.5f, 1.5f, 0.f}, (1u << 18) | (1u << 22) | group2,
         "indirect after a mirror, clamped to 1.5"},
        {{1.f, 1.f, 1.f, 1.f}, {1.f, 1.f, 1.f, 1.f}, 4, 0, {1.f, 1.f, 1.f, 0.f}, (1u << 16) | (1u << 23) | group2,
         "refraction at any depth"},
        {{5.f, 5.f, 5.f, 0.f}, {1.f, 1.f, 1.f, 1.f}, 1, 0, {0.f, 0.f, 0.f, 0.f}, 0u, "zero pdf: nothing"},
        {{1.f, 1.f, 1.f, 0.01f}, {1.f, 1.f, 1.f, 0.004f}, 1, 0, {100.f, 100.f, 100.f, 0.f},
         (1u << 16) | (1u << 19) | group2,
         "pdf times path weight below the threshold: added in full (the threshold is the light's, at weighting)"},
        {{0.f, 0.f, 0.f, 1.f}, {1.f, 1.f, 1.f, 1.f}, 1, 0, {0.f, 0.f, 0.f, 0.f}, (1u << 16) | (1u << 19) | group2,
         "blocked: zero added"},
    };
    const uint32_t n = uint32_t(std::size(cases));
    setPaths(std::vector<int>(n, 1), std::vector<bool>(n, true), std::vector<int>(n, 0), std::vector<uint8_t>(n, 1));
    {
        tarneltest::HostSoa shading(m_impl->getShadingData(0)), shadow(m_impl->getShadingData(1)), path(m_impl->getPathData());
        shading.download(m_device.get());
        path.download(m_device.get());
        for (uint32_t i = 0; i < n; ++i)
        {
            shading.at<float4>(0, i) = cases[i].path;
            shadow.at<float4>(0, i) = cases[i].shadow;
            ElcPathFlags& f = path.at<ElcPathFlags>(3, i);
            f.firstHitBrdf = cases[i].firstHit;
            f.depth = cases[i].depth;
        }
        // PathDepth: the non-transparent depth is its fifth u16.
        for (uint32_t i = 0; i < n; ++i)
        {
            uint16_t* depth = &path.at<uint16_t>(0, 0) + size_t(i) * 8;
            std::fill(depth, depth + 8, uint16_t(0));
            depth[4] = cases[i].depth;
        }
        shading.upload(m_device.get());
        shadow.upload(m_device.get());
        path.upload(m_device.get());
    }
    auto* light = new Tarnel::PointLight({1.f, 1.f, 1.f, 1.f});
    light->m_lightGroup = 2;
    ASSERT_NO_FATAL_FAILURE(setOnlyLight(light));
    kvntest::copyToDevice(m_device.get(), m_impl->getLightSelectionInfo(), std::vector<float2>(n, float2{0.f, 1.f}));

    kvn::Buffer<float4> frame;
    frame.allocate(m_device.get(), n);
    m_device->clear(&frame);
    // Every lighting AOV but the emission (which this stage does not feed).
    std::vector<std::unique_ptr<kvn::Buffer<Tarnel::half4>>> aovs;
    std::string options = Tarnel::KernelSettings::s_clCompileOption;
    uint64_t mask = 0;
    for (int k = Tarnel::AOV_DIRECT_ILLUMINATION; k <= Tarnel::AOV_LIGHT_GROUP3; ++k)
        if (k != Tarnel::AOV_EMISSION) mask |= uint64_t(1) << k;
    char defines[1024] = {};
    Tarnel::WorldRTGpu::getAovCompileOption(mask, defines);
    options += defines;
    std::vector<kvn::BufferBase*> args = blocks(true);
    args.insert(args.end(), {m_impl->getRandSeeds(), &m_impl->getShadingData(0).getBuffer(), &m_impl->getRayCount(0),
                             &m_impl->getHitNormals(), &m_impl->getShadingData(1).getBuffer(),
                             &m_impl->getPathData().getBuffer(), m_world->getLightHeader(), m_world->getLightData(),
                             &m_impl->getLightSelectionInfo(), &frame});
    for (int k = Tarnel::AOV_DIRECT_ILLUMINATION; k <= Tarnel::AOV_LIGHT_GROUP3; ++k)
    {
        if (!(mask & (uint64_t(1) << k))) continue;
        aovs.push_back(std::make_unique<kvn::Buffer<Tarnel::half4>>());
        aovs.back()->allocate(m_device.get(), n);
        m_device->clear(aovs.back().get());
        args.push_back(aovs.back().get());
    }
    const Tarnel::gm::Options consts{m_impl->getRandParam(), 0.005f, 1.5f, 0u, 0u};
    // The headers of the path shading data, the shadow shading data and the
    // path data follow the constants, by value.
    const auto header = [](const Tarnel::SoaBuffer& b) {
        Tarnel::gm::SoaHeader h{};
        std::memcpy(h.m_words, b.getHeader(), sizeof h.m_words);
        return h;
    };
    const Tarnel::gm::SoaHeader headers[] = {header(m_impl->getShadingData(0)), header(m_impl->getShadingData(1)),
                                             header(m_impl->getPathData())};
    m_consts = [&](kvn::Launcher& l) {
        l.setConst(consts);
        for (const Tarnel::gm::SoaHeader& h : headers) l.setConst(h);
    };
    launchList(elcKernel(m_device.get(), KernelProgram::RayTraceWorldGpuKernelsTest, "DirectIlluminationAccumKernel",
                         options.c_str()),
               args, int(n));

    const std::vector<float4> pixels = kvntest::download(m_device.get(), frame, n);
    std::vector<std::vector<Tarnel::half4>> aov;
    for (auto& b : aovs) aov.push_back(kvntest::download(m_device.get(), *b, n));
    for (uint32_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(cases[i].what);
        const float4 e = cases[i].expected;
        EXPECT_NEAR(pixels[i].x, e.x, 1e-5f);
        EXPECT_NEAR(pixels[i].y, e.y, 1e-5f);
        EXPECT_NEAR(pixels[i].z, e.z, 1e-5f);
        EXPECT_EQ(pixels[i].w, 0.f); // the sample weight comes from the first-hit stage
        size_t slot = 0;
        for (int k = Tarnel::AOV_DIRECT_ILLUMINATION; k <= Tarnel::AOV_LIGHT_GROUP3; ++k)
        {
            if (!(mask & (uint64_t(1) << k))) continue;
            const Tarnel::half4 h = aov[slot++][i];
            const bool routed = (cases[i].aovs >> k) & 1u;
            EXPECT_NEAR(float(h.x), routed ? e.x : 0.f, 2e-3f) << "AOV " << k;
            EXPECT_NEAR(float(h.z), routed ? e.z : 0.f, 2e-3f) << "AOV " << k;
            EXPECT_EQ(float(h.w), 0.f) << "AOV " << k;
        }
    }
}

// The explicit-light programs whose lists this build does not hold
// completely, written as program files under a kernel root of the test's
// own (a folder in the test kernel cache), so that the path tracer's own
// stages build and launch them. A file is rewritten only when its text
// changed, and by renaming a complete file over it: the binary cache keeps
// a program while its file is older than the binary, so the test processes
// after the first load their programs from the cache instead of compiling
// them again, and a process never reads a file another one is writing.
class ElcProgramFiles
{
public:
    ElcProgramFiles() : m_root(std::filesystem::path(KVN_TEST_KERNEL_CACHE) / "explicit-light-root")
    {
        using Tarnel::ClKernels::programSources;
        const KernelProgram programs[] = {
            KernelProgram::RayTraceWorldGpuKernels_sampling, KernelProgram::RayTraceWorldGpuKernels_AoSampling,
            KernelProgram::GraphMaterialSystemKernelsShadowRay1, KernelProgram::GraphMaterialSystemKernelsShadowRay,
            KernelProgram::RayTraceWorldGpuKernelsTest};
        std::filesystem::create_directories(m_root / "Tarnel/ClKernels");
        for (KernelProgram p : programs)
        {
            if (programSources(p).complete()) continue;
            std::string text;
            for (const char* part : elcProgramTexts(p)) (text += part) += "\n";
            writeIfChanged(m_root / (std::string(programSources(p).path) + ".cl"), text);
        }
        kvn::setKernelRoot(m_root.string());
        std::snprintf(Tarnel::KernelSettings::s_clroot, Tarnel::KernelSettings::kRootSize, "%s/",
                      m_root.string().c_str());
    }
    ~ElcProgramFiles() { kvn::setKernelRoot(""); }
    ElcProgramFiles(const ElcProgramFiles&) = delete;
    ElcProgramFiles& operator=(const ElcProgramFiles&) = delete;

private:
    static void writeIfChanged(const std::filesystem::path& file, const std::string& text)
    {
        {
            std::ifstream in(file, std::ios::binary);
            const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in && old == text) return;
        }
        std::filesystem::path temp = file;
        temp += ".tmp." + std::to_string(::getpid());
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << text;
        }
        std::filesystem::rename(temp, file);
    }

    std::filesystem::path m_root;
};

struct ElcRelease
{
    void operator()(Tarnel::ReferencedObject* o) const { o->removeReference(); }
};

// The render scenes: horizontal quads 40 units wide, a point light, and a
// camera at z = 0.5 looking down.
// A square at height z, `half` wide on each side of (x, 0).
void elcAddQuad(Tarnel::Scene& scene, float z, const Tarnel::MaterialNode* material = nullptr, float half = 20.f,
                float x = 0.f)
{
    auto* m = new Tarnel::PolygonMesh();
    TarnelTest::addVertices(*m, {{x - half, -half, z, 0}, {x + half, -half, z, 0}, {x + half, half, z, 0},
                                 {x - half, half, z, 0}});
    m->m_faces.pushBack(TarnelTest::makeFace({0, 1, 2, 3}));
    m->compile();
    if (material) m->setMaterial(material);
    scene.pushBack(m);
    m->removeReference();
}

void elcAddLightAndCamera(Tarnel::Scene& scene, float intensity, float lightZ, float red = 1.f)
{
    auto* light = new Tarnel::PointLight({intensity * red, intensity, intensity, 1.f});
    light->m_translation = {0.f, 0.f, lightZ, 0.f};
    scene.pushBack(light);
    light->removeReference();
    auto* camera = new Tarnel::Camera();
    camera->setTranslation({0.f, 0.f, 0.5f, 0.f});
    camera->setLocalLookAt({0.f, 0.f, -1.f, 0.f});
    camera->setLocalUp({0.f, 1.f, 0.f, 0.f});
    scene.setCamera(camera);
    camera->removeReference();
}

// A floor at z = 0 and, when asked, a ceiling at z = 1.
struct ElcScene
{
    explicit ElcScene(bool ceiling)
    {
        elcAddQuad(scene, 0.f);
        if (ceiling) elcAddQuad(scene, 1.f);
        elcAddLightAndCamera(scene, 4.f, 0.9f);
    }
    Tarnel::Scene scene;
};

class GpuExplicitLightRender : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_files = std::make_unique<ElcProgramFiles>();
    }
    void TearDown() override
    {
        m_files.reset();
    }

    // The image of "stage" 65536 with occlusion rays `length` long, averaged
    // over the passes: per pixel the fraction of unoccluded rays.
    std::vector<float> aoImage(ElcScene& s, float length, int passes)
    {
        std::unique_ptr<Tarnel::WorldRTGpuFactory, ElcRelease> factory(new Tarnel::WorldRTGpuFactory(m_device.get()));
        Tarnel::Array<Tarnel::WorldBase*> worlds;
        Tarnel::GlobalOption global;
        EXPECT_EQ(factory->create(&s.scene, worlds, global), 0);
        if (worlds.getSize() != 1) return {};
        std::unique_ptr<Tarnel::WorldBase, ElcRelease> world(worlds[0]);
        world->setCamera(s.scene.getCamera());
        Tarnel::Option o;
        o.m_stage = Tarnel::PT_STAGE_AMBIENT_OCCLUSION;
        o.m_aoRayLength = length;
        o.m_iterations = uint32_t(passes);
        const Tarnel::int2 size{kSize, kSize}, xr{0, kSize}, yr{0, kSize};
        EXPECT_EQ(world->prepare(xr, yr, size, o), 0);
        EXPECT_EQ(world->render(xr, yr, size, o, false), 0);
        std::vector<float4> pixels(kSize * kSize);
        world->readRenderBuffer(pixels.data(), kSize * kSize);
        std::vector<float> ao;
        for (const float4& p : pixels) ao.push_back(p.x / float(passes));
        return ao;
    }

    static constexpr int kSize = 16;
    tarneltest::KernelTextsGuard m_texts{true};
    std::unique_ptr<ElcProgramFiles> m_files;
    tarneltest::FirstHitCheckGuard m_firstHit; // these passes do not need the first-hit check
};

TEST_F(GpuExplicitLightRender, ImageIsTheFractionOfUnoccludedRays)
{
    // From the floor a ray of length L reaches the ceiling at height 1 when
    // its cosine is at least 1 / L; a cosine-weighted ray has a cosine below
    // c with probability c^2. The ceiling reaches far beyond every ray.
    struct Case
    {
        bool ceiling;
        float length;
        const char* what;
    };
    const Case cases[] = {
        {false, 5.f, "nothing above the floor: white"},
        {true, 0.9f, "the ceiling lies beyond the rays: white"},
        {true, 5.f, "only rays within 1 / 5 of the horizon pass"},
        {true, 2.f, "a quarter of the rays pass"},
    };
    constexpr int passes = 4;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ElcScene s(c.ceiling);
        const std::vector<float> ao = aoImage(s, c.length, passes);
        ASSERT_EQ(ao.size(), size_t(kSize * kSize));
        double sum = 0.0;
        for (float v : ao)
        {
            EXPECT_GE(v, -1e-4f);
            EXPECT_LE(v, 1.f + 1e-4f);
            sum += v;
        }
        const double p = c.ceiling ? std::min(1.0, 1.0 / (double(c.length) * c.length)) : 1.0;
        const double samples = double(ao.size()) * passes;
        EXPECT_NEAR(sum / ao.size(), p, 4.0 * std::sqrt(p * (1.0 - p) / samples) + 1e-3);
    }
}
// Floor, two transparent panes that pass half the light each, an opaque
// board and above it a point light: the shadow rays from the floor meet the
// panes on their first two segments and the board on their third. With
// `clearPanes` false the panes are opaque too.
struct ElcPaneScene
{
    explicit ElcPaneScene(bool clearPanes = true)
    {
        scene.set(&materials);
        Tarnel::MaterialNode* opaque =
            materials.createMaterialDesc("opaque", materials.createMaterial("lambert", Tarnel::BRDF_LAMBERT), nullptr,
                                         1.f);
        Tarnel::MaterialNode* clear = materials.createMaterial("clear", Tarnel::BRDF_TRANSPARENT);
        materials.set(clear, "kd", Tarnel::float4{0.5f, 0.5f, 0.5f, 0.f});
        Tarnel::MaterialNode* pane = clearPanes ? materials.createMaterialDesc("pane", clear, nullptr, 1.f) : opaque;
        for (const auto& [z, material] : {std::pair<float, Tarnel::MaterialNode*>{0.f, opaque}, {1.f, pane},
                                          {2.f, pane}, {3.f, opaque}})
            elcAddQuad(scene, z, material);
        elcAddLightAndCamera(scene, 16.f, 4.f);
    }
    ~ElcPaneScene() { scene.set(static_cast<Tarnel::MaterialSystemBase*>(nullptr)); }
    Tarnel::GraphMaterialSystem materials;
    Tarnel::Scene scene;
};

TEST_F(GpuExplicitLightRender, ShadowRaysFindTheBoardBehindTwoPanesOnTheirThirdSegment)
{
    ElcPaneScene s;
    std::unique_ptr<Tarnel::WorldRTGpuFactory, ElcRelease> factory(new Tarnel::WorldRTGpuFactory(m_device.get()));
    Tarnel::Array<Tarnel::WorldBase*> worlds;
    Tarnel::GlobalOption global;
    ASSERT_EQ(factory->create(&s.scene, worlds, global), 0);
    ASSERT_EQ(worlds.getSize(), 1u);
    std::unique_ptr<Tarnel::WorldBase, ElcRelease> world(worlds[0]);
    // The transparent closure is in use, so the shadow budget is kept.
    ASSERT_NE(static_cast<Tarnel::WorldRTGpu*>(world.get())->m_sceneCompilerFlags & (1u << Tarnel::BRDF_TRANSPARENT),
              0u);
    world->setCamera(s.scene.getCamera());

    // The random sampler and the default split-power one: one light, chosen
    // always by both.
    for (const uint32_t sampler : {0u, 3u})
    {
        SCOPED_TRACE(sampler);
        std::vector<float> images[3];
        for (int depth = 1; depth <= 3; ++depth)
        {
            Tarnel::Option o;
            o.m_maxRecursion = 1;
            o.m_multiHitCap = uint32_t(depth);
            o.m_lightSamplerType = sampler;
            const Tarnel::int2 size{kSize, kSize}, xr{0, kSize}, yr{0, kSize};
            world->clearRenderBuffer(size);
            ASSERT_EQ(world->prepare(xr, yr, size, o), 0);
            ASSERT_EQ(world->render(xr, yr, size, o, false), 0);
            std::vector<float4> pixels(kSize * kSize);
            world->readRenderBuffer(pixels.data(), kSize * kSize);
            for (const float4& p : pixels) images[depth - 1].push_back(p.x);
        }
        for (int p = 0; p < kSize * kSize; ++p)
        {
            // One segment: the first pane halves the light, nothing behind it
            // is tested. Two: both panes. Three: the board blocks it.
            ASSERT_GT(images[0][p], 0.f) << p;
            EXPECT_NEAR(images[1][p] / images[0][p], 0.5f, 1e-3f) << p;
            EXPECT_EQ(images[2][p], 0.f) << p;
        }
    }
}

// Every surface blocks light: the shadow casts may stop at any surface they
// meet, and the floor under the panes stays dark on the first segment.
TEST_F(GpuExplicitLightRender, ShadowRaysOfAnOpaqueSceneAreBlockedOnTheirFirstSegment)
{
    ElcPaneScene s(false);
    std::unique_ptr<Tarnel::WorldRTGpuFactory, ElcRelease> factory(new Tarnel::WorldRTGpuFactory(m_device.get()));
    Tarnel::Array<Tarnel::WorldBase*> worlds;
    Tarnel::GlobalOption global;
    ASSERT_EQ(factory->create(&s.scene, worlds, global), 0);
    ASSERT_EQ(worlds.getSize(), 1u);
    std::unique_ptr<Tarnel::WorldBase, ElcRelease> world(worlds[0]);
    ASSERT_TRUE(static_cast<Tarnel::WorldRTGpu*>(world.get())->m_opaqueShadows);
    world->setCamera(s.scene.getCamera());
    Tarnel::Option o;
    o.m_maxRecursion = 1;
    o.m_multiHitCap = 1;
    const Tarnel::int2 size{kSize, kSize}, xr{0, kSize}, yr{0, kSize};
    world->clearRenderBuffer(size);
    ASSERT_EQ(world->prepare(xr, yr, size, o), 0);
    ASSERT_EQ(world->render(xr, yr, size, o, false), 0);
    std::vector<float4> pixels(kSize * kSize);
    world->readRenderBuffer(pixels.data(), kSize * kSize);
    for (int p = 0; p < kSize * kSize; ++p) EXPECT_EQ(pixels[size_t(p)].x, 0.f) << p;
}

// Nothing transmits: a board casts a shadow on part of the floor, and the
// image with the shadow rays taken in one launch equals, value for value,
// the one the active list, the cast and the segment step give; also under a
// light without red, whose shadow rays carry black in one lane only.
TEST_F(GpuExplicitLightRender, OneLaunchOpaqueShadowsGiveTheSegmentStepsImage)
{
    for (const float red : {1.f, 0.f})
    {
        std::vector<float4> images[2];
        for (int general = 0; general < 2; ++general)
        {
            Tarnel::GraphMaterialSystem materials;
            Tarnel::Scene scene;
            scene.set(&materials);
            Tarnel::MaterialNode* opaque = materials.createMaterialDesc(
                "opaque", materials.createMaterial("lambert", Tarnel::BRDF_LAMBERT), nullptr, 1.f);
            elcAddQuad(scene, 0.f, opaque);
            elcAddQuad(scene, 2.f, opaque, 0.05f, 0.1f);
            elcAddLightAndCamera(scene, 16.f, 4.f, red);
            {
                std::unique_ptr<Tarnel::WorldRTGpuFactory, ElcRelease> factory(
                    new Tarnel::WorldRTGpuFactory(m_device.get()));
                Tarnel::Array<Tarnel::WorldBase*> worlds;
                Tarnel::GlobalOption global;
                ASSERT_EQ(factory->create(&scene, worlds, global), 0);
                ASSERT_EQ(worlds.getSize(), 1u);
                std::unique_ptr<Tarnel::WorldBase, ElcRelease> world(worlds[0]);
                auto* gpu = static_cast<Tarnel::WorldRTGpu*>(world.get());
                ASSERT_TRUE(gpu->m_opaqueShadows);
                // Told that something may transmit, the world takes the general
                // steps.
                if (general) gpu->m_opaqueShadows = false;
                world->setCamera(scene.getCamera());
                Tarnel::Option o;
                o.m_maxRecursion = 1;
                o.m_iterations = 2;
                const Tarnel::int2 size{kSize, kSize}, xr{0, kSize}, yr{0, kSize};
                world->clearRenderBuffer(size);
                ASSERT_EQ(world->prepare(xr, yr, size, o), 0);
                ASSERT_EQ(world->render(xr, yr, size, o, false), 0);
                images[general].resize(kSize * kSize);
                world->readRenderBuffer(images[general].data(), kSize * kSize);
            }
            scene.set(static_cast<Tarnel::MaterialSystemBase*>(nullptr));
        }
        int dark = 0, lit = 0;
        for (int p = 0; p < kSize * kSize; ++p)
        {
            const float4& a = images[0][size_t(p)];
            const float4& b = images[1][size_t(p)];
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << p << " red " << red;
            (a.y == 0.f ? dark : lit) += 1;
        }
        // The board's shadow and the lit floor both lie in the picture.
        EXPECT_GT(dark, 0) << red;
        EXPECT_GT(lit, 0) << red;
    }
}
} // namespace
