#pragma once

// Builds and runs the fixture kernels of kernel fusion on an OpenCL device:
// a box blur, a gain and the small kernel header they share, separately or
// joined into one program, over four-channel float images. Shared by the
// fusion tests and the fusion benchmark.
#include <engine/Define.h>
#include <engine/FilterParameter.h>
#include <engine/Image.h>
#include <engine/KernelCode.h>

#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/Kernel.h>
#include <kvn/Launcher.h>

#include <Ferrow.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fusion {

inline std::string Fixture(const std::string& file)
{
    std::ifstream in(std::string(FERROW_FIXTURE_KERNELS) + file, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture kernel " + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A filter as an object handle: defines look only at its kind.
struct JoinedFilter : fwx::Object {
    JoinedFilter() : fwx::Object(fwx::Object::Kind::Filter) {}
};

inline std::shared_ptr<fwx::FilterParameter> Parameter(fwx::ParameterValue value)
{
    return std::make_shared<fwx::FilterParameter>("p", std::move(value), "fusion parameter");
}

// The define text of a pass with one define object per (name, source), in
// order, as the pass joins the texts of its define objects.
inline std::string PassDefines(const std::vector<std::pair<std::string, fwx::ParameterValue>>& sources)
{
    std::string text;
    for (const auto& [name, value] : sources) {
        fwx::Define define(name, Parameter(value));
        text += define.GetDefine();
    }
    return text;
}

class Runner {
public:
    Runner(kvn::Device* device, uint32_t width, uint32_t height, uint32_t radius)
        : m_device(device), m_width(width), m_height(height), m_radius(radius),
          m_desc(RgbaFloat(width, height)), m_image(nullptr, &m_desc),
          m_header(Fixture("FusionHeader.cl")), m_blur(Fixture("Blur.cl")), m_gain(Fixture("Gain.cl"))
    {
        const int64_t bytes = int64_t(width) * height * 4 * sizeof(float);
        for (kvn::Buffer<char>* buffer : {&m_input, &m_middle, &m_output})
            buffer->allocate(device, bytes);
    }

    fwx::Object* Image() { return &m_image; }

    // The defines of the blur pass and of a gain pass whose input is an
    // image (or, for a joined run, a filter).
    std::string BlurDefines()
    {
        return " -D RADIUS=" + std::to_string(m_radius) +
               PassDefines({{"input", Image()}, {"dstBuffer", Image()}});
    }
    std::string GainDefines(fwx::Object* input)
    {
        return PassDefines({{"srcBuffer", input}, {"dstBuffer", Image()}});
    }

    const kvn::Kernel* Build(const char* kernel, const std::string& options, const std::vector<std::string>& texts)
    {
        std::vector<const char*> sources;
        for (const std::string& text : texts)
            sources.push_back(text.c_str());
        const std::string all = options + " -cl-std=CL1.2";
        return m_device->getKernel(nullptr, kernel, all.c_str(), sources.data(), int32_t(sources.size()), nullptr, 0,
                                   false);
    }
    const kvn::Kernel* SeparateBlur() { return Build("Blur", BlurDefines(), {m_header, m_blur}); }
    const kvn::Kernel* SeparateGain() { return Build("Gain", GainDefines(Image()), {m_header, m_gain}); }

    // The gain pass with the blur joined into its input, as a joined run
    // assembles it: the receiving code takes the full options, the joined
    // one its own defines and the first suffix.
    fwx::KernelCode JoinedCode(int depth)
    {
        fwx::KernelCode gain;
        gain.Parse("Gain", m_gain, 0);
        gain.AddDefinesAsOpt("-D OPEN_CL -cl-std=CL1.2 -I . -D GROUP_DIM_2D" + GainDefines(&m_filter) +
                             " -D COMPUTE_TYPE=float ");
        // depth 1: gain <- blur; depth 2: gain <- gain <- blur.
        fwx::KernelCode child;
        if (depth == 1) {
            child = BlurCode("1");
        } else {
            child.Parse("Gain", m_gain, 0);
            child.AddDefinesAsOpt(GainDefines(&m_filter));
            child.MakeUniq("1");
            child.Join(0, BlurCode("2"));
        }
        gain.Join(0, child);
        return gain;
    }
    const kvn::Kernel* Joined(int depth, std::string* program = nullptr)
    {
        const std::string text = JoinedCode(depth).GetAsKernel(0, m_header);
        if (program)
            *program = text;
        return Build("Gain", "", {text});
    }

    void Upload(const std::vector<float>& pixels)
    {
        m_device->copyH2D(&m_input, pixels.data(), int64_t(pixels.size() * sizeof(float)), 0, nullptr);
        m_device->waitForCompletion();
    }
    std::vector<float> Download()
    {
        std::vector<float> pixels(size_t(m_width) * m_height * 4);
        m_device->copyD2H(pixels.data(), &m_output, int64_t(pixels.size() * sizeof(float)), 0, nullptr);
        m_device->waitForCompletion();
        return pixels;
    }

    // One kernel argument: a buffer, or a float constant when buffer is null.
    struct Arg {
        kvn::Buffer<char>* buffer;
        float value;
    };
    // Launches over the image with the arguments in kernel order.
    int32_t Launch(const kvn::Kernel* kernel, const std::vector<Arg>& args)
    {
        kvn::Launcher launcher(m_device, kernel);
        for (const Arg& arg : args) {
            if (arg.buffer) {
                const kvn::BufferInfo info{arg.buffer, 0};
                launcher.setBuffers(&info, 1);
            } else {
                launcher.setConst(arg.value);
            }
        }
        float milliseconds = 0;
        return launcher.launch2D(int32_t(m_width), int32_t(m_height), 8, 8, nullptr, milliseconds);
    }
    // blur, then gain: two passes through the middle image.
    int32_t RunSeparate(const kvn::Kernel* blur, const kvn::Kernel* gain, float gainValue)
    {
        const int32_t status = Launch(blur, {{&m_input, 0}, {&m_middle, 0}});
        return status != 0 ? status : Launch(gain, {{&m_middle, 0}, {&m_output, 0}, {nullptr, gainValue}});
    }
    // The joined kernels' arguments: depth 1 (input1, dstBuffer, gain),
    // depth 2 (input2, gain1, dstBuffer, gain).
    int32_t RunJoined(const kvn::Kernel* joined, float gain, float innerGain = 1.0f, int depth = 1)
    {
        if (depth == 1)
            return Launch(joined, {{&m_input, 0}, {&m_output, 0}, {nullptr, gain}});
        return Launch(joined, {{&m_input, 0}, {nullptr, innerGain}, {&m_output, 0}, {nullptr, gain}});
    }
    void Finish() { m_device->waitForCompletion(); }

private:
    static fwx_image_desc RgbaFloat(uint32_t width, uint32_t height)
    {
        fwx_image_desc desc = {};
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.num_components = 4;
        desc.type = 3;
        return desc;
    }
    fwx::KernelCode BlurCode(const std::string& suffix)
    {
        fwx::KernelCode blur;
        blur.Parse("Blur", m_blur, 0);
        blur.AddDefinesAsOpt(BlurDefines());
        blur.MakeUniq(suffix);
        return blur;
    }

    kvn::Device* m_device;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_radius;
    fwx_image_desc m_desc;
    fwx::Image m_image;
    JoinedFilter m_filter;
    std::string m_header;
    std::string m_blur;
    std::string m_gain;
    kvn::Buffer<char> m_input;
    kvn::Buffer<char> m_middle;
    kvn::Buffer<char> m_output;
};

} // namespace fusion
