#include "Notify/Observer.h"

namespace Tarnel
{
void Observer::notify(unsigned) {}
} // namespace Tarnel
