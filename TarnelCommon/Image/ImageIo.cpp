/*
 * Routes image loading and saving to handler objects picked by matching a pattern against the file
 * name or extension. The constructor fills the table through registerFunc, and load, loadFromData
 * and write scan it in order, so an earlier entry wins. Each entry owns one reference to its
 * handler, which replacement or releaseEntries gives back.
 */
#include "Image/ImageIo.h"

#include "Base/LogWriter.h"
#include "Image/ImageIoExr.h"
#include "Image/ImageIoHdrR.h"
#include "Image/ImageIoIes.h"
#include "Image/ImageIoStbi.h"
#include "Lut/CubeIoFunc.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace Tarnel
{
ImageIo* ImageIo::s_instance = nullptr;

ImageIo::ImageIo()
{
    // Each built-in object is created with one owner (its creator), registered
    // under its patterns, then released so that the entries own it.
    const auto add = [this](ImageIoFuncBase* func, std::initializer_list<const char*> patterns) {
        // For the stb object, five successful registrations raise the count from one to six, and
        // the release below leaves five, one for each entry.
        for (const char* pattern : patterns)
            registerFunc(pattern, func);
        func->removeReference();
    };
    try
    {
        add(new ImageIoStbi(), {".png", ".jpg", ".gif", ".bmp", ".tga"});
        add(new ImageIoExr(), {".exr"});
        add(new ImageIoHdrR(), {".hdr"});
        add(new ImageIoIes(), {".ies"});
        add(new CubeIoFunc(), {".cube"});
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the references already held by
        // entries have to be dropped here.
        releaseEntries();
        throw;
    }
}

ImageIo::~ImageIo()
{
    releaseEntries();
    if (s_instance == this)
        s_instance = nullptr;
}

void ImageIo::releaseEntries()
{
    for (Entry& e : m_entries)
        e.func->removeReference();
    m_entries.clear();
}

ImageIo* ImageIo::getInstance()
{
    if (s_instance == nullptr)
        s_instance = new ImageIo();
    return s_instance;
}

int ImageIo::init()
{
    if (s_instance)
        s_instance->addReference();
    else
        s_instance = new ImageIo();
    return 0;
}

void ImageIo::quit()
{
    if (s_instance)
        s_instance->removeReference(); // the last release clears s_instance
}

void ImageIo::registerFunc(const char* pattern, const ImageIoFuncBase* func)
{
    if (pattern == nullptr || func == nullptr)
        return;
    // The registry owns a share of the object: the reference count is the
    // only thing it changes.
    ImageIoFuncBase* owned = const_cast<ImageIoFuncBase*>(func);
    // Taken before the old reference is dropped: registering the same object again under its
    // pattern could otherwise destroy it midway.
    owned->addReference();
    for (Entry& e : m_entries)
        if (std::strcmp(e.pattern, pattern) == 0)
        {
            // The slot is switched before the release, so it never points at a destroyed handler.
            // The entry keeps its earlier pattern pointer, so that text must stay alive, not the
            // new one.
            ImageIoFuncBase* old = e.func;
            e.func = owned;
            old->removeReference();
            return;
        }
    if (!m_entries.pushBack(Entry{owned, pattern}))
        owned->removeReference();
}

const ImageIo::Entry* ImageIo::findInName(const char* name) const
{
    // The match may sit anywhere in the name: "a.png.exr" goes to the built-in ".png" entry, which
    // was registered before ".exr".
    for (const Entry& e : m_entries)
        if (std::strstr(name, e.pattern))
            return &e;
    return nullptr;
}

float4* ImageIo::load(const char* fileName, int2& size) const
{
    if (fileName == nullptr)
        return nullptr;
    // The folded copy serves the lookup only; the handler gets the original name, since file
    // systems may distinguish case. A pattern containing capitals therefore cannot match here.
    std::string lower(fileName);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Entry* entry = findInName(lower.c_str());
    if (entry == nullptr)
        return nullptr;
    float4* pixels = entry->func->load(fileName, size);
    if (pixels)
        LogWriter::getInstance().print(LOG_IO, "Texture Loaded (%s)\n", fileName);
    return pixels;
}

float4* ImageIo::loadFromData(std::istream& stream, const std::string& extension, int2& size) const
{
    // The comparison is exact, including dot and case: "png" and ".PNG" both miss the built-in
    // ".png" entry.
    for (const Entry& e : m_entries)
        if (extension.size() == std::strlen(e.pattern) && std::memcmp(extension.data(), e.pattern, extension.size()) == 0)
        {
            float4* pixels = e.func->loadFromData(stream, size);
            if (pixels)
                LogWriter::getInstance().print(LOG_IO, "Texture Loaded from data.\n");
            return pixels;
        }
    return nullptr;
}

void ImageIo::write(const char* fileName, const float4* pixels, const int2& size) const
{
    if (fileName == nullptr)
        return;
    const Entry* entry = findInName(fileName);
    if (entry == nullptr)
    {
        LogWriter::getInstance().print(LOG_ERROR, "Unsupported file format (%s)\n", fileName);
        return;
    }
    // A handler that returns false only suppresses the success message; the caller receives no
    // result either way.
    if (entry->func->write(fileName, pixels, size))
        LogWriter::getInstance().print(LOG_IO, "Texture Written (%s)\n", fileName);
}
} // namespace Tarnel
