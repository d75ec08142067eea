// Renderer slots whose engine subsystems (compositing, and the property
// branches of several node families) are not part of the build yet. A slot
// refuses with KZR_ERROR_UNIMPLEMENTED, so a host sees a clear status instead
// of a silent no-op; the branches accept every change and leave the engine
// object as it is. Each subsystem moves its lines out of this file when it
// lands.
#include <Kaltor.h>
#include <ObException.h>

#include "Renderer/Renderer.h"

namespace Tarnel
{
namespace
{
[[noreturn]] void notBuilt(const char* slot, SGNode* node)
{
    KZR_THROW(KZR_ERROR_UNIMPLEMENTED, std::string("Tarnel: ") + slot + " is not available in this build", node);
}
} // namespace

void Renderer::ResolveComposite(Node* composite, Node*) { notBuilt("ResolveComposite", composite); }
} // namespace Tarnel
