#pragma once

// One OpenCL reference to an object, or none: the common core of the
// context, queue, buffer and kernel wrappers. Adopting takes over a
// reference the caller already owns, wrapping retains a new one; copying
// retains, moving transfers, destruction releases (a failing release is
// dropped: destructors never throw).

#include <utility>

#include "brannox/cl/Calls.h"
#include "brannox/cl/Status.h"

namespace QND::Brannox::CL {

template <class T, Call RetainCall, cl_int (*RetainFn)(T), Call ReleaseCall, cl_int (*ReleaseFn)(T)>
class Handle
{
public:
    Handle() = default;
    ~Handle() { Reset(); }

    // A new reference of our own to `object` (none for null).
    static Handle Wrap(T object)
    {
        Handle handle;
        if (object) {
            CheckStatus(CallName(RetainCall), Invoke(RetainCall, RetainFn, object));
            handle.m_object = object;
        }
        return handle;
    }
    // Takes over the caller's reference.
    static Handle Adopt(T object)
    {
        Handle handle;
        handle.m_object = object;
        return handle;
    }

    Handle(const Handle& other)
        : Handle(Wrap(other.m_object))
    {
    }
    Handle(Handle&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    Handle& operator=(const Handle& other)
    {
        if (this != &other)
            *this = Wrap(other.m_object);
        return *this;
    }
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    T Get() const { return m_object; }

    void Reset() noexcept
    {
        if (m_object)
            Invoke(ReleaseCall, ReleaseFn, std::exchange(m_object, nullptr));
    }

private:
    T m_object = nullptr;
};

} // namespace QND::Brannox::CL
