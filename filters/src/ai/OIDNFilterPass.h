#pragma once

// A filter pass that denoises with the external denoising library's "RT"
// filter, directly over host mappings of the filter's device buffers. The
// catalogue attaches eight arguments: 0 "numThreads", 1 "threadsBinding", 2
// "useHDR", 3 "useSRGB" (unsigned user parameters), then the buffers of the
// colour, albedo and normal images and the output, each three 32-bit floats
// per pixel with packed rows. The library's device and filter live as long
// as the thread settings stay the same.
#include "ai/OidnApi.h"
#include "engine/FilterPass.h"

#include <Ferrow.h>

#include <memory>
#include <vector>

namespace fwx::ai
{
// Pixel format of the library for a channel count of 1 to 4: three 32-bit
// floats per pixel (3) for every count.
extern const std::vector<OIDNFormat> SupportedFormats;

class OIDNFilterPass : public FilterPass
{
public:
    enum Argument : size_t
    {
        ARG_NUM_THREADS = 0,
        ARG_THREADS_BINDING = 1,
        ARG_USE_HDR = 2,
        ARG_USE_SRGB = 3,
        ARG_COLOR = 4,
        ARG_ALBEDO = 5,
        ARG_NORMAL = 6,
        ARG_OUTPUT = 7,
    };
    // The user parameters Update reads, by catalogue position.
    static constexpr size_t kAlbedoParameter = 5;
    static constexpr size_t kNormalParameter = 6;

    // Loads the library (FWX_ERROR_INTERNAL_ERROR "Loading OIDN failed with
    // error: %d" when it cannot be), makes and commits a device and makes
    // the filter.
    explicit OIDNFilterPass(fwx::Context* context);
    // The filter goes before the device it belongs to.
    ~OIDNFilterPass() override;

    // Records the image sizes from the input image and the albedo and
    // normal user parameters, and whether the device's thread settings
    // still match arguments 0 and 1.
    void Update(std::shared_ptr<FilterParameter> input, const std::vector<std::shared_ptr<FilterParameter>>& params);
    // Denoises the whole image; the arguments are not used.
    void Enqueue(Math::Rect& rect, bool joined, float* timing) override;

    bool SettingsChanged() const { return m_settingsChanged; }
    bool HasAlbedo() const { return m_hasAlbedo; }
    bool HasNormal() const { return m_hasNormal; }
    OIDNDevice GetOidnDevice() const { return m_device.get(); }
    OIDNFilter GetOidnFilter() const { return m_filter.get(); }

private:
    // FWX_ERROR_INTERNAL_ERROR with the library's text when the device has
    // an error pending.
    void CheckError() const;
    // Runs a library call and checks for its error; an exception other than
    // the library's own is reported like a pending error.
    template <class F>
    void Checked(F&& call) const;
    // A new device with the given settings (when set) and its filter.
    void MakeDeviceAndFilter(bool applySettings);
    uint32_t UnsignedArgument(size_t index) const;
    kvn::Buffer<char>* ArgumentBuffer(size_t index) const;

    std::shared_ptr<OIDNDeviceImpl> m_device;
    std::shared_ptr<OIDNFilterImpl> m_filter;
    bool m_settingsChanged = true;
    fwx_image_desc m_colorDesc{};
    fwx_image_desc m_albedoDesc{};
    fwx_image_desc m_normalDesc{};
    bool m_hasAlbedo = false;
    bool m_hasNormal = false;
};
} // namespace fwx::ai
