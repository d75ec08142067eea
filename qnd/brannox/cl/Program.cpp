#include "brannox/cl/Program.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/Exception.h"
#include "common/LogStream.h"
#include "common/utils/MurmurHash64A.h"
#include "engine/KernelsCache.h"

namespace QND::Brannox::CL {

namespace {

constexpr uint64_t kKeySeed = 0xc70f6907;

static_assert(sizeof(size_t) == sizeof(uint64_t), "binary lengths are passed to OpenCL as size_t");

// The device's CL_DEVICE_NAME as reported, terminating zero included.
std::string ReportedName(cl_device_id device)
{
    size_t size = 0;
    CheckStatus("clGetDeviceInfo", DeviceInfo(device, CL_DEVICE_NAME, 0, nullptr, &size));
    std::string name(size, '\0');
    if (size != 0)
        CheckStatus("clGetDeviceInfo", DeviceInfo(device, CL_DEVICE_NAME, size, name.data(), nullptr));
    return name;
}

// The build log of `device`, without its terminating zero.
std::string BuildLog(cl_program program, cl_device_id device)
{
    size_t size = 0;
    CheckStatus("clGetProgramBuildInfo",
                QND_CL(clGetProgramBuildInfo, program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size));
    std::string log(size, '\0');
    if (size != 0)
        CheckStatus("clGetProgramBuildInfo",
                    QND_CL(clGetProgramBuildInfo, program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr));
    log.resize(std::strlen(log.c_str()));
    return log;
}

// One binary per device of a built program.
Binaries ReadBinaries(cl_program program)
{
    size_t bytes = 0;
    CheckStatus("clGetProgramInfo", QND_CL(clGetProgramInfo, program, CL_PROGRAM_BINARY_SIZES, 0, nullptr, &bytes));
    Binaries binaries(bytes / sizeof(size_t));
    if (binaries.Count() == 0)
        return binaries;
    std::vector<uint64_t>& lengths = binaries.GetLengths();
    CheckStatus("clGetProgramInfo", QND_CL(clGetProgramInfo, program, CL_PROGRAM_BINARY_SIZES,
                                           lengths.size() * sizeof(size_t), lengths.data(), nullptr));
    std::vector<unsigned char*> addresses = binaries.GetAddresses();
    CheckStatus("clGetProgramInfo", QND_CL(clGetProgramInfo, program, CL_PROGRAM_BINARIES,
                                           addresses.size() * sizeof(unsigned char*), addresses.data(), nullptr));
    return binaries;
}

} // namespace

Program::Program(const Context& context, const std::string& name, const char* source, const std::string& options)
    : m_key(ComputeKey(context, source, options))
{
    if (!CreateFromBinaries(context, name, options))
        CreateFromSource(context, name, source, options);
}

Program::Program(Program&& other) noexcept
    : m_program(std::exchange(other.m_program, nullptr))
    , m_key(other.m_key)
{
}

Program& Program::operator=(Program&& other) noexcept
{
    if (this != &other) {
        Release();
        m_program = std::exchange(other.m_program, nullptr);
        m_key = other.m_key;
    }
    return *this;
}

Program::~Program()
{
    Release();
}

void Program::Release() noexcept
{
    if (m_program)
        QND_CL(clReleaseProgram, std::exchange(m_program, nullptr));
}

uint64_t Program::ComputeKey(const Context& context, const char* source, const std::string& options)
{
    std::string bytes = source ? source : "";
    bytes += options;
    for (cl_device_id device : context.GetDevices())
        bytes += ReportedName(device);
    return MurmurHash64A(bytes.data(), bytes.size(), kKeySeed);
}

bool Program::CreateFromBinaries(const Context& context, const std::string& name, const std::string& options)
{
    const std::vector<cl_device_id> devices = context.GetDevices();
    bool corrupt = false;
    Binaries binaries = KernelsCache::Load(name, m_key, devices.size(), corrupt);
    if (binaries.Count() == 0 && !corrupt)
        return false;
    try {
        if (corrupt || binaries.Count() != devices.size())
            throw Exception() << "binary count";
        const std::vector<unsigned char*> addresses = binaries.GetAddresses();
        std::vector<const unsigned char*> pointers(addresses.begin(), addresses.end());
        cl_int status = CL_SUCCESS;
        Release();
        m_program = QND_CL(clCreateProgramWithBinary, context, cl_uint(devices.size()), devices.data(),
                           binaries.GetLengths().data(), pointers.data(), nullptr, &status);
        CheckStatus("clCreateProgramWithBinary", status);
        Build(context, options);
        return true;
    } catch (const std::exception&) {
        Release();
        if (LogStream::IsEnabled())
            LogStream(LogLevel::Warn) << "Binary file " << KernelsCache::GetFilename(name, m_key) << " for kernel "
                                      << name << " corrupted. Rebuilding from source.";
        return false;
    }
}

void Program::CreateFromSource(const Context& context, const std::string& name, const char* source,
                               const std::string& options)
{
    Release();
    cl_int status = CL_SUCCESS;
    m_program = QND_CL(clCreateProgramWithSource, context, 1, &source, nullptr, &status);
    CheckStatus("clCreateProgramWithSource", status);
    Build(context, options);
    KernelsCache::Store(name, m_key, ReadBinaries(m_program));
}

void Program::Build(const Context& context, const std::string& options)
{
    const std::vector<cl_device_id> devices = context.GetDevices();
    const cl_int status = QND_CL(clBuildProgram, m_program, cl_uint(devices.size()), devices.data(),
                                 options.empty() ? nullptr : options.c_str(), nullptr, nullptr);
    if (status == CL_SUCCESS)
        return;
    if (status == CL_BUILD_PROGRAM_FAILURE)
        throw Exception() << "CL program build failed:\n" << BuildLog(m_program, devices.at(0));
    CheckStatus("clBuildProgram", status);
}

} // namespace QND::Brannox::CL
