#line 2 "s_RayExtension.cl"
// s_RayExtension: Extension of a ray through transmissive surfaces.
