#pragma once

// The primitives-layer handle of one environment, bound to its queue:
// created with the environment and destroyed with it, before the queue is
// released.

#include "brannox/primitives/Brannox.h"

namespace QND::Brannox::Bnx {

class Handle
{
public:
    // Creates the handle on `queue` and reads back the queue it reports; a
    // failing call is thrown through CheckStatus and leaves nothing behind.
    explicit Handle(cl_command_queue queue);
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // A failing brannoxDestroy is dropped.
    ~Handle();

    operator brannoxHandle*() const { return m_handle; }
    // The queue the layer reports for the handle (not retained).
    cl_command_queue Queue() const { return m_queue; }

private:
    brannoxHandle* m_handle = nullptr;
    cl_command_queue m_queue = nullptr;
};

} // namespace QND::Brannox::Bnx
