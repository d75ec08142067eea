#include <Base/Error.h>

#include "Light/LightBase.h"
#include "Material/MaterialSystemBase.h"
#include "Scene/Scene.h"
#include "World/gpu/RayCastBinder.h"
#include "World/gpu/WorldRTGpuFactoryImpl.h"

#include <memory>

namespace Tarnel
{
namespace
{
// The scene that owns the light array (it observes the light and its light
// list is that array); null when the array belongs to no scene.
Scene* prepareOwningScene(const LightBase* light, const Array<LightBase*>* lights)
{
    for (uint64_t i = 0; i < light->getObserverCount(); ++i)
    {
        Scene* scene = dynamic_cast<Scene*>(light->getObserver(i));
        if (scene && &scene->getLights() == lights) return scene;
    }
    return nullptr;
}
} // namespace

void WorldRTGpuFactoryImpl::compilePrepare(SceneProcessingInputs* inputs, Array<const void*>& emissive)
{
    if (!inputs) return;
    if (Array<LightBase*>* lights = inputs->m_lights)
    {
        // From the back, so that the element moved into a removed light's
        // place has been looked at already.
        for (uint64_t i = lights->getSize(); i-- > 0;)
        {
            LightBase* light = (*lights)[i];
            if (!light || light->getLightType() != LIGHT_MESH) continue;
            if (Scene* scene = prepareOwningScene(light, lights))
                scene->remove(light); // the same swap with the last element
            else
            {
                (*lights)[i] = lights->back();
                lights->popBack();
                light->removeReference();
            }
        }
    }
    const MaterialSystemBase* materials = inputs->m_materialSystem;
    if (!materials) return;
    const std::unique_ptr<MaterialSystemBase::IteratorBase> it(materials->begin());
    for (; it && it->isValid(); ++*it)
        if (materials->hasEmissive(**it) && !emissive.pushBack(**it))
            ErrorStruct::processError(__FILE__, __LINE__, "0", "emissive material list cannot grow",
                                      DataStreamWriter::kNoMemory);
}
} // namespace Tarnel
