/*
 * Backs the default heap with a constant-initialised instance, so constructors of other static
 * objects may allocate through it.
 */
#include "Base/Allocator.h"

#include <cstdlib>

namespace Tarnel
{
constinit DefaultAllocator DefaultAllocator::s_ma;

void* DefaultAllocator::allocate(size_t size, const char*, unsigned)
{
    return std::malloc(size);
}

void DefaultAllocator::deallocate(void* p)
{
    std::free(p);
}
} // namespace Tarnel
