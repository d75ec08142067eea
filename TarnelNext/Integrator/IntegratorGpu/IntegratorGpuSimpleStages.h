#pragma once

// The kernels of the wavefront path tracer as the integrator binds them: one
// table per kernel listing its arguments in parameter order (the kernel
// library's names and value kinds, buffers first, then the out-of-core
// texture block where the kernel takes one, then the constants), an argument
// list that a stage fills in the same order, and the launcher seam through
// which every stage goes (the device by default, a recorder in tests).
#include "Common/VectorTypes.h"
#include "Core/ClKernels/KernelSourceLists.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kvn
{
class BufferBase;
class Device;
class Launcher;
} // namespace kvn

namespace TarnelNext
{
class FileCacheCLUtil;

namespace WavefrontStages
{
// Kinds of kernel arguments. OocTextures is the out-of-core texture block:
// five buffers and the 16-byte cache configuration.
enum class ArgType : uint8_t
{
    Buffer,
    Int,
    Uint,
    Float,
    Int2,
    Float4,
    Uint4,
    OocTextures,
};

// Bytes of a constant of the kind; 0 for buffers and the texture block.
uint32_t constantBytes(ArgType type);

struct ArgSpec
{
    const char* m_name;
    ArgType m_type;
    // The argument exists only in programs built with light path
    // expressions on.
    bool m_lpeOnly;
};

// The kernels the wavefront integrator launches.
enum class Kernel : int32_t
{
    PrimaryRayGen,
    PreRayCast,
    PathDataLpeInit,
    CalcRayCone,
    InitRayConeShadow,
    ApplyTransmissionToPath,
    RayCompaction,
    FillMatIdx,
    SerialScan,
    SortIdx,
    BrdfSample,
    FillMiss,
    EvalEmissive,
    DirectionalLightSample,
    EnvLightSample,
    AccumulateExplicitConnection,
    VisibilityRayGen,
    FillAov,
    FillNonAlphaAov,
    FillBackgroundAov,
    FillMissAovs,
    FillShadowCatcherAov,
    StoreToStorage,
    ShaderExec,
    RayExtension,
    LightVtxSample,
    ProcessRenderModeFirstHit,
    MatchLpeRegex,
    ResolveLpe,
    WriteBackHalf,
};
constexpr int32_t kKernelCount = 30;

struct KernelTable
{
    const char* m_name;
    ClKernels::Program m_program;
    const ArgSpec* m_args;
    int32_t m_count;
};

const KernelTable& table(Kernel kernel);

// The values of one launch in table order, light-path-expression arguments
// included whether or not the program has them (the binder drops them).
class ArgList
{
public:
    static constexpr int32_t kCapacity = 40;

    struct Value
    {
        ArgType m_type;
        const kvn::BufferBase* m_buffer;
        alignas(16) unsigned char m_bytes[16];
    };

    ArgList& buffer(const kvn::BufferBase* b) { return push(ArgType::Buffer, b, nullptr, 0); }
    ArgList& i32(int32_t v) { return push(ArgType::Int, nullptr, &v, 4); }
    ArgList& u32(uint32_t v) { return push(ArgType::Uint, nullptr, &v, 4); }
    ArgList& f32(float v) { return push(ArgType::Float, nullptr, &v, 4); }
    ArgList& i2(int2 v) { return push(ArgType::Int2, nullptr, &v, 8); }
    ArgList& f4(float4 v) { return push(ArgType::Float4, nullptr, &v, 16); }
    ArgList& u4(uint4 v) { return push(ArgType::Uint4, nullptr, &v, 16); }
    ArgList& oocTextures() { return push(ArgType::OocTextures, nullptr, nullptr, 0); }

    int32_t size() const { return m_count; }
    const Value& operator[](int32_t i) const { return m_values[i]; }
    // More values were pushed than the list holds.
    bool overflowed() const { return m_overflow; }

private:
    ArgList& push(ArgType type, const kvn::BufferBase* b, const void* bytes, uint32_t n)
    {
        if (m_count >= kCapacity)
        {
            m_overflow = true;
            return *this;
        }
        Value& v = m_values[m_count++];
        v.m_type = type;
        v.m_buffer = b;
        std::memset(v.m_bytes, 0, sizeof(v.m_bytes));
        if (bytes) std::memcpy(v.m_bytes, bytes, n);
        return *this;
    }

    Value m_values[kCapacity];
    int32_t m_count = 0;
    bool m_overflow = false;
};

// True when the values have the table's count and kinds, in order.
bool matches(const KernelTable& table, const ArgList& args);

// One launch: kernel, program options, values, grid and group.
struct Launch
{
    Kernel m_kernel;
    const std::string* m_options;
    const ArgList* m_args;
    int32_t m_items;
    int32_t m_group;
    // The program is built with light path expressions on.
    bool m_lpe;
    // Binds the out-of-core texture block; null binds an empty block.
    FileCacheCLUtil* m_ooc;
};

// Statuses of a launch beyond the OpenCL ones.
constexpr int32_t kStatusKernelNotBuilt = -11;   // CL_BUILD_PROGRAM_FAILURE
constexpr int32_t kStatusBadArguments = -51;     // CL_INVALID_ARG_SIZE

// Binds the values to the launcher in the table's order, dropping the
// light-path-expression arguments when lpe is off. False (nothing bound)
// when the values do not match the table.
bool bindArgs(kvn::Launcher& launcher, const KernelTable& table, const ArgList& args, bool lpe,
              FileCacheCLUtil* ooc);

// Every stage launch of the wavefront integrator goes through one of these.
class StageLauncher
{
public:
    virtual ~StageLauncher() = default;
    // Fetches the kernel from the device (built on first use, cached), binds
    // the values and launches a one-dimensional grid of m_items work-items
    // in groups of m_group. 0 on success; kStatusKernelNotBuilt when the
    // program does not build, kStatusBadArguments when the values do not
    // match the table, else the launch's OpenCL status.
    virtual int32_t launch(kvn::Device* device, const Launch& launch);
};

// The device path of a program: the kernel source prefix of the device's
// type followed by the program's name.
std::string programPath(const kvn::Device* device, const char* programName);
} // namespace WavefrontStages
} // namespace TarnelNext
