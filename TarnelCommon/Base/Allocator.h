#pragma once

// The engine's allocation interface and its plain heap allocator.
#include <cstddef>
#include <cstdint>
#include <new>

namespace Tarnel
{
class AllocatorBase
{
public:
    // A snapshot of an allocator's usage.
    struct Marker
    {
        int32_t m_value = 0;
        bool operator==(const Marker& o) const { return m_value == o.m_value; }
    };

    virtual ~AllocatorBase() = default;
    // Returns null on failure. The tag names what is allocated ("Array" for
    // array storage, the class name for objects) and the line the source line;
    // both serve diagnostics only.
    virtual void* allocate(size_t size, const char* tag, unsigned line) = 0;
    virtual void deallocate(void* p) = 0;
};

// malloc and free; tag and line are ignored. One instance for the process.
class DefaultAllocator : public AllocatorBase
{
public:
    constexpr DefaultAllocator() = default;

    void* allocate(size_t size, const char* tag, unsigned line) override;
    void deallocate(void* p) override;

    static DefaultAllocator& getInstance() { return s_ma; }

    static DefaultAllocator s_ma;
};

// Gives a class operator new/delete on the default allocator, with the class
// name as tag; objects of the engine's own classes are created this way and
// their deleting destructors return the memory to it.
#define TN_DECLARE_ALLOCATOR(ClassName)                                                            \
    static void* operator new(size_t size)                                                         \
    {                                                                                              \
        void* p = ::Tarnel::DefaultAllocator::getInstance().allocate(size, #ClassName, __LINE__);  \
        if (!p) throw std::bad_alloc();                                                            \
        return p;                                                                                  \
    }                                                                                              \
    static void* operator new(size_t, void* where) noexcept { return where; }                      \
    static void operator delete(void* p) noexcept                                                  \
    {                                                                                              \
        ::Tarnel::DefaultAllocator::getInstance().deallocate(p);                                   \
    }                                                                                              \
    static void operator delete(void*, void*) noexcept {}
} // namespace Tarnel
