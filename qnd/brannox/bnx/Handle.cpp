/*
 * Creates a primitives-layer handle on a queue and then asks the handle which queue it uses. The
 * two steps must both succeed; if the second fails, the handle is destroyed before the error
 * travels on.
 */
#include "brannox/bnx/Handle.h"

#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"

namespace QND::Brannox::Bnx {

Handle::Handle(cl_command_queue queue)
{
    CheckStatus("brannoxCreateWithStream(&m_handle, queue)", QND_BNX(brannoxCreateWithStream, &m_handle, queue));
    try {
        CheckStatus("brannoxGetStream(m_handle, &m_queue)", QND_BNX(brannoxGetStream, m_handle, &m_queue));
    } catch (...) {
        // The destructor of a half-made object does not run.
        QND_BNX(brannoxDestroy, m_handle);
        throw;
    }
}

Handle::~Handle()
{
    if (m_handle)
        QND_BNX(brannoxDestroy, m_handle);
}

} // namespace QND::Brannox::Bnx
