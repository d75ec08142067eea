/*
 * Binds two matrices as consecutive constants and then stores the current one, so the history
 * advances once per successful attach, not once per frame.
 */
#include "catalogue/ViewProjectionSwapper.h"

#include "interface/Exception.h"

#include <kvn/Launcher.h>

#include <Ferrow.h>

namespace fwx
{
ViewProjectionSwapper::ViewProjectionSwapper(std::shared_ptr<FilterParameter> matrix)
    : InternalParameter(std::move(matrix))
{
}

void ViewProjectionSwapper::AttachToExecutable(kvn::Launcher& launcher)
{
    const float16* current = m_parameter->Value().Get<float16>();
    if (!current)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Parameter was not set, or type mismatch");
    if (!m_initialised) {
        m_previous = *current;
        m_initialised = true;
    }
    launcher.setConst(m_previous.data(), sizeof(m_previous));
    launcher.setConst(current->data(), sizeof(*current));
    // Stored only after both constants are bound; any earlier and the kernel would receive the
    // current matrix twice.
    m_previous = *current;
}
} // namespace fwx
