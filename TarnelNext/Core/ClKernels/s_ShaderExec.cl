#line 2 "s_ShaderExec.cl"
// s_ShaderExec: Material shader interpreter.
