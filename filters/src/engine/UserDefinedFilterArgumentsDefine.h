#pragma once

// The argument-list define of a user-defined filter: every parameter that
// the host adds to such a filter becomes one more kernel argument, declared
// through this define's text.
#include "engine/Define.h"

#include <memory>
#include <string>
#include <vector>

namespace fwx
{
class Context;

class UserDefinedFilterArgumentsDefine : public Define
{
public:
    // context (not owned) gives the device type, and with it the dialect.
    UserDefinedFilterArgumentsDefine(std::string name, Context* context);

    // OpenCL C and Metal: " -D name=" then ",/**/" and one declaration per
    // argument, then a blank. HLSL: the non-image declarations, then the
    // image arguments as EXTRA_BUFFERS and the constant-buffer index.
    // FWX_ERROR_INTERNAL_ERROR for an argument of a type above 18.
    std::string GetDefine() override;
    // Appends an argument parameter; the inherited source stays as it is.
    void SetSource(std::shared_ptr<FilterParameter> parameter) override;

    const std::vector<std::shared_ptr<FilterParameter>>& GetArguments() const { return m_arguments; }

private:
    std::vector<std::shared_ptr<FilterParameter>> m_arguments;
    Context* m_context;
};
} // namespace fwx
