#line 2 "s_LightSampler.cl"
// s_LightSampler: Light selection and the light BVH.
