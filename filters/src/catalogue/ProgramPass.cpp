#include "catalogue/ProgramPass.h"

#include "engine/Context.h"
#include "interface/Exception.h"
#include "kernels/Programs.h"

#include <Ferrow.h>

namespace fwx::catalogue
{
std::shared_ptr<FilterPass> AddProgramPass(Filter& filter, const char* program, const char* kernel,
                                           std::shared_ptr<FilterParameter> size, FilterPass::GroupDim dim)
{
    const char** source = cl::Program(program);
    if (!source)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Program %s is not embedded", program);
    return filter.AddPass(filter.GetContext()->GetKernelsPath() + program, kernel, {{cl::common(), 1}, {source, 1}},
                          std::move(size), dim);
}

std::shared_ptr<FilterPass> AddPixelPass(Filter& filter, const char* program, const char* kernel,
                                         const std::vector<std::shared_ptr<FilterParameter>>& arguments)
{
    auto pass = AddProgramPass(filter, program, kernel, filter.DstBufferSize());
    pass->AttachExternalParameter(filter.SrcBuffer());
    pass->AttachExternalParameter(filter.DstBuffer());
    pass->AttachExternalParameters(arguments);
    return pass;
}

std::vector<std::shared_ptr<FilterParameter>> AddFloatParameters(Filter& filter, const std::vector<FloatRow>& rows)
{
    std::vector<std::shared_ptr<FilterParameter>> made;
    for (const FloatRow& row : rows)
        made.push_back(row.ranged ? filter.AddUserParameter(row.name, row.value, row.min, row.max, row.description)
                                  : filter.AddUserParameter(row.name, row.value, row.description));
    return made;
}
} // namespace fwx::catalogue
