#line 2 "s_Curve.cl"
// s_Curve: Curve intersection.
