// The two exported entries of libTarnel64, the only symbols the library
// exports (see Tarnel64.map).
#include <ObRenderer.h>

#include "Renderer/Renderer.h"

extern "C" {

__attribute__((visibility("default"))) ObRenderer* CreateRendererInstance()
{
    return new Tarnel::Renderer();
}

__attribute__((visibility("default"))) void DeleteRendererInstance(ObRenderer* renderer)
{
    delete renderer;
}
}
