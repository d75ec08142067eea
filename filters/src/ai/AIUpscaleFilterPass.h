#pragma once

// The learned upscaler by a factor of two: one of four networks, chosen by
// the filter's "mode" (user parameter 0; 1 to 3) and the compute type. It
// publishes the output size, twice the input's.
#include "ai/AIFilterPass.h"

namespace fwx::ai
{
class AIUpscaleFilterPass : public AIFilterPass
{
public:
    AIUpscaleFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath, QNDContext* qndContext);
    ~AIUpscaleFilterPass() override;

    // FWX_ERROR_INTERNAL_ERROR "Unexpected model type parameter value: %d"
    // when the chosen model is no upscaler.
    void Update(std::shared_ptr<FilterParameter> input, const std::vector<std::shared_ptr<FilterParameter>>& params) override;
    // FWX_ERROR_INVALID_PARAMETER "Unexpected model type parameter value:
    // %d" for a "mode" other than 1, 2 and 3.
    AIModelType GetModelType(const std::vector<std::shared_ptr<FilterParameter>>& params) const override;

    const std::shared_ptr<FilterParameter>& GetOutputWidthParameter() const { return m_outputWidth; }
    const std::shared_ptr<FilterParameter>& GetOutputHeightParameter() const { return m_outputHeight; }

private:
    std::shared_ptr<FilterParameter> m_outputWidth;
    std::shared_ptr<FilterParameter> m_outputHeight;
};

std::shared_ptr<FilterPass> CreateUpscalerFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath);
} // namespace fwx::ai
