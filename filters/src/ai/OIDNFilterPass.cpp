/*
 * Denoises on host memory with Open Image Denoise, working directly on the filter's mapped device
 * buffers. Update records the image sizes, which guides are present and whether the thread
 * settings differ from the device's; Enqueue acts on that record, so Update has to come first.
 * Enqueue then re-creates the library's device and filter if necessary, checks and maps the
 * buffers, waits for the queue and runs the filter before it returns. Library calls that can fail
 * go through Checked, which turns both exceptions and recorded device errors into this project's
 * exception.
 */
#include "ai/OIDNFilterPass.h"

#include "ai/OidnLoader.h"
#include "engine/Context.h"
#include "engine/Image.h"
#include "engine/InternalParameter.h"
#include "interface/Exception.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <exception>

namespace fwx::ai
{
namespace
{
constexpr OIDNFormat kOidnFloat3 = 3;
constexpr uint64_t kOidnBytesPerPixel = 3 * sizeof(float);

// The library's text for an error, or a fixed one when it gives none.
const char* OidnErrorText(const char* text) { return text && *text ? text : "Unknown OIDN error"; }

// Host mappings of the buffers handed to the library: every buffer mapped
// is unmapped when the run ends, on success or failure.
class OidnMappedBuffers
{
public:
    OidnMappedBuffers() = default;
    // A copy would hand the same mappings back twice.
    OidnMappedBuffers(const OidnMappedBuffers&) = delete;
    OidnMappedBuffers& operator=(const OidnMappedBuffers&) = delete;
    ~OidnMappedBuffers()
    {
        for (auto it = m_maps.rbegin(); it != m_maps.rend(); ++it)
            it->first->m_device->returnHostPtr(it->first, it->second);
    }

    // The whole buffer for reading and writing, without waiting.
    void* Map(kvn::Buffer<char>* buffer)
    {
        void* ptr = buffer->m_device->getHostPtr(buffer, buffer->getByteSize(), 0);
        // Tested before the mapping is recorded, so the destructor has no null pointer to return.
        if (!ptr)
            FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Mapping an image buffer failed");
        m_maps.emplace_back(buffer, ptr);
        return ptr;
    }

private:
    std::vector<std::pair<kvn::Buffer<char>*, void*>> m_maps;
};

// The library is given three channels whatever the image has, so the component count is
// overwritten here and only the size is taken over.
fwx_image_desc OidnThreeChannelDesc(const Image& image)
{
    fwx_image_desc desc = image.GetDesc();
    desc.num_components = 3;
    return desc;
}

// FWX_ERROR_INVALID_PARAMETER unless the buffer holds desc's pixels of
// three floats (checked before the library reads or writes anything).
void OidnCheckHolds(const kvn::Buffer<char>* buffer, const fwx_image_desc& desc, const char* name)
{
    // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits. A 1920x1080
    // image needs 2073600 x 12 = 24883200 bytes.
    const uint64_t needed = uint64_t(desc.width) * uint64_t(desc.height) * kOidnBytesPerPixel;
    if (!buffer->isAllocated() || !buffer->m_device || uint64_t(buffer->getByteSize()) < needed)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Buffer of image \"%s\" holds fewer than %ux%u pixels", name,
                  desc.width, desc.height);
}
} // namespace

// Indexed by component count minus one, for counts 1 to 4.
const std::vector<OIDNFormat> SupportedFormats = {kOidnFloat3, kOidnFloat3, kOidnFloat3, kOidnFloat3};

OIDNFilterPass::OIDNFilterPass(fwx::Context* context)
    : FilterPass("", "", Sources(), context, nullptr, GROUP_DIM_1D)
{
    const int loaded = oidnewInit();
    if (loaded != 0)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Loading OIDN failed with error: %d", loaded);
    // False keeps construction from reading kernel arguments, as UnsignedArgument raises for one
    // that is not attached.
    MakeDeviceAndFilter(false);
}

// The filter was made on the device, so it is released first.
OIDNFilterPass::~OIDNFilterPass()
{
    m_filter.reset();
    m_device.reset();
}

void OIDNFilterPass::CheckError() const
{
    // One query gives both the code and the text of the error just
    // detected (a second query would find it cleared).
    const char* text = nullptr;
    if (Oidn().oidnGetDeviceError(m_device.get(), &text) != 0)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "%s", OidnErrorText(text));
}

// Runs one library call and reports its failure whichever way it shows: as a C++ exception or as
// an error kept on the device. It needs m_device to be set, because the error text is asked from
// there.
template <class F>
void OIDNFilterPass::Checked(F&& call) const
{
    try {
        call();
    } catch (const fwx::Exception&) {
        // An error already in this project's form keeps its own code and text.
        throw;
    } catch (...) {
        const char* text = nullptr;
        // The returned code is not needed, since the exception already proves the failure; only
        // the text is fetched.
        Oidn().oidnGetDeviceError(m_device.get(), &text);
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "%s", OidnErrorText(text));
    }
    CheckError();
}

void OIDNFilterPass::MakeDeviceAndFilter(bool applySettings)
{
    const OidnFunctions& oidn = Oidn();
    // Both are emptied before anything new is made, so a failure part way leaves at least the
    // filter null, which Enqueue takes as a reason to start again.
    m_filter.reset();
    m_device.reset();
    OIDNDevice device = oidn.oidnNewDevice(0);
    if (!device) {
        const char* text = nullptr;
        // Without a device the error is asked for with a null handle, which the library allows for
        // failed device creation.
        oidn.oidnGetDeviceError(nullptr, &text);
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "%s", OidnErrorText(text));
    }
    // Owned from here on, so a raise in a later step still releases the device.
    m_device.reset(device, oidn.oidnReleaseDevice);
    if (applySettings) {
        const uint32_t threads = UnsignedArgument(ARG_NUM_THREADS);
        const bool affinity = UnsignedArgument(ARG_THREADS_BINDING) != 0;
        Checked([&] { oidn.oidnSetDevice1i(device, "numThreads", int(threads)); });
        Checked([&] { oidn.oidnSetDevice1b(device, "setAffinity", affinity); });
    }
    // The thread settings have to be set before this commit, which makes them take effect, and
    // filters can be made only on a committed device.
    Checked([&] { oidn.oidnCommitDevice(device); });
    OIDNFilter filter = nullptr;
    Checked([&] { filter = oidn.oidnNewFilter(device, "RT"); });
    if (!filter)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "OIDN filter \"RT\" could not be made");
    m_filter.reset(filter, oidn.oidnReleaseFilter);
}

// Raises for an argument that is absent or carries no parameter, so callers need no test of their
// own.
uint32_t OIDNFilterPass::UnsignedArgument(size_t index) const
{
    const InternalParameter* argument = index < m_arguments.size() ? m_arguments[index] : nullptr;
    if (!argument || !argument->GetParameter())
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Parameter was not set, or type mismatch");
    return argument->GetParameter()->GetValue<uint32_t>();
}

kvn::Buffer<char>* OIDNFilterPass::ArgumentBuffer(size_t index) const
{
    if (index >= m_arguments.size())
        return nullptr;
    const InternalParameter* argument = m_arguments[index];
    // A directly attached buffer wins over the image parameter's; null means that neither exists.
    if (argument->GetBuffer())
        return argument->GetBuffer();
    const Image* image = argument->GetParameter() ? argument->GetParameter()->GetImage() : nullptr;
    return image ? image->GetKernelBuffer() : nullptr;
}

void OIDNFilterPass::Update(std::shared_ptr<FilterParameter> input,
                            const std::vector<std::shared_ptr<FilterParameter>>& params)
{
    const Image* colour = input ? input->GetImage() : nullptr;
    if (!colour)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Parameter was not set, or type mismatch");
    m_colorDesc = OidnThreeChannelDesc(*colour);
    // Leaves desc untouched when there is no image. The old size does no harm, because Enqueue
    // looks at a guide's description only when its flag is set.
    auto guide = [&](size_t index, fwx_image_desc& desc) {
        const Image* image = index < params.size() && params[index] ? params[index]->GetImage() : nullptr;
        if (image)
            desc = OidnThreeChannelDesc(*image);
        return image != nullptr;
    };
    m_hasAlbedo = guide(kAlbedoParameter, m_albedoDesc);
    m_hasNormal = guide(kNormalParameter, m_normalDesc);

    const uint32_t threads = UnsignedArgument(ARG_NUM_THREADS);
    const bool affinity = UnsignedArgument(ARG_THREADS_BINDING) != 0;
    if (!m_device || !m_filter) {
        // A failed re-creation left nothing to compare with: make both
        // again at the next run.
        m_settingsChanged = true;
        return;
    }
    const OidnFunctions& oidn = Oidn();
    int deviceThreads = 0;
    bool deviceAffinity = false;
    Checked([&] { deviceThreads = oidn.oidnGetDevice1i(m_device.get(), "numThreads"); });
    Checked([&] { deviceAffinity = oidn.oidnGetDevice1b(m_device.get(), "setAffinity"); });
    // Compared in 64 bits so that signed and unsigned counts cannot meet by wrapping: 4294967295
    // requested threads would otherwise equal a reported -1.
    m_settingsChanged = int64_t(deviceThreads) != int64_t(threads) || deviceAffinity != affinity;
}

void OIDNFilterPass::Enqueue(Math::Rect&, bool, float*)
{
    if (!enabled)
        return;
    const OidnFunctions& oidn = Oidn();
    if (m_settingsChanged || !m_device || !m_filter) {
        MakeDeviceAndFilter(true);
        // Cleared only after the new pair exists, so a failed re-creation is attempted again on
        // the next run.
        m_settingsChanged = false;
    }
    OIDNFilter filter = m_filter.get();
    const bool hdr = UnsignedArgument(ARG_USE_HDR) != 0;
    const bool srgb = UnsignedArgument(ARG_USE_SRGB) != 0;
    // Set on every run without making a new filter; the commit further down puts both options into
    // effect.
    Checked([&] { oidn.oidnSetFilter1b(filter, "hdr", hdr); });
    Checked([&] { oidn.oidnSetFilter1b(filter, "srgb", srgb); });

    kvn::Buffer<char>* colour = ArgumentBuffer(ARG_COLOR);
    if (!colour)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Color image missing");
    kvn::Buffer<char>* albedo = m_hasAlbedo ? ArgumentBuffer(ARG_ALBEDO) : nullptr;
    kvn::Buffer<char>* normal = m_hasNormal ? ArgumentBuffer(ARG_NORMAL) : nullptr;
    kvn::Buffer<char>* output = ArgumentBuffer(ARG_OUTPUT);
    if (!output)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Output image missing");

    // Every size is checked before anything is mapped or bound: the library
    // reads and writes the whole image through the pointers.
    auto sameSize = [&](const fwx_image_desc& desc, const char* name) {
        // The guides have to match the colour image pixel for pixel, so a 960x540 albedo with a
        // 1920x1080 colour image is refused.
        if (desc.width != m_colorDesc.width || desc.height != m_colorDesc.height)
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Image \"%s\" is %ux%u, the colour image %ux%u", name, desc.width,
                      desc.height, m_colorDesc.width, m_colorDesc.height);
    };
    OidnCheckHolds(colour, m_colorDesc, "color");
    if (albedo) {
        sameSize(m_albedoDesc, "albedo");
        OidnCheckHolds(albedo, m_albedoDesc, "albedo");
    }
    if (normal) {
        sameSize(m_normalDesc, "normal");
        OidnCheckHolds(normal, m_normalDesc, "normal");
    }
    // The output has no description of its own and is held to the colour image's size.
    OidnCheckHolds(output, m_colorDesc, "output");

    // Lives until the end of the function, which keeps the pointers bound below valid through the
    // commit and the run.
    OidnMappedBuffers mapped;
    auto bind = [&](const char* name, kvn::Buffer<char>* buffer, const fwx_image_desc& desc) {
        void* ptr = mapped.Map(buffer);
        // OidnThreeChannelDesc fixed the count at 3, so the index is 2 and stays within the list.
        const OIDNFormat format = SupportedFormats[desc.num_components - 1];
        Checked([&] {
            // The zeros are the byte offset and the pixel and row strides; zero strides mean
            // tightly packed pixels, the layout OidnCheckHolds computes its size for.
            oidn.oidnSetSharedFilterImage(filter, name, ptr, format, desc.width, desc.height, 0, 0, 0);
        });
    };
    bind("color", colour, m_colorDesc);
    if (albedo)
        bind("albedo", albedo, m_albedoDesc);
    if (normal)
        bind("normal", normal, m_normalDesc);
    bind("output", output, m_colorDesc);

    // One wait finishes the maps and every kernel before them (those that
    // filled the buffers); the library then works on host memory.
    m_context->GetDevice()->waitForCompletion();
    // Comes after all images and options are set, as the library runs a filter with its committed
    // state.
    Checked([&] { oidn.oidnCommitFilter(filter); });
    // Returns when the denoising is done, so the buffers can be unmapped straight afterwards.
    Checked([&] { oidn.oidnExecuteFilter(filter); });
}
} // namespace fwx::ai
