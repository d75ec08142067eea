#line 2 "IntegratorGpuContourKernel.cl"
// IntegratorGpuContourKernel: Contour integrator kernels.
