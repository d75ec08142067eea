// The entry of libTarnel64 that makes a renderer; DeleteRendererInstance is
// the common library's (TarnelCommon/Plugin). These two are the only
// symbols the library exports (see Tarnel64.map).
#include <ObRenderer.h>

#include "Renderer/Renderer.h"

extern "C" __attribute__((visibility("default"))) ObRenderer* CreateRendererInstance()
{
    return new Tarnel::Renderer();
}
