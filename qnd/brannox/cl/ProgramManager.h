#pragma once

// The built kernels of one OpenCL context: each (kernel name, build
// options) pair is compiled once and kept for the manager's life. Name and
// options stay apart in the key, so "Relu" with "6" is not "Relu6" without
// options. The source is not part of the key: kernel names are unique in
// the back end.

#include <map>
#include <string>
#include <utility>

#include "brannox/cl/Context.h"
#include "brannox/cl/Kernel.h"
#include "brannox/cl/Program.h"
#include "brannox/cl/Queue.h"

namespace QND::Brannox::CL {

class ProgramManager
{
public:
    explicit ProgramManager(const Queue& queue);
    ProgramManager(const ProgramManager&) = delete;
    ProgramManager& operator=(const ProgramManager&) = delete;

    // The kernel `name` of `source` built with `options`: the kept one when
    // this pair was built before (no OpenCL call), else built now. A failed
    // build keeps nothing and throws. The reference lives as long as the
    // manager.
    const Kernel& BuildKernel(const char* name, const char* source, const std::string& options) const;

private:
    Queue m_queue;
    Context m_context;
    // Destroyed first; each entry releases its kernel, then its program.
    mutable std::map<std::pair<std::string, std::string>, std::pair<Program, Kernel>> m_kernels;
};

} // namespace QND::Brannox::CL
