#line 2 "PrefixScanKernels.cl"
// Exclusive prefix sum of unsigned 32-bit values in one pass over the data.
// A work-group of WG_SIZE work-items handles WG_SIZE * ITEMS_PER_WI
// consecutive elements; work-item l owns elements 32 l .. 32 l + 31 of the
// group's range. Groups are numbered by an atomic counter in the order in
// which they start, so a group only ever waits for groups that are already
// running or done.
//
// Groups link through gSum, four words per group: its own total, its
// inclusive running sum, a state word (-1 nothing yet, 1 total published, 2
// running sum published) and a spare. A group publishes its total as soon as
// it has scanned its elements, then looks back over its predecessors, adding
// their totals until it meets one whose running sum is out; so no group
// waits for the whole chain before it to pass along one by one. A separate
// state word is needed because every 32-bit value is a possible sum.
#define WG_SIZE 128
#define ITEMS_PER_WI 32

__attribute__((reqd_work_group_size(WG_SIZE, 1, 1)))
KERNEL void SinglePassPrefixSum(GLOBAL const uint* gSrc, GLOBAL uint* gDst, GLOBAL int* gSum, GLOBAL uint* gTotal,
                                GLOBAL int* gStaticGIdx, int inputSize)
{
    LOCAL uint lData[WG_SIZE * ITEMS_PER_WI];
    LOCAL uint lSums[WG_SIZE];
    LOCAL int lGroup;
    LOCAL uint lOffset;

    const int l = LOCAL_ID_X;
    if (l == 0) lGroup = atomic_inc(gStaticGIdx);
    LOCAL_BARRIER;
    const int g = lGroup;
    const long base = (long)g * (WG_SIZE * ITEMS_PER_WI);

    // Transposed load: consecutive work-items read consecutive elements.
    for (int i = 0; i < ITEMS_PER_WI; ++i)
    {
        const long idx = base + (long)i * WG_SIZE + l;
        lData[i * WG_SIZE + l] = idx < inputSize ? gSrc[idx] : 0u;
    }
    LOCAL_BARRIER;

    // The work-item's own 32 elements, exclusive.
    uint sum = 0;
    for (int i = 0; i < ITEMS_PER_WI; ++i)
    {
        const uint v = lData[l * ITEMS_PER_WI + i];
        lData[l * ITEMS_PER_WI + i] = sum;
        sum += v;
    }
    lSums[l] = sum;

    // Inclusive scan of the work-item totals in place: up-sweep, then
    // down-sweep.
    for (int stride = 1; stride <= WG_SIZE; stride *= 2)
    {
        LOCAL_BARRIER;
        const int at = (l + 1) * 2 * stride - 1;
        if (at < WG_SIZE) lSums[at] += lSums[at - stride];
    }
    for (int stride = WG_SIZE / 4; stride > 0; stride /= 2)
    {
        LOCAL_BARRIER;
        const int at = (l + 1) * 2 * stride - 1;
        if (at + stride < WG_SIZE) lSums[at + stride] += lSums[at];
    }
    LOCAL_BARRIER;

    // Link into the chain of groups.
    if (l == 0)
    {
        const uint groupTotal = lSums[WG_SIZE - 1];
        volatile GLOBAL int* mine = gSum + 4 * g;
        uint offset = 0;
        if (g > 0)
        {
            atomic_xchg(&mine[0], (int)groupTotal);
            mem_fence(CLK_GLOBAL_MEM_FENCE);
            atomic_xchg(&mine[2], 1);
            for (int j = g - 1; j >= 0; --j)
            {
                volatile GLOBAL int* before = gSum + 4 * j;
                int state;
                while ((state = atomicLoad(&before[2])) == -1)
                    ;
                if (state == 2)
                {
                    offset += (uint)atomicLoad(&before[1]);
                    break;
                }
                offset += (uint)atomicLoad(&before[0]);
            }
        }
        atomic_xchg(&mine[1], (int)(offset + groupTotal));
        mem_fence(CLK_GLOBAL_MEM_FENCE);
        atomic_xchg(&mine[2], 2);
        lOffset = offset;
        // The group numbered last holds the sum of all elements.
        if (g == (int)get_num_groups(0) - 1) gTotal[0] = offset + groupTotal;
    }
    LOCAL_BARRIER;

    const uint add = lOffset + (l > 0 ? lSums[l - 1] : 0u);
    for (int i = 0; i < ITEMS_PER_WI; ++i)
        lData[l * ITEMS_PER_WI + i] += add;
    LOCAL_BARRIER;
    for (int i = 0; i < ITEMS_PER_WI; ++i)
    {
        const long idx = base + (long)i * WG_SIZE + l;
        if (idx < inputSize) gDst[idx] = lData[i * WG_SIZE + l];
    }
}
