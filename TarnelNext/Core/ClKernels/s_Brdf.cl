#line 2 "s_Brdf.cl"
// s_Brdf: BSDFs.
