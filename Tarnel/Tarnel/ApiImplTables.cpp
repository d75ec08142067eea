// The key index of the dispatch tables. Every key is listed here once per
// table; the accessor pairs are attached by the node kinds' own subsystems
// (render-context settings, camera, shape, light, transform, material and
// texture accessors). Until a key has its accessors it behaves as an unknown
// name.
#include <initializer_list>

#include "Tarnel/ApiImpl.h"

namespace Tarnel
{
namespace
{
template <class Entry>
void addKeys(ApiImpl::Table<Entry>& table, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        table.try_emplace(key);
}
} // namespace

void ApiImpl::initFuncTables()
{
    addKeys(m_camF4, {"lookat", "position", "quaternion", "eulerangle", "rotation", "translation", "up", "lens",
                      "linearmotion", "angularmotion", "tiltcorrect", "lensshift"});
    addKeys(m_camF2, {"sensorsize"});
    addKeys(m_camF, {"lenstilt", "fov", "near", "far", "scale", "lensr", "shutterinterval", "type", "ortho",
                     "orthowidth", "orthoheight", "nblades", "ipd"});
    addKeys(m_matF4, {"ka", "kd", "params", "ks", "ke", "sigmas", "sigmaa", "temperature"});
    addKeys(m_matF, {"d", "ns", "ni", "brdftype"});
    initRenderContextTables();
    addKeys(m_spF4, {"translation", "rotation", "quaternion", "eulerangle", "linearmotion", "angularmotion",
                     "scalemotion", "scale", "aabb.min", "aabb.max", "subd", "subd.creaseweight",
                     "displacementscalerange", "visible.primary", "visible.shadow", "visible.reflection",
                     "visible.refraction", "visible.transparent", "visible.diffuse", "visible.reflection.glossy",
                     "visible.refraction.glossy", "visible.light", "visible", "ignoreshadowray", "shadowcatcher",
                     "reflectioncatcher", "resetvisibilityflag"});
    addKeys(m_spU1, {"objectgroupid", "shapeid", "subd.boundaryinterpolation", "layer", "lightgroup"});
    addKeys(m_xformF4, {"translation", "rotation", "quaternion", "eulerangle", "scale"});
    addKeys(m_ltF4, {"position", "translation", "intensity", "direction", "quaternion", "rotation", "scale"});
    addKeys(m_texF4, {"gamma"});
    addKeys(m_texU1, {"options", "mipmap"});
}
} // namespace Tarnel
