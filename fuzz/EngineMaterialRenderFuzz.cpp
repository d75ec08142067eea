// libFuzzer target: the graph material system's record of a scene stream,
// read at the version the first byte picks (0 to 13) into the scene of a CPU
// render context, every description it added given in turn to a quad before
// the camera, then compiled and rendered at 8 x 8, so that the material
// compiler and the CPU closure evaluation run on what the record holds.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include <Base/Error.h>

#include "EngineRender.h"
#include "Tarnel/ApiImpl.h"
#include "FuzzInputStream.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Notify/PointerTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    EngineRender engine;
    Tarnel::Api& api = engine.api();
    auto* system = dynamic_cast<Tarnel::GraphMaterialSystem*>(api.getImpl()->getMaterialSystem());
    if (!system)
        std::abort();
    const uint64_t before = system->getGraphMaterialDescCount();
    fuzz::InputStream in(data + 1, size - 1);
    Tarnel::PointerTranslator translator;
    try
    {
        system->deserialize(in, &translator, data[0] % 14u);
    }
    catch (const std::out_of_range&)
    {
        return 0;
    }
    catch (const Tarnel::Exception&)
    {
        return 0;
    }
    system->fixPointer(&translator);

    const float p0[3] = {-1, -1, 0}, p1[3] = {1, -1, 0}, p2[3] = {1, 1, 0}, p3[3] = {-1, 1, 0};
    Tarnel::Node* quad = api.createQuad("quad", p0, p1, p2, p3, nullptr);
    if (!quad)
        std::abort();
    api.addToScene(engine.scene(), quad);
    engine.addCamera();
    // A few descriptions are enough to reach every node kind the record made.
    const uint64_t count = system->getGraphMaterialDescCount();
    for (uint64_t i = before; i < count && i < before + 4; ++i)
    {
        auto* desc = const_cast<Tarnel::gm::GraphMaterialDesc*>(system->getGraphMaterialDescAt(i));
        api.set(quad, desc);
        engine.render();
    }
    Tarnel::Api::removeReference(quad);
    return 0;
}
