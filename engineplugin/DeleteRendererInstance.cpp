// The plug-in entry that destroys a renderer, the same in both engine
// libraries: a null renderer is ignored, any other is destroyed through its
// virtual deleting destructor.
#include <ObRenderer.h>

extern "C" __attribute__((visibility("default"))) void DeleteRendererInstance(ObRenderer* renderer)
{
    delete renderer;
}
