// kzr::ContextObject: the base of every wrapper, which owns one interface
// object of its context.

#include "WrapperCalls.h"

namespace kzr {

ContextObject::ContextObject(Context& context, void* handle)
    : m_shared(detail::WrapperAccess::SharedPtr(context))
    , m_handle(handle)
{
    ++m_shared->wrappers;
}

// The last wrapper of a context already destroyed takes the context's own
// objects with it.
ContextObject::~ContextObject()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    kzrObjectDelete(m_handle);
    --m_shared->wrappers;
    m_shared->ReleaseWhenUnused();
}

kzr_status ContextObject::SetName(const char* name)
{
    return detail::LockAndForward(*this, kzrObjectSetName, m_handle, name);
}

} // namespace kzr
