#pragma once
// The second engine's registry of image readers and writers. A file-name
// pattern (an extension such as ".png") selects a reader: loads and frees
// take the first registered pattern that occurs anywhere in the lower-cased
// path, writes the first that occurs in the path as given. The registry also
// converts 8-bit and shared-exponent texel data between colour spaces, with
// an installed OpenColorIO configuration or a gamma exponent.
//
// Registration and configureOCIO are not locked: call them from one thread
// while no other uses the registry. Loads, frees, writes and conversions only
// read the registry and may run on several threads at once.
#include "Common/Image/ImageIoFuncBase.h"
#include "Common/VectorTypes.h"

#include <Base/Allocator.h>
#include <Base/Array.h>

#include <memory>

namespace TarnelNext
{
class PixelPassOCIO;

class ImageIo : public ReferencedObject
{
public:
    struct Entry
    {
        // One reference held; one reader may serve several entries.
        ImageIoFuncBase* reader;
        // Not copied: the text must outlive the entry.
        const char* pattern;
    };

    struct ImageProps
    {
        // 0: 8-bit channels; 1: float channels; 2 (input to convert only):
        // one shared-exponent word per pixel.
        uint32_t componentType = 0;
        int32_t channelCount = 0;
    };

    // The process-wide registry with the built-in readers, made on first use
    // (thread-safe) and destroyed at process exit.
    static ImageIo& getInstance();

    ImageIo();
    ~ImageIo() override;
    ImageIo(const ImageIo&) = delete;
    ImageIo& operator=(const ImageIo&) = delete;

    // Takes a reference to `reader`. An entry with exactly this pattern gets
    // the new reader (the old one loses its reference); otherwise the entry
    // is appended. Null arguments are ignored.
    void registerFunc(const char* pattern, const ImageIoFuncBase* reader);

    // The pixel block of the first matching reader, or null (no message when
    // no pattern matches). On success `properties` holds the component type
    // (0 or 1) and the channel count, and "Texture Loaded (%s)\n" is logged.
    void* load(const char* path, int2& size, ImageProps& properties) const;
    // Hands the block to the reader the path selects; nothing when none.
    void free(const char* path, void* pixels) const;
    // The first reader whose pattern occurs in the path (case-sensitive)
    // writes; "Texture Written (%s)\n" when it succeeded, "Unsupported file
    // format (%s)\n" (Error) when no pattern matched.
    void write(const char* path, const float4* pixels, const int2& size) const;

    // Installs the OpenColorIO configuration at `configPath`. A null or empty
    // path removes the installed one (true). A file that cannot be loaded
    // keeps the installed configuration: false.
    bool configureOCIO(const char* configPath);
    bool hasOCIO() const { return m_ocioPass != nullptr; }

    // Converts in place: through the OpenColorIO configuration when one is
    // installed and both names are non-empty, else raises each channel to
    // `gamma`. 8-bit data of at least 3 channels converts its first three
    // bytes per pixel, shared-exponent data each word; float data and fewer
    // channels are left alone. An unknown space name raises the colour
    // library's exception.
    void convert(void* pixels, int2 size, const ImageProps& properties, float gamma, const char* srcSpace,
                 const char* dstSpace) const;

    // True when a reader's pattern occurs in the lower-cased path (the one
    // load would take).
    bool hasReaderFor(const char* path) const { return findInLowerCased(path) != nullptr; }

    uint64_t getEntryCount() const { return m_entries.getSize(); }
    const Entry& getEntry(uint64_t i) const { return m_entries[i]; }

private:
    const Entry* findInLowerCased(const char* path) const;
    void releaseEntries();

    Tarnel::Array<Entry, 128> m_entries;
    std::unique_ptr<PixelPassOCIO> m_ocioPass;
};
} // namespace TarnelNext
