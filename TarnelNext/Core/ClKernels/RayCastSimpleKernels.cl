
#line 2 "RayCastSimpleKernels.cl"
// RayCastSimpleKernels: Two-level ray cast kernels.
