// The displacement build of s_ShaderExec. This unit is compiled on its own
// (never in a unity batch): it is the one that sees the library texts with
// CPU_DISPLACEMENT_EVAL defined.
#define CPU_DISPLACEMENT_EVAL 1
#include "Material/Texture/TextureBase.h"

#include "Core/ShaderExecDisplacement.h"
