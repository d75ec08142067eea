#line 2 "IntegratorGpuSimpleShaderKernel.cl"
// IntegratorGpuSimpleShaderKernel: Shading-stage kernels of the wavefront path tracer.
