/*
 * Each builder fills an empty Filter with a description, its user parameters and the pass that
 * runs its kernel. Parameters reach a kernel in two ways: as launch arguments, through
 * AttachExternalParameter, or as macros of the program text, through AttachDefine. The builders
 * that take a list of images also hand their lists and count to CheckOperandLists. The six binary
 * operations differ only in operation name and description, and leave the rest to
 * Filter::InitializeBinaryOperationFilter.
 */
#include "catalogue/ArithmeticFilters.h"

#include "catalogue/ProgramSources.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "engine/UserDefinedFilterArgumentsDefine.h"
#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx::catalogue
{
void BuildMathTest(Filter& filter)
{
    filter.description = "";
    InOutPass(filter, "Filters", "MathTestKernel");
}

void BuildWeightedSum(Filter& filter)
{
    filter.description = "Calculates weighted sum of the images.";
    auto inputs = filter.AddUserParameter("inputs", ObjectList{}, "");
    auto weights = filter.AddUserParameter("weights", FloatList{}, "");
    auto count = filter.AddUserParameter("inputsNum", 0u, nullptr);
    auto pass = InOutPass(filter, "Math", "WeightedSumKernel");
    pass->AttachExternalParameter(inputs);
    pass->AttachExternalParameter(weights);
    // The number of images is a macro and not an argument, so the program text depends on it. The
    // same count goes to CheckOperandLists below, together with both lists.
    pass->AttachDefine("INPUTS_NUM", count);
    CheckOperandLists(filter, inputs, count, weights, "weights");
}

void BuildMultiplication(Filter& filter)
{
    filter.description = "Calculates production of the images.";
    auto inputs = filter.AddUserParameter("inputs", ObjectList{}, "");
    auto count = filter.AddUserParameter("inputsNum", 0u, nullptr);
    auto pass = InOutPass(filter, "Math", "MultiplicationKernel");
    pass->AttachExternalParameter(inputs);
    pass->AttachDefine("INPUTS_NUM", count);
    // This filter has no per-image factors, so the places of the second list and its name stay
    // null.
    CheckOperandLists(filter, inputs, count, nullptr, nullptr);
}

void BuildUserDefined(Filter& filter)
{
    filter.description = "Arbitrary user defined filter.";
    auto declarations = filter.AddUserParameter("declarations", ";", "User defined declarations.");
    auto code = filter.AddUserParameter("code", "", "User defined code.");
    auto pass = InOutPass(filter, "UserDefinedFilter", "UserDefinedKernel");
    // Both texts are pasted into the program as macros, so they must be valid kernel source.
    pass->AttachDefine("DECLARATIONS", declarations);
    pass->AttachDefine("DEFINED_FUNCTION", code);
    pass->AttachDefine(new UserDefinedFilterArgumentsDefine("EXTRA_ARGUMENTS", filter.GetContext()));
}

void BuildScalarMultiplication(Filter& filter)
{
    filter.description = "Calculates multiplation of an image per a scalar.";
    filter.AddUserParameter("scalar", 1.0f, "multiplicator parameter");
    auto pass = InOutPass(filter, "ScalarMath", "ScalarMultiplicationKernel");
    // Attaches the whole user parameter list, so a parameter added above this line becomes a
    // kernel argument too.
    pass->AttachExternalParameters(filter.GetUserParameters());
}

void BuildNdcDepth(Filter& filter)
{
    filter.description = "Recovers depth from normalized device coordinates (NDC).";
    auto matrix = filter.AddUserParameter("viewProjMatrix", kIdentityMatrix, "");
    InOutPass(filter, "NDCDepth", "NDCDepth")->AttachExternalParameter(matrix);
}

void BuildConversion(Filter& filter)
{
    filter.description = "Convert image from one format to another.";
    InOutPass(filter, "Conversion", "ConversionKernel")->AttachExternalParameter(filter.SrcBuffer());
}

void BuildBgraToRgba(Filter& filter)
{
    filter.description = "Convert BGRA to RGBA and vice versa.";
    InOutPass(filter, "BGRAtoRGBA", "BGRAtoRGBAKernel");
}

// The first text ends up in the define "OPCODE=add" and the second is the description. With an
// image on the left and a vector on the right, the run uses kernels[0][1],
// BinaryOperationBVKernel.
void BuildAdd(Filter& filter) { filter.InitializeBinaryOperationFilter("add", "Add images."); }
void BuildMul(Filter& filter) { filter.InitializeBinaryOperationFilter("mul", "Multiply images."); }
void BuildSub(Filter& filter) { filter.InitializeBinaryOperationFilter("sub", "Subtract images."); }
void BuildDiv(Filter& filter) { filter.InitializeBinaryOperationFilter("div", "Divide images."); }
void BuildMax(Filter& filter) { filter.InitializeBinaryOperationFilter("max", "Maximum value images."); }
void BuildMin(Filter& filter) { filter.InitializeBinaryOperationFilter("min", "Minimum value images."); }
} // namespace fwx::catalogue
