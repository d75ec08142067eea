#line 2 "IntegratorGpuSimpleKernel.cl"
// IntegratorGpuSimpleKernelFirstHit: First-hit render-mode kernel.
