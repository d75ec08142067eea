// A curve shape's arrays from the facade's item list: the header (control
// point stride, curve count, per-segment widths), the control points, four
// control-point indices per segment, the widths, the segment count of each
// curve and, optionally, one (u, v) pair per curve. Every segment becomes
// one Curve record; curve c's segment j spans the parameters j/n to (j+1)/n.
#include "Core/CurveShape.h"
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendObjectKeys.h"

#include <Base/Error.h>

#include <cstdint>
#include <cstring>

namespace TarnelNext
{
namespace BackendObjectKeys
{
namespace
{
struct CurveArraysHeader
{
    int32_t stride;
    int32_t curveCount;
    uint8_t perSegmentWidths;
};

float readCurveFloat(const unsigned char* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
} // namespace

void setCurveArrays(CurveShape& curve, const void** items, const int* counts)
{
    if (!items || !items[0])
        TNN_BACKEND_THROW();
    CurveArraysHeader header{};
    std::memcpy(&header, items[0], sizeof header);
    TN_ASSERT(header.curveCount >= 0, "negative curve count", -12);
    TN_ASSERT(header.stride >= 12, "a control point holds three floats", -12);
    const auto* points = static_cast<const unsigned char*>(items[1]);
    const auto* indices = static_cast<const int32_t*>(items[2]);
    const auto* widths = static_cast<const float*>(items[3]);
    const auto* segmentCounts = static_cast<const int32_t*>(items[4]);
    const auto* uvs = static_cast<const float*>(items[5]);
    const uint64_t curves = static_cast<uint64_t>(header.curveCount);
    TN_ASSERT(curves == 0 || (points && indices && widths && segmentCounts), "missing curve arrays", -12);

    // What the counts promise (when given): floats of control points, bytes
    // of indices, floats of texture coordinates. Nothing is read past them.
    uint64_t segments = 0;
    for (uint64_t c = 0; c < curves; ++c)
    {
        TN_ASSERT(segmentCounts[c] >= 0, "negative segment count", -12);
        segments += static_cast<uint64_t>(segmentCounts[c]);
    }
    const bool counted = counts != nullptr;
    if (counted && counts[2] >= 0)
        TN_ASSERT(segments * 4 <= static_cast<uint64_t>(counts[2]) / 4, "more segments than indices", -12);
    const uint64_t pointCount = counted && counts[1] >= 0 ? static_cast<uint64_t>(counts[1]) / 3 : UINT64_MAX;
    for (uint64_t k = 0; k < segments * 4; ++k)
        TN_ASSERT(indices[k] >= 0 && static_cast<uint64_t>(indices[k]) < pointCount,
                  "control point index out of range", -12);
    if (uvs && counted && counts[5] >= 0)
        TN_ASSERT(static_cast<uint64_t>(counts[5]) >= 2 * curves, "too few texture coordinates", -12);

    Tarnel::Array<Curve>& records = curve.curves();
    TN_ASSERT(records.setSize(segments, false), "out of memory", -2);
    uint64_t s = 0;
    for (uint64_t c = 0; c < curves; ++c)
    {
        const int32_t n = segmentCounts[c];
        if (n == 0)
            continue;
        const float step = 1.0f / static_cast<float>(n);
        for (int32_t j = 0; j < n; ++j, ++s)
        {
            Curve& r = records[s];
            const float start = static_cast<float>(j) * step;
            const float end = static_cast<float>(j + 1) * step;
            for (int k = 0; k < 4; ++k)
            {
                const unsigned char* p = points + static_cast<uint64_t>(indices[4 * s + k]) * uint64_t(header.stride);
                r.m_cp[k] = {readCurveFloat(p), readCurveFloat(p + 4), readCurveFloat(p + 8), k < 2 ? start : end};
            }
            r.m_rs[0] = header.perSegmentWidths ? widths[2 * s] : widths[c];
            r.m_rs[1] = header.perSegmentWidths ? widths[2 * s + 1] : widths[c];
            r.m_cyR = 0.0f;
            r.m_strandid = static_cast<uint32_t>(c);
        }
    }
    if (uvs)
    {
        Tarnel::Array<float>& attributes = curve.strandAttributes();
        TN_ASSERT(attributes.setSize(2 * curves, false), "out of memory", -2);
        if (curves)
            std::memcpy(attributes.getPtr(), uvs, 2 * curves * sizeof(float));
    }
}
} // namespace BackendObjectKeys
} // namespace TarnelNext
