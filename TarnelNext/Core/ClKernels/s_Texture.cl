#line 2 "s_Texture.cl"
// s_Texture: Texture fetch.
