// Least-significant-digit radix sort of 32-bit keys, four bits per pass, on
// blocks of `blockSize` consecutive elements. One pass is three launches:
//   RadixCountKernel   one work item per block counts its keys per digit into
//                      counts[digit * blockCount + block];
//   RadixScanKernel    one work item turns the counts into exclusive starting
//                      offsets (digit-major, so digit 0 of every block comes
//                      first and blocks keep their order within a digit);
//   a scatter kernel   one work item per block moves its elements in order to
//                      their offsets, which keeps the sort stable.
// Eight passes with shift 0, 4, ..., 28 sort the keys completely.

#define RADIX_BITS 4
#define RADIX_DIGITS 16

inline uint radixDigit(uint key, int shift)
{
    return (key >> shift) & (RADIX_DIGITS - 1);
}

__kernel void RadixCountKernel(__global const uint* gKeys, __global uint* gCounts, int n, int shift, int blockSize)
{
    const int block = get_global_id(0);
    const int blockCount = blockSize > 0 ? (n + blockSize - 1) / blockSize : 0;
    if (blockSize <= 0 || block >= blockCount) return;
    uint counts[RADIX_DIGITS];
    for (int d = 0; d < RADIX_DIGITS; ++d) counts[d] = 0;
    const int end = min(n, (block + 1) * blockSize);
    for (int i = block * blockSize; i < end; ++i) ++counts[radixDigit(gKeys[i], shift)];
    for (int d = 0; d < RADIX_DIGITS; ++d) gCounts[d * blockCount + block] = counts[d];
}

__kernel void RadixScanKernel(__global uint* gCounts, int n, int blockSize)
{
    if (get_global_id(0) != 0 || blockSize <= 0) return;
    const int total = RADIX_DIGITS * ((n + blockSize - 1) / blockSize);
    uint sum = 0;
    for (int i = 0; i < total; ++i)
    {
        const uint c = gCounts[i];
        gCounts[i] = sum;
        sum += c;
    }
}

// The scatter kernels' block set-up: the starting offset of each digit for
// this work item's block, and the block's element range [begin, *end).
// Returns -1 for work items past the last block.
inline int radixScatterBlock(__global const uint* gOffsets, int n, int blockSize, uint* offsets, int* end)
{
    const int block = get_global_id(0);
    const int blockCount = blockSize > 0 ? (n + blockSize - 1) / blockSize : 0;
    if (blockSize <= 0 || block >= blockCount) return -1;
    for (int d = 0; d < RADIX_DIGITS; ++d) offsets[d] = gOffsets[d * blockCount + block];
    *end = min(n, (block + 1) * blockSize);
    return block * blockSize;
}
