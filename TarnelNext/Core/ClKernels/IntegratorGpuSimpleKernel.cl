#line 2 "IntegratorGpuSimpleKernel.cl"
// IntegratorGpuSimpleKernel: Wavefront path tracer kernels.
