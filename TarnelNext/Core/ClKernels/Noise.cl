#line 2 "Noise.cl"
// Noise: Gradient noise and fractal sum.
