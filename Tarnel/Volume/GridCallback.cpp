#include "Volume/GridCallback.h"

#include "Tarnel/NodeType.h"

namespace Tarnel
{
GridCallback::GridCallback() : Observable(kChangeKind)
{
    m_type = NODE_GRID;
}

GridCallback::~GridCallback()
{
    tellCallbacks();
}
} // namespace Tarnel
