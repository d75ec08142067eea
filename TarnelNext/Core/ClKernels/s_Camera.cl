#line 2 "s_Camera.cl"
// s_Camera: Camera models, lens sampling, shutter time, screen projection.
