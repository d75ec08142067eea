#include "engine/UserDefinedFilterArgumentsDefine.h"

#include "engine/Context.h"
#include "engine/FilterParameter.h"
#include "engine/KernelCode.h"
#include "interface/Exception.h"

#include <Ferrow.h>
#include <kvn/Device.h>

namespace fwx
{
UserDefinedFilterArgumentsDefine::UserDefinedFilterArgumentsDefine(std::string name, Context* context)
    : Define(std::move(name), nullptr), m_context(context)
{
}

void UserDefinedFilterArgumentsDefine::SetSource(std::shared_ptr<FilterParameter> parameter)
{
    m_arguments.push_back(std::move(parameter));
}

std::string UserDefinedFilterArgumentsDefine::GetDefine()
{
    CheckDefineName(m_name);
    const kvn::Device* device = m_context ? m_context->GetDevice() : nullptr;
    const int32_t deviceType = device ? static_cast<int32_t>(device->m_type) : kDeviceTypeOpenCl;
    const std::string qualifier = deviceType == kDeviceTypeOpenCl ? "const/**/" : "";
    constexpr uint32_t kImage = ParameterTypeOf<Object*>;

    std::string text = " -D " + m_name + "=";
    std::string buffers;
    uint32_t images = 0;
    for (const std::shared_ptr<FilterParameter>& argument : m_arguments)
    {
        if (!argument || argument->type > kImage)
            FWX_RAISE_CODE(FWX_ERROR_INTERNAL_ERROR);
        // The argument's name is host text: it goes in as a define value.
        const std::string argumentName = DefineValueText(argument->name, m_name);
        const bool image = argument->type == kImage;
        if (deviceType == kDeviceTypeHlsl)
        {
            if (image)
                buffers += "srcBufferType(" + argumentName + "):register(u" + std::to_string(images++ + 2) + ");";
            else
                text += qualifier + ParametersValueTypeNames[argument->type] + "/**/" + argumentName + ";";
        }
        else if (image)
            text += ",/**/srcBufferType(" + argumentName + ")";
        else
            text += ",/**/" + qualifier + ParametersValueTypeNames[argument->type] + "/**/" + argumentName;
    }
    text += " ";
    if (deviceType == kDeviceTypeHlsl)
        text += "-D EXTRA_BUFFERS=" + buffers + " -D CONSTANT_BUFFER_INDEX=b" + std::to_string(images + 2) + " ";
    return text;
}
} // namespace fwx
