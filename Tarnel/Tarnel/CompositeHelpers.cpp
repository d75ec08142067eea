#include "Tarnel/CompositeHelpers.h"

namespace Tarnel
{
// The compositor joins with the compositing subsystem; until then no
// compositing context exists and composite resolves are refused by their slot.
Node* createCompCtxt(Api*)
{
    return nullptr;
}
} // namespace Tarnel
