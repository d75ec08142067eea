#line 2 "s_IntersectTriangle.cl"
// s_IntersectTriangle: Triangle tests.
