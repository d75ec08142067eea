// The wavefront shading kernel on the device writes the closure of a plain
// diffuse program (a constant into a diffuse albedo) without running the
// interpreter: the record must be the one the interpreter gives for a
// program that only resembles it (the same albedo with its roughness input
// connected to a zero constant), on either side of the surface. A list of
// one closure needs no selection draw, so the plain program leaves the path
// record as it was.
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelLibrary.h"
#include "Integrator/IntegratorGpu/SoaBuffer.h"
#include "KvnTestSupport.h"

#include <kvn/Buffer.h>
#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace nexttest::plaindiffuse
{
namespace
{
using namespace TarnelNext;

MaterialBits node(u32 type, u32 mask)
{
    MaterialBits b;
    std::memset(&b, 0, sizeof b);
    b.m_type = type;
    b.m_secondStackIdx = TN_INVALID_IDX;
    b.u.m_uidData.m_childMask = mask;
    return b;
}

MaterialBits constant(float x, float y, float z)
{
    MaterialBits b = node(NODE_CONSTANT_TEXTURE, 0u);
    b.u.m_constant = {x, y, z};
    return b;
}

class PlainDiffuseShading : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

TEST_F(PlainDiffuseShading, WritesTheInterpretersClosure)
{
    // Material 0: the plain program; material 1: its look-alike, which the
    // interpreter runs.
    std::vector<MaterialBits> bits = {constant(0.73f, 0.45f, 0.09f), node(NODE_CLOSURE_DIFFUSE, 1u),
                                      node(NODE_NULL, 0u)};
    const u32 lookAlike = u32(bits.size() * sizeof(MaterialBits));
    for (const MaterialBits& b : {constant(0.73f, 0.45f, 0.09f), constant(0.f, 0.f, 0.f),
                                  node(NODE_CLOSURE_DIFFUSE, 5u), node(NODE_NULL, 0u)})
        bits.push_back(b);
    ASSERT_TRUE(seIsPlainDiffuse(bits.data()));
    ASSERT_FALSE(seIsPlainDiffuse(bits.data() + lookAlike / sizeof(MaterialBits)));
    std::vector<MaterialHeader> headers(2);
    std::memset(headers.data(), 0, headers.size() * sizeof(MaterialHeader));
    headers[1].m_surface = lookAlike;

    // Paths 2k (plain) and 2k + 1 (look-alike) share a hit and a seed; the
    // second pair is seen from below, where the normals turn.
    constexpr int kPaths = 4;
    const float4 ns[2] = {make_float4(0.f, 0.f, 1.f, 0.f), normalize3(make_float4(-0.4f, 0.7f, -0.5f, 0.f))};
    const float4 in[2] = {normalize3(make_float4(0.6f, 0.f, -0.8f, 0.f)), normalize3(make_float4(-0.3f, 0.6f, -0.7f, 0.f))};
    uint32_t header[SoaBuffer::kHeaderWords];
    ASSERT_TRUE(SoaBuffer::makeShadingHeader(kPaths, header));
    std::vector<unsigned char> shading(SoaBuffer::shadingBytes(kPaths), 0);
    std::memcpy(shading.data(), header, sizeof header);
    std::vector<PathData> paths(kPaths);
    std::memset(paths.data(), 0, paths.size() * sizeof(PathData));
    for (int r = 0; r < kPaths; ++r)
    {
        const int k = r / 2;
        ShaderInputsHot hot;
        std::memset(&hot, 0, sizeof hot);
        const float2 n = encodeDir(ns[k]);
        hot.m_nsx = hot.m_ngx = n.x;
        hot.m_nsy = hot.m_ngy = n.y;
        hot.m_shapeIdx = 0;
        hot.m_materialIdx = u32(r % 2);
        std::memcpy(shading.data() + SoaBuffer::kHeaderBytes + size_t(r) * sizeof hot, &hot, sizeof hot);
        const float2 v = encodeDir(in[k]);
        std::memcpy(shading.data() + SoaBuffer::kHeaderBytes + size_t(kPaths) * sizeof hot + size_t(r) * sizeof v, &v,
                    sizeof v);
        paths[size_t(r)].m_pathState = PATH_ACTIVE;
        paths[size_t(r)].m_rngSeed = Tarnel::make_uint2(0x9E3779B9u * u32(k + 1), 0x7F4A7C15u);
        paths[size_t(r)].m_rayDepth = RayDepthReset();
    }

    kvn::Buffer<int> list, count, oocDummy;
    kvn::Buffer<char> aux, texHeaders, texBuffer;
    kvn::Buffer<PathData> pathBuf;
    kvn::Buffer<unsigned char> shadingBuf;
    kvn::Buffer<MaterialBits> bitBuf;
    kvn::Buffer<MaterialHeader> headerBuf;
    kvn::Buffer<ClosureParams> closures;
    upload(list, std::vector<int>{0, 1, 2, 3});
    upload(count, std::vector<int>{kPaths});
    upload(oocDummy, std::vector<int>(64, 0));
    upload(aux, std::vector<char>(64, 0));
    upload(texHeaders, std::vector<char>(64, 0));
    upload(texBuffer, std::vector<char>(64, 0));
    upload(pathBuf, paths);
    upload(shadingBuf, shading);
    upload(bitBuf, bits);
    upload(headerBuf, headers);
    upload(closures, std::vector<ClosureParams>(size_t(kPaths * MAX_CLOSURES)));

    const ClKernels::SourceList sources = ClKernels::programSources(ClKernels::Program::SimpleShader);
    const std::string file = std::string("TarnelNextTest/PlainDiffuse") + ClKernels::programName(ClKernels::Program::SimpleShader);
    const kvn::Kernel* k = m_device->getKernel(file.c_str(), "ShaderExecKernel",
                                               "-D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6 -D MAX_MAT_BIN_COUNT=64",
                                               sources.m_texts, sources.m_count, nullptr, 0, true);
    ASSERT_NE(k, nullptr);
    // The unsorted list stands for the sorted one.
    ASSERT_NO_FATAL_FAILURE(launchKernel(k,
                                         {{&aux, 0}, {&texHeaders, 0}, {&texBuffer, 0}, {&list, 0}, {&count, 0},
                                          {&list, 0}, {&count, 0}, {&pathBuf, 0}, {&shadingBuf, 0}, {&bitBuf, 0},
                                          {&headerBuf, 0}, {&closures, 0}, {&oocDummy, 0}, {&oocDummy, 0},
                                          {&oocDummy, 0}, {&oocDummy, 0}, {&oocDummy, 0}},
                                         kPaths, kPaths, make_uint4(0u, 0u, 0u, 0u), 0.f));

    const std::vector<ClosureParams> out = download(closures, size_t(kPaths * MAX_CLOSURES));
    const std::vector<PathData> after = download(pathBuf, size_t(kPaths));
    for (int pair = 0; pair < 2; ++pair)
    {
        SCOPED_TRACE(pair);
        const ClosureParams& plain = out[size_t(2 * pair * MAX_CLOSURES)];
        const ClosureParams& run = out[size_t((2 * pair + 1) * MAX_CLOSURES)];
        EXPECT_EQ(plain.m_nClosures, 1u);
        EXPECT_EQ(run.m_nClosures, 1u);
        EXPECT_EQ(plain.m_type, run.m_type);
        EXPECT_EQ(plain.m_pdf, run.m_pdf);
        EXPECT_EQ(plain.m_coeffxyz, run.m_coeffxyz);
        EXPECT_EQ(plain.m_n, run.m_n);
        EXPECT_EQ(plain.m_params.m_diffuse.m_roughness, run.m_params.m_diffuse.m_roughness);
        EXPECT_EQ(std::memcmp(&after[size_t(2 * pair)], &paths[size_t(2 * pair)], sizeof(PathData)), 0);
    }
    // Seen from below, the normal turns towards the incoming side.
    EXPECT_GT(dot3F4(decodeDir32(out[0].m_n), ns[0]), 0.9f);
    EXPECT_LT(dot3F4(decodeDir32(out[size_t(2 * MAX_CLOSURES)].m_n), ns[1]), -0.9f);
}
} // namespace
} // namespace nexttest::plaindiffuse
