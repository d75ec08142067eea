// Every stage table of the wavefront integrator against the kernel the
// device builds: the argument count, each argument's name, and whether it is
// a global buffer or a constant of the table's kind, for programs built with
// and without light path expressions.
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"
#include "KvnTestSupport.h"

#include <kvn/Kernel.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nexttest::stagetables
{
namespace
{
using namespace TarnelNext;
using namespace TarnelNext::WavefrontStages;

using ArgInfoFn = cl_int (*)(cl_kernel, cl_uint, cl_kernel_arg_info, size_t, void*, size_t*);

// The loader the device layer opened; argument queries are not part of the
// entries it resolves.
ArgInfoFn argInfoEntry()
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

std::vector<DeviceArg> deviceArgs(ArgInfoFn info, cl_kernel k)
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
bool typeFits(ArgType kind, const std::string& type)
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
// buffers and a uint4.
std::vector<ArgSpec> expanded(const KernelTable& t, bool lpe)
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

class StageTables : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

TEST_F(StageTables, EveryTableMatchesItsKernelOnTheDevice)
{
    const ArgInfoFn info = argInfoEntry();
    ASSERT_NE(info, nullptr);
    // The first-hit program needs one render mode; argument names are kept
    // only on request.
    const std::string base = "-cl-kernel-arg-info -D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6 -D MAX_MAT_BIN_COUNT=64 "
                             "-D RENDER_MODE_FIRST_HIT_UV=1";
    for (bool lpe : {false, true})
    {
        const std::string options = lpe ? base + " -D TNN_ENABLE_LPE -D AOV_BUFFER_SIZE=2" : base;
        for (int32_t k = 0; k < kKernelCount; ++k)
        {
            const KernelTable& t = table(Kernel(k));
            SCOPED_TRACE(std::string(t.m_name) + (lpe ? " with LPE" : ""));
            const ClKernels::SourceList src = ClKernels::programSources(t.m_program);
            const std::string file = std::string("TarnelNextTest/Stages") + ClKernels::programName(t.m_program);
            const kvn::Kernel* kernel = m_device->getKernel(file.c_str(), t.m_name, options.c_str(), src.m_texts,
                                                            src.m_count, nullptr, 0, true);
            ASSERT_NE(kernel, nullptr);
            const std::vector<DeviceArg> dev = deviceArgs(info, kernel->m_kernel);
            const std::vector<ArgSpec> want = expanded(t, lpe);
            ASSERT_EQ(dev.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
            {
                EXPECT_EQ(dev[i].name, want[i].m_name) << "argument " << i;
                if (want[i].m_type == ArgType::Buffer)
                    EXPECT_EQ(dev[i].address, cl_kernel_arg_address_qualifier(CL_KERNEL_ARG_ADDRESS_GLOBAL))
                        << want[i].m_name;
                else
                    EXPECT_TRUE(typeFits(want[i].m_type, dev[i].type)) << want[i].m_name << " is " << dev[i].type;
            }
        }
    }
}

// The binder refuses values that do not follow the table.
TEST(StageArgs, ValuesMustFollowTheTableKinds)
{
    const KernelTable& t = table(Kernel::StoreToStorage);
    ArgList good;
    good.buffer(nullptr).buffer(nullptr).i32(1).i32(8);
    EXPECT_TRUE(matches(t, good));
    ArgList swapped;
    swapped.buffer(nullptr).i32(1).buffer(nullptr).i32(8);
    EXPECT_FALSE(matches(t, swapped));
    ArgList short_;
    short_.buffer(nullptr).buffer(nullptr).i32(1);
    EXPECT_FALSE(matches(t, short_));
    ArgList wrongKind;
    wrongKind.buffer(nullptr).buffer(nullptr).i32(1).f32(8.f);
    EXPECT_FALSE(matches(t, wrongKind));
    ArgList overfull;
    for (int i = 0; i < ArgList::kCapacity + 1; ++i) overfull.i32(i);
    EXPECT_TRUE(overfull.overflowed());
    EXPECT_FALSE(matches(table(Kernel::FillMiss), overfull));
}

TEST(StageArgs, AStageThatDoesNotMatchIsNotLaunched)
{
    ArgList wrong;
    wrong.i32(0);
    const std::string options;
    StageLauncher launcher;
    const Launch l{Kernel::StoreToStorage, &options, &wrong, 64, 64, false, nullptr};
    EXPECT_EQ(launcher.launch(nullptr, l), kStatusBadArguments);
    ArgList right;
    right.buffer(nullptr).buffer(nullptr).i32(1).i32(8);
    const Launch r{Kernel::StoreToStorage, &options, &right, 64, 64, false, nullptr};
    EXPECT_EQ(launcher.launch(nullptr, r), kStatusKernelNotBuilt);
}
} // namespace
} // namespace nexttest::stagetables
