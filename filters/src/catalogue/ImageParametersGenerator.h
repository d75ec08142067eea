#pragma once

// The buffer defines of a scratch image that has no fwx::Image behind it:
// " -D <name>_Res=make_int2(w,h) -D <name>_COMP_NUM=<n> -D <name>_COMP_TYPE=<t>",
// read each time the pass assembles its build options. Made either from a
// size parameter (pair of unsigned), a fixed component count and the pass
// (component type "half" when the pass computes in half, else "float"), or
// from three functions giving the size parameter, the count and the type.
#include "engine/Define.h"

#include <functional>
#include <memory>
#include <string>

namespace fwx
{
class FilterParameter;
class FilterPass;

class ImageParametersGenerator : public Define
{
public:
    ImageParametersGenerator(std::shared_ptr<FilterParameter> size, unsigned components, const FilterPass* pass,
                             std::string bufferName);
    ImageParametersGenerator(std::function<std::shared_ptr<FilterParameter>()> size,
                             std::function<unsigned()> components, std::function<std::string()> componentType,
                             std::string bufferName);

    // FWX_ERROR_INVALID_PARAMETER "Parameter was not set, or type mismatch"
    // when the size parameter holds no pair of unsigned.
    std::string GetDefine() override;

private:
    std::function<std::shared_ptr<FilterParameter>()> m_size;
    std::function<unsigned()> m_components;
    std::function<std::string()> m_componentType;
};
} // namespace fwx
