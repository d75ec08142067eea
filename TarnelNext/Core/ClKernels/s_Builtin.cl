#line 2 "s_Builtin.cl"
// s_Builtin: Cell noise and heat map.
