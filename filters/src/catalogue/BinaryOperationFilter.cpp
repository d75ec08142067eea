// The shared builder of the six binary operations: two operands, each an
// image or a constant vector, selected by the mode texts "LHS" and "RHS".
// Setting an operand selects its mode; a mode change rebuilds the one pass
// at the next run, with the kernel of the mode pair.
#include "catalogue/ProgramSources.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <string>

namespace fwx
{
namespace
{
constexpr const char* kBuffer = "BUFFER";
constexpr const char* kVector = "VECTOR";

// True for "VECTOR", false for "BUFFER"; FWX_ERROR_INVALID_PARAMETER for
// any other mode text.
bool IsVectorMode(const FilterParameter& mode)
{
    const std::string text = mode.GetValue<std::string>();
    if (text == kBuffer)
        return false;
    if (text == kVector)
        return true;
    FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Parameter %s must be BUFFER or VECTOR, not \"%s\"", mode.name.c_str(),
              text.c_str());
    return false;
}
} // namespace

void Filter::InitializeBinaryOperationFilter(const char* operation, const char* text)
{
    description = text;
    auto lhsImg = AddUserParameter("lhsImg", static_cast<Image*>(nullptr), "Left hand side image.");
    auto lhsVec = AddUserParameter("lhsVec", float4{0, 0, 0, 0}, "Left hand side vector.");
    auto lhs = AddUserParameter("LHS", kBuffer, "Left hand side parameter (BUFFER/VECTOR).");
    auto rhsImg = AddUserParameter("rhsImg", static_cast<Image*>(nullptr), "Right hand side image.");
    auto rhsVec = AddUserParameter("rhsVec", float4{0, 0, 0, 0}, "Right hand side vector.");
    auto rhs = AddUserParameter("RHS", kBuffer, "Right hand side parameter (BUFFER/VECTOR).");

    subscriptions.push_back(Subscription::Subscribe(lhsImg, [lhs] { lhs->SetValue(kBuffer); }));
    subscriptions.push_back(Subscription::Subscribe(lhsVec, [lhs] { lhs->SetValue(kVector); }));
    subscriptions.push_back(Subscription::Subscribe(rhsImg, [rhs] { rhs->SetValue(kBuffer); }));
    subscriptions.push_back(Subscription::Subscribe(rhsVec, [rhs] { rhs->SetValue(kVector); }));

    const std::string opcode = std::string("OPCODE=") + operation;
    auto build = [this, opcode, lhsImg, lhsVec, lhs, rhsImg, rhsVec, rhs] {
        const bool lhsVector = IsVectorMode(*lhs);
        const bool rhsVector = IsVectorMode(*rhs);
        static const char* const kernels[2][2] = {{"BinaryOperationBBKernel", "BinaryOperationBVKernel"},
                                                  {"BinaryOperationVBKernel", "BinaryOperationVVKernel"}};
        auto pass = catalogue::AddProgramPass(*this, "BinaryOperation", kernels[lhsVector][rhsVector],
                                              DstBufferSize());
        pass->AttachExternalParameter(lhsVector ? lhsVec : lhsImg);
        pass->AttachExternalParameter(rhsVector ? rhsVec : rhsImg);
        pass->AttachExternalParameter(DstBuffer());
        pass->AddDefine(opcode);
        pass->AttachDefine("LHS", lhs);
        pass->AttachDefine("RHS", rhs);
    };
    AddPassBuilder(build, true);
    RebuildPassesOnChange(lhs);
    RebuildPassesOnChange(rhs);

    // Image operands must have the output's size; the kernels bound their
    // reads by each image's own size, so this is a check of intent.
    AddPreExecCallback(new CustomCallback([this, lhsImg, lhs, rhsImg, rhs] {
        const bool lhsVector = IsVectorMode(*lhs);
        const bool rhsVector = IsVectorMode(*rhs);
        if (!lhsVector)
            catalogue::CheckOperandSize("lhsImg", lhsImg->GetImage(), DstBuffer()->GetImage());
        if (!rhsVector)
            catalogue::CheckOperandSize("rhsImg", rhsImg->GetImage(), DstBuffer()->GetImage());
    }));
}
} // namespace fwx
