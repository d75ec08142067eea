/*
 * Provides overflow-checked size products and the two kinds of byte storage, new[] and malloc,
 * that report failure by throwing.
 */
#include "ReaderSupport.h"

#include <cstdlib>
#include <new>

namespace KzrImageRead {

bool CheckedProduct(std::initializer_list<uint64_t> factors, uint64_t& product)
{
    uint64_t result = 1;
    for (uint64_t factor : factors) {
        // An overflow fails even if a later factor is 0, and product is then left untouched.
        if (__builtin_mul_overflow(result, factor, &result))
            return false;
    }
    product = result;
    return true;
}

Bytes AllocateBytes(uint64_t count)
{
    if (count > static_cast<uint64_t>(PTRDIFF_MAX))
        throw std::bad_alloc();
    return Bytes(new unsigned char[static_cast<size_t>(count)]);
}

void FreeDeleter::operator()(void* p) const
{
    std::free(p);
}

MallocBytes AllocateMalloc(uint64_t count)
{
    // malloc(0) may return null, which would look like a failure, so one byte is requested
    // instead.
    void* p = count <= static_cast<uint64_t>(PTRDIFF_MAX) ? std::malloc(count == 0 ? 1 : static_cast<size_t>(count))
                                                          : nullptr;
    if (p == nullptr)
        throw std::bad_alloc();
    return MallocBytes(static_cast<unsigned char*>(p));
}

} // namespace KzrImageRead
