#line 2 "s_CurveHWI.cl"
// s_CurveHWI: Hardware-intersection curves.
