#include "brannox/cl/ProgramManager.h"

#include "common/Assert.h"

namespace QND::Brannox::CL {

ProgramManager::ProgramManager(const Queue& queue)
    : m_queue(queue)
    , m_context(m_queue.GetContext())
{
}

const Kernel& ProgramManager::BuildKernel(const char* name, const char* source, const std::string& options) const
{
    AssertParamNonNull(name, "name");
    auto key = std::make_pair(std::string(name), options);
    const auto found = m_kernels.find(key);
    if (found != m_kernels.end())
        return found->second.second;
    AssertParamNonNull(source, "source");
    Program program(m_context, key.first, source, options);
    Kernel kernel(program, name);
    const auto inserted = m_kernels.emplace(std::move(key), std::make_pair(std::move(program), std::move(kernel)));
    return inserted.first->second.second;
}

} // namespace QND::Brannox::CL
