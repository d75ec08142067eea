/*
 * Binds a learned filter pass to a model file chosen at run time: a change of the path parameter
 * requests a reload, and Update hands over the input size and the user's path before it prepares
 * the model.
 */
#include "ai/AICustomModelFilterPass.h"

#include "ai/LearnedPassParameters.h"

namespace fwx::ai
{
AICustomModelFilterPass::AICustomModelFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath,
                                                 QNDContext* qndContext)
    : AIFilterPass(context, modelPath, qndContext),
      m_pathSubscription(Subscription::Subscribe(modelPath, [this] { RequestReload(); }))
{
}

AIModelType AICustomModelFilterPass::GetModelType(const UserParameters&) const { return kCustomModelType; }

std::string AICustomModelFilterPass::GetModelFilename() const
{
    const std::string path = GetModelPathParameter()->GetValue<std::string>();
    CheckModelFileReadable(path);
    return path;
}

void AICustomModelFilterPass::Update(std::shared_ptr<FilterParameter> input, const UserParameters& params)
{
    SetInputSize(input);
    // GetModelFilename reads the path from this parameter, not from `params`, so the user's value
    // has to be stored here before PrepareModel runs.
    GetModelPathParameter()->SetValue(ParameterValue(UserParameter(params, 0).GetValue<std::string>()));
    PrepareModel();
}

std::shared_ptr<FilterPass> CreateCustomModelFilterPass(fwx::Context* context,
                                                        std::shared_ptr<FilterParameter> modelPath)
{
    return std::make_shared<AICustomModelFilterPass>(context, std::move(modelPath), CreateQNDContext(context));
}
} // namespace fwx::ai
