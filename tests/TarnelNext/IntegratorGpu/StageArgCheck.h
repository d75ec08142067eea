// Checks a stage table against the kernel the device builds from it: the
// argument count, each argument's name, and whether it is a global buffer or
// a constant of the table's kind.
#pragma once

#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"
#include "KvnTestSupport.h"

#include <kvn/Kernel.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nexttest::stageargs
{
using TarnelNext::WavefrontStages::ArgSpec;
using TarnelNext::WavefrontStages::ArgType;
using TarnelNext::WavefrontStages::KernelTable;

using ArgInfoFn = cl_int (*)(cl_kernel, cl_uint, cl_kernel_arg_info, size_t, void*, size_t*);

// The loader the device layer opened; argument queries are not part of the
// entries it resolves.
inline ArgInfoFn argInfoEntry()
{
    for (const char* name : {"libOpenCL.so.1", "libOpenCL.so", "libOpenCL.so.0"})
        if (void* lib = dlopen(name, RTLD_NOW | RTLD_NOLOAD))
            if (void* f = dlsym(lib, "clGetKernelArgInfo")) return reinterpret_cast<ArgInfoFn>(f);
    return nullptr;
}

struct DeviceArg
{
    std::string name, type;
    cl_kernel_arg_address_qualifier address = 0;
};

inline std::vector<DeviceArg> deviceArgs(ArgInfoFn info, cl_kernel k)
{
    cl_uint n = 0;
    __clewGetKernelInfo(k, CL_KERNEL_NUM_ARGS, sizeof(n), &n, nullptr);
    std::vector<DeviceArg> out(n);
    for (cl_uint i = 0; i < n; ++i)
    {
        char text[256] = {};
        info(k, i, CL_KERNEL_ARG_NAME, sizeof(text), text, nullptr);
        out[i].name = text;
        char type[256] = {};
        info(k, i, CL_KERNEL_ARG_TYPE_NAME, sizeof(type), type, nullptr);
        out[i].type = type;
        info(k, i, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof(out[i].address), &out[i].address, nullptr);
    }
    return out;
}

// The device's type names each kind may carry (typedefs are reported by
// their own names).
inline bool typeFits(ArgType kind, const std::string& type)
{
    switch (kind)
    {
    case ArgType::Int: return type == "int";
    case ArgType::Uint: return type == "uint" || type == "u32" || type == "unsigned int";
    case ArgType::Float: return type == "float";
    case ArgType::Int2: return type == "int2";
    case ArgType::Float4: return type == "float4";
    case ArgType::Uint4: return type == "uint4";
    default: return false;
    }
}

// The table expanded as the device sees it: the texture block is five
// buffers and a uint4; arguments kept for light path expressions only are
// left out unless `lpe` is set.
inline std::vector<ArgSpec> expanded(const KernelTable& t, bool lpe)
{
    std::vector<ArgSpec> out;
    for (int32_t i = 0; i < t.m_count; ++i)
    {
        const ArgSpec& a = t.m_args[i];
        if (a.m_lpeOnly && !lpe) continue;
        if (a.m_type == ArgType::OocTextures)
        {
            for (const char* n : {"gOocHeader", "gOocCache", "gNPageReq", "gPageReqs", "gOocPageFault"})
                out.push_back({n, ArgType::Buffer, false});
            out.push_back({"gOocCacheCfg", ArgType::Uint4, false});
        }
        else
            out.push_back(a);
    }
    return out;
}

// The kernel's arguments against the expanded table, one by one.
inline void expectArgsFollow(const std::vector<DeviceArg>& dev, const std::vector<ArgSpec>& want)
{
    ASSERT_EQ(dev.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ(dev[i].name, want[i].m_name) << "argument " << i;
        if (want[i].m_type == ArgType::Buffer)
            EXPECT_EQ(dev[i].address, cl_kernel_arg_address_qualifier(CL_KERNEL_ARG_ADDRESS_GLOBAL)) << want[i].m_name;
        else
            EXPECT_TRUE(typeFits(want[i].m_type, dev[i].type)) << want[i].m_name << " is " << dev[i].type;
    }
}

// A device fixture that fails rather than skips when a device was asked for.
class StageTableFixture : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};
} // namespace nexttest::stageargs
