#line 2 "RayCastCurveKernels.cl"
// RayCastCurveKernels: Curve ray cast kernels.
