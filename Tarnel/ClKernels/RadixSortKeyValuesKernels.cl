// Scatter step of the key-value radix sort (see RadixSortCommon.cl): each
// value travels with its key.
__kernel void RadixScatterKeyValueKernel(__global const uint* gKeysIn, __global const uint* gValuesIn,
                                         __global uint* gKeysOut, __global uint* gValuesOut,
                                         __global const uint* gOffsets, int n, int shift, int blockSize)
{
    const int block = get_global_id(0);
    const int blockCount = blockSize > 0 ? (n + blockSize - 1) / blockSize : 0;
    if (blockSize <= 0 || block >= blockCount) return;
    uint offsets[RADIX_DIGITS];
    for (int d = 0; d < RADIX_DIGITS; ++d) offsets[d] = gOffsets[d * blockCount + block];
    const int end = min(n, (block + 1) * blockSize);
    for (int i = block * blockSize; i < end; ++i)
    {
        const uint key = gKeysIn[i];
        const uint at = offsets[radixDigit(key, shift)]++;
        gKeysOut[at] = key;
        gValuesOut[at] = gValuesIn[i];
    }
}
