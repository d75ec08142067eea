// Every contour stage table against the kernel the device builds from the
// contour program: argument count, names, and whether each is a global
// buffer or a constant of the table's kind.
#include "Integrator/IntegratorGpu/IntegratorGpuContourStages.h"
#include "KvnTestSupport.h"

#include <kvn/Kernel.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nexttest::contourstages
{
namespace
{
using namespace TarnelNext;
using WavefrontStages::ArgSpec;
using WavefrontStages::ArgType;

using ContourArgInfoFn = cl_int (*)(cl_kernel, cl_uint, cl_kernel_arg_info, size_t, void*, size_t*);

ContourArgInfoFn contourArgInfoEntry()
{
    for (const char* name : {"libOpenCL.so.1", "libOpenCL.so", "libOpenCL.so.0"})
        if (void* lib = dlopen(name, RTLD_NOW | RTLD_NOLOAD))
            if (void* f = dlsym(lib, "clGetKernelArgInfo")) return reinterpret_cast<ContourArgInfoFn>(f);
    return nullptr;
}

struct ContourDeviceArg
{
    std::string name, type;
    cl_kernel_arg_address_qualifier address = 0;
};

std::vector<ContourDeviceArg> contourDeviceArgs(ContourArgInfoFn info, cl_kernel k)
{
    cl_uint n = 0;
    __clewGetKernelInfo(k, CL_KERNEL_NUM_ARGS, sizeof(n), &n, nullptr);
    std::vector<ContourDeviceArg> out(n);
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

bool contourTypeFits(ArgType kind, const std::string& type)
{
    switch (kind)
    {
    case ArgType::Int: return type == "int";
    case ArgType::Uint: return type == "uint" || type == "u32" || type == "unsigned int";
    case ArgType::Float: return type == "float";
    case ArgType::Int2: return type == "int2";
    case ArgType::Float4: return type == "float4";
    default: return false;
    }
}

class ContourStageTables : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

TEST_F(ContourStageTables, EveryTableMatchesItsKernelOnTheDevice)
{
    const ContourArgInfoFn info = contourArgInfoEntry();
    ASSERT_NE(info, nullptr);
    const std::string options =
        "-cl-kernel-arg-info -D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6 -D MAX_MAT_BIN_COUNT=64";
    const ClKernels::SourceList src = ClKernels::programSources(ClKernels::Program::Contour);
    for (int32_t k = 0; k < ContourStages::kKernelCount; ++k)
    {
        const WavefrontStages::KernelTable& t = ContourStages::table(ContourStages::Kernel(k));
        SCOPED_TRACE(t.m_name);
        const kvn::Kernel* kernel = m_device->getKernel("TarnelNextTest/ContourStages", t.m_name, options.c_str(),
                                                        src.m_texts, src.m_count, nullptr, 0, true);
        ASSERT_NE(kernel, nullptr);
        std::vector<ArgSpec> want;
        for (int32_t i = 0; i < t.m_count; ++i)
        {
            if (t.m_args[i].m_type == ArgType::OocTextures)
            {
                for (const char* n : {"gOocHeader", "gOocCache", "gNPageReq", "gPageReqs", "gOocPageFault"})
                    want.push_back({n, ArgType::Buffer, false});
                want.push_back({"gOocCacheCfg", ArgType::Uint4, false});
            }
            else
                want.push_back(t.m_args[i]);
        }
        const std::vector<ContourDeviceArg> dev = contourDeviceArgs(info, kernel->m_kernel);
        ASSERT_EQ(dev.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
        {
            EXPECT_EQ(dev[i].name, want[i].m_name) << "argument " << i;
            if (want[i].m_type == ArgType::Buffer)
                EXPECT_EQ(dev[i].address, cl_kernel_arg_address_qualifier(CL_KERNEL_ARG_ADDRESS_GLOBAL))
                    << want[i].m_name;
            else if (want[i].m_type == ArgType::Uint4)
                EXPECT_EQ(dev[i].type, "uint4");
            else
                EXPECT_TRUE(contourTypeFits(want[i].m_type, dev[i].type)) << want[i].m_name << " is " << dev[i].type;
        }
    }
}
} // namespace
} // namespace nexttest::contourstages
