#pragma once

// The learned denoiser: one of eight networks, chosen by the auxiliary
// images given (colour alone, or colour with albedo, normals and depth), the
// dynamic range ("useHDR") and the pass's compute type. User parameters, in
// catalogue order: 0 "colorImg", 1 "albedoImg", 2 "normalsImg", 3
// "depthImg", 4 "modelPath", 5 "useHDR".
#include "ai/AIFilterPass.h"

namespace fwx::ai
{
class AIDenoiserFilterPass : public AIFilterPass
{
public:
    enum InputComponents : uint32_t
    {
        // The colour image only (the "c3" networks).
        INPUT_COMPONENTS_COLOR = 0,
        // Colour with albedo, normals and depth (the "c9" networks).
        INPUT_COMPONENTS_COLOR_ALBEDO_NORMAL_DEPTH = 1,
    };
    enum DynamicRange : uint32_t
    {
        DYNAMIC_RANGE_HIGH = 0,
        DYNAMIC_RANGE_LOW = 1,
    };

    using AIFilterPass::AIFilterPass;

    void Update(std::shared_ptr<FilterParameter> input, const std::vector<std::shared_ptr<FilterParameter>>& params) override;
    // FWX_ERROR_INVALID_PARAMETER "Cannot find denoise model for images and
    // image formats provided" for a compute type without networks.
    AIModelType GetModelType(const std::vector<std::shared_ptr<FilterParameter>>& params) const override;

    // FWX_ERROR_INVALID_PARAMETER "Color input missing", or the first
    // missing guide of an incomplete set: "Albedo input missing", "Normal
    // input missing", "Depth input missing".
    InputComponents GetInputComponents(const std::vector<std::shared_ptr<FilterParameter>>& params) const;
    // High when "useHDR" is not 0.
    DynamicRange GetDynamicRange(const std::vector<std::shared_ptr<FilterParameter>>& params) const;
};

// The pass with a new inference context on the context's queue (the
// inference library is loaded here on first use); modelPath is the filter's
// "modelPath" parameter.
std::shared_ptr<FilterPass> CreateDenoiserFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath);
} // namespace fwx::ai
