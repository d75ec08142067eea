// Scatter step of the key-value radix sort (see RadixSortCommon.cl): each
// value travels with its key.
__kernel void RadixScatterKeyValueKernel(__global const uint* gKeysIn, __global const uint* gValuesIn,
                                         __global uint* gKeysOut, __global uint* gValuesOut,
                                         __global const uint* gOffsets, int n, int shift, int blockSize)
{
    uint offsets[RADIX_DIGITS];
    int end = 0;
    const int begin = radixScatterBlock(gOffsets, n, blockSize, offsets, &end);
    for (int i = begin; begin >= 0 && i < end; ++i)
    {
        const uint key = gKeysIn[i];
        const uint at = offsets[radixDigit(key, shift)]++;
        gKeysOut[at] = key;
        gValuesOut[at] = gValuesIn[i];
    }
}
