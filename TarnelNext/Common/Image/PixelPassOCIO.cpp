/*
 * Converts colours with OpenColorIO: init stores a configuration, createContext takes a processor
 * from it, and the apply methods run that processor's CPU form. Without a configuration, contexts
 * are empty and pixels stay unchanged.
 */
#include "Common/Image/PixelPassOCIO.h"

#include <OpenColorIO/OpenColorIO.h>

#include <exception>

namespace OCIO = OCIO_NAMESPACE;

namespace TarnelNext
{
// Defined here so that the header needs no OpenColorIO types.
struct PixelPassOCIO::Config
{
    OCIO::ConstConfigRcPtr config;
};

namespace
{
struct OcioContext
{
    OCIO::ConstProcessorRcPtr processor;
    OCIO::ConstCPUProcessorRcPtr cpu;
};
} // namespace

PixelPassOCIO::PixelPassOCIO() : m_config(std::make_unique<Config>()) {}

// Defaulted here because unique_ptr needs the complete Config to delete it.
PixelPassOCIO::~PixelPassOCIO() = default;

bool PixelPassOCIO::init(const char* configPath)
{
    if (configPath == nullptr)
        return false;
    try
    {
        OCIO::ConstConfigRcPtr config = OCIO::Config::CreateFromFile(configPath);
        if (!config)
            return false;
        // Reached only after a successful load, so a failure keeps the earlier configuration.
        // Existing contexts hold their own processor references and go on converting with the old
        // one.
        m_config->config = std::move(config);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool PixelPassOCIO::hasConfig() const
{
    return m_config->config != nullptr;
}

void PixelPassOCIO::applyRgb(float* rgb, void* context) const
{
    const OcioContext* c = static_cast<const OcioContext*>(context);
    if (c == nullptr || !c->cpu || !m_config->config)
        return;
    c->cpu->applyRGB(rgb);
}

void PixelPassOCIO::applyRgbU(unsigned char* rgb, void* context) const
{
    const OcioContext* c = static_cast<const OcioContext*>(context);
    if (c == nullptr || !c->cpu || !m_config->config)
        return;
    // The CPU processor works on floats, so bytes are widened to 0..1 and f2u clamps results
    // outside that range.
    float v[3] = {u2f(rgb[0]), u2f(rgb[1]), u2f(rgb[2])};
    c->cpu->applyRGB(v);
    for (int k = 0; k < 3; ++k)
        rgb[k] = f2u(v[k]);
}

void* PixelPassOCIO::createContext(const char* srcSpace, const char* dstSpace) const
{
    // Held by unique_ptr until the end, so the context is freed when getProcessor throws.
    auto context = std::make_unique<OcioContext>();
    if (m_config->config)
    {
        context->processor = m_config->config->getProcessor(srcSpace ? srcSpace : "", dstSpace ? dstSpace : "");
        if (context->processor)
            context->cpu = context->processor->getDefaultCPUProcessor();
    }
    // Non-null even without a configuration, so the caller still has to pass it to deleteContext.
    return context.release();
}

void PixelPassOCIO::deleteContext(void* context) const
{
    delete static_cast<OcioContext*>(context);
}

bool PixelPassOCIO::canSkip(void* context) const
{
    const OcioContext* c = static_cast<const OcioContext*>(context);
    return c == nullptr || !c->processor || c->processor->isNoOp();
}
} // namespace TarnelNext
