#pragma once

// What everything of the back end needs to run work on the GPU, shared by a
// context, each model's copy, every tensor and every operation: the queue
// and its OpenCL context, the built kernels, the primitives-layer handle on
// the queue, a model's memory manager and the auto-tuning switch. Members
// go in reverse order: memory manager, handle, kernels, context, queue.

#include <memory>

#include "brannox/MemoryManager.h"
#include "brannox/bnx/Handle.h"
#include "brannox/cl/Context.h"
#include "brannox/cl/ProgramManager.h"
#include "brannox/cl/Queue.h"

namespace QND::Brannox {

class Env
{
public:
    // Takes the queue over; its context, a kernel manager and the handle
    // are made on it. No memory manager, auto-tuning off.
    explicit Env(CL::Queue queue);
    // Own OpenCL references to queue and context; the kernels, the handle
    // and the memory manager shared; the flag copied.
    Env(const Env& other) = default;
    Env(Env&& other) noexcept = default;
    Env& operator=(const Env&) = delete;
    Env& operator=(Env&&) = delete;
    ~Env() = default;

    // A copy with a memory manager of its own, for a model.
    Env WithMemoryManager() const;

    const CL::Context& Context() const { return m_context; }
    const CL::Queue& Queue() const { return m_queue; }
    // Only a model's environment has one; a context's fails (internal
    // error).
    const std::shared_ptr<Brannox::MemoryManager>& MemoryManager() const;
    const std::shared_ptr<Bnx::Handle>& Handle() const { return m_handle; }
    const std::shared_ptr<CL::ProgramManager>& Programs() const { return m_programs; }

    bool AutoTuning() const { return m_auto_tuning; }
    void SetAutoTuningOn(bool on) { m_auto_tuning = on; }

private:
    CL::Queue m_queue;
    CL::Context m_context;
    std::shared_ptr<CL::ProgramManager> m_programs;
    std::shared_ptr<Bnx::Handle> m_handle;
    std::shared_ptr<Brannox::MemoryManager> m_memory_manager;
    bool m_auto_tuning = false;
};

} // namespace QND::Brannox
