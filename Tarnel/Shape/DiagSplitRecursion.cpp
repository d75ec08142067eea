// The recursive diagonal split of one face: cut the face into pieces until
// every edge's segment count is known, dice each piece, and join the pieces.
// A cut crosses two opposite edges at points that respect their counts, so
// both sides of every edge, inside the face and across it, subdivide it the
// same way.
#include "Shape/DiagSplit.h"

#include <algorithm>

namespace Tarnel
{
namespace
{
constexpr int kEdgeCorners[4][2] = {{0, 1}, {0, 2}, {2, 3}, {1, 3}};

// A known count limited to [1, maxSegments]; -1 stays undetermined.
int clampCount(int count, int maxSegments)
{
    if (count == -1) return -1;
    return std::max(std::min(count, maxSegments), 1);
}

void clampCounts(DiagSplit::Counts& counts, int maxSegments)
{
    for (int& c : counts) c = clampCount(c, maxSegments);
}
} // namespace

namespace DiagSplitImpl
{
void setSinglePatch(const DiagSplit::Corners& corners, DiagSplit::PointLists* pointLists,
                    DiagSplit::ElementLists* elementLists)
{
    pointLists->emplace_front(corners.begin(), corners.end());
    elementLists->emplace_front(1, int4{0, 1, 3, 2});
}

void joinPieces(const DiagSplit::PointLists& pointLists, const DiagSplit::ElementLists& elementLists,
                DiagSplit::Points* points, DiagSplit::Elements* elements)
{
    auto p = pointLists.begin();
    auto e = elementLists.begin();
    for (; p != pointLists.end() && e != elementLists.end(); ++p, ++e)
    {
        const int offset = static_cast<int>(points->size());
        points->insert(points->end(), p->begin(), p->end());
        for (int4 q : *e)
        {
            for (int j = 0; j < 4; ++j)
                if (q[j] != -1) q[j] += offset;
            elements->push_back(q);
        }
    }
}
} // namespace DiagSplitImpl

void DiagSplit::splitQuad(int face, const Parameters& parameters, Points* points,
                          Elements* elements) const
{
    points->clear();
    elements->clear();
    const Corners corners = {float2{0.f, 0.f}, float2{1.f, 0.f}, float2{0.f, 1.f}, float2{1.f, 1.f}};
    Counts counts;
    for (int e = 0; e < 4; ++e) counts[e] = calcEdgeSegmentLevel(face, e, corners, parameters);

    PointLists pointLists;
    ElementLists elementLists;
    // Decided before clamping: counts of 0 become 1 but dice into triangles.
    if (std::all_of(counts.begin(), counts.end(), [](int c) { return c == 1; }))
        DiagSplitImpl::setSinglePatch(corners, &pointLists, &elementLists);
    else
    {
        clampCounts(counts, parameters.m_maxSegments);
        split(face, corners, counts, parameters, &pointLists, &elementLists, 0);
    }
    DiagSplitImpl::joinPieces(pointLists, elementLists, points, elements);
}

void DiagSplit::split(int face, const Corners& corners, const Counts& counts,
                      const Parameters& parameters, PointLists* pointLists,
                      ElementLists* elementLists, int depth) const
{
    const auto dicePiece = [&](const Counts& c) {
        pointLists->emplace_front();
        elementLists->emplace_front();
        dice(face, corners, c, parameters, &pointLists->front(), &elementLists->front());
    };
    if (depth > kMaxSplitDepth)
    {
        dicePiece({2, 2, 2, 2});
        return;
    }
    const bool openS = counts[0] == -1 || counts[2] == -1; // bottom or top unknown
    const bool openT = counts[1] == -1 || counts[3] == -1; // left or right unknown
    if (!openS && !openT)
    {
        dicePiece(counts);
        return;
    }
    // Across edges 0 and 2 (a left and a right piece), or across 1 and 3 (a
    // lower and an upper piece); alternating while both directions are open.
    const bool acrossBottomTop = openS && (!openT || depth % 2 == 0);

    Corners cornersA = corners, cornersB = corners;
    Counts countsA = counts, countsB = counts;
    if (acrossBottomTop)
    {
        partitionEdge(face, 0, parameters, &cornersA, &cornersB, &countsA, &countsB);
        partitionEdge(face, 2, parameters, &cornersA, &cornersB, &countsA, &countsB);
        const int n = calcEdgeSegmentLevel(face, 3, cornersA, parameters);
        countsA[3] = countsB[1] = n;
    }
    else
    {
        partitionEdge(face, 1, parameters, &cornersA, &cornersB, &countsA, &countsB);
        partitionEdge(face, 3, parameters, &cornersA, &cornersB, &countsA, &countsB);
        const int n = calcEdgeSegmentLevel(face, 2, cornersA, parameters);
        countsA[2] = countsB[0] = n;
    }
    clampCounts(countsA, parameters.m_maxSegments);
    clampCounts(countsB, parameters.m_maxSegments);
    split(face, cornersA, countsA, parameters, pointLists, elementLists, depth + 1);
    split(face, cornersB, countsB, parameters, pointLists, elementLists, depth + 1);
}

void DiagSplit::partitionEdge(int face, int edge, const Parameters& parameters, Corners* cornersA,
                              Corners* cornersB, Counts* countsA, Counts* countsB) const
{
    const int f = kEdgeCorners[edge][0], s = kEdgeCorners[edge][1];
    const int b = (*countsA)[edge];
    if (b == -1)
    {
        const float2 p = ((*cornersA)[f] + (*cornersA)[s]) * 0.5f;
        (*cornersA)[s] = p;
        (*cornersB)[f] = p;
        (*countsA)[edge] = calcEdgeSegmentLevel(face, edge, *cornersA, parameters);
        (*countsB)[edge] = calcEdgeSegmentLevel(face, edge, *cornersB, parameters);
        return;
    }
    const int g = b / 2;
    const float2 from = (*cornersA)[f];
    const float2 p = from + ((*cornersA)[s] - from) * (float(g) / float(b));
    (*cornersA)[s] = p;
    (*cornersB)[f] = p;
    (*countsA)[edge] = g;
    (*countsB)[edge] = b - g;
}
} // namespace Tarnel
