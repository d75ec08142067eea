#line 2 "s_IntersectHWI.cl"
// s_IntersectHWI: Hardware-intersection traversal.
