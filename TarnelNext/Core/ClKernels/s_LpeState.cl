#line 2 "s_LpeState.cl"
// s_LpeState: Light path expression state of a path.
