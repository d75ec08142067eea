/*
 * Turns rows of float parameters into user parameters of a filter and builds per-pixel passes
 * whose kernel takes the input, the output and then those parameters. The order of the rows is
 * thus the order of the kernel's arguments.
 */
#include "catalogue/ProgramPass.h"

#include "engine/Context.h"
#include "interface/Exception.h"
#include "kernels/Programs.h"

#include <Ferrow.h>

namespace fwx::catalogue
{
std::shared_ptr<FilterPass> AddPixelPass(Filter& filter, const char* program, const char* kernel,
                                         const std::vector<std::shared_ptr<FilterParameter>>& arguments)
{
    auto pass = InOutPass(filter, program, kernel);
    pass->AttachExternalParameters(arguments);
    return pass;
}

std::vector<std::shared_ptr<FilterParameter>> AddFloatParameters(Filter& filter, const std::vector<FloatRow>& rows)
{
    std::vector<std::shared_ptr<FilterParameter>> made;
    // The min and max of a row without a range are ignored.
    for (const FloatRow& row : rows)
        made.push_back(row.ranged ? filter.AddUserParameter(row.name, row.value, row.min, row.max, row.description)
                                  : filter.AddUserParameter(row.name, row.value, row.description));
    return made;
}
} // namespace fwx::catalogue
