/*
 * Owns one activation descriptor through a raw pointer that is null when there is nothing to
 * destroy. Construction is two calls, create then set, and every later release goes through
 * Release.
 */
#include "brannox/bnx/ActivationDesc.h"

#include <utility>

#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"

namespace QND::Brannox::Bnx {

ActivationDesc::ActivationDesc(brannoxActivationMode_t mode, float alpha, float beta)
{
    CheckStatus("brannoxCreateActivationDescriptor(&m_handle)", QND_BNX(brannoxCreateActivationDescriptor, &m_handle));
    try {
        CheckStatus("brannoxSetActivationDescriptor(m_handle, mode, alpha, beta, gamma)",
                    QND_BNX(brannoxSetActivationDescriptor, m_handle, mode, double(alpha), double(beta), 0.0));
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the descriptor just
        // created has to be destroyed here.
        Release();
        throw;
    }
}

ActivationDesc::ActivationDesc(ActivationDesc&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

ActivationDesc& ActivationDesc::operator=(ActivationDesc&& other) noexcept
{
    if (this != &other) {
        // The old descriptor goes before the new one is taken over; without the self test, a
        // self-move would destroy the descriptor it means to keep.
        Release();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

ActivationDesc::~ActivationDesc()
{
    Release();
}

void ActivationDesc::Release() noexcept
{
    if (m_handle)
        QND_BNX(brannoxDestroyActivationDescriptor, m_handle);
    m_handle = nullptr;
}

} // namespace QND::Brannox::Bnx
