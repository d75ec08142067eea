#line 2 "s_EnvLight.cl"
// s_EnvLight: Environment lights.
