#line 2 "IntegratorGpuRayCastTestKernel.cl"
// IntegratorGpuRayCastTestKernel: Ray-cast test (ambient occlusion) kernels.
