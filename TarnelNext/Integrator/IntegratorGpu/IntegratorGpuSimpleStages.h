#pragma once

// The kernels of the wavefront path tracer as the integrator binds them: one
// table per kernel listing its arguments in parameter order (the kernel
// library's names and value kinds, buffers first, then the out-of-core
// texture block where the kernel takes one, then the constants), an argument
// list that a stage fills in the same order, and the launcher seam through
// which every stage goes (the device by default, a recorder in tests).
#include "Common/KernelMemo.h"
#include "Common/VectorTypes.h"
#include "Core/ClKernels/KernelSourceLists.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvn
{
class BufferBase;
class Device;
class Kernel;
class Launcher;
template <typename T>
class Buffer;
} // namespace kvn

namespace TarnelNext
{
class Camera;
class FileCacheCLUtil;
class IntegratorGpuSimple;
class Options;
class PrefixScan;
class RayCastBase;
class WorldGpu;
struct ShaderInputs;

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
    PreShadowCast,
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
    FillWords,
    MeshLightList,
    MeshLightPoints,
};
constexpr int32_t kKernelCount = 33;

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
    // The prefix scan of the active-path flags (PrefixScan::scan): false
    // when it was not enqueued.
    virtual bool scan(PrefixScan& scan, kvn::Buffer<uint32_t>& src, kvn::Buffer<uint32_t>& dst, int32_t n,
                      kvn::Buffer<uint32_t>* total);

private:
    // The kernel the device returns for a stage and options, kept in m_kernels.
    const kvn::Kernel* resolve(kvn::Device* device, Kernel kernel, const std::string* options);
    KernelMemo m_kernels;
};

// The device path of a program: the kernel source prefix of the device's
// type followed by the program's name.
std::string programPath(const kvn::Device* device, const char* programName);

// The state one pass hands from stage to stage.
struct PassContext
{
    // An AOV of the options with its device buffer.
    struct Aov
    {
        uint32_t m_type;
        kvn::BufferBase* m_buffer;
    };

    const Options* m_options = nullptr;
    const Camera* m_camera = nullptr;
    const WorldGpu* m_world = nullptr;
    const std::string* m_passOptions = nullptr;
    const std::string* m_cameraOptions = nullptr;
    std::vector<Aov> m_aovs;
    // The world's texture cache; m_oocTextures brackets the texture kernels
    // with its request service.
    FileCacheCLUtil* m_ooc = nullptr;
    bool m_oocTextures = false;
    bool m_lpe = false;
    uint32_t m_lpeCap = 0;
    bool m_visibilityRays = false;   // the world has approximate transmission
    bool m_transmission = false;     // the world has see-through materials
    bool m_envLightSampler = false;
    int32_t m_tileCount = 0;
    int2 m_frameRes = {0, 0};
    int32_t m_split = 0;             // samples of the sweep
    int32_t m_rays = 0;              // grid of the per-path launches
    int32_t m_sweepRays = 0;         // paths of the sweep (the scan's range)
    int32_t m_depth = 0;
    bool m_bounceHasVisibilityRays = false;
    float m_worldExtent = 0.f;
    float m_time = 0.f;
    uint32_t m_renderMode = 0;
    int32_t m_nLights = 0, m_nDirLights = 0, m_nEnvLights = 0;
    uint32_t m_lightSamplerId = 0;
    uint32_t m_bgTexture = 0;
    float4 m_camPos = {0.f, 0.f, 0.f, 0.f};
    float4 m_viewVec = {0.f, 0.f, -1.f, 0.f};
    float m_far = 0.f;
    float m_pixelSpread = 0.f;
    // The current (A) and the receiving (B) path lists with their counts.
    kvn::Buffer<unsigned int>* m_indexA = nullptr;
    kvn::Buffer<unsigned int>* m_countA = nullptr;
    kvn::Buffer<unsigned int>* m_indexB = nullptr;
    kvn::Buffer<unsigned int>* m_countB = nullptr;
    // Entries of the integrator's mesh-light table the pass set (0: no face
    // points kept, each light sample loads its face).
    int32_t m_meshLightHeaders = 0;
    // 0, or the first failure of the pass.
    int32_t m_status = 0;
};
} // namespace WavefrontStages

// The stages of one bounce and the two ray casts of the wavefront pass.
// Each returns false when the pass must end (the context's status says why).
struct IntegratorGpuSimpleImpl
{
    using Ctx = WavefrontStages::PassContext;

    // Casts the rays of a path list against geometry and curves. The kernel
    // that made the list (ray generation, compaction) set each listed
    // path's transmission to one.
    static bool castRays(IntegratorGpuSimple* it, Ctx& pc, kvn::Buffer<unsigned int>* pathIndex, int rays,
                         kvn::Buffer<unsigned int>* pathCount, const kvn::Buffer<ShaderInputs>* shadingData);
    // Casts shadow or visibility rays and carries them through see-through
    // surfaces up to the shadow recursion limit. With `occlusion` the cast
    // fills only what the light connection reads of a shadow ray's record
    // (its shape and direction): for shadow rays of a world in which
    // nothing transmits and no visibility ray reads the record. With
    // `prepared` the kernel that listed the rays already set their
    // transmission to one and copied their cones into the shadow rays'
    // shading data (PreShadowCastKernel's work).
    static bool castExtendedRays(IntegratorGpuSimple* it, Ctx& pc, kvn::Buffer<unsigned int>* pathIndex, int rays,
                                 kvn::Buffer<unsigned int>* pathCount, kvn::Buffer<unsigned int>* activeCount,
                                 bool occlusion = false, bool prepared = false);

    static bool launch(IntegratorGpuSimple* it, Ctx& pc, WavefrontStages::Kernel kernel,
                       const WavefrontStages::ArgList& args, int32_t items, bool oocBracket = false,
                       const std::string* options = nullptr);
    // The device word 0 of a count buffer, after the device is idle.
    static uint32_t readCount(IntegratorGpuSimple* it, const kvn::Buffer<unsigned int>* count);
    // Sets the first `words` 32-bit words of a per-path buffer (at most its
    // size) to `value`: the part a sweep reads, where the buffer is sized for
    // the largest sweep.
    static bool fillWords(IntegratorGpuSimple* it, Ctx& pc, kvn::BufferBase* buffer, uint32_t value, int32_t words);
    // Keeps the face points of the pass's mesh lights without a second
    // transform, at most one face per two of its paths (each light sample
    // then reads its face's points in place of loading them); sets
    // pc.m_meshLightHeaders. Without the memory for them nothing is kept.
    static bool keepMeshLightPoints(IntegratorGpuSimple* it, Ctx& pc, int64_t paths);

    static bool fillBackgroundAovs(IntegratorGpuSimple* it, Ctx& pc);
    static bool calcRayCone(IntegratorGpuSimple* it, Ctx& pc);
    static bool fillNonAlphaAovs(IntegratorGpuSimple* it, Ctx& pc);
    static bool applyTransmission(IntegratorGpuSimple* it, Ctx& pc);
    static bool visibilityRays(IntegratorGpuSimple* it, Ctx& pc);
    // The environment on misses; with `startsBounce` the kernel also runs
    // the ray cone and transmission stages first (startsBounceInMiss).
    static bool fillMiss(IntegratorGpuSimple* it, Ctx& pc, bool startsBounce = false);
    // True when no stage runs between the ray cones, the transmission and
    // the miss stage at this depth, so that one launch can run the three.
    static bool startsBounceInMiss(const Ctx& pc);
    static bool shadingPasses(IntegratorGpuSimple* it, Ctx& pc);
    static bool explicitLights(IntegratorGpuSimple* it, Ctx& pc);
    static bool brdfSample(IntegratorGpuSimple* it, Ctx& pc);
    static bool compact(IntegratorGpuSimple* it, Ctx& pc);

    // The pass failed or was asked to stop: no further stage runs.
    static bool stopped(const Ctx& pc);
    // Records the first failure of the pass and logs it.
    static bool fail(IntegratorGpuSimple* it, Ctx& pc, int32_t status, const char* what);
};
} // namespace TarnelNext
