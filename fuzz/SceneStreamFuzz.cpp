// libFuzzer target: a whole scene stream read into a scene with a material
// and a texture system (as the interface reads one), then written back and
// read again, which must succeed. Every engine error ends a read; a read
// that fails must leave the scene as it was.
#include "Base/Error.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "EngineBase/Option.h"
#include "Scene/DataStream.h"
#include "Scene/Scene.h"
#include "Scene/SceneSerialization.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
bool readInto(Tarnel::Scene& scene, const void* data, size_t size, Tarnel::Option& options)
{
    Tarnel::DataStream in(data, size);
    try
    {
        Tarnel::SceneSerialization::deserialize(scene, &options, in);
        return true;
    }
    catch (const Tarnel::Exception&)
    {
        return false;
    }
}

void attachSystems(Tarnel::Scene& scene)
{
    auto* materials = new Tarnel::GraphMaterialSystem();
    scene.set(materials);
    materials->removeReference();
    auto* textures = new Tarnel::DefaultTextureSystem();
    scene.set(textures);
    textures->removeReference();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The material tables are filled at engine start-up.
    static const bool initialized = (Tarnel::GraphMaterialSystem::initialize(), true);
    (void)initialized;
    Tarnel::Scene scene;
    attachSystems(scene);
    Tarnel::Option options;
    if (!readInto(scene, data, size, options))
    {
        if (!scene.getShapes().empty() || !scene.getLights().isEmpty() || !scene.getVolumes().isEmpty() ||
            scene.getCamera())
            std::abort();
        return 0;
    }
    Tarnel::DataStream out;
    Tarnel::SceneSerialization::serialize(&scene, &options, out);
    Tarnel::Scene again;
    attachSystems(again);
    if (!readInto(again, out.data(), out.getSize(), options))
    {
        fprintf(stderr, "reread failed: %s\n", Tarnel::s_error.m_message);
        std::abort();
    }
    return 0;
}
