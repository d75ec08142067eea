#line 2 "s_Scene.cl"
// s_Scene: Camera ray direction, vertex, normal and UV fetch, transforms, per-face materials, tangents, motion transform.
