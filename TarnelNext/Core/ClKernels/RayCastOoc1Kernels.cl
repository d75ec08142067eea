#line 2 "RayCastOoc1Kernels.cl"
// RayCastOoc1Kernels: Out-of-core geometry ray cast, first program.
