#include "brannox/cl/Context.h"

#include <string>

namespace QND::Brannox::CL {

Context::Context(cl_context context)
    : m_context(decltype(m_context)::Wrap(context))
{
}

std::vector<cl_device_id> Context::GetDevices() const
{
    cl_uint count = 0;
    CheckStatus("clGetContextInfo",
                QND_CL(clGetContextInfo, m_context.Get(), CL_CONTEXT_NUM_DEVICES, sizeof count, &count, nullptr));
    std::vector<cl_device_id> devices(count);
    if (count != 0)
        CheckStatus("clGetContextInfo", QND_CL(clGetContextInfo, m_context.Get(), CL_CONTEXT_DEVICES,
                                               count * sizeof(cl_device_id), devices.data(), nullptr));
    return devices;
}

namespace Details {

bool HasExtension(std::string extensions, const std::string& extension)
{
    // The reported text ends in its terminating zero; the last character
    // becomes a blank so that the last word ends like the others.
    if (!extensions.empty() && extensions.back() == '\0')
        extensions.back() = ' ';
    else
        extensions += ' ';
    const std::string word = extension + ' ';
    for (size_t at = extensions.find(word); at != std::string::npos; at = extensions.find(word, at + 1))
        if (at == 0 || extensions[at - 1] == ' ')
            return true;
    return false;
}

} // namespace Details

bool Context::IsFloat16Supported() const
{
    for (cl_device_id device : GetDevices()) {
        size_t size = 0;
        CheckStatus("clGetDeviceInfo", DeviceInfo(device, CL_DEVICE_EXTENSIONS, 0, nullptr, &size));
        std::string extensions(size, '\0');
        if (size != 0)
            CheckStatus("clGetDeviceInfo", DeviceInfo(device, CL_DEVICE_EXTENSIONS, size, extensions.data(), nullptr));
        if (!Details::HasExtension(std::move(extensions), "cl_khr_fp16"))
            return false;
    }
    return true;
}

} // namespace QND::Brannox::CL
