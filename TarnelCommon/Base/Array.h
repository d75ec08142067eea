#pragma once

// Tarnel::Array: the engines' growable array of trivially copyable values
// (numbers, small vectors, pointers, plain records). Elements are moved with
// memcpy and never constructed or destroyed one by one. Storage comes from the
// allocator type's instance with the tag "Array".
//
// Growth: pushBack on a full array takes twice the size (2 when empty);
// setSize(n) reallocates when n exceeds the capacity (to the larger of twice
// the capacity and n) or when n is 0 (to one element). A growth whose
// allocation fails leaves the array as it was and returns false: no element is
// ever lost.
#include "Base/Allocator.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Tarnel
{
template <typename T, size_t N = 128, typename Alloc = DefaultAllocator>
class Array
{
    static_assert(std::is_trivially_copyable_v<T>, "Tarnel::Array holds trivially copyable values");

public:
    Array()
    {
        if (N > 0 && allocateStorage(N, m_data)) m_capacity = N;
    }

    Array(const Array& o) { copyFrom(o); }
    Array(Array&& o) noexcept : m_data(o.m_data), m_size(o.m_size), m_capacity(o.m_capacity)
    {
        o.m_data = nullptr;
        o.m_size = o.m_capacity = 0;
    }
    Array& operator=(const Array& o)
    {
        if (this != &o)
        {
            release();
            copyFrom(o);
        }
        return *this;
    }
    Array& operator=(Array&& o) noexcept
    {
        if (this != &o)
        {
            release();
            m_data = o.m_data;
            m_size = o.m_size;
            m_capacity = o.m_capacity;
            o.m_data = nullptr;
            o.m_size = o.m_capacity = 0;
        }
        return *this;
    }
    virtual ~Array() { release(); }

    // Appends a copy of v. Returns false (and changes nothing) when the array
    // was full and could not grow.
    bool pushBack(const T& v)
    {
        if (m_size == m_capacity)
        {
            const T copy = v; // v may live in the storage about to be replaced
            const uint64_t newCapacity = m_size == 0 ? 2 : m_size * 2;
            if (newCapacity < m_size || !reallocate(newCapacity, true)) return false;
            std::memcpy(static_cast<void*>(m_data + m_size), &copy, sizeof(T));
        }
        else
            std::memcpy(static_cast<void*>(m_data + m_size), &v, sizeof(T));
        ++m_size;
        return true;
    }

    // Sets the element count to n. When n is 0 or exceeds the capacity, new
    // storage is taken (one element for n = 0, else the larger of twice the
    // capacity and n) and the old contents are copied when keep is true.
    // Returns false when that storage cannot be had; the array is then left
    // untouched, except that setSize(0) still empties it.
    bool setSize(uint64_t n, bool keep = true)
    {
        if (n == 0 || n > m_capacity)
        {
            uint64_t newCapacity = 1;
            if (n != 0)
            {
                newCapacity = m_capacity * 2 > n ? m_capacity * 2 : n;
                if (m_capacity * 2 < m_capacity) newCapacity = n; // doubling wrapped
            }
            if (!reallocate(newCapacity, keep))
            {
                if (n == 0) m_size = 0;
                return false;
            }
        }
        m_size = n;
        return true;
    }

    // Empties the array and keeps its storage.
    void clear() { m_size = 0; }

    // Removes the last element (nothing when empty).
    void popBack()
    {
        if (m_size) --m_size;
    }

    T& operator[](uint64_t i) { return m_data[i]; }
    const T& operator[](uint64_t i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }
    const T& back() const { return m_data[m_size - 1]; }

    uint64_t getSize() const { return m_size; }
    uint64_t getCapacity() const { return m_capacity; }
    bool isEmpty() const { return m_size == 0; }
    T* getPtr() { return m_data; }
    const T* getPtr() const { return m_data; }

    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    static bool allocateStorage(uint64_t count, T*& out)
    {
        if (count > SIZE_MAX / sizeof(T)) return false;
        out = static_cast<T*>(Alloc::getInstance().allocate(count * sizeof(T), "Array", __LINE__));
        return out != nullptr;
    }

    bool reallocate(uint64_t newCapacity, bool keep)
    {
        T* storage = nullptr;
        if (!allocateStorage(newCapacity, storage)) return false;
        if (keep && m_data)
        {
            const uint64_t n = m_capacity < newCapacity ? m_capacity : newCapacity;
            std::memcpy(static_cast<void*>(storage), m_data, n * sizeof(T));
        }
        if (m_data) Alloc::getInstance().deallocate(m_data);
        m_data = storage;
        m_capacity = newCapacity;
        if (m_size > newCapacity) m_size = newCapacity;
        return true;
    }

    void copyFrom(const Array& o)
    {
        m_data = nullptr;
        m_size = m_capacity = 0;
        if (o.m_capacity == 0 || !allocateStorage(o.m_capacity, m_data)) return;
        std::memcpy(static_cast<void*>(m_data), o.m_data, o.m_size * sizeof(T));
        m_size = o.m_size;
        m_capacity = o.m_capacity;
    }

    void release()
    {
        if (m_data) Alloc::getInstance().deallocate(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

    T* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

// An array with room for 128 elements; adds nothing.
template <typename T>
class GlobalArray : public Array<T, 128>
{
};
} // namespace Tarnel
