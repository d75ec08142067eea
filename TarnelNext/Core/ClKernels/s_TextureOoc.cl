#line 2 "s_TextureOoc.cl"
// s_TextureOoc: Out-of-core texture fetch.
