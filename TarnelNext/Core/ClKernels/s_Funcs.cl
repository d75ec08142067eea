#line 2 "s_Funcs.cl"
// s_Funcs: Angle conversions, TEA generator, balance heuristic, fog, wireframe, pixel spread angle, radiance clamps.
