#line 2 "s_Sat.cl"
// s_Sat: the summed-area table of the environment light. Entry (i, j) holds
// the sum of the texel importance values over every (i', j') with i' <= i and
// j' <= j, row-major, one u32 per texel of the light's texture. Rectangles
// are rmi (inclusive) to rma (exclusive); sums are taken in unsigned 32-bit
// arithmetic, so that tables whose total wraps still give exact differences.
#ifndef TNN_S_SAT_CL
#define TNN_S_SAT_CL

TN_INLINE GLOBAL const u32* SAT_get(GLOBAL const XformNodeHeader* iblXform, GLOBAL const char* gAuxBuffer)
{
    return (GLOBAL const u32*)(gAuxBuffer + iblXform->u.m_userData.m_data[0]);
}

// The entry (i, j), 0 outside the table.
TN_INLINE u32 SAT_tap(GLOBAL const u32* sat, int2 res, int i, int j)
{
    if (i < 0 || j < 0 || i >= res.x || j >= res.y) return 0u;
    return sat[(u32)i + (u32)j * (u32)res.x];
}

#ifdef CPU_IMPLEMENTATION
float SAT_getSum(const u32* sat, int2 res, int i0, int j0, int i1, int j1);
#endif

#if TN_OUT_OF_LINE_BODIES
// The sum over the inclusive rectangle [i0, i1] x [j0, j1], never negative.
TN_OUT_OF_LINE float SAT_getSum(GLOBAL const u32* sat, int2 res, int i0, int j0, int i1, int j1)
{
    const u32 t00 = SAT_tap(sat, res, i0 - 1, j0 - 1);
    const u32 t01 = SAT_tap(sat, res, i0 - 1, j1);
    const u32 t10 = SAT_tap(sat, res, i1, j0 - 1);
    const u32 t11 = SAT_tap(sat, res, i1, j1);
    const float s = (float)(u32)(t11 - t10) - (float)(u32)(t01 - t00);
    return fmax(s, 0.f);
}
#endif

// The density of texel xy under SAT_sample over the rectangle, relative to
// the uniform density over its texels.
TN_INLINE float SAT_getPdf(GLOBAL const u32* sat, int2 res, int2 rmi, int2 rma, int2 xy)
{
    const float total = SAT_getSum(sat, res, rmi.x, rmi.y, rma.x - 1, rma.y - 1);
    const float col = SAT_getSum(sat, res, xy.x, rmi.y, xy.x, rma.y - 1);
    const float cell = SAT_getSum(sat, res, xy.x, xy.y, xy.x, xy.y);
    return (total > 0.f ? col / total : 0.f) * (float)(rma.x - rmi.x) * (col > 0.f ? cell / col : 0.f) *
           (float)(rma.y - rmi.y);
}

// A texel drawn by two inverse-CDF searches, column then row in that column.
TN_INLINE void SAT_sample(GLOBAL const u32* sat, int2 res, float2 xi, int2 rmi, int2 rma, int2* xyOut, float* pdfOut)
{
    const float total = SAT_getSum(sat, res, rmi.x, rmi.y, rma.x - 1, rma.y - 1);
    int mi = rmi.x, ma = rma.x - 1;
    int x = ma;
    while (ma >= mi)
    {
        const int mid = (mi + ma) / 2;
        const float cdf = total > 0.f ? SAT_getSum(sat, res, rmi.x, rmi.y, mid - 1, rma.y - 1) / total : 0.f;
        if (cdf < xi.x)
            mi = mid + 1;
        else if (cdf > xi.x)
            ma = mid - 1;
        else
        {
            x = mid;
            break;
        }
    }
    if (x == rma.x - 1) x = ma;
    x = max(rmi.x, x);

    const float col = SAT_getSum(sat, res, x, rmi.y, x, rma.y - 1);
    mi = rmi.y;
    ma = rma.y - 1;
    int y = ma;
    while (ma >= mi)
    {
        const int mid = (mi + ma) / 2;
        const float cdf = (col > 0.f && mid != 0) ? SAT_getSum(sat, res, x, rmi.y, x, mid - 1) / col : 0.f;
        if (cdf < xi.y)
            mi = mid + 1;
        else if (cdf > xi.y)
            ma = mid - 1;
        else
        {
            y = mid;
            break;
        }
    }
    if (y == rma.y - 1) y = ma;
    y = max(rmi.y, y);

    *xyOut = make_int2(x, y);
    *pdfOut = SAT_getPdf(sat, res, rmi, rma, *xyOut);
}

#endif
