// PolygonMesh::applyDisplacement: the first material's displacement graph
// run once per vertex on the host, its textures compiled first as jobs of
// the thread pool.
#include "Core/PolygonMesh.h"

#include "Common/LogWriter.h"
#include "Core/Options.h"
#include "Core/PolygonMeshImpl.h"
#include "Core/ShaderExecDisplacement.h"
#include "Core/TextureCompileOnce.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/Texture/TextureBase.h"

#include <Base/Error.h>
#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfLogger.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace TarnelNext
{
namespace
{
struct DisplacementCompileArgs
{
    const Options* m_options;
    TextureBase* m_texture;
    std::atomic<unsigned>* m_pending;
    TextureCompileOnce::Slot m_slot;
};

// Compiles one texture of a displacement graph. A texture that throws marks
// its slot failed; either way the job counts itself done, so the mesh that
// waits for it never hangs.
struct DisplacementCompileJob
{
    void run(DisplacementCompileArgs a)
    {
        int state = TextureCompileOnce::kDone;
        try
        {
            Tarnel::ProfLogger scope(a.m_options ? a.m_options->m_profData : nullptr, "Displacement CompileJob");
            a.m_texture->compile(a.m_options);
        }
        catch (...)
        {
            state = TextureCompileOnce::kFailed;
        }
        // The slot is stored first, because the waiting caller takes a zero count to mean that its
        // own jobs have settled their slots. The decrement is also the last access to the counter,
        // which is a local variable of that caller.
        a.m_slot->store(state);
        a.m_pending->fetch_sub(1);
    }
};

// Compiles the textures (or waits for the meshes that compile them) and
// returns the map the displacement interpreter reads them from. Throws when
// a texture failed.
tnMap<u32, TextureBase*> compileDisplacementTextures(const Options* options,
                                                     const std::unordered_set<const void*>& textures)
{
    tnMap<u32, TextureBase*> byId;
    Tarnel::ThreadPool* pool = options ? options->m_threadPool : nullptr;
    // Without a running pool of workers the textures are compiled on this thread, one after the
    // other.
    const bool queued = pool && !pool->isSingleThreadMode() && pool->isRunning();
    TextureCompileOnce* once = options ? options->m_displacementTextures.get() : nullptr;
    std::atomic<unsigned> pending{0};
    std::vector<TextureCompileOnce::Slot> slots;
    Tarnel::ProfLogger scope(options ? options->m_profData : nullptr, "Displacement Compile");
    for (const void* entry : textures)
    {
        auto* texture = const_cast<TextureBase*>(static_cast<const TextureBase*>(entry));
        if (!texture) continue;
        byId[texture->getTextureId()] = texture;
        bool first = true;
        // With a shared TextureCompileOnce only the mesh that claims a texture first compiles it;
        // the others keep the slot and wait for it. Without one, this call has a slot of its own
        // and compiles the texture itself.
        TextureCompileOnce::Slot slot =
            once ? once->claim(texture, first) : std::make_shared<std::atomic<int>>(TextureCompileOnce::kPending);
        slots.push_back(slot);
        if (!first) continue;
        // Counted before the job is queued, since a worker may finish it before pushBack()
        // returns; the unsigned count would then wrap below zero.
        pending.fetch_add(1);
        const DisplacementCompileArgs args{options, texture, &pending, slot};
        if (!queued)
        {
            DisplacementCompileJob().run(args);
            continue;
        }
        try
        {
            pool->pushBack(Tarnel::makeJob<DisplacementCompileJob>(args), Tarnel::ThreadPool::kAnyQueue);
        }
        catch (...)
        {
            slot->store(TextureCompileOnce::kFailed);
            pending.fetch_sub(1);
            throw;
        }
        pool->notifyOne();
    }
    // The count covers the jobs started by this call, the slots also the textures that another
    // mesh is compiling. Both have to settle before the textures can be read.
    auto settled = [&] {
        if (pending.load() != 0) return false;
        for (const auto& slot : slots)
            if (slot->load() == TextureCompileOnce::kPending) return false;
        return true;
    };
    // Run queued jobs here while waiting, so that a worker that compiles a
    // mesh never blocks on a job nobody runs.
    while (!settled())
        if (!queued || pool->processJob() == 0) Tarnel::ThreadPool::yield();
    // Read after the wait, when each slot holds its final state. One failed texture fails this
    // mesh too, even if another mesh compiled it.
    for (const auto& slot : slots)
        TN_ASSERT(slot->load() == TextureCompileOnce::kDone, "a displacement texture failed to compile", -18);
    return byId;
}

float4 displacementPoint(const Tarnel::float3& v) { return {v.x, v.y, v.z, 0.f}; }
} // namespace

// Moves each vertex along its normal by an amount the material computes, then rebuilds the normals
// from the moved surface. The undisplaced data stays in m_origVtx and m_origNormals, so that
// repeated compiles start from the same surface. With per-face materials, without a material
// system or without a displacement program the mesh is left as the restore made it.
void PolygonMesh::applyDisplacement(const Options* options)
{
    PolygonMeshState& s = *m_state;
    // Start again from the undisplaced data.
    if (!m_origVtx.isEmpty() && m_origVtx.getSize() == m_vtx.getSize())
    {
        // Without this copy a second compile would displace vertices that are already displaced.
        // The change is counted here because the function may return early below, and the BVH must
        // still follow the restored positions.
        std::memcpy(m_vtx.getPtr(), m_origVtx.getPtr(), m_vtx.getSize() * sizeof(float));
        countChange();
    }
    if (!m_origNormals.isEmpty() && m_origNormals.getSize() == m_normals.getSize())
        for (uint64_t i = 0; i < m_normals.getSize(); ++i) m_normals[i] = Tarnel::half(m_origNormals[i]);

    if (hasPerFaceMaterial() || m_materials.isEmpty() || !m_materialSystem) return;
    const void* material = m_materials[0];
    std::unique_ptr<CompiledMaterial> compiled(m_materialSystem->compileDisplacement(material));
    if (!compiled) return;

    countChange();
    const auto start = std::chrono::steady_clock::now();
    Tarnel::Array<char> program;
    compiled->getExecutionData(program);
    if (program.isEmpty()) return;

    std::unordered_set<const void*> textures;
    m_materialSystem->collectTextures(&material, 1, &textures,
                                      MaterialSystem::kCollectDisplacement | MaterialSystem::kCollectKeepUdim);
    const tnMap<u32, TextureBase*> byId = compileDisplacementTextures(options, textures);
    tnMap<u32, CustomTextureFunc> custom;
    for (const auto& entry : m_materialSystem->getCustomTextures()) custom[entry.first] = entry.second.m_func;

    // A mesh without normals is displaced along its flat normals.
    if (m_normals.isEmpty() || m_indexBuffers[INDEX_NORMAL].isEmpty()) PolygonMeshImpl::computeNormal(this);

    // Saved after computeNormal() on purpose. Copied earlier, m_origNormals would be empty for a
    // mesh that came without normals, the restore above would skip it, and the next compile would
    // displace along the normals written at the end of this one.
    TN_ASSERT(m_origVtx.setSize(m_vtx.getSize(), false) || m_vtx.isEmpty(), "out of memory", -2);
    if (!m_vtx.isEmpty()) std::memcpy(m_origVtx.getPtr(), m_vtx.getPtr(), m_vtx.getSize() * sizeof(float));
    TN_ASSERT(m_origNormals.setSize(m_normals.getSize(), false) || m_normals.isEmpty(), "out of memory", -2);
    for (uint64_t i = 0; i < m_normals.getSize(); ++i) m_origNormals[i] = float(m_normals[i]);

    // Points into program, so that array has to stay alive and unchanged until the last
    // shaderExec() call.
    const auto* bits = reinterpret_cast<const MaterialBits*>(program.getPtr());
    const bool hasUvs = !m_indexBuffers[INDEX_UV].isEmpty();
    std::vector<ClosureParams> closures(MAX_CLOSURES);
    const uint64_t vertexCount = m_vtx.getSize() / 3;
    // A vertex shared by several faces is moved once, with the normal and uv of the first corner
    // that reaches it. A second visit would read the moved position and displace it again.
    std::vector<bool> displaced(vertexCount, false);
    const int faces = getNElements();
    const float lo = s.m_displacementScaleMin, hi = s.m_displacementScaleMax;
    for (int f = 0; f < faces; ++f)
    {
        const int corners = getElemType(f) == kTriangle ? 3 : 4;
        const int4 vi = getIndices(INDEX_VTX, f), ni = getIndices(INDEX_NORMAL, f), ti = getIndices(INDEX_UV, f);
        const int v4[4] = {vi.x, vi.y, vi.z, vi.w}, n4[4] = {ni.x, ni.y, ni.z, ni.w}, t4[4] = {ti.x, ti.y, ti.z, ti.w};
        for (int c = 0; c < corners; ++c)
        {
            const int v = v4[c];
            if (v < 0 || static_cast<uint64_t>(v) >= vertexCount || displaced[static_cast<uint64_t>(v)]) continue;
            displaced[static_cast<uint64_t>(v)] = true;
            const float4 p = displacementPoint(getVtx(v));
            const float4 n = displacementPoint(getNormal(n4[c]));
            ShaderInputs inputs;
            // Inputs that are not filled in below read as 0 in the graph.
            std::memset(&inputs, 0, sizeof inputs);
            inputs.m_p = p;
            inputs.m_ns = n;
            inputs.m_ng = n;
            inputs.m_origin = p;
            if (hasUvs)
            {
                const Tarnel::float3 uv = getUv(t4[c]);
                float w = 0.f;
                // The third component comes straight from m_uvs and stays 0 when the index lies
                // outside the array.
                if (t4[c] >= 0 && 3 * static_cast<uint64_t>(t4[c]) + 2 < m_uvs.getSize())
                    w = float(m_uvs[3 * static_cast<uint64_t>(t4[c]) + 2]);
                // The inputs hold uvs as four packed halves. Both uv sets get the same
                // coordinates.
                const u16 h[4] = {TN_HALF_BITS(uv.x), TN_HALF_BITS(uv.y), TN_HALF_BITS(w), TN_HALF_BITS(0.f)};
                std::memcpy(inputs.m_uv, h, sizeof h);
                std::memcpy(inputs.m_uv1, h, sizeof h);
            }
            float4 out = {0.f, 0.f, 0.f, 0.f};
            shaderExec(0, byId, &out, bits, 0u, &inputs, closures.data(), 4.0f, 1.0f, custom, nullptr);
            const float d = out.x;
            // Maps 0 to lo and 1 to hi. With lo = -0.1, hi = 0.3 and d = 0.5 the vertex moves by
            // 0.5 * -0.1 + 0.5 * 0.3 = 0.1 along its normal. d is not clamped, so values outside 0
            // to 1 go beyond the range.
            const float amount = (1.f - d) * lo + d * hi;
            float* q = m_vtx.getPtr() + 3 * static_cast<uint64_t>(v);
            q[0] = p.x + n.x * amount;
            q[1] = p.y + n.y * amount;
            q[2] = p.z + n.z * amount;
        }
    }

    // Smooth normals of the displaced surface, accumulated per normal index.
    const uint64_t normalCount = m_normals.getSize() / 3;
    // Faces that share a normal index are blended. Flat normals from computeNormal() have an index
    // per face, so such a mesh stays faceted after displacement.
    std::vector<float4> sums(normalCount, float4{0.f, 0.f, 0.f, 0.f});
    auto add = [&](int index, const float4& value) {
        if (index >= 0 && static_cast<uint64_t>(index) < normalCount) sums[static_cast<uint64_t>(index)] += value;
    };
    for (int f = 0; f < faces; ++f)
    {
        float4 p0, p1, p2, p3;
        getVtx4(f, p0, p1, p2, p3);
        const int4 ni = getIndices(INDEX_NORMAL, f);
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // large triangles weigh more. A quad is split along p0 to p2, which gives corners 0 and 2
        // both halves, corner 1 the first and corner 3 the second.
        const float4 a = Tarnel::cross3(p1 - p0, p2 - p0);
        add(ni.x, a);
        add(ni.y, a);
        add(ni.z, a);
        if (getElemType(f) != kTriangle)
        {
            const float4 b = Tarnel::cross3(p2 - p0, p3 - p0);
            add(ni.x, b);
            add(ni.z, b);
            add(ni.w, b);
        }
    }
    for (uint64_t i = 0; i < normalCount; ++i)
    {
        const float4 n = Tarnel::normalize3(sums[i]);
        m_normals[3 * i] = Tarnel::half(n.x);
        m_normals[3 * i + 1] = Tarnel::half(n.y);
        m_normals[3 * i + 2] = Tarnel::half(n.z);
    }

    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    LogWriter::getInstance().print(LOG_BASE, "displacement takes %.2f ms / %s\n", ms, getName());
}
} // namespace TarnelNext
