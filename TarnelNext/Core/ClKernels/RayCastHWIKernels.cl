
#line 2 "RayCastHWIKernels.cl"
// RayCastHWIKernels: Hardware-intersection ray cast kernels.
