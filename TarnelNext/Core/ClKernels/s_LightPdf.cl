#line 2 "s_LightPdf.cl"
// s_LightPdf: Light densities.
