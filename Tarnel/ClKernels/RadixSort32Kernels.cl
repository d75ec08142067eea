// Scatter step of the key-only radix sort (see RadixSortCommon.cl).
__kernel void RadixScatterKernel(__global const uint* gKeysIn, __global uint* gKeysOut, __global const uint* gOffsets,
                                 int n, int shift, int blockSize)
{
    uint offsets[RADIX_DIGITS];
    int end = 0;
    const int begin = radixScatterBlock(gOffsets, n, blockSize, offsets, &end);
    for (int i = begin; begin >= 0 && i < end; ++i)
    {
        const uint key = gKeysIn[i];
        gKeysOut[offsets[radixDigit(key, shift)]++] = key;
    }
}
