#line 2 "s_Light.cl"
// s_Light: Lights.
