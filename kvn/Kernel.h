#pragma once

// One built kernel, owned by its device's kernel manager.
#include "kvn/Clew.h"
#include "kvn/DeviceUtils.h"

#include <string>

namespace kvn
{
class Kernel
{
public:
    Kernel(cl_kernel kernel, const char* name) : m_kernel(kernel), m_nameText(name ? name : ""), m_name(m_nameText.c_str())
    {
    }
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    // Releases the OpenCL kernel.
    ~Kernel();

    DeviceType m_type = DEVICE_TYPE_CL;
    cl_kernel m_kernel = nullptr;

private:
    std::string m_nameText;

public:
    // The kernel name as the caller asked for it.
    const char* m_name;
};
} // namespace kvn
