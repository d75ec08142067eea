#pragma once

// GPU light samplers: for every ray of a wavefront that hit a surface, pick
// one light for the explicit connection and write its light-selection record
// (x = the light's header index as a float, -1 for none; y = the probability
// it was picked with); and, for rays whose BSDF ray reached an emitter, give
// the probability the sampler would have picked that light. Every sampler
// works by launching small kernels on the rays' device.
#include "World/LightSamplerType.h"
#include "Shape/RayCastRecords.h"
#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <cstdint>
#include <initializer_list>

namespace Tarnel
{
namespace ClKernels
{
enum class KernelProgram : uint8_t;
}
class Scene;
class SoaBuffer;

class LightSamplerBase
{
public:
    // What the path tracer hands a sampler for one launch.
    struct Input
    {
        kvn::Device* m_device;
        SoaBuffer* m_rays;
        kvn::Buffer<Hit>* m_hits;
        SoaBuffer* m_shadingData;
        SoaBuffer* m_pathData;
        kvn::Buffer<int>* m_nRays; // element 0: the ray count
        kvn::Buffer<HitNormal>* m_hitNormals;
        kvn::Buffer<uint2>* m_randSeeds;
        void* m_unused[2];
        uint4 m_randParam;
    };
    // The scene's compiled lights.
    struct LightInfo
    {
        kvn::Buffer<int>* m_lightIdx;     // sampled lights' header indices, ascending
        kvn::Buffer<int2>* m_lightHeader; // per light: type, byte offset of its record
        kvn::Buffer<char>* m_lightData;
    };

    // Statuses of sample and calcLightSelectionProbability.
    static constexpr int kOk = 0;
    static constexpr int kKernelMissing = 1;

    // A new sampler of the type; any other value fails with "not
    // implemented" (code 5).
    static LightSamplerBase* allocate(LightSamplerType type, const Scene* scene);

    virtual ~LightSamplerBase() = default;
    LightSamplerBase(const LightSamplerBase&) = delete;
    LightSamplerBase& operator=(const LightSamplerBase&) = delete;

    // Writes the selection record of every live ray with a hit among the
    // first m_nRays[0]; setIndex counts the shadow-ray casts of a bounce.
    virtual int sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection, const kvn::ThreadsToExec& exec,
                       int setIndex) = 0;

    // What sample() picks from, for a kernel that makes the same pick with
    // the same number itself (lsPickFor of LightSamplerCommon.cl): the index
    // list, the power table (null for a uniform pick) and (how, offset of
    // the lights in the list, their count, offset of their table).
    static constexpr int kPickNone = 0; // the sampler's own kernel must run
    static constexpr int kPickUniform = 1;
    static constexpr int kPickPower = 2;
    struct Pick
    {
        kvn::BufferBase* m_list = nullptr;
        kvn::BufferBase* m_cdf = nullptr;
        int4 m_params = {kPickNone, 0, 0, 0};
    };
    virtual Pick pick(Input&, LightInfo&, int /*setIndex*/) { return {}; }
    // Turns y of every record naming a light into that light's selection
    // probability.
    virtual int calcLightSelectionProbability(Input&, LightInfo&, kvn::Buffer<float2>&, const kvn::ThreadsToExec&)
    {
        return kOk;
    }
    // Drops what was built from the lights; rebuilt on next use.
    virtual void updateLight() {}
    virtual int getNShadowRayCasts() const { return 1; }
    // Bit t set when lights of type t may be present.
    virtual int hasLight() const { return 255; }

    int getType() const { return m_type; }

protected:
    explicit LightSamplerBase(LightSamplerType type) : m_type(static_cast<int>(type)) {}

    // Fetches a kernel of a light-sampling program with the engine's
    // compile options, binds the buffers then the
    // constants and launches it over exec.
    struct Const
    {
        const void* m_value;
        uint64_t m_bytes;
        template <typename T>
        Const(const T& value) : m_value(&value), m_bytes(sizeof(T))
        {
        }
    };
    static int launch(const kvn::Device* device, ClKernels::KernelProgram program, const char* kernel,
                      std::initializer_list<kvn::BufferBase*> buffers, std::initializer_list<Const> constants,
                      const kvn::ThreadsToExec& exec);

    int m_type;
};

class RandomLightSampler : public LightSamplerBase
{
public:
    RandomLightSampler() : LightSamplerBase(LIGHT_SAMPLER_RANDOM) {}

    int sample(Input& input, LightInfo& info, kvn::Buffer<float2>& selection, const kvn::ThreadsToExec& exec,
               int setIndex) override;
    Pick pick(Input& input, LightInfo& info, int setIndex) override;
    int calcLightSelectionProbability(Input& input, LightInfo& info, kvn::Buffer<float2>& selection,
                                      const kvn::ThreadsToExec& exec) override;
};
} // namespace Tarnel
