#line 2 "RayCastOocKernels.cl"
// RayCastOocKernels: Out-of-core geometry ray cast, second program.
