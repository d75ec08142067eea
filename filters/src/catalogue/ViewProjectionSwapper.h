#pragma once

// A kernel argument that binds two view-projection matrices at every
// launch: the one of the launch before (the current one at the first
// launch), then the current value of the followed parameter.
#include "engine/InternalParameter.h"

#include <array>

namespace fwx
{
class ViewProjectionSwapper : public InternalParameter
{
public:
    explicit ViewProjectionSwapper(std::shared_ptr<FilterParameter> matrix);
    // FWX_ERROR_INVALID_PARAMETER "Parameter was not set, or type mismatch"
    // when the parameter does not hold sixteen floats; the previous matrix
    // is then left as it was.
    void AttachToExecutable(kvn::Launcher& launcher) override;

private:
    std::array<float, 16> m_previous{};
    bool m_initialised = false;
};
} // namespace fwx
