#pragma once

// A CPU world around one shading point at the origin: a large plane through
// it facing +z, optional blockers above it, materials compiled into the
// renderer's programs, lights with their sampler, and output buffers. The
// vertex is seen straight from above.
#include "Closures/ClosureTestSupport.h"
#include "EmbreeWorldSupport.h"
#include "FrameBuffer/FrameBufferHost.h"
#include "Light/LightBase.h"
#include "Material/GraphCompilerSupport.h"
#include "Material/closures/ShaderInputs.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/MeshTestSupport.h"
#include "World/cpu/LightConnection.h"

#include <deque>
#include <memory>
#include <vector>

namespace TarnelTest
{
// A light with a fixed sample: radiance, vector to the light and density.
class FixedLight : public Tarnel::LightBase
{
public:
    FixedLight(Tarnel::LightType type, Tarnel::float4 radiance, Tarnel::float4 toLight, float pdf, bool singular)
        : LightBase(type), m_radiance(radiance), m_toLight(toLight), m_pdf(pdf), m_singular(singular)
    {
    }
    Tarnel::float4 sample(const Tarnel::float4&, const Tarnel::float4&, Tarnel::float4& d, float& pdf, float,
                          Tarnel::RandomNumberGenBase&) const override
    {
        d = m_toLight;
        pdf = m_pdf;
        return m_radiance;
    }
    float getPdf(const Tarnel::float4&, const Tarnel::float4&, const Tarnel::float4&) const override { return m_pdf; }
    Tarnel::float4 getIntensity(const Tarnel::float4&, const Tarnel::float4&) const override { return m_radiance; }
    bool isSingular() const override { return m_singular; }
    float getPower(float) const override { return 1.f; }

    Tarnel::float4 m_radiance;
    Tarnel::float4 m_toLight;
    float m_pdf;
    bool m_singular;
};

using HostFloat4Buffer = Tarnel::FrameBufferHostBase<Tarnel::float4, Tarnel::pixel_f4>;

struct ConnectionScene
{
    GraphBuilder g;
    Tarnel::Scene scene;
    EmbreeWorld w;
    std::deque<Tarnel::PolygonMesh> quads;
    std::vector<std::unique_ptr<HostFloat4Buffer>> buffers;
    Tarnel::Option options;
    closuretest::ListRng rng{{0.5f}};

    ConnectionScene() { w.world.setScene(&scene); }
    ~ConnectionScene()
    {
        w.world.setScene(nullptr);
        scene.set(static_cast<Tarnel::MaterialSystemBase*>(nullptr));
    }

    Tarnel::gm::GraphMaterialDesc* diffuse(float albedo)
    {
        return g.desc("diffuse", g.node(Tarnel::NODE_CLOSURE_DIFFUSE, {{0, g.constant(albedo)}}));
    }

    // A square of half size h at height z, facing +z (the shading plane is
    // quad(10, 0, material)).
    Tarnel::PolygonMesh& quad(float h, float z, const Tarnel::MaterialNode* material)
    {
        Tarnel::PolygonMesh& q = quads.emplace_back();
        addVertices(q, {{-h, -h, 0, 0}, {h, -h, 0, 0}, {h, h, 0, 0}, {-h, h, 0, 0}});
        q.m_faces.pushBack(makeFace({0, 1, 2, 3}));
        q.m_translation = {0, 0, z, 0};
        q.setMaterial(material);
        w.add(&q, q.m_flags);
        return q;
    }

    void lights(std::initializer_list<const Tarnel::LightBase*> list, uint32_t samplerKind = 0)
    {
        for (const Tarnel::LightBase* l : list) w.rt.m_lights.pushBack(l);
        w.rt.m_lightSampler.reset(Tarnel::ELightSamplerBase::create(samplerKind));
        w.rt.m_lightSampler->updateLight(&scene, w.rt.m_lights.getPtr(), int(w.rt.m_lights.getSize()), 10.f);
        w.rt.m_lightTable.update(w.rt, &w.world);
    }

    HostFloat4Buffer* output(int channel)
    {
        buffers.push_back(std::make_unique<HostFloat4Buffer>(0));
        buffers.back()->setSize(1, 1);
        buffers.back()->clear();
        options.m_aovs[channel] = buffers.back().get();
        return buffers.back().get();
    }
    static Tarnel::float4 pixel(const HostFloat4Buffer* b) { return b->begin()[0]; }

    void compile()
    {
        w.commit();
        if (scene.getMaterialSystem() == nullptr) scene.set(&g.graphs);
        bool emissive = false;
        unsigned unused = 0;
        Tarnel::Array<Tarnel::GridBase*> grids;
        w.rt.m_programs.clear();
        w.rt.m_materialDescs.clear();
        g.graphs.compile(nullptr, g.buffers, grids, w.rt.m_programs, w.rt.m_materialDescs, emissive, unused);
    }

    // The shading point at the origin on the first quad, seen from above.
    Tarnel::ShaderInputs inputs()
    {
        Tarnel::ShaderInputs in{};
        in.m_p = {0, 0, 0, 0};
        in.m_n = {0, 0, 1, 1};
        in.m_ng = {0, 0, 1, 0};
        in.m_inVec = {0, 0, -1, 0};
        in.m_uv = {0.5f, 0.5f, 0};
        in.m_rng = &rng;
        in.m_shape = &quads.front();
        return in;
    }

    // The vertex record of the first quad, shaded by its material.
    Tarnel::RtEmbreePtImpl::CurrentHitInfo vertex()
    {
        compile();
        Tarnel::ShaderInputs in = inputs();
        Tarnel::RtEmbreePtImpl::CurrentHitInfo hit;
        hit.m_shape = &quads.front();
        hit.m_material = quads.front().getMaterial(0);
        const uint32_t index = g.graphs.indexOf(hit.m_material);
        hit.m_closure = Tarnel::GraphMaterialSystem::execute(in, index, w.rt.m_programs, w.rt.m_materialDescs,
                                                             nullptr, 0, 0.f, true, nullptr);
        hit.m_firstOpaqueType = uint32_t(hit.m_closure.m_type);
        return hit;
    }

    // The colour the connection adds at the vertex.
    Tarnel::float4 connect(const Tarnel::RtEmbreePtImpl::CurrentHitInfo& hit,
                           Tarnel::RtEmbreePtImpl::SamplingType sampling = Tarnel::RtEmbreePtImpl::SAMPLING_MIS,
                           Tarnel::float4 throughput = {1, 1, 1, 1}, bool shadowCatcherAov = false)
    {
        Tarnel::float4 colour = {0, 0, 0, 0};
        int closureType = -1;
        const Tarnel::RtEmbreeImpl::ERay ray =
            Tarnel::RtEmbreeImpl::setRay({0, 0, 5, 0}, {0, 0, -1, 0}, 0.f, 1e30f, 0.f);
        // As a render call does, the light table is made once all else is.
        w.rt.m_lightTable.update(w.rt, &w.world);
        Tarnel::RtEmbreePtImpl::explicitConnection(&w.rt, &w.world, nullptr, options, ray, throughput, inputs(), &rng,
                                                   hit, sampling, closureType, colour, 0, shadowCatcherAov);
        return colour;
    }
};
} // namespace TarnelTest
