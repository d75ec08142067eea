// Upload of the lines and headers that one service pass of the out-of-core
// texture cache loaded: staged lines go to their slots in 16-byte units,
// then their headers into the device line table. The header kernel runs
// behind the line kernel on the in-order queue, so a header never names a
// slot before its bytes are there.

// Work-item g moves unit g mod cWIForCL of staged line g / cWIForCL.
KERNEL void fillCacheLineKernel(GLOBAL const uint* gSrcIdx, GLOBAL const uint4* gSrc, GLOBAL uint4* gDst,
                                int cNCacheLines, int cWIForCL)
{
    const int g = GLOBAL_ID_X;
    if (g >= cNCacheLines * cWIForCL) return;
    const int c = g / cWIForCL;
    const int o = g - c * cWIForCL;
    gDst[(ulong)cWIForCL * gSrcIdx[c] + o] = gSrc[g];
}

KERNEL void fillHeaderKernel(GLOBAL const uint* gSrcIdx, GLOBAL const ulong* gSrc, GLOBAL ulong* gDst, int cN)
{
    const int g = GLOBAL_ID_X;
    if (g >= cN) return;
    gDst[gSrcIdx[g]] = gSrc[g];
}
