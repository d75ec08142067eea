// The entry of libZephane64 that makes a renderer; DeleteRendererInstance is
// the common library's (TarnelCommon/Plugin), the same as the first
// engine's. These two are the only symbols the library exports (see
// Zephane64.map).
#include "Core/KzrPlugin/RendererNext.h"

extern "C" __attribute__((visibility("default"))) ObRenderer* CreateRendererInstance()
{
    return new RendererTarnelNext::RendererNext();
}
