#line 2 "Random.cl"
// Random: Correlated multi-jittered sequences (RngState).
