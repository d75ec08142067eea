/*
 * Sets the shared node kind and tells callbacks before their list is destroyed.
 */
#include "Volume/GridCallback.h"

#include <Base/NodeType.h>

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
