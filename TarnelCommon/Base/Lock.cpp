/*
 * Defines the one process-wide lock word, free from the start.
 */
#include "Base/Lock.h"

namespace Tarnel
{
std::atomic<int32_t> Lock::s_lock{0};
}
