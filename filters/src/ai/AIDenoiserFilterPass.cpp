/*
 * Turns the images and the HDR setting of a denoising filter into one model type and gets that
 * network ready. Update stores the input size and the model type in the base class's parameters,
 * whose change callbacks mark what is out of date, and PrepareModel then does the pending work. It
 * has to run before Enqueue, which the base class supplies.
 */
#include "ai/AIDenoiserFilterPass.h"

#include "ai/LearnedPassParameters.h"
#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx::ai
{
namespace
{
enum DenoiserParameter : size_t
{
    DENOISER_COLOR = 0,
    DENOISER_ALBEDO = 1,
    DENOISER_NORMALS = 2,
    DENOISER_DEPTH = 3,
    // Position 4 is left out because the model folder reaches the base class through the
    // constructor.
    DENOISER_USE_HDR = 5,
};
} // namespace

AIDenoiserFilterPass::InputComponents AIDenoiserFilterPass::GetInputComponents(const UserParameters& params) const
{
    if (!HoldsImage(params, DENOISER_COLOR))
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Color input missing");
    const bool albedo = HoldsImage(params, DENOISER_ALBEDO);
    const bool normals = HoldsImage(params, DENOISER_NORMALS);
    const bool depth = HoldsImage(params, DENOISER_DEPTH);
    if (albedo && normals && depth)
        return INPUT_COMPONENTS_COLOR_ALBEDO_NORMAL_DEPTH;
    if (!albedo && !normals && !depth)
        return INPUT_COMPONENTS_COLOR;
    // Guides come all together or not at all, and the first gap is named: with albedo and depth
    // but no normals the text is "Normal input missing".
    FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "%s",
              !albedo ? "Albedo input missing" : !normals ? "Normal input missing" : "Depth input missing");
}

AIDenoiserFilterPass::DynamicRange AIDenoiserFilterPass::GetDynamicRange(const UserParameters& params) const
{
    return UserParameter(params, DENOISER_USE_HDR).GetValue<uint32_t>() != 0 ? DYNAMIC_RANGE_HIGH : DYNAMIC_RANGE_LOW;
}

AIModelType AIDenoiserFilterPass::GetModelType(const UserParameters& params) const
{
    const InputComponents components = GetInputComponents(params);
    const DynamicRange range = GetDynamicRange(params);
    // Half precision, high range and colour alone give model type 7, for example.
    const std::optional<AIModelType> type = DenoiserModelType(GetComputeType(), range, components);
    if (!type)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Cannot find denoise model for images and image formats provided");
    return *type;
}

void AIDenoiserFilterPass::Update(std::shared_ptr<FilterParameter> input, const UserParameters& params)
{
    SetInputSize(input);
    GetModelTypeParameter()->SetValue(ParameterValue(GetModelType(params)));
    PrepareModel();
}

std::shared_ptr<FilterPass> CreateDenoiserFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath)
{
    return std::make_shared<AIDenoiserFilterPass>(context, std::move(modelPath), CreateQNDContext(context));
}
} // namespace fwx::ai
