#include "Shape/MeshDisplacement.h"

#include "Base/LogWriter.h"
#include "DataBuffer/DataBufferManager.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"
#include "Shape/PolygonMesh.h"

#include <memory>
#include <vector>

namespace Tarnel::MeshDisplacement
{
namespace
{
// Releases the one reference its holder has on a node.
struct ReleaseReference
{
    void operator()(ReferencedObject* o) const { o->removeReference(); }
};
template <typename T>
using Held = std::unique_ptr<T, ReleaseReference>;

// The displacement shader compiled as the colour of a diffuse closure, with
// what evaluating it reads. Empty when there is nothing to evaluate.
struct CompiledShader
{
    Array<uint4> m_program;
    Array<gm::GraphMaterialDescCmp> m_descs;
    Array<DataBuffer*> m_dataBuffers;

    bool isEmpty() const { return m_program.isEmpty() || m_descs.isEmpty(); }
};

void compileShader(const PolygonMesh& source, const MaterialSystemBase* materials, const TextureSystemBase* textures,
                   const DataBufferManager* buffers, CompiledShader& out)
{
    const auto* graphs = materials && materials->m_systemType == GraphMaterialSystem::kSystemType
                             ? dynamic_cast<const GraphMaterialSystem*>(materials)
                             : nullptr;
    const auto* shader = dynamic_cast<const gm::ShaderNodeBase*>(source.m_renderMeshState->m_displacementShader);
    if (!graphs || !shader) return;

    Held<gm::GraphMaterialDesc> desc(new gm::GraphMaterialDesc());
    Held<gm::ShaderNodeBase> diffuse(gm::createShaderNode(NODE_CLOSURE_DIFFUSE));
    desc->m_surface = diffuse.get();
    if (buffers)
    {
        Array<const DataBuffer*, 128> all;
        buffers->getAll(all);
        // The evaluation only reads the buffers.
        for (const DataBuffer* b : all) out.m_dataBuffers.pushBack(const_cast<DataBuffer*>(b));
    }
    if (!diffuse->connectInput(0, shader)) return;
    out.m_descs.pushBack(graphs->compile(textures, out.m_dataBuffers, *desc, out.m_program));
}

bool isIndex(int32_t i, uint64_t count) { return i >= 0 && static_cast<uint64_t>(i) < count; }

// The normal a corner without one moves along: its face's, from the
// positions before any vertex moved.
float4 restFaceNormal(const Face& f, const std::vector<float4>& rest)
{
    for (int j = 0; j < 3; ++j)
        if (!isIndex(f.m_v[j], rest.size())) return {0.f, 0.f, 0.f, 0.f};
    return PolygonMesh::faceNormal(rest[f.m_v[0]], rest[f.m_v[1]], rest[f.m_v[2]]);
}

bool lacksNormals(const PolygonMesh& mesh)
{
    const uint64_t nNormals = mesh.m_n.getSize();
    for (const Face& f : mesh.m_faces)
        for (int j = 0; j < f.getNCorners(); ++j)
            if (!isIndex(f.m_n[j], nNormals)) return true;
    return false;
}

// Moves every vertex once, along the normal of the first corner that reaches
// it, by the shader's value mapped to [lo, hi].
void displaceVertices(PolygonMesh& mesh, const CompiledShader& shader, const TextureSystemBase* textures, float lo,
                      float hi)
{
    const uint64_t nVtx = mesh.m_vtx.getSize();
    std::vector<bool> visited(nVtx, false);
    std::vector<float4> rest;
    if (lacksNormals(mesh)) rest.assign(mesh.m_vtx.begin(), mesh.m_vtx.end());
    const GraphMaterialSystem::EvalInput input{textures, shader.m_dataBuffers.getPtr(),
                                               shader.m_dataBuffers.getSize()};
    for (uint64_t i = 0; i < mesh.m_faces.getSize(); ++i)
    {
        const Face& f = mesh.m_faces[i];
        const FaceUvs& uvs = mesh.getFaceUvs(static_cast<int>(i));
        for (int j = 0; j < f.getNCorners(); ++j)
        {
            const int32_t v = f.m_v[j];
            if (!isIndex(v, nVtx) || visited[v]) continue;
            // Index -1 (or one past the data) means no data: uv (0, 0, 0)
            // and the face's normal.
            const float3 uv = mesh.getUv(uvs.m_t[j], 0);
            const float4 n = isIndex(f.m_n[j], mesh.m_n.getSize()) ? mesh.getNormal(f.m_n[j], {})
                                                                   : restFaceNormal(f, rest);
            ShaderInputs inputs{};
            inputs.m_n = {0.f, 1.f, 0.f, 0.f};
            inputs.m_uv = {uv.x, uv.y, 0.f};
            float4 scratch;
            const gm::ClosureParams r = GraphMaterialSystem::execute(inputs, 0, shader.m_program, shader.m_descs,
                                                                     &input, 0, 0.f, true, &scratch);
            const float d = r.m_coeffx * (hi - lo) + lo;
            mesh.m_vtx[v] += d * n;
            visited[v] = true;
        }
    }
}
} // namespace

void apply(PolygonMesh& mesh, const PolygonMesh& source, const MaterialSystemBase* materials,
           const TextureSystemBase* textures, const DataBufferManager* buffers)
{
    CompiledShader shader;
    compileShader(source, materials, textures, buffers, shader);
    if (shader.isEmpty()) return;
    // The positions move: the faces are finished again.
    mesh.m_renderMeshState->m_facesFinished = false;
    displaceVertices(mesh, shader, textures, source.m_dispScaleMin, source.m_dispScaleMax);
    recomputeNormals(mesh);
    LogWriter::getInstance().print(LOG_GEOM, "%3.2fk faces\n", static_cast<double>(mesh.getNElements()) / 1000.0);
}

void recomputeNormals(PolygonMesh& mesh)
{
    // Each corner takes the area of one triangle of its face: a triangle's
    // corners its own, quad corners 0, 1, 3 that of triangle (0, 1, 3) and
    // corners 1, 2, 3 that of triangle (1, 2, 3). A corner in both counts
    // twice. The area is the same from any of a triangle's corners, so it is
    // computed once per triangle.
    static constexpr int kOwn[3] = {0, 1, 2};
    static constexpr int kTriangles[2][3] = {{0, 1, 3}, {1, 2, 3}};
    const uint64_t nNormals = mesh.m_n.getSize();
    const uint64_t nVtx = mesh.m_vtx.getSize();
    std::vector<float4> sum(nNormals, float4{0.f, 0.f, 0.f, 0.f});
    for (const Face& f : mesh.m_faces)
    {
        const bool triangle = f.m_type == FACE_TRIANGLE;
        const int corners = triangle ? 3 : 4;
        float4 p[4];
        bool valid = true;
        for (int j = 0; j < corners && valid; ++j)
        {
            valid = isIndex(f.m_v[j], nVtx);
            if (valid) p[j] = mesh.m_vtx[f.m_v[j]];
        }
        if (!valid) continue;
        const float4 faceN = PolygonMesh::faceNormal(p[0], p[1], p[2]);
        for (int t = 0; t < (triangle ? 1 : 2); ++t)
        {
            const int* abc = triangle ? kOwn : kTriangles[t];
            float area = 0.5f * length3(cross3(p[abc[1]] - p[abc[0]], p[abc[2]] - p[abc[0]]));
            if (!(area > 1e-6f)) area = 1e-6f;
            for (int j = 0; j < 3; ++j)
            {
                const int32_t k = f.m_n[abc[j]];
                if (!isIndex(k, nNormals)) continue;
                const float side = dot3(mesh.getNormal(k, {}), faceN) < 0.f ? -1.f : 1.f;
                sum[k] += (area * side) * faceN;
            }
        }
    }
    // The normals stay unit vectors in the mesh's local space, like the
    // normals of every other mesh: the worlds apply the shape's scale when
    // they shade (dividing lane by lane), so scaling them here as well would
    // turn displaced meshes under a non-uniform scale the wrong way.
    for (uint64_t k = 0; k < nNormals; ++k)
    {
        const float l = length3(sum[k]);
        const float4 n = l != 0.f ? sum[k] / l : sum[k];
        mesh.m_n[k] = make_half4(n.x, n.y, n.z, n.w);
    }
}
} // namespace Tarnel::MeshDisplacement
