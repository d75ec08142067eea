// Programs, kernels and the program manager on PoCL, with the kernel cache
// under this program's own home folder: the cache key and file name, a
// second request without OpenCL calls, options and names kept apart, a new
// manager loading binaries without compiling, damaged files rebuilt and
// rewritten, build and kernel-name errors, and kernel launches.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brannox/cl/Calls.h"
#include "brannox/cl/Program.h"
#include "brannox/cl/ProgramManager.h"
#include "common/utils/MurmurHash64A.h"
#include "engine/KernelsCache.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace fs = std::filesystem;
namespace CL = QND::Brannox::CL;
using CL::Call;
using QndClTest::RuntimeError;
using QndTest::Thrown;
using Bytes = std::vector<unsigned char>;

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new QndClTest::TemporaryHome);

const char* const kScaleSource = R"(
__kernel void Scale(__global const float* in, __global float* out)
{
    const size_t i = get_global_id(0);
#ifdef OFFSET
    out[i] = in[i] * 2.0f + OFFSET;
#else
    out[i] = in[i] * 2.0f;
#endif
}
)";

TEST(QndMurmurHash64A, KnownAnswers)
{
    // The verification value of the hash test suite: keys 0, 1, ..., i-1
    // of every length i below 256 hashed with seed 256 - i, then the 256
    // little-endian results hashed with seed 0; its low 32 bits.
    unsigned char key[256];
    Bytes results(256 * 8);
    for (int i = 0; i < 256; ++i) {
        key[i] = static_cast<unsigned char>(i);
        const uint64_t h = QND::MurmurHash64A(key, size_t(i), uint64_t(256 - i));
        for (int b = 0; b < 8; ++b)
            results[size_t(i) * 8 + b] = static_cast<unsigned char>(h >> (8 * b));
    }
    EXPECT_EQ(uint32_t(QND::MurmurHash64A(results.data(), results.size(), 0)), 0x1F0D3804u);
    EXPECT_EQ(QND::MurmurHash64A("", 0, 0), 0u);
}

fs::path CacheFile(const std::string& name, uint64_t key)
{
    return QND::KernelsCache::GetKernelsDir() / QND::KernelsCache::GetFilename(name, key);
}

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string KernelName(cl_kernel kernel)
{
    char name[256] = {};
    clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr);
    return name;
}

class QndClPrograms : public QndClTest::DeviceTest
{
protected:
    uint64_t Key(const std::string& options)
    {
        std::string bytes = std::string(kScaleSource) + options;
        for (cl_device_id device : m_context.GetDevices()) {
            char name[1024] = {};
            size_t size = 0;
            clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name, name, &size);
            bytes.append(name, size);
        }
        return QND::MurmurHash64A(bytes.data(), bytes.size(), 0xc70f6907);
    }

    // Scale is built from its cached binaries, without a compile.
    bool LoadsFromCache()
    {
        CL::Calls::Reset();
        CL::Program program(m_context, "Scale", kScaleSource, "");
        return CL::Calls::Count(Call::clCreateProgramWithSource) == 0 &&
               CL::Calls::Count(Call::clCreateProgramWithBinary) == 1;
    }

    // Runs Scale over 0, 1, 2, 3.
    std::vector<float> RunScale(const CL::Kernel& kernel)
    {
        const std::vector<float> in = {0.0f, 1.0f, 2.0f, 3.0f};
        CL::Buffer input(m_context, sizeof(float) * 4), output(m_context, sizeof(float) * 4);
        m_queue.WriteBuffer(input, in.data());
        m_queue.RunKernel(kernel, {4}, {}, input, output);
        std::vector<float> out(4);
        void* mapped = m_queue.MapBuffer(output, CL_MAP_READ);
        m_queue.Finish();
        std::memcpy(out.data(), mapped, sizeof(float) * 4);
        m_queue.UnmapBuffer(output, mapped);
        m_queue.Finish();
        return out;
    }
};

TEST_F(QndClPrograms, BuildsOnceCachesAndLoadsWithoutCompiling)
{
    const uint64_t key = Key("");
    // Other tests of this program may have cached Scale already.
    fs::remove(CacheFile("Scale", key));
    fs::remove(CacheFile("Scale", Key("-DOFFSET=1.0f")));
    {
        CL::ProgramManager programs(m_queue);
        CL::Calls::Reset();
        const CL::Kernel& kernel = programs.BuildKernel("Scale", kScaleSource, "");
        EXPECT_EQ(CL::Calls::Count(Call::clCreateProgramWithSource), 1u);
        EXPECT_EQ(CL::Calls::Count(Call::clCreateProgramWithBinary), 0u);
        EXPECT_TRUE(fs::is_regular_file(CacheFile("Scale", key)));
        EXPECT_EQ(QND::KernelsCache::GetFilename("Scale", key).size(), std::string("Scale-").size() + 16 + 4);
        EXPECT_EQ(RunScale(kernel), (std::vector<float>{0.0f, 2.0f, 4.0f, 6.0f}));

        // The same name and options: the same kernel, no OpenCL call.
        CL::Calls::Reset();
        EXPECT_EQ(&programs.BuildKernel("Scale", kScaleSource, ""), &kernel);
        EXPECT_EQ(&programs.BuildKernel("Scale", "another source", ""), &kernel);
        EXPECT_EQ(CL::Calls::Total(), 0u);

        // Other options: a second program under another key.
        const CL::Kernel& offset = programs.BuildKernel("Scale", kScaleSource, "-DOFFSET=1.0f");
        EXPECT_NE(&offset, &kernel);
        EXPECT_TRUE(fs::is_regular_file(CacheFile("Scale", Key("-DOFFSET=1.0f"))));
        EXPECT_EQ(RunScale(offset), (std::vector<float>{1.0f, 3.0f, 5.0f, 7.0f}));
    }
    // A new manager takes the binaries of the cache.
    CL::ProgramManager programs(m_queue);
    CL::Calls::Reset();
    testing::internal::CaptureStderr();
    const CL::Kernel& kernel = programs.BuildKernel("Scale", kScaleSource, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(CL::Calls::Count(Call::clCreateProgramWithSource), 0u);
    EXPECT_EQ(CL::Calls::Count(Call::clCreateProgramWithBinary), 1u);
    EXPECT_EQ(RunScale(kernel), (std::vector<float>{0.0f, 2.0f, 4.0f, 6.0f}));
}

TEST_F(QndClPrograms, DamagedFilesAreRebuiltAndRewritten)
{
    const uint64_t key = Key("");
    const fs::path file = CacheFile("Scale", key);
    { CL::Program program(m_context, "Scale", kScaleSource, ""); }
    const Bytes good = ReadFile(file);
    ASSERT_GT(good.size(), 24u);
    Bytes wrong_count = good;
    wrong_count[0] = 2;
    Bytes garbage = good;
    for (size_t i = 16; i < garbage.size(); ++i)
        garbage[i] = static_cast<unsigned char>(i * 31);
    const std::string warning = "WARN: Binary file " + QND::KernelsCache::GetFilename("Scale", key) +
                                " for kernel Scale corrupted. Rebuilding from source.\n";
    for (const Bytes& damaged : {Bytes(good.begin(), good.end() - 10), wrong_count, garbage}) {
        WriteFile(file, damaged);
        CL::Calls::Reset();
        testing::internal::CaptureStderr();
        CL::Program program(m_context, "Scale", kScaleSource, "");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_EQ(CL::Calls::Count(Call::clCreateProgramWithSource), 1u);
        EXPECT_EQ(RunScale(CL::Kernel(program, "Scale")), (std::vector<float>{0.0f, 2.0f, 4.0f, 6.0f}));
        // Replaced by a good file (compiles need not give the same bytes).
        EXPECT_NE(ReadFile(file), damaged);
        EXPECT_TRUE(LoadsFromCache());
    }
    // A missing file is a quiet miss.
    fs::remove(file);
    testing::internal::CaptureStderr();
    { CL::Program program(m_context, "Scale", kScaleSource, ""); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(LoadsFromCache());
}

TEST_F(QndClPrograms, FailuresInsertNothing)
{
    CL::ProgramManager programs(m_queue);
    const char* broken = "__kernel void Broken(__global float* out) { out[0] = undefined_name; }";
    const auto failed = Thrown([&] { programs.BuildKernel("Broken", broken, ""); });
    EXPECT_EQ(failed.first, QND_ERROR_INTERNAL);
    EXPECT_EQ(failed.second.rfind("CL program build failed:\n", 0), 0u) << failed.second;
    EXPECT_NE(failed.second.find("undefined_name"), std::string::npos) << failed.second;
    for (const auto& entry : fs::directory_iterator(QND::KernelsCache::GetKernelsDir()))
        EXPECT_NE(entry.path().filename().string().rfind("Broken-", 0), 0u) << entry.path();
    // Not remembered: asking again builds again.
    CL::Calls::Reset();
    EXPECT_EQ(Thrown([&] { programs.BuildKernel("Broken", broken, ""); }).first, QND_ERROR_INTERNAL);
    EXPECT_EQ(CL::Calls::Count(Call::clBuildProgram), 1u);

    EXPECT_EQ(RuntimeError([&] { programs.BuildKernel("Missing", kScaleSource, ""); }),
              "clCreateKernel failed, status: CL_INVALID_KERNEL_NAME (-46)");
    EXPECT_EQ(RuntimeError([&] { programs.BuildKernel("Scale", kScaleSource, "-no-such-option"); }),
              "clBuildProgram failed, status: CL_INVALID_BUILD_OPTIONS (-43)");

    // Reading the binaries back fails: nothing cached, nothing kept.
    fs::remove(CacheFile("Scale", Key("")));
    CL::Calls::InjectFailure(Call::clGetProgramInfo, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(RuntimeError([&] { programs.BuildKernel("Scale", kScaleSource, ""); }),
              "clGetProgramInfo failed, status: CL_OUT_OF_HOST_MEMORY (-6)");
    EXPECT_FALSE(fs::exists(CacheFile("Scale", Key(""))));
    CL::Calls::Reset();
    programs.BuildKernel("Scale", kScaleSource, "");
    EXPECT_EQ(CL::Calls::Count(Call::clCreateProgramWithSource), 1u);

    EXPECT_EQ(Thrown([&] { programs.BuildKernel(nullptr, kScaleSource, ""); }).second, "Bad name parameter");
}

TEST_F(QndClPrograms, NameAndOptionsStayApart)
{
    const char* source = "__kernel void Relu6(__global float* a) { a[0] = 6.0f; }\n"
                         "__kernel void Relu(__global float* a) { a[0] = 0.0f; }\n";
    CL::ProgramManager programs(m_queue);
    const CL::Kernel& relu6 = programs.BuildKernel("Relu6", source, "");
    EXPECT_EQ(KernelName(relu6), "Relu6");
    // Joined without a separator, "Relu" with options "6" would find Relu6.
    CL::Calls::Reset();
    try {
        const CL::Kernel& relu = programs.BuildKernel("Relu", source, "6");
        EXPECT_EQ(KernelName(relu), "Relu");
    } catch (const std::exception&) {
        // The driver may refuse "6" as build options; it was asked.
    }
    EXPECT_GT(CL::Calls::Count(Call::clBuildProgram), 0u);
}

TEST_F(QndClPrograms, KernelArgumentsAndLaunchSizes)
{
    CL::ProgramManager programs(m_queue);
    const CL::Kernel& kernel = programs.BuildKernel("Scale", kScaleSource, "");
    CL::Buffer a(m_context, 64), b(m_context, 64);
    CL::Calls::Reset();
    unsigned int index = 0;
    kernel.AddArg(index, a);
    kernel.AddArg(index, b);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(CL::Calls::Count(Call::clSetKernelArg), 2u);
    EXPECT_EQ(RuntimeError([&] { kernel.AddArg(index, a); }),
              "clSetKernelArg failed, status: CL_INVALID_ARG_INDEX (-49)");

    CL::Calls::Reset();
    EXPECT_EQ(RuntimeError([&] { m_queue.RunKernel(kernel, {4, 1}, {4}, a, b); }),
              "clEnqueueNDRangeKernel failed, status: CL_INVALID_WORK_DIMENSION (-53)");
    EXPECT_EQ(CL::Calls::Count(Call::clEnqueueNDRangeKernel), 0u);
    EXPECT_NO_THROW(m_queue.RunKernel(kernel, {16}, {4}, a, b));
    EXPECT_NO_THROW(m_queue.Finish());
    // Copies of a kernel hold references of their own.
    CL::Kernel copy = kernel;
    EXPECT_EQ(static_cast<cl_kernel>(copy), static_cast<cl_kernel>(kernel));
}

} // namespace
