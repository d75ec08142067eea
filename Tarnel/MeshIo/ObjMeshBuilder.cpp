/*
 * Filters the faces of one group, finds the span of list entries they use, copies those spans and
 * writes indices relative to them. The work runs in passes: the first keeps usable faces, the
 * second measures the index ranges, and the last emits corners, which needs the final minimum of
 * each range. Positions decide whether a face survives, while normals and texture coordinates are
 * taken or dropped for the mesh as a whole.
 */
#include "MeshIo/ObjMeshBuilder.h"

#include <algorithm>
#include <limits>

namespace Tarnel
{
namespace
{
bool names(int32_t index, size_t count)
{
    return index >= 0 && static_cast<size_t>(index) < count;
}

// The range of one kind of index over the kept faces' corners; `complete`
// is false when a corner names no entry of the list.
struct IndexRange
{
    // Starting with lo above and hi below every valid index lets the first added index set both.
    int32_t lo = std::numeric_limits<int32_t>::max();
    int32_t hi = -1;
    bool complete = true;

    void add(int32_t index, size_t count)
    {
        if (!names(index, count))
        {
            complete = false;
            return;
        }
        lo = std::min(lo, index);
        hi = std::max(hi, index);
    }
    bool usable(size_t count) const { return count > 0 && complete && hi >= 0; }
};

template <class T>
void copyRange(const std::vector<T>& from, const IndexRange& r, std::vector<T>& to)
{
    // Needs hi >= 0, or the iterators would be out of range. Both ends are included, hence the +
    // 1: lo 10 and hi 12 copy three entries.
    to.assign(from.begin() + r.lo, from.begin() + r.hi + 1);
}

void fit(std::vector<float4>& points, float scale)
{
    float4 lo = points.front();
    float4 hi = points.front();
    for (const float4& p : points)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0.f};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0.f};
    }
    const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    // Written as a negation so that a NaN extent returns here too, as does an extent of 0, which
    // would otherwise divide by zero below.
    if (!(extent > 0.f))
        return; // nothing to fit a size to
    // One factor for all axes keeps the proportions. With x from 2 to 6 as the longest side and
    // scale 1, the factor is 0.25 and the centre 4, so x then runs from -0.5 to 0.5.
    const float factor = scale / extent;
    const float4 centre = {(hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f, 0.f};
    for (float4& p : points)
        p = {(p.x - centre.x) * factor, (p.y - centre.y) * factor, (p.z - centre.z) * factor, 0.f};
}
} // namespace

bool buildObjMesh(const std::vector<float4>& positions, const std::vector<float4>& normals,
                  const std::vector<float2>& uvs, const std::vector<ObjFace>& faces, float scale,
                  ObjMeshArrays& out)
{
    out = ObjMeshArrays{};
    std::vector<const ObjFace*> kept;
    kept.reserve(faces.size());
    for (const ObjFace& f : faces)
    {
        bool ok = f.count == 3 || f.count == 4;
        for (int c = 0; ok && c < f.count; ++c)
            ok = names(f.v[c], positions.size());
        if (ok)
            kept.push_back(&f);
    }
    if (kept.empty())
        return false;

    IndexRange v, n, t;
    for (const ObjFace* f : kept)
        for (int c = 0; c < f->count; ++c)
        {
            v.add(f->v[c], positions.size());
            n.add(f->n[c], normals.size());
            t.add(f->t[c], uvs.size());
        }
    // One corner without a valid normal drops the normals of the whole mesh, because the index
    // array must hold an entry for every corner.
    const bool withNormals = n.usable(normals.size());
    const bool withUvs = t.usable(uvs.size());

    copyRange(positions, v, out.positions);
    if (withNormals)
        copyRange(normals, n, out.normals);
    if (withUvs)
        copyRange(uvs, t, out.uvs);
    if (scale > 0.f)
        fit(out.positions, scale);

    out.corners.reserve(kept.size());
    out.positionIndices.reserve(kept.size() * 4);
    for (const ObjFace* f : kept)
    {
        out.corners.push_back(f->count);
        for (int c = 0; c < f->count; ++c)
        {
            // Rebasing matches the copied span: with lo 10, the indices 10, 12, 11 become 0, 2, 1.
            out.positionIndices.push_back(f->v[c] - v.lo);
            if (withNormals)
                out.normalIndices.push_back(f->n[c] - n.lo);
            if (withUvs)
                out.uvIndices.push_back(f->t[c] - t.lo);
        }
    }
    return true;
}
} // namespace Tarnel
