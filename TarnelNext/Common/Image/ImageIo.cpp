/*
 * Maps file-name patterns to reference-counted readers and passes each load, free or write to the
 * reader whose pattern is found first in the path. The entry array is shared by all of them: the
 * constructor fills it, registerFunc changes it and its order decides between several matches.
 * Apart from that, convert runs a colour pass over texels in place, using the OpenColorIO pass
 * that configureOCIO installed or a gamma pass built for the call.
 */
#include "Common/Image/ImageIo.h"

#include "Common/Image/ImageIoDxt.h"
#include "Common/Image/ImageIoExr.h"
#include "Common/Image/ImageIoHdrR.h"
#include "Common/Image/ImageIoIes.h"
#include "Common/Image/ImageIoStbi.h"
#include "Common/Image/ImageIoTif.h"
#include "Common/Image/PixelPassGamma.h"
#include "Common/Image/PixelPassOCIO.h"
#include "Common/Image/SharedExponent.h"
#include "Common/LogWriter.h"

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>

namespace TarnelNext
{
ImageIo& ImageIo::getInstance()
{
    static ImageIo instance;
    return instance;
}

ImageIo::ImageIo()
{
    // Each reader is made with one owner (its creator), registered under its
    // patterns, then released so that the entries own it. The order is the
    // search order.
    const auto add = [this](ImageIoFuncBase* reader, std::initializer_list<const char*> patterns) {
        for (const char* pattern : patterns)
            registerFunc(pattern, reader);
        // Leaves one reference per entry. The TIFF reader goes from 1 at creation to 3 after its
        // two patterns, then to 2 here.
        reader->removeReference();
    };
    try
    {
        add(new ImageIoStbi(), {".png", ".jpg", ".gif", ".bmp", ".tga"});
        add(new ImageIoExr(), {".exr"});
        add(new ImageIoHdrR(), {".hdr"});
        add(new ImageIoDxt(), {".dds", ".ktx"});
        add(new ImageIoTif(), {".tif", ".tiff"});
        add(new ImageIoIes(), {".ies"});
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the references taken so far
        // must be given back here.
        releaseEntries();
        throw;
    }
}

ImageIo::~ImageIo()
{
    m_ocioPass.reset();
    releaseEntries();
}

void ImageIo::releaseEntries()
{
    for (Entry& e : m_entries)
        e.reader->removeReference();
    m_entries.clear();
}

void ImageIo::registerFunc(const char* pattern, const ImageIoFuncBase* reader)
{
    if (pattern == nullptr || reader == nullptr)
        return;
    ImageIoFuncBase* owned = const_cast<ImageIoFuncBase*>(reader);
    // Taken before the old reader is released, so registering the same reader again under its own
    // pattern cannot drop its last reference.
    owned->addReference();
    for (Entry& e : m_entries)
        if (std::strcmp(e.pattern, pattern) == 0)
        {
            ImageIoFuncBase* old = e.reader;
            e.reader = owned;
            old->removeReference();
            return;
        }
    // If the entry cannot be appended, the reference just taken is returned and the pattern stays
    // unregistered.
    if (!m_entries.pushBack(Entry{owned, pattern}))
        owned->removeReference();
}

const ImageIo::Entry* ImageIo::findInLowerCased(const char* path) const
{
    if (path == nullptr)
        return nullptr;
    std::string lower(path);
    // tolower is undefined for negative values other than EOF, which plain char can give for
    // non-ASCII bytes, hence the cast.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The pattern may occur anywhere, and entry order wins over position: with the built-in
    // readers, "a.png.exr" goes to the ".png" reader.
    for (const Entry& e : m_entries)
        if (std::strstr(lower.c_str(), e.pattern))
            return &e;
    return nullptr;
}

void* ImageIo::load(const char* path, int2& size, ImageProps& properties) const
{
    const Entry* entry = findInLowerCased(path);
    if (entry == nullptr)
        return nullptr;
    int componentType = 0;
    int channelCount = properties.channelCount;
    // The channel count goes in as the caller set it and is written back only on success. The size
    // is passed straight through, so a reader can change it and still fail, as ImageIoDxt does for
    // a refused format.
    void* pixels = entry->reader->load(path, size, componentType, channelCount);
    if (pixels == nullptr)
        return nullptr;
    properties.componentType = componentType != 0 ? 1u : 0u;
    properties.channelCount = channelCount;
    LogWriter::getInstance().print(LOG_IO, "Texture Loaded (%s)\n", path);
    return pixels;
}

void ImageIo::free(const char* path, void* pixels) const
{
    // The path picks the deallocator, so it must lead to the same reader that loaded the block.
    // Replacing that reader between load and free would break the pairing.
    if (const Entry* entry = findInLowerCased(path))
        entry->reader->deallocate(pixels);
}

void ImageIo::write(const char* path, const float4* pixels, const int2& size) const
{
    if (path == nullptr)
        return;
    // Compares the path without lowering it: with the built-in patterns "OUT.PNG" can be loaded
    // but is reported as unsupported here.
    for (const Entry& e : m_entries)
        if (std::strstr(path, e.pattern))
        {
            if (e.reader->write(path, pixels, size))
                LogWriter::getInstance().print(LOG_IO, "Texture Written (%s)\n", path);
            // The first match ends the search even if its writer failed; no other reader is tried
            // and nothing is logged here.
            return;
        }
    LogWriter::getInstance().print(LOG_ERROR, "Unsupported file format (%s)\n", path);
}

bool ImageIo::configureOCIO(const char* configPath)
{
    if (configPath == nullptr || configPath[0] == '\0')
    {
        m_ocioPass.reset();
        return true;
    }
    // Initialised on the side and moved in only after success, so a failed init leaves the
    // installed pass untouched.
    auto pass = std::make_unique<PixelPassOCIO>();
    if (!pass->init(configPath))
        return false;
    m_ocioPass = std::move(pass);
    return true;
}

namespace
{
// Deletes a pass's context on every way out, an exception included.
class PassContext
{
public:
    PassContext(const PixelPassBase& pass, const char* src, const char* dst)
        : m_pass(pass), m_context(pass.createContext(src, dst))
    {
    }
    ~PassContext() { m_pass.deleteContext(m_context); }
    PassContext(const PassContext&) = delete;
    PassContext& operator=(const PassContext&) = delete;
    void* get() const { return m_context; }

private:
    const PixelPassBase& m_pass;
    void* m_context;
};
} // namespace

void ImageIo::convert(void* pixels, int2 size, const ImageProps& properties, float gamma, const char* srcSpace,
                      const char* dstSpace) const
{
    const bool useOcio = m_ocioPass != nullptr && srcSpace != nullptr && srcSpace[0] != '\0' &&
                         dstSpace != nullptr && dstSpace[0] != '\0';
    const PixelPassGamma gammaPass(gamma);
    const PixelPassBase& pass = useOcio ? static_cast<const PixelPassBase&>(*m_ocioPass) : gammaPass;
    // Declared after gammaPass so that it is destroyed first; its destructor still calls the pass
    // it refers to.
    const PassContext context(pass, srcSpace, dstSpace);
    if (pass.canSkip(context.get()) || pixels == nullptr || size.x <= 0 || size.y <= 0)
        return;
    const uint64_t count = static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y);
    const int channels = properties.channelCount;
    if (properties.componentType == kComponentU8 && channels > 2)
    {
        unsigned char* bytes = static_cast<unsigned char*>(pixels);
        // The step is the real channel count, so with four channels pixel 2 starts at byte 8.
        for (uint64_t i = 0; i < count; ++i)
            pass.applyRgbU(bytes + static_cast<uint64_t>(channels) * i, context.get());
    }
    else if (properties.componentType == kComponentSharedExponent && channels > 2)
    {
        uint32_t* words = static_cast<uint32_t*>(pixels);
        for (uint64_t i = 0; i < count; ++i)
        {
            float rgb[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            SharedExponent::decode(words[i], rgb);
            pass.applyRgb(rgb, context.get());
            words[i] = SharedExponent::encode(rgb);
        }
    }
}
} // namespace TarnelNext
