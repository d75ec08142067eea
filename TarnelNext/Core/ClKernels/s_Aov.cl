#line 2 "s_Aov.cl"
// s_Aov: Screen-space velocity.
#ifndef S_AOV_CL
#define S_AOV_CL

#endif
