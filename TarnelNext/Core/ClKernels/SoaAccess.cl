// Structure-of-arrays buffers (the shading-data buffer of the ray casts).
// Word 0 holds the header size in bytes in bits 24..31 and the element count
// n in bits 0..23; word 1 + a describes array a: its element size in bytes in
// bits 24..31 and, in bits 0..23, the sum of the element sizes of the arrays
// before it. Element e of array a lies at byte
//   header size + (size sum before a) * n + (element size of a) * e.
#ifndef TNN_SOA_ACCESS_CL
#define TNN_SOA_ACCESS_CL

// Splits a descriptor word into its high 8 and low 24 bits.
TN_INLINE void soaExtract(u32 word, u32* high8, u32* low24)
{
    *high8 = word >> 24;
    *low24 = word & 0xffffffu;
}

// Address of element e of array a. The products are taken in 64 bits: a
// 24-bit size sum times a 24-bit count does not fit 32.
TN_INLINE GLOBAL u8* soaGetPtr(GLOBAL u32* buffer, u32 a, u32 e)
{
    u32 headerSize, n, elementSize, sizeSum;
    soaExtract(buffer[0], &headerSize, &n);
    soaExtract(buffer[1 + a], &elementSize, &sizeSum);
    const u64 offset = (u64)headerSize + (u64)sizeSum * (u64)n + (u64)elementSize * (u64)e;
    return (GLOBAL u8*)buffer + offset;
}

// The five arrays of the shading-data buffer.
#define SHADINGDATA_HOT(buffer, e) ((GLOBAL ShaderInputsHot*)soaGetPtr((buffer), 0, (e)))
#define SHADINGDATA_INVEC(buffer, e) ((GLOBAL float2*)soaGetPtr((buffer), 1, (e)))
#define SHADINGDATA_COLD(buffer, e) ((GLOBAL ShaderInputsCold*)soaGetPtr((buffer), 2, (e)))
#define SHADINGDATA_DPDU(buffer, e) ((GLOBAL float4*)soaGetPtr((buffer), 3, (e)))
#define SHADINGDATA_RAYCONE(buffer, e) ((GLOBAL RayCone*)soaGetPtr((buffer), 4, (e)))
#define SHADINGDATA_BVHCOUNT(buffer, e) (&SHADINGDATA_COLD((buffer), (e))->m_bvhCount)

#endif
