// The tessellated output mesh: every face's parameter-space points become
// shared output vertices (through a map keyed by the mesh edge or corner a
// point lies on, and a per-face list of inner points), each evaluated once on
// the limit surface, and the faces' elements become the new mesh's faces.
#include "Shape/DiagSplit.h"

#include "Shape/OsdUtils.h"
#include "Shape/PolygonMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace Tarnel
{
namespace
{
// Relative tolerance of near-equal parameters: 2^-20.
constexpr float kRelativeTolerance = 0x1p-20f;

uint64_t edgeKey(uint32_t a, uint32_t b)
{
    return uint64_t(std::min(a, b)) | (uint64_t(std::max(a, b)) << 32);
}

uint64_t cornerKey(uint32_t v) { return uint64_t(v) << 32; }

// The inner-point grid: cells 2^-18 wide over the parameter square. Nearly
// equal coordinates in [0, 1] differ by at most about 2 * 2^-20 * x, so a
// point's matches lie in the cells of [x - x * 2^-18, x + x * 2^-18].
constexpr float kCellsPerUnit = 0x1p18f;

uint32_t cellOf(float x)
{
    const float c = std::floor(x * kCellsPerUnit);
    // Points outside the square (never made by dicing) share the end cells.
    return c > 0.f ? (c < kCellsPerUnit ? uint32_t(c) : uint32_t(kCellsPerUnit)) : 0u;
}

// Products are not negative; -0 counts as 0.
uint32_t productBits(float p)
{
    uint32_t bits = 0;
    if (p != 0.f) std::memcpy(&bits, &p, sizeof bits);
    return bits;
}

uint64_t cellKey(uint32_t cx, uint32_t cy) { return uint64_t(cx) | (uint64_t(cy) << 32); }

// Whether entry i is the first, in search order, whose product is not less
// than product: the newest entry of its own product, with no other product
// in between (that scan runs only for matches that are near, not equal).
bool atSearchPosition(const DiagSplit::InnerList& inner, uint32_t i, float product)
{
    const float p = inner.entries[i].product;
    const auto newest = inner.newestOfProduct.find(productBits(p));
    if (newest == inner.newestOfProduct.end() || newest->second != i) return false;
    if (p == product) return true;
    for (const DiagSplit::InnerList::Entry& other : inner.entries)
        if (other.product >= product && other.product < p) return false;
    return true;
}

template <typename F>
void forEachNearCell(const float2& p, F&& visit)
{
    const auto range = [](float x) {
        const float tolerance = std::fabs(x) / kCellsPerUnit + FLT_MIN;
        return std::make_pair(cellOf(x - tolerance), cellOf(x + tolerance));
    };
    const auto [x0, x1] = range(p.x);
    const auto [y0, y1] = range(p.y);
    for (uint32_t cy = y0; cy <= y1; ++cy)
        for (uint32_t cx = x0; cx <= x1; ++cx) visit(cellKey(cx, cy));
}

template <typename T>
void copyInto(const std::vector<T>& from, Array<T, 0>& to)
{
    if (!to.setSize(from.size(), false)) throw std::bad_alloc();
    std::copy(from.begin(), from.end(), to.getPtr());
}

// Faces the tessellator can take: quads whose four vertices exist.
bool quadsOnly(const PolygonMesh& mesh)
{
    const int nVtx = mesh.getNVtx();
    for (int f = 0; f < mesh.getNElements(); ++f)
    {
        const Face& face = *static_cast<const Face*>(mesh.getElement(f));
        if (face.m_type == FACE_TRIANGLE) return false;
        for (int32_t v : face.m_v)
            if (v < 0 || v >= nVtx) return false;
    }
    return true;
}
} // namespace

namespace DiagSplitImpl
{
bool nearlyEqual(float x, float y)
{
    const float d = std::fabs(x - y);
    return d <= std::fabs(x + y) * kRelativeTolerance || d < FLT_MIN;
}
} // namespace DiagSplitImpl

using DiagSplitImpl::nearlyEqual;

int DiagSplit::registerBoundaryVertex(BoundaryMap& boundary, unsigned long long key,
                                      float parameter, int index) const
{
    auto [slot, added] = boundary.try_emplace(key);
    std::vector<std::tuple<float, int>>& pairs = slot->second;
    if (added)
    {
        pairs.emplace_back(parameter, index);
        return index;
    }
    const auto found = std::lower_bound(
        pairs.begin(), pairs.end(), parameter,
        [](const std::tuple<float, int>& e, float x) { return std::get<0>(e) < x; });
    // The found pair, then its neighbours before and after.
    if (found != pairs.end() && nearlyEqual(std::get<0>(*found), parameter))
        return std::get<1>(*found);
    if (found != pairs.begin() && nearlyEqual(std::get<0>(*(found - 1)), parameter))
        return std::get<1>(*(found - 1));
    if (found != pairs.end() && found + 1 != pairs.end() &&
        nearlyEqual(std::get<0>(*(found + 1)), parameter))
        return std::get<1>(*(found + 1));
    pairs.emplace(found, parameter, index);
    return index;
}

int DiagSplit::registerInnerVertex(InnerList& inner, const float2& point, int index) const
{
    // The reference search: in the entries ordered by product (newest first
    // among equal products) take the first with a product not less than
    // s * t; it is the result when its point matches. Otherwise walk back,
    // then forward, over the run of nearly equal products (a run, as
    // products are not negative) and return the first match met. Matches
    // are rare, so they are gathered from the grid and the walk's outcome is
    // worked out among them.
    const float product = point.x * point.y;
    const std::vector<InnerList::Entry>& e = inner.entries;
    std::vector<uint32_t> matches;
    forEachNearCell(point, [&](uint64_t cell) {
        const auto head = inner.cells.find(cell);
        if (head == inner.cells.end()) return;
        for (uint32_t i = head->second; i != InnerList::kNoEntry; i = e[i].previousInCell)
            if (nearlyEqual(e[i].point.x, point.x) && nearlyEqual(e[i].point.y, point.y))
                matches.push_back(i);
    });
    if (!matches.empty())
    {
        // Search order: by product, the newest first among equal products.
        const auto precedes = [&](uint32_t a, uint32_t b) {
            return e[a].product < e[b].product || (e[a].product == e[b].product && a > b);
        };
        constexpr uint32_t kNone = UINT32_MAX;
        uint32_t first = kNone; // the earliest match at or after the position
        for (uint32_t i : matches)
            if (e[i].product >= product && (first == kNone || precedes(i, first))) first = i;
        if (first != kNone && atSearchPosition(inner, first, product)) return e[first].index;

        uint32_t before = kNone, after = kNone;
        for (uint32_t i : matches)
        {
            if (!nearlyEqual(e[i].product, product)) continue;
            if (e[i].product < product)
            {
                if (before == kNone || precedes(before, i)) before = i;
            }
            else if (after == kNone || precedes(i, after))
                after = i;
        }
        if (before != kNone) return e[before].index;
        if (after != kNone) return e[after].index;
    }

    // Room first, so that no table grows in place.
    ObrinSG::PrepareInsert(inner.cells, false);
    ObrinSG::PrepareInsert(inner.newestOfProduct, false);
    const uint64_t key = cellKey(cellOf(point.x), cellOf(point.y));
    const auto head = inner.cells.find(key);
    inner.entries.push_back(
        {point, product, index, head == inner.cells.end() ? InnerList::kNoEntry : head->second});
    const uint32_t added = static_cast<uint32_t>(e.size() - 1);
    inner.cells.insert_or_assign(key, added);
    inner.newestOfProduct.insert_or_assign(productBits(product), added);
    return index;
}

std::vector<int> DiagSplit::makeVertexMap(int face, const Points& points, BoundaryMap* boundary,
                                          std::vector<float4>* positions,
                                          std::vector<float3>* uvs,
                                          std::vector<float4>* normals) const
{
    const Face& f = *static_cast<const Face*>(m_mesh->getElement(face));
    const uint32_t v0 = uint32_t(f.m_v[0]), v1 = uint32_t(f.m_v[1]);
    const uint32_t v2 = uint32_t(f.m_v[2]), v3 = uint32_t(f.m_v[3]);
    // A point on a side: fraction f along it from vertex a to vertex b,
    // stored as the fraction from the smaller index.
    const auto onSide = [&](uint32_t a, uint32_t b, float fraction, int candidate) {
        return registerBoundaryVertex(*boundary, edgeKey(a, b), a <= b ? fraction : 1.f - fraction,
                                      candidate);
    };

    InnerList inner;
    inner.entries.reserve(points.size());
    ObrinSG::ReserveSafely(inner.cells, points.size());
    ObrinSG::ReserveSafely(inner.newestOfProduct, points.size());
    std::vector<int> map;
    map.reserve(points.size());
    for (const float2& p : points)
    {
        const int candidate = static_cast<int>(positions->size());
        const bool s0 = p.x == 0.f, s1 = p.x == 1.f, t0 = p.y == 0.f, t1 = p.y == 1.f;
        int r;
        if (!s0 && !s1 && !t0 && !t1)
            r = registerInnerVertex(inner, p, candidate);
        else if ((s0 || s1) && (t0 || t1))
            r = registerBoundaryVertex(*boundary, cornerKey(t0 ? (s0 ? v0 : v1) : (s0 ? v3 : v2)),
                                       0.f, candidate);
        else if (t0)
            r = onSide(v0, v1, p.x, candidate);
        else if (s1)
            r = onSide(v1, v2, p.y, candidate);
        else if (t1)
            r = onSide(v3, v2, p.x, candidate);
        else
            r = onSide(v0, v3, p.y, candidate);

        if (r < candidate)
        {
            map.push_back(r);
            continue;
        }
        uvs->push_back({0.f, 0.f, 0.f});
        normals->push_back({0.f, 0.f, 0.f, 0.f});
        positions->push_back(evalVertex(face, p, &uvs->back(), &normals->back(), false));
        map.push_back(candidate);
    }
    return map;
}

void DiagSplit::mergeFaceData(const std::vector<Points>& points,
                              const std::vector<Elements>& elements, std::vector<FullFace>* faces,
                              std::vector<float4>* positions, std::vector<float3>* uvs,
                              std::vector<float4>* normals) const
{
    size_t nPoints = 0, nElements = 0;
    for (const Points& p : points) nPoints += p.size();
    for (const Elements& e : elements) nElements += e.size();
    positions->clear();
    uvs->clear();
    normals->clear();
    positions->reserve(nPoints);
    uvs->reserve(nPoints);
    normals->reserve(nPoints);
    faces->assign(nElements, FullFace{});

    BoundaryMap boundary;
    size_t k = 0;
    for (size_t h = 0; h < points.size() && h < elements.size(); ++h)
    {
        const int face = static_cast<int>(h);
        const std::vector<int> vmap = makeVertexMap(face, points[h], &boundary, positions, uvs, normals);
        const FullFace source =
            fullFace(*static_cast<const Face*>(m_mesh->getElement(face)), *m_mesh->getElementUvs(face),
                     m_mesh->getElementLight(face));
        for (const int4& q : elements[h])
        {
            FullFace& out = (*faces)[k++];
            out = source;
            const bool quad = q.w != -1;
            out.m_type = quad ? FACE_QUAD : FACE_TRIANGLE;
            // A triangle keeps the source face's fourth entries.
            for (int i = 0; i < (quad ? 4 : 3); ++i)
                out.m_v[i] = out.m_n[i] = out.m_t[i] = vmap[size_t(q[i])];
        }
    }
}

void DiagSplit::splitMesh(PolygonMesh* out, const Parameters& parameters) const
{
    if (!quadsOnly(*m_mesh)) return;
    const int n = m_mesh->getNElements();
    std::vector<Points> points(static_cast<size_t>(n));
    std::vector<Elements> elements(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) splitQuad(i, parameters, &points[size_t(i)], &elements[size_t(i)]);

    std::vector<FullFace> faces;
    std::vector<float4> positions, normals;
    std::vector<float3> uvs;
    mergeFaceData(points, elements, &faces, &positions, &uvs, &normals);
    const void* material = m_mesh->getMaterial(0);
    points = {};
    elements = {};

    OsdUtils::copyPlacement(*m_mesh, out);
    if (!out->setFullFaces(faces.data(), faces.size())) throw std::bad_alloc();
    copyInto(positions, out->m_vtx);
    if (!out->m_uv.setSize(uvs.size(), false) || !out->m_n.setSize(normals.size(), false))
        throw std::bad_alloc();
    for (size_t i = 0; i < uvs.size(); ++i) out->m_uv[i] = make_half4(uvs[i].x, uvs[i].y, uvs[i].z, 0.f);
    const float4* range = m_mesh->getUvRangePtr(0);
    out->setUvRange(range[0], range[1], 0);
    for (size_t i = 0; i < normals.size(); ++i)
        out->m_n[i] = make_half4(normals[i].x, normals[i].y, normals[i].z, normals[i].w);
    out->m_materials.clear();
    out->m_materials.pushBack(material);
    out->computeAabbsForElements();
    out->finishLoading();
}

namespace OsdUtils
{
PolygonMesh* subdivideAdaptive(const PolygonMesh* mesh, float4 cameraPosition, float pixelArea,
                               int subdivisionFactor)
{
    // Nothing to tessellate: skip the surface set-up.
    if (!mesh || mesh->getNElements() == 0) return nullptr;
    DiagSplit::Parameters parameters(cameraPosition, pixelArea);
    parameters.m_subdivisionFactor = subdivisionFactor;
    const DiagSplit tessellator(mesh);
    auto out = std::make_unique<PolygonMesh>();
    tessellator.splitMesh(out.get(), parameters);
    return out->getNVtx() == 0 ? nullptr : out.release();
}
} // namespace OsdUtils
} // namespace Tarnel
