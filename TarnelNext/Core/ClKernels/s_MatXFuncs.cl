#line 2 "s_MatXFuncs.cl"
// s_MatXFuncs: MaterialX node functions.
