/*
 * Builds the shared GPU environment from a queue and derives the per-model copy that alone carries
 * a memory manager.
 */
#include "brannox/Env.h"

#include <utility>

#include "common/Exception.h"

namespace QND::Brannox {

// Members initialise in declaration order: the queue must come first, because the other three are
// made from it.
Env::Env(CL::Queue queue)
    : m_queue(std::move(queue))
    , m_context(m_queue.GetContext())
    , m_programs(std::make_shared<CL::ProgramManager>(m_queue))
    , m_handle(std::make_shared<Bnx::Handle>(m_queue))
{
}

Env Env::WithMemoryManager() const
{
    Env copy(*this);
    copy.m_memory_manager = std::make_shared<Brannox::MemoryManager>(copy.m_context);
    return copy;
}

const std::shared_ptr<Brannox::MemoryManager>& Env::MemoryManager() const
{
    if (!m_memory_manager)
        throw Exception() << "The environment has no memory manager";
    return m_memory_manager;
}

} // namespace QND::Brannox
