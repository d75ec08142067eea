#line 2 "s_CurveFuncs.cl"
// s_CurveFuncs: Curve intersection helpers.
#ifndef CURVE_FUNCS_CL
#define CURVE_FUNCS_CL

#endif
