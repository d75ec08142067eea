#include "OpenExrLoader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfThreading.h>

#include "ReaderSupport.h"
#include "ExrHeaderScan.h"
#include "MappedFile.h"
#include "Mem_IStream.h"

namespace {

// Decodes an OpenEXR file held in memory once our own walk over its headers
// (ExrHeaderScan) has checked every attribute size, the data windows and the
// offset tables against the bytes; OpenEXR reads nothing before that.
int LoadFromBytes(float** rgba, int* width, int* height, int* components, const unsigned char* bytes, size_t size,
                  int (*load)(Imf::InputFile&, float**, int*, int*, int*))
{
    if (!ExrHeaderScan::Scan(bytes, size).acceptable)
        return -1;
    Mem_IStream stream(reinterpret_cast<const char*>(bytes), size);
    Imf::InputFile input(stream, Imf::globalThreadCount());
    const int result = load(input, rgba, width, height, components);
    if (result != 0) {
        // A read that failed half way leaves its buffer behind.
        std::free(*rgba);
        *rgba = nullptr;
    }
    return result;
}

} // namespace

int OpenExrLoader::LoadEXR(float** rgba, int* width, int* height, int* components, const char* path,
                           const char** error)
{
    *rgba = nullptr;
    *width = 0;
    *height = 0;
    *components = 0;
    if (error)
        *error = nullptr;
    try {
        // The file is mapped and read once, through the same path as a file
        // held in memory.
        const MappedFile file(path ? path : "");
        if (!file.IsOpen())
            return -1;
        return LoadFromBytes(rgba, width, height, components, file.Data(), file.Size(), &LoadExrInternal);
    } catch (...) {
        std::free(*rgba);
        *rgba = nullptr;
        return -1;
    }
}

int OpenExrLoader::LoadEXRFromMemory(float** rgba, int* width, int* height, int* components,
                                     const unsigned char* bytes, size_t size, const char** error)
{
    *rgba = nullptr;
    *width = 0;
    *height = 0;
    *components = 0;
    if (error)
        *error = nullptr;
    // Blocks of 2 GiB or more are refused, not passed on as a wrapped length.
    if (bytes == nullptr || size > KzrImageRead::kMaxSigned32Length)
        return -1;
    try {
        return LoadFromBytes(rgba, width, height, components, bytes, size, &LoadExrInternal);
    } catch (...) {
        std::free(*rgba);
        *rgba = nullptr;
        return -1;
    }
}

int OpenExrLoader::LoadExrInternal(Imf::InputFile& file, float** rgba, int* width, int* height, int* components)
{
    const Imath::Box2i window = file.header().dataWindow();
    const int64_t w = int64_t(window.max.x) - int64_t(window.min.x) + 1;
    const int64_t h = int64_t(window.max.y) - int64_t(window.min.y) + 1;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return -1;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);

    // Slots R, G, B, A; "?" marks an unfilled one.
    enum { R, G, B, A, SlotCount };
    std::string slots[SlotCount] = {"?", "?", "?", "?"};
    const Imf::ChannelList& channels = file.header().channels();
    int channelCount = 0;
    for (auto it = channels.begin(); it != channels.end(); ++it)
        ++channelCount;
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        const std::string name = it.name();
        if (name.empty())
            continue;
        const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(name.back())));
        if (channelCount == 1 || (slots[R] == "?" && last == 'R'))
            slots[R] = name;
        else if (slots[G] == "?" && last == 'G')
            slots[G] = name;
        else if (slots[B] == "?" && last == 'B')
            slots[B] = name;
        else if (slots[A] == "?" && last == 'A')
            slots[A] = name;
    }

    int count = 0;
    if (channelCount == 1)
        count = 1;
    else if (slots[R] != "?" && slots[G] != "?" && slots[B] != "?")
        count = slots[A] != "?" ? 4 : 3;
    else
        return -1;
    if (slots[R] == "?")
        return -1; // a one-channel file whose channel has no name
    *components = count;

    uint64_t bytes = 0;
    if (!KzrImageRead::CheckedProduct({uint64_t(w), uint64_t(h), uint64_t(count), sizeof(float)}, bytes)
        || bytes > static_cast<uint64_t>(PTRDIFF_MAX))
        return -1;
    float* buffer = static_cast<float*>(std::malloc(static_cast<size_t>(bytes)));
    if (!buffer)
        return -1;
    *rgba = buffer;

    const size_t xStride = size_t(count) * sizeof(float);
    const size_t yStride = size_t(w) * xStride;
    Imf::FrameBuffer frameBuffer;
    for (int slot = 0; slot < count; ++slot) {
        const double fill = slot == A ? 1.0 : 0.0;
        frameBuffer.insert(slots[slot],
                           Imf::Slice::Make(Imf::FLOAT, buffer + slot, window, xStride, yStride, 1, 1, fill));
    }
    try {
        file.setFrameBuffer(frameBuffer);
        file.readPixels(window.min.y, window.max.y);
    } catch (...) {
        return -1;
    }
    return 0;
}
