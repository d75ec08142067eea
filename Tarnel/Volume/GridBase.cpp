/*
 * Names the concrete grid class here, so GridBase.h needs no SparseGrid include.
 */
#include "Volume/GridBase.h"

#include "Volume/SparseGrid.h"

namespace Tarnel
{
GridBase* GridBase::allocate(int)
{
    return new SparseGrid<half, 8>;
}
} // namespace Tarnel
