#include "Tarnel/PendingSubsystems.h"

#include <cstdio>

#include <Base/Error.h>

namespace Tarnel::PendingSubsystems
{
TextureSystemBase* textureSystem(DefaultTextureSystem*)
{
    return nullptr;
}

void initializeFileCache(DefaultTextureSystem*, bool, const char*) {}

void clearTextures(DefaultTextureSystem*) {}

int loadMeshFile(const char*, Api&, Scene&, float)
{
    unavailable("mesh files");
}

void unavailable(const char* what)
{
    char message[160];
    std::snprintf(message, sizeof message, "%s: not available in this build", what ? what : "call");
    ErrorStruct::processError(__FILE__, __LINE__, "0", message, 5);
}
} // namespace Tarnel::PendingSubsystems
