#line 2 "s_Sat.cl"
// s_Sat: Summed-area tables.
