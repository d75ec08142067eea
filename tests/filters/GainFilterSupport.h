#pragma once

// A gain filter type for the engine's tests: one two-dimensional pass over
// the fixture kernel Gain(srcBuffer, dstBuffer, gain) with the fixture
// header in front, registered in the builder table under a test type. And
// a launcher that writes down what is bound to it instead of binding.
#include "FusionRunner.h"

#include <engine/Filter.h>
#include <engine/FilterPass.h>

#include <kvn/Launcher.h>

#include <memory>
#include <string>
#include <vector>

namespace gainfilter {

inline constexpr unsigned kGainType = 2;

inline const char** HeaderText()
{
    static const std::string text = fusion::Fixture("FusionHeader.cl");
    static const char* texts[] = {text.c_str()};
    return texts;
}
inline const char** GainText()
{
    static const std::string text = fusion::Fixture("Gain.cl");
    static const char* texts[] = {text.c_str()};
    return texts;
}

inline void BuildGain(fwx::Filter& filter)
{
    filter.description = "Gain";
    auto gain = filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("gain", 1.0f, "gain factor"));
    auto pass = filter.AddPass("Gain", "Gain", {{HeaderText(), 1}, {GainText(), 1}}, filter.DstBufferSize(),
                               fwx::FilterPass::GROUP_DIM_2D);
    pass->AttachExternalParameter(filter.SrcBuffer());
    pass->AttachExternalParameter(filter.DstBuffer());
    pass->AttachExternalParameter(gain);
    filter.rectangleSupport = 1;
}

// Registers the gain builder for the life of a test.
struct GainRegistration {
    GainRegistration() { fwx::SetFilterBuilder(kGainType, BuildGain); }
    ~GainRegistration() { fwx::SetFilterBuilder(kGainType, nullptr); }
};

// Every bound value as "b" (buffer), "t" (texture) or "c<bytes>", with the
// bytes of constants kept.
class RecordingLauncher : public kvn::LauncherCL {
public:
    RecordingLauncher() : kvn::LauncherCL(nullptr, nullptr) {}
    void setBuffers(const kvn::BufferInfo* infos, int32_t n) override
    {
        for (int32_t i = 0; i < n; ++i) {
            bound.push_back("b");
            buffers.push_back(infos[i].m_buffer);
        }
    }
    void setTextures(const kvn::TextureInfo*, int32_t n) override
    {
        for (int32_t i = 0; i < n; ++i)
            bound.push_back("t");
    }
    void setConst(const void* value, uint64_t bytes) override
    {
        bound.push_back("c" + std::to_string(bytes));
        const auto* p = static_cast<const unsigned char*>(value);
        constants.emplace_back(p, p + bytes);
    }
    int32_t launch2D(int32_t, int32_t, int32_t, int32_t, kvn::SyncObject*, float&) override { return 0; }

    std::vector<std::string> bound;
    std::vector<const kvn::BufferBase*> buffers;
    std::vector<std::vector<unsigned char>> constants;
};

// A launcher whose bindings a test reads back.
struct Recorder {
    Recorder() : launcher(nullptr, nullptr)
    {
        auto impl = std::make_unique<RecordingLauncher>();
        record = impl.get();
        launcher.m_impl = std::move(impl);
    }
    kvn::Launcher launcher;
    RecordingLauncher* record;
};
} // namespace gainfilter
