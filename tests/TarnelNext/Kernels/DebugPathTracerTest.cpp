// The debug path tracer on the device: the render modes that end at the
// first hit, depth 0 showing only what emits, and the local cast carrying
// later rays through at most nine transparent surfaces.
#include "../RayCast/RayCastSceneFixture.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelLibrary.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace debugtracertest
{
using namespace raycasttest;

namespace
{
constexpr int kTile = 4;
constexpr int kRes = 4;
constexpr int kSlots = kTile * kTile;
constexpr uint32_t kCameraUid = CastScene::kHeaders - 1;
// Render modes of the program (R_MODE_*): the path tracer and the material
// index view.
constexpr int kModePath = 0;
constexpr int kModeMaterialIndex = 5;

// Materials of the test scenes: 1 emits (2, 2, 2), 2 is transparent white,
// every other index is diffuse grey.
constexpr const char* kShading =
    "#define TNN_EXECUTE_SHADER_EXEC do { \\\n"
    "    ClosureParams* c_ = &closuresOut[0]; \\\n"
    "    u32* w_ = (u32*)c_; \\\n"
    "    for (int k_ = 0; k_ < (int)(sizeof(ClosureParams) / 4); ++k_) w_[k_] = 0u; \\\n"
    "    c_->m_n = encodeDir32(inputs.m_ns); \\\n"
    "    c_->m_nClosures = 1; \\\n"
    "    storeHalf(1.f, &c_->m_pdf); \\\n"
    "    if (materialIdx == 1u) { c_->m_type = NODE_CLOSURE_EMISSIVE; \\\n"
    "        c_->m_coeffxyz = encodeRgb(make_float4(2.f, 2.f, 2.f, 0.f)); } \\\n"
    "    else if (materialIdx == 2u) { c_->m_type = NODE_CLOSURE_TRANSPARENT; \\\n"
    "        c_->m_coeffxyz = encodeRgb(make_float4(1.f, 1.f, 1.f, 0.f)); } \\\n"
    "    else { c_->m_type = NODE_CLOSURE_DIFFUSE; \\\n"
    "        c_->m_coeffxyz = encodeRgb(make_float4(0.5f, 0.5f, 0.5f, 0.f)); } \\\n"
    "    nClosuresOut = 1; } while (0)\n";

// A square of half size h at depth z, facing +z (corners counter-clockwise
// seen from the camera) or -z.
void square(std::vector<float>& v, Corners& c, float h, float z, bool towardsCamera = true)
{
    const int base = int(v.size() / 3);
    const float xs[4] = {-h, h, h, -h}, ys[4] = {-h, -h, h, h};
    for (int k = 0; k < 4; ++k) v.insert(v.end(), {xs[k], ys[k], z});
    c.counts.push_back(4);
    for (int k = 0; k < 4; ++k) c.indices.push_back(base + (towardsCamera ? k : 3 - k));
}

class DebugPathTracer : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    const kvn::Kernel* kernel()
    {
        const TarnelNext::ClKernels::SourceList list =
            TarnelNext::ClKernels::programSources(TarnelNext::ClKernels::Program::PrimaryRayGenDebug);
        std::vector<const char*> texts{kShading};
        texts.insert(texts.end(), list.m_texts, list.m_texts + list.m_count);
        return m_device->getKernel("TarnelNextTest/DebugPathTracer", "PrimaryRayGenKernel",
                                   "-D TN_CMJ=1 -D MAX_CLOSURES=6", texts.data(), int32_t(texts.size()), nullptr, 0,
                                   true);
    }

    // Renders one pass of the 4 x 4 frame; meshes get the materials given
    // (by mesh), lights their intensity.
    std::vector<float4> render(CastScene& s, const std::map<const ShapeBase*, uint32_t>& materials, int renderMode,
                               int maxDepth, int samples = 1)
    {
        kvn::Device* d = m_device.get();
        const kvn::Kernel* k = kernel();
        EXPECT_NE(k, nullptr);
        if (!k) return {};
        s.list();
        std::vector<XformNodeHeader> headers = s.m_headers;
        s.refreshHeaders(headers);
        RayCastSimple caster(d);
        caster.compile(d, &s.m_factory, headers.data(), s.list());
        for (const auto& [mesh, id] : materials) headers[mesh->getXformId()].u.m_shapeData.m_materialIdx = id;
        for (const TransformNode* n : s.m_list)
            if (n->getType() == Tarnel::NODE_LIGHT)
            {
                // Seen by camera rays.
                headers[n->getXformId()].u.m_lightData.m_intensity = make_float4(3.f, 4.f, 5.f, 0.f);
                headers[n->getXformId()].m_flags |= XF_VISIBLE_PRIMARY;
            }
        XformNodeHeader& cam = headers[kCameraUid];
        cam.m_quaternion = make_float4(0.f, 0.f, 0.f, 1.f);
        cam.m_translation = make_float4(0.f, 0.f, 0.f, 0.f);
        kvn::Buffer<char> headerBuf, aux, texHeaders, texData;
        uploadHeaders(d, headerBuf, headers);
        aux.allocate(d, 256);
        texHeaders.allocate(d, 64);
        texData.allocate(d, 64);
        d->clear(&aux);
        d->clear(&texHeaders);
        d->clear(&texData);
        CameraDataType camera;
        std::memset(&camera, 0, sizeof camera);
        camera.m_type = CAM_PERSP;
        camera.m_fov = 0.8f;
        kvn::Buffer<CameraDataType> cameraBuf;
        cameraBuf.allocate(d, 1);
        d->copyH2D(&cameraBuf, &camera, sizeof camera, 0, nullptr);
        const int2 origin{0, 0};
        kvn::Buffer<int2> tiles;
        tiles.allocate(d, 1);
        d->copyH2D(&tiles, &origin, sizeof origin, 0, nullptr);
        kvn::Buffer<u32> uids;
        uids.allocate(d, 4);
        d->clear(&uids);
        kvn::Buffer<int> counters;
        counters.allocate(d, kRes * kRes);
        d->clear(&counters);
        kvn::Buffer<ShaderInputs> inputs;
        inputs.allocate(d, kSlots);
        kvn::Buffer<u16> dst;
        dst.allocate(d, kSlots * 4);

        std::vector<float4> sum(kSlots, float4{0.f, 0.f, 0.f, 0.f});
        for (int pass = 0; pass < samples; ++pass)
        {
            d->clear(&dst);
            const auto pool = [&](RayCastBase::BufferType type) {
                return const_cast<kvn::Buffer<char>*>(caster.getBuffer(type));
            };
            kvn::Launcher launcher(d, k);
            const kvn::BufferInfo buffers[] = {
                {&cameraBuf, 0}, {&headerBuf, 0}, {&texHeaders, 0}, {pool(RayCastBase::BUFFER_BVH), 0},
                {pool(RayCastBase::BUFFER_FACE), 0}, {pool(RayCastBase::BUFFER_VTX), 0},
                {&aux, 0}, {&texData, 0}, {&tiles, 0}, {&uids, 0}, {&uids, 0}, {&uids, 0}, {&uids, 0},
                {&counters, 0}, {&inputs, 0}, {&dst, 0}, {&aux, 0}, {&aux, 0}};
            // The fixed shading reads no material data: the last two stand in.
            launcher.setBuffers(buffers, 18);
            const int none = 0;
            launcher.setConst(none);
            launcher.setConst(none);
            launcher.setConst(none);
            launcher.setConst(none);
            launcher.setConst(u32(0));
            launcher.setConst(caster.getBvhRootOffset());
            launcher.setConst(kCameraUid);
            launcher.setConst(kTile);
            launcher.setConst(int2{kRes, kRes});
            launcher.setConst(int2{kRes, kRes});
            launcher.setConst(renderMode);
            launcher.setConst(maxDepth);
            float ms = 0.f;
            EXPECT_EQ(launcher.launch2D(kSlots, 1, 16, 1, nullptr, ms), CL_SUCCESS);
            std::vector<u16> halves(kSlots * 4);
            d->copyD2H(halves.data(), &dst, int64_t(halves.size() * 2), 0, nullptr);
            d->waitForCompletion();
            for (int g = 0; g < kSlots; ++g) sum[size_t(g)] += makeFloat4From4Halfs(&halves[4 * size_t(g)]);
        }
        std::vector<int> after(kRes * kRes);
        d->copyD2H(after.data(), &counters, int64_t(after.size() * 4), 0, nullptr);
        d->waitForCompletion();
        for (int c : after) EXPECT_EQ(c, samples) << "sample counters advance once per pass";
        for (float4& p : sum) p = p * (1.f / float(samples));
        return sum;
    }
};

void expectF4(const float4& got, const float4& want, float tol = 2e-3f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

TEST_F(DebugPathTracer, MaterialIndexModeColoursByIndex)
{
    for (const auto& [index, want] : {std::pair{5u, float4{0.25f, 0.25f, 0.25f, 1.5f}},
                                      std::pair{6u, float4{0.5f, 0.f, 0.f, 1.f}}})
    {
        SCOPED_TRACE(index);
        CastScene s;
        std::vector<float> v;
        Corners c;
        square(v, c, 10.f, -3.f);
        PolygonMesh* wall = s.mesh(v, c, false, false);
        const std::vector<float4> px = render(s, {{wall, index}}, kModeMaterialIndex, 4);
        ASSERT_EQ(px.size(), size_t(kSlots));
        for (int g = 0; g < kSlots; ++g) expectF4(px[size_t(g)], want);
    }
}

// A diffuse wall in front, an emitting wall behind the camera and a sphere
// light in view: at depth 0 only the light and direct emission show; one
// bounce more lets the wall reflect the emitter.
TEST_F(DebugPathTracer, DepthZeroShowsOnlyEmittersAndLights)
{
    CastScene s;
    std::vector<float> v, e;
    Corners c, ce;
    square(v, c, 10.f, -3.f);
    square(e, ce, 20.f, 1.f, false);
    PolygonMesh* wall = s.mesh(v, c, false, false);
    PolygonMesh* emitter = s.mesh(e, ce, false, false);
    // Covering pixel (2, 2) whatever its jitter, never the corner pixel.
    s.sphere(float4{0.2f, 0.2f, -2.f, 0.f}, 0.5f);
    const std::map<const ShapeBase*, uint32_t> materials{{wall, 0u}, {emitter, 1u}};
    const std::vector<float4> direct = render(s, materials, kModePath, 0);
    ASSERT_EQ(direct.size(), size_t(kSlots));
    const int centre = 2 * kTile + 2, corner = 0;
    expectF4(direct[size_t(centre)], float4{3.f, 4.f, 5.f, 1.f});
    expectF4(direct[size_t(corner)], float4{0.f, 0.f, 0.f, 1.f});

    const std::vector<float4> bounced = render(s, materials, kModePath, 1, 16);
    ASSERT_EQ(bounced.size(), size_t(kSlots));
    // Grey 0.5 under an emitter of 2 filling most of the hemisphere.
    EXPECT_GT(bounced[size_t(corner)].x, 0.3f);
    EXPECT_LT(bounced[size_t(corner)].x, 1.01f);
}

// Behind the first transparent wall, later rays pass at most nine surfaces:
// an emitter behind nine walls is seen, behind ten it is not.
TEST_F(DebugPathTracer, LocalCastStopsAtTheNinthTransparentSurface)
{
    for (const auto& [walls, seen] : {std::pair{9, true}, std::pair{10, false}})
    {
        SCOPED_TRACE(walls);
        CastScene s;
        std::vector<float> v, e;
        Corners c, ce;
        for (int k = 0; k < walls; ++k) square(v, c, 10.f, -1.f - float(k));
        square(e, ce, 10.f, -1.f - float(walls));
        PolygonMesh* layers = s.mesh(v, c, false, false);
        PolygonMesh* emitter = s.mesh(e, ce, false, false);
        const std::vector<float4> px = render(s, {{layers, 2u}, {emitter, 1u}}, kModePath, 1);
        ASSERT_EQ(px.size(), size_t(kSlots));
        for (int g = 0; g < kSlots; ++g)
        {
            SCOPED_TRACE(g);
            if (seen)
            {
                EXPECT_NEAR(px[size_t(g)].x, 2.f, 0.1f);
                EXPECT_NEAR(px[size_t(g)].z, 2.f, 0.1f);
            }
            else
                expectF4(px[size_t(g)], float4{0.f, 0.f, 0.f, 1.f});
        }
    }
}
} // namespace
} // namespace debugtracertest
