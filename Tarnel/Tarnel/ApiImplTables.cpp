// The fifteen dispatch tables are filled by the node kinds' accessor files:
// the render-context settings (RenderContextSettings.cpp) and the camera,
// shape, light, transform-node, material and texture accessors
// (ApiObjectAccessors.cpp). A key whose entry lacks an accessor behaves as an
// unknown name.
#include "Tarnel/ApiImpl.h"

namespace Tarnel
{
void ApiImpl::initFuncTables()
{
    initObjectTables();
    initRenderContextTables();
}
} // namespace Tarnel
