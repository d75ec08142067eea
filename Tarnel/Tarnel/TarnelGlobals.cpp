#include "Tarnel/TarnelGlobals.h"

#include <cstdlib>

namespace Tarnel
{
bool TarnelGlobals::isProfileEnabled()
{
    return std::getenv("TN_PROFILE") != nullptr;
}
} // namespace Tarnel
