// The sample host: loads a render engine (the first one unless --engine
// zephane asks for the second) through the core's plug-in registration, builds a closed box scene with kzr* calls only, renders it on
// the CPU (or the first OpenCL device) with a progress line on stderr and writes the picture through the
// core's frame-buffer save.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

#include <unistd.h>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "SampleContext.h"
#include "SampleOptions.h"

namespace
{
// Bounces per path of the sample's render.
constexpr uint32_t kPathDepth = 8;

// The engine library installed beside the program: <program folder>/../lib.
std::string defaultPluginPath(bool secondEngine)
{
    const char* name = secondEngine ? KALTOR_SAMPLE_PLUGIN_SECOND : KALTOR_SAMPLE_PLUGIN;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return name;
    std::string folder(self, static_cast<size_t>(length));
    folder.erase(folder.find_last_of('/') + 1);
    return folder + name;
}

// The render's progress on one line of stderr, rewritten in place; the line
// is ended when the render finishes or fails.
class ProgressLine
{
public:
    ProgressLine() = default;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine()
    {
        if (m_open)
            std::fputc('\n', stderr);
    }

    void show(uint32_t width, uint32_t height, uint32_t done, uint32_t total)
    {
        std::fprintf(stderr, "\rrendering %ux%u: %u/%u samples per pixel (%3u%%)", width, height, done, total,
                     100u * done / total);
        std::fflush(stderr);
        m_open = true;
    }

private:
    bool m_open = false;
};

kzr_framebuffer_t createFrameBuffer(sample::SampleContext& owner, uint32_t width, uint32_t height)
{
    const kzr_context_t context = owner.get();
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {width, height};
    kzr_framebuffer_t frameBuffer = nullptr;
    KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &frameBuffer));
    return owner.keep(frameBuffer);
}

int run(const sample::SampleOptions& options)
{
    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath(options.secondEngine) : options.plugin;
    const int plugin = kzrRegisterPlugin(pluginPath.c_str());
    if (plugin < 0)
    {
        std::fprintf(stderr,
                     "kaltor_sample: cannot load the engine %s: the file cannot be opened or is not a render "
                     "engine (give another one with --plugin PATH)\n",
                     pluginPath.c_str());
        return 1;
    }

    sample::SampleContext context(plugin, options.threads, options.opencl);
    kzr_context_t ctx = context.get();

    sample::buildBoxScene(context, options.width, options.height);
    // Deep enough paths for the box's indirect light (the engine's own default
    // stops after two bounces).
    KZR_CHECK(ctx, kzrContextSetParameterByKey1u(ctx, KZR_CONTEXT_MAX_RECURSION, kPathDepth));
    kzr_framebuffer_t colour = createFrameBuffer(context, options.width, options.height);
    kzr_framebuffer_t display = createFrameBuffer(context, options.width, options.height);
    KZR_CHECK(ctx, kzrContextSetAOV(ctx, KZR_AOV_COLOR, colour));
    KZR_CHECK(ctx, kzrFrameBufferClear(colour));

    // Each render call adds `batch` samples per pixel; about twenty calls
    // give a progress line that moves without slowing the render down.
    const uint32_t batch = options.samples >= 20 ? options.samples / 20 : 1;
    const auto start = std::chrono::steady_clock::now();
    uint32_t done = 0;
    // The first call also builds the scene's structures and, on OpenCL,
    // compiles or loads the programs.
    double firstSeconds = 0.0;
    {
        ProgressLine progress;
        while (done < options.samples)
        {
            const uint32_t now = std::min(batch, options.samples - done);
            KZR_CHECK(ctx, kzrContextSetParameterByKey1u(ctx, KZR_CONTEXT_ITERATIONS, now));
            progress.show(options.width, options.height, done, options.samples);
            KZR_CHECK(ctx, kzrContextRender(ctx));
            if (done == 0)
                firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done += now;
        }
        progress.show(options.width, options.height, done, options.samples);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    KZR_CHECK(ctx, kzrContextResolveFrameBuffer(ctx, colour, display, 0));
    KZR_CHECK(ctx, kzrFrameBufferSaveToFile(display, options.output.c_str()));

    KZR_CHECK(nullptr, context.release());

    const double pixelSamples = static_cast<double>(options.width) * options.height * options.samples;
    std::printf("wrote %s: %ux%u, %u samples per pixel in %.2f s (%.2f M samples/s; first call %.2f s)\n",
                options.output.c_str(), options.width, options.height, options.samples, seconds,
                pixelSamples / seconds / 1e6, firstSeconds);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    bool helpShown = false;
    const auto options = sample::parseOptions(argc, argv, helpShown);
    if (!options)
        return helpShown ? 0 : 2;
    try
    {
        return run(*options);
    }
    catch (const sample::KzrError& error)
    {
        std::fprintf(stderr, "kaltor_sample: %s\n", error.what());
        return 1;
    }
}
