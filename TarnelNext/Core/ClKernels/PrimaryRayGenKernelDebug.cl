#line 2 "PrimaryRayGenKernelDebug.cl"
// PrimaryRayGenKernelDebug: Debug and diffuse integrator kernels.
