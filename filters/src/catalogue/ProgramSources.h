#pragma once

// The program list and path of a catalogue pass: the kernel header followed
// by the embedded program `name`, named by the context's kernels folder
// followed directly by the name.
#include "engine/FilterPass.h"

#include <functional>
#include <string>

namespace fwx
{
class Context;
class Filter;
class Image;

namespace catalogue
{
// FWX_ERROR_INTERNAL_ERROR "Program %s is not embedded" for an unknown name.
FilterPass::Sources ProgramSources(const char* name);
std::string ProgramPath(const Context& context, const char* name);
// Adds a pass of kernel from program over size, in groups of dim.
std::shared_ptr<FilterPass> AddProgramPass(Filter& filter, const char* program, const char* kernel,
                                           std::shared_ptr<FilterParameter> size,
                                           FilterPass::GroupDim dim = FilterPass::GROUP_DIM_2D);
// The one pass of a type over "dstBufferSize" with the input and output as
// its first arguments.
std::shared_ptr<FilterPass> InOutPass(Filter& filter, const char* program, const char* kernel);
// How the work-items of a pass cover its output: each takes `columns`
// pixels of a row and `rows` rows, in work-groups of group[0] x group[1].
struct PixelSpan
{
    uint32_t columns = 1;
    uint32_t rows = 1;
    uint32_t group[2] = {8, 8};
};
// InOutPass whose launch follows span(), read before every run: the
// output's size divided by the span (rounded up), in the span's groups.
std::shared_ptr<FilterPass> InOutSpanPass(Filter& filter, const char* program, const char* kernel,
                                          std::function<PixelSpan()> span);
// FWX_ERROR_INVALID_PARAMETER "Operand %s is %ux%u, the output %ux%u" when
// operand is an image whose width or height differs from the output's.
void CheckOperandSize(const char* what, const Image* operand, const Image* output);
// The default of view-projection matrices (row-major).
inline const float16 kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The kernels' own limit of list images; a larger count fails their build.
inline constexpr uint32_t kMaxListImages = 6;
// A pre-execution check of an image list: every image is the output's size
// (FWX_ERROR_INVALID_PARAMETER otherwise), and the list (and weights, when
// given) hold at least the count's images when the count is within the
// kernels' limit.
void CheckOperandLists(Filter& filter, const std::shared_ptr<FilterParameter>& inputs,
                       const std::shared_ptr<FilterParameter>& count, const std::shared_ptr<FilterParameter>& weights,
                       const char* weightsName);
} // namespace catalogue
} // namespace fwx
