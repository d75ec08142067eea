// libFuzzer target: the graph material system's record of a scene stream,
// read at the version the first byte picks (0 to 13), linked, queried over
// every description it added and written back.
#include "Base/Error.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Notify/PointerTranslator.h"

#include "FuzzInputStream.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const bool initialized = (Tarnel::GraphMaterialSystem::initialize(), true);
    (void)initialized;
    const unsigned version = data[0] % 14u;
    fuzz::InputStream in(data + 1, size - 1);
    Tarnel::GraphMaterialSystem system;
    Tarnel::PointerTranslator translator;
    try
    {
        system.deserialize(in, &translator, version);
    }
    catch (const std::out_of_range&)
    {
        return 0;
    }
    catch (const Tarnel::Exception&)
    {
        return 0;
    }
    try
    {
        // A texture or buffer input that names a node of another kind
        // refuses the section (engine error), its links cut.
        system.fixPointer(&translator);
    }
    catch (const Tarnel::Exception&)
    {
        return 0;
    }
    for (uint64_t i = 1; i < system.getGraphMaterialDescCount(); ++i)
    {
        const Tarnel::gm::GraphMaterialDesc* desc = system.getGraphMaterialDescAt(i);
        try
        {
            // Loaded graphs may be cyclic or too deep: the walks refuse them.
            system.findUsedBrdfs(desc);
            system.hasVolume(desc);
            system.hasEmissive(desc);
        }
        catch (const Tarnel::Exception&)
        {
        }
    }
    system.serialize(in);
    return 0;
}
