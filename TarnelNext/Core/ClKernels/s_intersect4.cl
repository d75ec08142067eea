#line 2 "s_intersect4.cl"
// s_intersect4: Four-wide BVH traversal.
