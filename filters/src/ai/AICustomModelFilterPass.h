#pragma once

// Runs the network file the user names in "modelPath" (user parameter 0):
// no folder and no environment variable take part, and a new path is loaded
// and prepared at the next Update.
#include "ai/AIFilterPass.h"

namespace fwx::ai
{
class AICustomModelFilterPass : public AIFilterPass
{
public:
    AICustomModelFilterPass(fwx::Context* context, std::shared_ptr<FilterParameter> modelPath, QNDContext* qndContext);

    void Update(std::shared_ptr<FilterParameter> input, const std::vector<std::shared_ptr<FilterParameter>>& params) override;
    // Always 12, a user's file.
    AIModelType GetModelType(const std::vector<std::shared_ptr<FilterParameter>>& params) const override;
    // "modelPath" as it stands; FWX_ERROR_IO_ERROR "File not found: %s"
    // when it cannot be opened.
    std::string GetModelFilename() const override;

private:
    Subscription m_pathSubscription;
};

std::shared_ptr<FilterPass> CreateCustomModelFilterPass(fwx::Context* context,
                                                        std::shared_ptr<FilterParameter> modelPath);
} // namespace fwx::ai
