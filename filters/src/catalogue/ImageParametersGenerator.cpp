/*
 * Turns a size, a component count and a component type into three "-D" options describing a named
 * buffer. Both constructors reduce their inputs to callbacks, which GetDefine calls afresh on each
 * request, so a later change of size or type shows in the next string.
 */
#include "catalogue/ImageParametersGenerator.h"

#include "engine/FilterParameter.h"
#include "engine/FilterPass.h"
#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx
{
// The pass is held as a raw pointer and asked for its compute type at each GetDefine, so it must
// outlive this object; null gives "float".
ImageParametersGenerator::ImageParametersGenerator(std::shared_ptr<FilterParameter> size, unsigned components,
                                                   const FilterPass* pass, std::string bufferName)
    // The size is also the define's source, so that a pass it is attached to
    // compiles again when the size changes.
    : Define(std::move(bufferName), size), m_size([size] { return size; }),
      m_components([components] { return components; }),
      m_componentType([pass] { return std::string(pass && pass->GetComputeType() == 1 ? "half" : "float"); })
{
}

ImageParametersGenerator::ImageParametersGenerator(std::function<std::shared_ptr<FilterParameter>()> size,
                                                   std::function<unsigned()> components,
                                                   std::function<std::string()> componentType,
                                                   std::string bufferName)
    : Define(std::move(bufferName), nullptr), m_size(std::move(size)), m_components(std::move(components)),
      m_componentType(std::move(componentType))
{
}

std::string ImageParametersGenerator::GetDefine()
{
    // Name and type are spliced unquoted into the options, so both are checked first.
    CheckDefineName(m_name);
    const std::shared_ptr<FilterParameter> size = m_size ? m_size() : nullptr;
    if (!size)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Parameter was not set, or type mismatch");
    const uint2 extent = size->GetValue<uint2>();
    const std::string type = m_componentType ? m_componentType() : std::string("float");
    CheckDefineName(type);
    // A 640 x 480 float buffer of 3 components named "dstBuffer" gives " -D
    // dstBuffer_Res=make_int2(640,480) -D dstBuffer_COMP_NUM=3 -D dstBuffer_COMP_TYPE=float".
    return " -D " + m_name + "_Res=make_int2(" + std::to_string(extent[0]) + "," + std::to_string(extent[1]) + ")" +
           " -D " + m_name + "_COMP_NUM=" + std::to_string(m_components ? m_components() : 4u) + " -D " + m_name +
           "_COMP_TYPE=" + type;
}
} // namespace fwx
