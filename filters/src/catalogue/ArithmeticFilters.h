#pragma once

// Builders of the arithmetic, conversion and user-defined filter types
// (0, 18, 19, 24, 49, 52, 53, 54) and of the six binary operations
// (80 to 85, through Filter::InitializeBinaryOperationFilter).
namespace fwx
{
class Filter;

namespace catalogue
{
void BuildMathTest(Filter& filter);
void BuildWeightedSum(Filter& filter);
void BuildMultiplication(Filter& filter);
void BuildUserDefined(Filter& filter);
void BuildScalarMultiplication(Filter& filter);
void BuildNdcDepth(Filter& filter);
void BuildConversion(Filter& filter);
void BuildBgraToRgba(Filter& filter);
void BuildAdd(Filter& filter);
void BuildMul(Filter& filter);
void BuildSub(Filter& filter);
void BuildDiv(Filter& filter);
void BuildMax(Filter& filter);
void BuildMin(Filter& filter);
} // namespace catalogue
} // namespace fwx
