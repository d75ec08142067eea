#line 2 "s_Random.cl"
// s_Random: Sampling functions that take given random numbers.
