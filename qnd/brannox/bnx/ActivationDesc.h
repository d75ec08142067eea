#pragma once

// An activation descriptor of the primitives layer, owned: made and set at
// construction, destroyed with the wrapper. Movable, not copyable.

#include "brannox/primitives/Brannox.h"

namespace QND::Brannox::Bnx {

class ActivationDesc
{
public:
    ActivationDesc() = default;
    // Creates the descriptor and sets (mode, alpha, beta, gamma 0); a
    // failing call is thrown through CheckStatus and leaves nothing behind.
    ActivationDesc(brannoxActivationMode_t mode, float alpha, float beta);
    ActivationDesc(ActivationDesc&& other) noexcept;
    ActivationDesc& operator=(ActivationDesc&& other) noexcept;
    ActivationDesc(const ActivationDesc&) = delete;
    ActivationDesc& operator=(const ActivationDesc&) = delete;
    // A failing brannoxDestroyActivationDescriptor is dropped.
    ~ActivationDesc();

    operator brannoxActivationDescriptor*() const { return m_handle; }

private:
    void Release() noexcept;

    brannoxActivationDescriptor* m_handle = nullptr;
};

} // namespace QND::Brannox::Bnx
