/*
 * Gives the learned passes bounds-checked access by position to their parameter list:
 * UserParameter raises for a missing or null entry, whereas HoldsImage answers false.
 */
#include "ai/LearnedPassParameters.h"

#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx::ai
{
const FilterParameter& UserParameter(const UserParameters& params, size_t index)
{
    if (index >= params.size() || !params[index])
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Parameter was not set, or type mismatch");
    return *params[index];
}

bool HoldsImage(const UserParameters& params, size_t index)
{
    return index < params.size() && params[index] && params[index]->GetImage();
}
} // namespace fwx::ai
