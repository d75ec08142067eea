/*
 * Picks an upscaling network from the mode and the compute type, publishes twice the input size
 * and prepares the network. Update works in a fixed order: the base class's size parameters are
 * written first, because the doubled sizes are read back from them, and the preparation comes
 * last, once size and type are both set. Inference itself is inherited.
 */
#include "ai/AIUpscaleFilterPass.h"

#include "ai/LearnedPassParameters.h"
#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx::ai
{
namespace
{
constexpr size_t kUpscalerMode = 0;
// These bounds match the upscaler entries of ModelInputStrings and have to move with them.
constexpr AIModelType kFirstUpscalerModel = 8;
constexpr AIModelType kLastUpscalerModel = 11;
} // namespace

// Both output sizes stay 0 until the first successful Update.
AIUpscaleFilterPass::AIUpscaleFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath,
                                         QNDContext* qndContext)
    : AIFilterPass(context, std::move(modelPath), qndContext),
      m_outputWidth(std::make_shared<FilterParameter>("", ParameterValue(uint32_t(0)), "")),
      m_outputHeight(std::make_shared<FilterParameter>("", ParameterValue(uint32_t(0)), ""))
{
}

AIUpscaleFilterPass::~AIUpscaleFilterPass()
{
    m_outputWidth.reset();
    m_outputHeight.reset();
}

AIModelType AIUpscaleFilterPass::GetModelType(const UserParameters& params) const
{
    const uint32_t mode = UserParameter(params, kUpscalerMode).GetValue<uint32_t>();
    // Mode 3 gives type 9 at half precision and 8 otherwise, whereas modes 1 and 2 give 10 and 11
    // whatever the compute type.
    const std::optional<AIModelType> type = UpscalerModelType(mode, GetComputeType());
    if (!type)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected model type parameter value: %d", int(mode));
    return *type;
}

void AIUpscaleFilterPass::Update(std::shared_ptr<FilterParameter> input, const UserParameters& params)
{
    SetInputSize(input);
    GetModelTypeParameter()->SetValue(ParameterValue(GetModelType(params)));
    const AIModelType type = GetModelTypeParameter()->GetValue<uint32_t>();
    // UpscalerModelType returns only 8 to 11, so this catches a subclass whose GetModelType
    // answers something else.
    if (type < kFirstUpscalerModel || type > kLastUpscalerModel)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Unexpected model type parameter value: %d", int(type));
    m_outputWidth->SetValue(ParameterValue(uint32_t(GetInputWidthParameter()->GetValue<uint32_t>() * 2u)));
    m_outputHeight->SetValue(ParameterValue(uint32_t(GetInputHeightParameter()->GetValue<uint32_t>() * 2u)));
    PrepareModel();
}

std::shared_ptr<FilterPass> CreateUpscalerFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath)
{
    return std::make_shared<AIUpscaleFilterPass>(context, std::move(modelPath), CreateQNDContext(context));
}
} // namespace fwx::ai
