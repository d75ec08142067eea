#line 2 "s_Intersect.cl"
// s_Intersect: BVH traversal.
