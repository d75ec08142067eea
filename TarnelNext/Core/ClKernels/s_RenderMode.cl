#line 2 "s_RenderMode.cl"
// s_RenderMode: Debug render-mode colours.
