#pragma once
// Colour-space conversion through an OpenColorIO configuration. Its context
// holds the processor between two named spaces and that processor's CPU
// form.
#include "Common/Image/PixelPassBase.h"

#include <memory>

namespace TarnelNext
{
class PixelPassOCIO final : public PixelPassBase
{
public:
    PixelPassOCIO();
    ~PixelPassOCIO();
    PixelPassOCIO(const PixelPassOCIO&) = delete;
    PixelPassOCIO& operator=(const PixelPassOCIO&) = delete;

    // Loads the configuration file, replacing an earlier one. False (the
    // held configuration unchanged) for a missing or malformed file.
    bool init(const char* configPath);
    bool hasConfig() const;

    // No conversion happens without a configuration and a processor.
    void applyRgb(float* rgb, void* context) const override;
    void applyRgbU(unsigned char* rgb, void* context) const override;
    // The configuration's processor between the two names. The library's
    // exception (a name the configuration does not define) reaches the
    // caller and no context is made. Without a configuration the context
    // holds no processor.
    void* createContext(const char* srcSpace, const char* dstSpace) const override;
    // A null context is ignored.
    void deleteContext(void* context) const override;
    // The processor is a no-op (or there is none).
    bool canSkip(void* context) const override;

private:
    struct Config;
    std::unique_ptr<Config> m_config;
};
} // namespace TarnelNext
