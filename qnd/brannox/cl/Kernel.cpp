#include "brannox/cl/Kernel.h"

#include "brannox/cl/Program.h"

namespace QND::Brannox::CL {

Kernel::Kernel(const Program& program, const char* name)
{
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = QND_CL(clCreateKernel, program, name, &status);
    CheckStatus("clCreateKernel", status);
    m_kernel = decltype(m_kernel)::Adopt(kernel);
}

void Kernel::AddArg(unsigned int& index, const Buffer& buffer) const
{
    const cl_mem memory = buffer;
    CheckStatus("clSetKernelArg", QND_CL(clSetKernelArg, m_kernel.Get(), index, sizeof memory, &memory));
    ++index;
}

} // namespace QND::Brannox::CL
