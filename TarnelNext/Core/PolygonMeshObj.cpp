// PolygonMesh::saveAsObj: the mesh as Wavefront OBJ text, for debugging.
#include "Core/PolygonMesh.h"

#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace TarnelNext
{
namespace
{
struct ObjFileCloser
{
    // unique_ptr calls its deleter only for a non-null pointer, so fclose() never receives null.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
} // namespace

void PolygonMesh::saveAsObj(const char* path, uint32_t flags) const
{
    if (!path) return;
    // Only a regular file (or a new one): a FIFO or a device would block or
    // take the text somewhere else.
    struct stat info;
    // A failing stat() is let through, since a file that does not exist yet is the normal case;
    // fopen() then decides.
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return;
    std::unique_ptr<std::FILE, ObjFileCloser> file(std::fopen(path, "w"));
    if (!file) return;
    std::FILE* out = file.get();
    // Bit 0 selects world space; otherwise the stored object-space values are written.
    const bool world = (flags & 1u) != 0;
    const float4 t = getTranslation(0), q = getQuaternion(0), s = getScale(0);

    if (m_vtx.getSize() > 2)
        for (uint64_t i = 0; i + 2 < m_vtx.getSize(); i += 3)
        {
            float4 p = {m_vtx[i], m_vtx[i + 1], m_vtx[i + 2], 0.f};
            // Scale, then rotation, then translation; another order would shear or misplace a mesh
            // with uneven scale.
            if (world) p = Tarnel::qtRotate(q, float4{p.x * s.x, p.y * s.y, p.z * s.z, 0.f}) + t;
            std::fprintf(out, "v %.10f %.10f %.10f\n", double(p.x), double(p.y), double(p.z));
        }
    if (m_normals.getSize() > 2)
        for (uint64_t i = 0; i + 2 < m_normals.getSize(); i += 3)
        {
            float4 n = {float(m_normals[i]), float(m_normals[i + 1]), float(m_normals[i + 2]), 0.f};
            // Normals are divided by the scale so that they stay perpendicular to the stretched
            // surface, and then brought back to unit length. With scale (2, 1, 1) the direction
            // (1, 1, 0) becomes (0.5, 1, 0) before normalising. The translation does not apply to
            // directions.
            if (world) n = Tarnel::normalize3(Tarnel::qtRotate(q, float4{n.x / s.x, n.y / s.y, n.z / s.z, 0.f}));
            std::fprintf(out, "vn %.10f %.10f %.10f\n", double(n.x), double(n.y), double(n.z));
        }
    if (m_uvs.getSize() > 2)
        for (uint64_t i = 0; i + 2 < m_uvs.getSize(); i += 3)
            std::fprintf(out, "vt %.10f %.10f\n", double(float(m_uvs[i])), double(float(m_uvs[i + 1])));

    const bool uvs = !m_indexBuffers[INDEX_UV].isEmpty();
    const bool normals = !m_indexBuffers[INDEX_NORMAL].isEmpty();
    const uint64_t faces = m_elemTypes.getSize();
    for (uint64_t f = 0; f < faces; ++f)
    {
        const int face = static_cast<int>(f);
        const int corners = getElemType(face) == kTriangle ? 3 : 4;
        const int4 v = getIndices(INDEX_VTX, face), n = getIndices(INDEX_NORMAL, face), u = getIndices(INDEX_UV, face);
        const int vs[4] = {v.x, v.y, v.z, v.w}, ns[4] = {n.x, n.y, n.z, n.w}, us[4] = {u.x, u.y, u.z, u.w};
        std::fputs("f ", out);
        for (int c = 0; c < corners; ++c)
        {
            // OBJ counts from 1, the mesh from 0.
            std::fprintf(out, "%d/", vs[c] + 1);
            if (uvs) std::fprintf(out, "%d", us[c] + 1);
            // Written even when there are no uvs: vertex 4 with normal 4 becomes 5//5. With a
            // single slash a reader would take the normal index for a texture index.
            std::fputc('/', out);
            if (normals) std::fprintf(out, "%d", ns[c] + 1);
            std::fputc(' ', out);
        }
        std::fputc('\n', out);
    }
}
} // namespace TarnelNext
