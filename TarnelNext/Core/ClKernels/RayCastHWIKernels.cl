
#line 2 "RayCastHWIKernels.cl"
// The hardware-intersection ray cast: RayCastKernel finds the nearest hit of
// each listed ray over the converted BVHs (12 bytes per ray); the shading
// inputs are filled afterwards by the two-level caster's FillHitsKernel.
// Launch slots past the ray count, holes (TN_INVALID_IDX), rays marked
// XF_TRAVERSAL_DONE and ray indices beyond the hit buffer's capacity are
// left untouched. A ray record is eight floats: origin, time, direction,
// length.

KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void RayCastKernel(const GLOBAL u8* gBvh, const GLOBAL u8* gFaceBuffer,
                                                       const GLOBAL u8* gVtxBuffer, const GLOBAL u8* gAuxBuffer,
                                                       const GLOBAL XformNodeHeader* gXformNodeHeaders,
                                                       const GLOBAL u32* gRayIdx, const GLOBAL float* gRays,
                                                       const GLOBAL u32* gRayCount, const GLOBAL u32* gRayFlags,
                                                       GLOBAL u32* gInputs, GLOBAL HitMin* gHitsOut,
                                                       GLOBAL float4* gTransmissionOut, u32 cBvhRootIdx, int cN,
                                                       int cCapacity)
{
    LOCAL u32 stack[FAT_NODE_STACK_SIZE * WG_SIZE];
    (void)gFaceBuffer;
    (void)gVtxBuffer;
    (void)gAuxBuffer;
    const int gIdx = (int)GET_GLOBAL_IDX;
    if (gIdx >= cN || (u32)gIdx >= gRayCount[0]) return;
    const u32 idx = gRayIdx[gIdx];
    if (idx == TN_INVALID_IDX || idx >= (u32)cCapacity) return;
    const u32 rayFlag = gRayFlags[idx];
    if (rayFlag & XF_TRAVERSAL_DONE) return;
    const GLOBAL float* ray = gRays + 8 * (size_t)idx;
#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
    GLOBAL u16* counter = SHADINGDATA_BVHCOUNT(gInputs, idx);
    *counter = 0;
    gHitsOut[idx] = intersect(stack + GET_LOCAL_IDX, cBvhRootIdx, ray, ray[3], rayFlag, TN_INVALID_IDX,
                              gTransmissionOut + idx, gXformNodeHeaders, gBvh, counter);
#else
    (void)gInputs;
    gHitsOut[idx] = intersect(stack + GET_LOCAL_IDX, cBvhRootIdx, ray, ray[3], rayFlag, TN_INVALID_IDX,
                              gTransmissionOut + idx, gXformNodeHeaders, gBvh);
#endif
}
KERNEL_END
