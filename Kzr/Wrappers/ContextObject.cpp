// kzr::ContextObject: the base of every wrapper, which owns one interface
// object of its context.

#include "WrapperCalls.h"

namespace kzr {

ContextObject::ContextObject(Context& context, void* handle)
    : m_context(context)
    , m_handle(handle)
{
}

ContextObject::~ContextObject()
{
    std::lock_guard<std::mutex> lock(detail::WrapperAccess::Mutex(*this));
    kzrObjectDelete(m_handle);
}

kzr_status ContextObject::SetName(const char* name)
{
    return detail::LockAndForward(*this, kzrObjectSetName, m_handle, name);
}

} // namespace kzr
