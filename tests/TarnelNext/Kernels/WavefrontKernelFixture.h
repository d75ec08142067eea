/*
 * Builds an OpenCL kernel by name and launches it over buffers a test filled by hand; for
 * BrdfSampleKernel it also uploads the inputs and reads results back. ShadingSoa lays out the
 * shading records in one word array, filled through hit, miss or put, whose words can be passed to
 * brdfSample. Launches go through runIn, which rounds the global size up to 64, so a kernel can
 * get work items beyond the path count and has to ignore them.
 */
#pragma once

// Launching single wavefront-integrator kernels over hand-made buffers on
// the OpenCL device, and building the structure-of-arrays shading data
// they read.
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelLibrary.h"
#include "KvnTestSupport.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace nexttest::wavefront
{
using namespace TarnelNext;

// Appended after the Simple sources because it calls russianRoulette, which they have to provide.
// t goes in by pointer, so out.xyz shows its value after the call, while out.w holds the verdict
// as 1 or 0.
inline constexpr const char* kProbe = R"CL(
__kernel void rouletteProbe(__global const float4* in, __global float4* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 t = (float4)(in[i].x, in[i].y, in[i].z, 0.f);
    const bool alive = russianRoulette(&t, in[i].w);
    out[i] = (float4)(t.x, t.y, t.z, alive ? 1.f : 0.f);
}
)CL";

// Shading data of n paths: a 32-byte header and the five arrays (hot, the
// incoming direction, cold, tangent, ray cone).
struct ShadingSoa
{
    static constexpr u32 kHeader = 32;
    // Bytes per path in each array, 112 together. put copies exactly this many, so a change to a
    // record struct has to be matched here.
    static constexpr u32 kSizes[5] = {40, 8, 32, 16, 16};
    std::vector<u32> words;
    u32 at[5] = {};

    explicit ShadingSoa(int n) : words(kHeader / 4 + 112 * size_t(n) / 4, 0)
    {
        words[0] = (kHeader << 24) | u32(n);
        u32 sum = 0;
        for (int a = 0; a < 5; ++a)
        {
            // The top byte holds the entry size, the rest the bytes per path taken by the arrays
            // before it. For n = 2 the arrays start at bytes 32, 112, 128, 192 and 224 and end at
            // 256, which is the 64 words allocated.
            words[size_t(1 + a)] = (kSizes[a] << 24) | sum;
            at[a] = kHeader + sum * u32(n);
            sum += kSizes[a];
        }
    }
    // Nothing is checked: array must be 0 to 4, r must be below n, and v must point to at least
    // kSizes[array] readable bytes.
    void put(int array, int r, const void* v)
    {
        std::memcpy(reinterpret_cast<char*>(words.data()) + at[array] + size_t(r) * kSizes[array], v, kSizes[array]);
    }
    // A hit at x with both normals n, reached along the unit direction in.
    void hit(int r, u32 shape, u32 material, float4 x, float4 n, float4 in)
    {
        // Only the hot record and the direction are written; the cold, tangent and ray cone
        // entries stay zero unless the test puts them itself.
        ShaderInputsHot h{};
        h.m_xx = x.x;
        h.m_xy = x.y;
        h.m_xz = x.z;
        const float2 e = encodeDir(n);
        h.m_nsx = h.m_ngx = e.x;
        h.m_nsy = h.m_ngy = e.y;
        h.m_shapeIdx = shape;
        h.m_primIdx = 0;
        h.m_materialIdx = material;
        put(0, r, &h);
        const float2 d = encodeDir(in);
        put(1, r, &d);
    }
    // The direction is still stored, but all three indices are invalid and the position and
    // normals stay zero.
    void miss(int r, float4 in)
    {
        ShaderInputsHot h{};
        h.m_shapeIdx = h.m_primIdx = h.m_materialIdx = TN_INVALID_IDX;
        put(0, r, &h);
        const float2 d = encodeDir(in);
        put(1, r, &d);
    }
};

class WavefrontKernels : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // With the variable set, whatever its value, a skip becomes a failure, so a run that
        // expects a device cannot pass with nothing tested.
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    const kvn::Kernel* kernel(const char* name, ClKernels::Program program = ClKernels::Program::Simple)
    {
        const ClKernels::SourceList list = ClKernels::programSources(program);
        std::vector<const char*> sources(list.m_texts, list.m_texts + list.m_count);
        if (program == ClKernels::Program::Simple) sources.push_back(kProbe);
        const std::string file = std::string("TarnelNextTest/Wavefront") + ClKernels::programName(program);
        return buildKernel(file.c_str(), name, "-D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6 -D TNN_ENABLE_LPE=1",
                           sources);
    }

    template <typename... A>
    void runIn(ClKernels::Program program, const char* name, std::initializer_list<kvn::BufferInfo> buffers,
               int32_t items, A... consts)
    {
        const kvn::Kernel* k = kernel(name, program);
        // A failed assertion leaves only this function, so callers carry on without a launch, and
        // brdfSample still goes on to its downloads.
        ASSERT_NE(k, nullptr) << name;
        // Rounds up to whole work groups of 64: 1 gives 64, 64 stays, 65 gives 128.
        const int32_t global = (items + 63) / 64 * 64;
        SCOPED_TRACE(name);
        launchKernel(k, buffers, global, 64, consts...);
    }
    template <typename... A>
    void run(const char* name, std::initializer_list<kvn::BufferInfo> buffers, int32_t items, A... consts)
    {
        runIn(ClKernels::Program::Simple, name, buffers, items, consts...);
    }

    // What one BrdfSampleKernel launch over `n` paths leaves behind.
    struct BrdfSampled
    {
        std::vector<PathData> paths;
        std::vector<float4> rays; // two per path: origin, direction
        std::vector<int> active;
    };
    // Runs BrdfSampleKernel on the given records; the next rays, the active
    // list, the ray flags and the counter start cleared.
    template <typename... A>
    BrdfSampled brdfSample(int n, const std::vector<XformNodeHeader>& headers, const std::vector<int>& list,
                           const std::vector<PathData>& paths, const std::vector<u32>& shading,
                           const std::vector<ClosureParams>& closures, const std::vector<LpePathSet>& sets,
                           const FiltersAovs& filter, A... consts)
    {
        kvn::Buffer<XformNodeHeader> hb;
        kvn::Buffer<int> lb, cb, active, counter;
        kvn::Buffer<PathData> pb;
        kvn::Buffer<u32> sb, flags;
        kvn::Buffer<ClosureParams> clb;
        kvn::Buffer<MaterialHeader> mb;
        kvn::Buffer<float4> rays;
        kvn::Buffer<LpePathSet> setb;
        kvn::Buffer<FiltersAovs> fb;
        upload(hb, headers);
        upload(lb, list);
        upload(cb, std::vector<int>{n});
        upload(pb, paths);
        upload(sb, shading);
        upload(clb, closures);
        // The material table has a single value-initialised header, so 0 is the only material
        // index in range.
        upload(mb, std::vector<MaterialHeader>(1));
        upload(rays, std::vector<float4>(size_t(2 * n), make_float4(0, 0, 0, 0)));
        upload(flags, std::vector<u32>(size_t(n), 0u));
        upload(active, std::vector<int>(size_t(n), 0));
        upload(counter, std::vector<int>{0});
        upload(setb, sets);
        upload(fb, std::vector<FiltersAovs>{filter});
        run("BrdfSampleKernel",
            {{&hb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&sb, 0}, {&clb, 0}, {&mb, 0}, {&rays, 0}, {&flags, 0},
             {&active, 0}, {&counter, 0}, {&setb, 0}, {&fb, 0}},
            n, consts...);
        // Reads back n paths, so the caller's list must hold at least that many. The flags and the
        // counter are not returned, and an active entry the kernel never wrote reads 0, just like
        // a stored 0.
        return {download(pb, size_t(n)), download(rays, size_t(2 * n)), download(active, size_t(n))};
    }
};

} // namespace nexttest::wavefront
