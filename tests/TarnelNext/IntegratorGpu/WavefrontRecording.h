/*
 * Drives a WavefrontStages integrator without running kernels, so a test can check which steps it
 * issues and with what arguments. WavefrontStand owns the log and passes its address to the
 * device, the launcher and the caster, which append to it as the integrator calls them. Scripted
 * behaviour such as live totals, a failing kernel, light counts, world flags or a refused
 * allocation has to be set before render(). That call empties the log and renders the tiles, after
 * which launches() and names() filter what was recorded.
 */
#pragma once

// The wavefront integrator on a recording stand: a host-memory device that
// logs its fills, a launcher that logs every launch and scan instead of
// running kernels (scans publish scripted live-path totals), a caster that
// logs its casts, and an integrator whose world flags and light counts the
// test sets. One log holds all of it in program order.
#include "Common/DeviceExt.h"
#include "Common/FrameBufferHost.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"
#include "RayCast/RayCastBase.h"

#include <kvn/DeviceHost.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nexttest::wavefrontrec
{
using namespace TarnelNext;
using WavefrontStages::ArgList;
using WavefrontStages::Kernel;

// Only the fields that belong to m_type are filled in and the rest keep their defaults. A FILL
// event therefore still reads PrimaryRayGen in m_kernel, so check m_type before using any other
// field.
struct Event
{
    enum Type
    {
        LAUNCH,
        FILL,
        CAST,
        SCAN,
    } m_type = LAUNCH;
    explicit Event(Type type) : m_type(type) {}
    Kernel m_kernel = Kernel::PrimaryRayGen;
    std::string m_options;
    int32_t m_items = 0;
    int32_t m_group = 0;
    bool m_lpe = false;
    ArgList m_args;
    const kvn::BufferBase* m_buffer = nullptr; // fill target, cast shading data
    uint32_t m_value = 0;                      // fill pattern word

    std::string name() const
    {
        switch (m_type)
        {
        case LAUNCH: return WavefrontStages::table(m_kernel).m_name;
        case FILL: return "fill";
        case CAST: return "cast";
        case SCAN: return "scan";
        }
        return "";
    }
    // Copies the argument's first four bytes, which avoids a misaligned or aliased read. The
    // caller must pick an index inside the list whose argument is a 32-bit integer.
    int32_t i32(int32_t arg) const
    {
        int32_t v;
        std::memcpy(&v, m_args[arg].m_bytes, 4);
        return v;
    }
};
using Log = std::vector<Event>;

// Fills are logged and then really carried out by the host base class, so buffer contents stay
// meaningful for code that reads them back.
class RecordingDevice : public kvn::DeviceHost
{
public:
    explicit RecordingDevice(Log* log) : m_log(log) {}
    void fill(kvn::BufferBase* buffer, const void* pattern, int32_t patternBytes) override
    {
        Event e(Event::FILL);
        e.m_buffer = buffer;
        // Only the first word of a longer pattern is kept: a 16-byte float4 fill records the bits
        // of its x. Patterns shorter than four bytes leave m_value at 0.
        if (patternBytes >= 4) std::memcpy(&e.m_value, pattern, 4);
        m_log->push_back(e);
        kvn::DeviceHost::fill(buffer, pattern, patternBytes);
    }
    void allocate(kvn::BufferBase* buffer, int64_t bytes, kvn::BufferBase::BufferType type) override
    {
        // The limit itself still passes: with m_refuseAbove at 1024, a request for 1024 bytes is
        // served and one for 1025 is not. A refused buffer is tied to this device but gets no
        // memory from the call.
        if (m_refuseAbove > 0 && bytes > m_refuseAbove)
        {
            buffer->m_device = this;
            return;
        }
        kvn::DeviceHost::allocate(buffer, bytes, type);
    }
    void getDeviceName(char* out) const override { std::snprintf(out, kNameSize, "%s", m_name.c_str()); }
    void getDeviceVersion(char* out) const override { std::snprintf(out, kNameSize, "%s", m_version.c_str()); }
    int64_t getMemSize() const override { return m_memSize; }
    int64_t getTotalMemory() const override { return m_memSize; }
    int64_t getMaxAllocationSize() const override { return m_maxAllocation; }

    // Borrowed from the stand, as in the launcher and the caster, so the log has to outlive all
    // three.
    Log* m_log;
    std::string m_name = "Recording device";
    std::string m_version = "OpenCL 1.2 (1.0)";
    // Small enough that the split stays at 8.
    int64_t m_memSize = 2000000000;
    int64_t m_maxAllocation = 1000000000;
    // Allocations above this many bytes are refused (0: none).
    int64_t m_refuseAbove = 0;
};

class RecordingLauncher : public WavefrontStages::StageLauncher
{
public:
    explicit RecordingLauncher(Log* log) : m_log(log) {}
    // The launch is logged before its arguments are checked, so a rejected launch still shows up
    // in the log. The result is 0 on success, or a status for arguments that do not fit the
    // kernel's table entry or for the kernel chosen to fail.
    int32_t launch(kvn::Device*, const WavefrontStages::Launch& l) override
    {
        Event e(Event::LAUNCH);
        e.m_kernel = l.m_kernel;
        e.m_options = l.m_options ? *l.m_options : "";
        e.m_items = l.m_items;
        e.m_group = l.m_group;
        e.m_lpe = l.m_lpe;
        e.m_args = *l.m_args;
        m_log->push_back(e);
        if (!WavefrontStages::matches(WavefrontStages::table(l.m_kernel), *l.m_args))
            return WavefrontStages::kStatusBadArguments;
        // The callback gets the local event rather than the logged one, so its reference stays
        // valid even if the callback causes more events to be appended and the vector to move. It
        // also runs for the failing kernel, but not after an argument mismatch.
        if (m_onLaunch) m_onLaunch(e);
        return l.m_kernel == m_failing ? WavefrontStages::kStatusKernelNotBuilt : 0;
    }
    bool scan(PrefixScan&, kvn::Buffer<uint32_t>&, kvn::Buffer<uint32_t>&, int32_t n,
              kvn::Buffer<uint32_t>* total) override
    {
        Event e(Event::SCAN);
        e.m_items = n;
        m_log->push_back(e);
        // The scripted number of paths that go on, else all of them.
        uint32_t live = uint32_t(n);
        // Each scan uses up one scripted total, even if it has nowhere to publish it. With {5, 0}
        // and n = 64 the first scan reports 5, the second 0 and later ones 64.
        if (!m_liveTotals.empty())
        {
            live = m_liveTotals.front();
            m_liveTotals.pop_front();
        }
        // Writing through m_ptr works because the stand's buffers live in host memory. The prefix
        // sums themselves are not produced, only this total.
        if (total && total->m_ptr) std::memcpy(total->m_ptr, &live, 4);
        return true;
    }

    Log* m_log;
    std::deque<uint32_t> m_liveTotals;
    std::function<void(const Event&)> m_onLaunch;
    // This kernel "does not build".
    Kernel m_failing = Kernel(-1);
};

class RecordingCaster : public RayCastBase
{
public:
    RecordingCaster(Log* log, kvn::Device* device, bool ooc) : m_log(log), m_ooc(ooc)
    {
        // Small placeholder allocations, so that getBuffer has face and vertex buffers to hand
        // out. Other buffer types yield null.
        m_faces.allocate(device, 16);
        m_vertices.allocate(device, 16);
    }
    void compile(const kvn::Device*, NodeFactory*, XformNodeHeader*, const Tarnel::Array<const TransformNode*, 128>&) override
    {
    }
    const kvn::Buffer<char>* getBuffer(BufferType type) const override
    {
        return type == BUFFER_FACE ? &m_faces : type == BUFFER_VTX ? &m_vertices : nullptr;
    }
    // No hits are written: the shading data and the transmission keep what they held before the
    // cast. What the paths do next depends on the scripted scan totals instead.
    void castRays(const kvn::Buffer<u32>*, int maxRays, const kvn::Buffer<u32>*, const kvn::Buffer<u32>*,
                  const kvn::Buffer<char>*, const kvn::Buffer<char>*, const kvn::Buffer<char>*,
                  const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>*, float, u32) override
    {
        Event e(Event::CAST);
        e.m_items = maxRays;
        e.m_buffer = shadingData;
        m_log->push_back(e);
    }
    bool hasOoc() const override { return m_ooc; }

    Log* m_log;
    bool m_ooc;
    kvn::Buffer<char> m_faces, m_vertices;
};

class RecordedIntegrator : public IntegratorGpuSimple
{
public:
    RecordedIntegrator(NodeFactory* factory, DeviceExt* device, Log* log, bool oocGeometry)
        : IntegratorGpuSimple(factory, device)
    {
        // Installed after the base constructor has run, so it replaces whatever geometry caster
        // that set up. Its buffers come from the same device as the integrator's.
        m_geometryCaster = std::make_unique<RecordingCaster>(log, device->getDevice(), oocGeometry);
    }
    void setLightCounts(int lights, int directional, int environment)
    {
        m_idCounts[ID_LIGHTS] = lights;
        m_idCounts[ID_DIRECTIONAL_LIGHTS] = directional;
        m_idCounts[ID_ENVIRONMENT_LIGHTS] = environment;
    }
    // Ignores the world passed in, so a test picks the flags through m_flags without building a
    // matching scene.
    WorldFlags worldFlags(const WorldGpu*) const override { return m_flags; }
    // These accessors expose the integrator's own buffers so that tests can compare them by
    // address with Event::m_buffer.
    const kvn::Buffer<unsigned>* sampleCounters() const { return &m_sampleCounters; }
    const kvn::BufferBase* tileOutput() const { return &m_tileOutput; }
    const kvn::BufferBase* rayFlags() const { return m_rayFlags; }
    const kvn::BufferBase* transmission() const { return m_transmission; }
    kvn::BufferBase& lpeCounter() { return m_lpeRecordCounter; }
    kvn::Buffer<unsigned int>* countB() { return &m_pathCountB; }
    kvn::Buffer<unsigned int>* binCounters() { return &m_binCounters; }

    WorldFlags m_flags;
};

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // m_had keeps a variable that was set but empty apart from one that was not set, so the
        // destructor restores either state.
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

using AovFrameBuffer = FrameBufferHostBase<float4, f4_f4>;

// One integrator on the recording stand with a camera, a world and the
// options of a pass.
class WavefrontStand
{
public:
    explicit WavefrontStand(bool oocGeometry = false, bool oocTextures = false)
    {
        auto* device = new RecordingDevice(&m_log);
        m_device = device;
        m_ext = std::make_unique<DeviceExt>(device);
        {
            // No texture cache memory for the world; the integrator serves
            // texture requests only when asked to.
            ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
            m_world = std::make_unique<WorldGpu>(nullptr, &m_factory, m_ext.get());
            if (!oocTextures)
                m_integrator = std::make_unique<RecordedIntegrator>(&m_factory, m_ext.get(), &m_log, oocGeometry);
        }
        // Built once the scoped variable is gone, so the integrator sees the outer environment. A
        // value exported by the caller would switch this case off, hence the check.
        if (oocTextures)
        {
            const char* old = std::getenv("TNN_TEXTURE_INCORE");
            EXPECT_EQ(old, nullptr);
            m_integrator = std::make_unique<RecordedIntegrator>(&m_factory, m_ext.get(), &m_log, oocGeometry);
        }
        m_launcher = std::make_unique<RecordingLauncher>(&m_log);
        m_integrator->setStageLauncher(m_launcher.get());
        m_options.m_iterations = 1;
        m_options.m_maxrecursion = 2;
        m_options.m_renderMode = 0xFFFF;
        m_tiles = {{0, 0}, {16, 0}};
    }

    void addAov(uint32_t channel)
    {
        // Each frame buffer sits in its own allocation, so the address given to the options
        // survives growth of the vector.
        m_aovs.push_back(std::make_unique<AovFrameBuffer>());
        m_options.insertAov(channel, m_aovs.back().get());
    }
    // The device buffer of the AOV added as the index-th.
    const kvn::BufferBase* aovBuffer(size_t index) const
    {
        // Null when the integrator holds no buffer set for this frame buffer. The index must
        // belong to an earlier addAov.
        const IntegratorBase::BufferSet* set = m_integrator->getAovBufferSet(m_aovs[index].get());
        return set ? &set->m_front : nullptr;
    }

    void render(const IntegratorBase::OptionOverride* override = nullptr)
    {
        // Drops events from construction and earlier passes. Pointers that launches() returned
        // before this point become invalid.
        m_log.clear();
        m_integrator->renderTiles(&m_camera, m_world.get(), {32, 16}, {32, 16}, m_tiles.data(), int(m_tiles.size()),
                                  m_options, override);
    }

    // The launches of the log, in order.
    std::vector<const Event*> launches(Kernel k) const
    {
        std::vector<const Event*> out;
        for (const Event& e : m_log)
            if (e.m_type == Event::LAUNCH && e.m_kernel == k) out.push_back(&e);
        return out;
    }
    // Launches, casts, scans and the fills of the ray flags, in order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // Other fills are left out to keep expected sequences short, but they remain in m_log. The
        // comparison uses the ray flags buffer the integrator holds now, not the one it held when
        // the fill was logged.
        for (const Event& e : m_log)
            if (e.m_type != Event::FILL || e.m_buffer == m_integrator->rayFlags()) out.push_back(e.name());
        return out;
    }

    // Declared first and so destroyed last, after the members that hold its address. Likewise
    // m_ext precedes the integrator and the world, which are built on it.
    Log m_log;
    NodeFactory m_factory;
    RecordingDevice* m_device = nullptr;
    std::unique_ptr<DeviceExt> m_ext;
    std::unique_ptr<RecordedIntegrator> m_integrator;
    std::unique_ptr<WorldGpu> m_world;
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::vector<std::unique_ptr<AovFrameBuffer>> m_aovs;
    Camera m_camera{60};
    Options m_options;
    std::vector<int2> m_tiles;
};
} // namespace nexttest::wavefrontrec
