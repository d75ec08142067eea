#pragma once
#line 2 "s_LpeRegex.cl"
// s_LpeRegex: Light path expression matching kernels.
// After the bounces of an iteration: the deposited records are filtered by
// one output's automaton, their throughputs added to that output's pixels,
// and the pixels written back as halves with the iteration count in w.

__kernel void MatchLpeRegexKernel(__global const LpePathData* gLpPathData, __global const State* gCompiledRegEx,
                                  __global LpePathData* gFiltered, __global int* gNFiltered, int gRegexStart, int n,
                                  int compiledRegexSize)
{
    (void)compiledRegexSize;
    const int g = get_global_id(0);
    if (g >= n) return;
    const LpePathData d = gLpPathData[g];
    u8 events[MAX_LPE_STATES];
    for (int i = 0; i < MAX_LPE_STATES; ++i) events[i] = d.m_e[i];
    events[MAX_LPE_STATES - 1] = 0;
    if (match(gCompiledRegEx, gRegexStart, events, false)) gFiltered[atomic_inc(gNFiltered)] = d;
}

__kernel void ResolveLpeKernel(__global const LpePathData* gMatchedLpPathData, __global float4* gStorage, int n)
{
    const int g = get_global_id(0);
    if (g >= n) return;
    const LpePathData d = gMatchedLpPathData[g];
    volatile __global u32* px = (volatile __global u32*)(gStorage + d.m_localIdx);
    AtomicAddF(px + 0, d.m_throughputx);
    AtomicAddF(px + 1, d.m_throughputy);
    AtomicAddF(px + 2, d.m_throughputz);
}

__kernel void WriteBackHalfKernel(__global const LpePathData* gMatchedLpPathData, __global const float4* gStorage,
                                  __global u16* gDst, int n, u32 iterations)
{
    (void)gMatchedLpPathData;
    (void)n;
    const int g = get_global_id(0);
    float4 c = gStorage[g];
    c.w = (float)iterations;
    writeHalf4(gDst, (u32)g, c);
}
