#include "Core/Scene.h"

namespace TarnelNext
{
void Scene::render(const RenderTarget&, const Options&, RenderArgs&)
{
    // Tiles go to the integrators; a scene without integrators has nothing
    // that could draw them.
    if (getIntegratorCount() == 0)
        return;
}

uint64_t Scene::getStatistics(const char*) const
{
    return 0;
}
} // namespace TarnelNext
