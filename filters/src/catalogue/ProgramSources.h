#pragma once

// The program list and path of a catalogue pass: the kernel header followed
// by the embedded program `name`, named by the context's kernels folder
// followed directly by the name.
#include "engine/FilterPass.h"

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
// Adds a two-dimensional pass of kernel from program over size.
std::shared_ptr<FilterPass> AddProgramPass(Filter& filter, const char* program, const char* kernel,
                                           std::shared_ptr<FilterParameter> size);
// FWX_ERROR_INVALID_PARAMETER "Operand %s is %ux%u, the output %ux%u" when
// operand is an image whose width or height differs from the output's.
void CheckOperandSize(const char* what, const Image* operand, const Image* output);
} // namespace catalogue
} // namespace fwx
