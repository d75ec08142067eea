/*
 * Moves pixel data between memory and files, with the format chosen by the path's extension: bytes
 * for png, bmp and tga, floats for hdr and exr, and a raw dump for bin. Saving packs the rows,
 * converts them to the file's component type and then encodes them. Loading checks the size a
 * picture declares before decoding it, then converts to the type the caller asked for. Savers
 * answer status codes and loaders answer null on failure. The two Load functions at the end build
 * on these loaders and lay the rows out by an image descriptor.
 */
#include "ImageTools.h"

#include "ComponentConversion.h"

#include <CheckedFile.h>
#include <Image/ExrChannels.h>

#include <DecodeLimits.h>
#include <ExrHeaderScan.h>
#include <HostFile.h>
#include <MappedFile.h>
#include <StbInputCheck.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace ImageTools
{
namespace
{
// The entries test this before they do arithmetic with the component size: GetDataTypeByteCount
// gives 0 for other types, and SaveConverted divides by it.
bool IsComponentType(unsigned int type)
{
    return type == FWX_COMPONENT_TYPE_UINT8 || type == FWX_COMPONENT_TYPE_FLOAT16 || type == FWX_COMPONENT_TYPE_FLOAT32;
}

// The text after the last '.' of the path (the whole path when it has
// none), lower-cased.
std::string Extension(const char* path)
{
    const std::string text(path);
    // "out/A.PNG" gives "png". A dot in a directory name counts too: "run.1/file" gives "1/file",
    // which matches no format.
    const size_t dot = text.rfind('.');
    std::string extension = dot == std::string::npos ? text : text.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// False on overflow, when product must not be used. The factors are taken by value, so product may
// be the same variable as one of them, as the chained calls below rely on.
bool Multiply(uint64_t a, uint64_t b, uint64_t& product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

// A new array of `count` elements of `type`; null when the size overflows or
// memory runs out.
std::unique_ptr<uint8_t[]> NewElements(uint64_t count, unsigned int type)
{
    uint64_t bytes = 0;
    if (!Multiply(count, GetDataTypeByteCount(type), bytes) || bytes > SIZE_MAX)
        return nullptr;
    // A count of zero still gets one byte, so that null always means failure. The contents are not
    // initialised.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes > 0 ? static_cast<size_t>(bytes) : 1]);
}

// Leaves stb's failure reason as its own file functions leave it for a file
// they cannot open, for a path our own open refused. The empty path is one
// no open succeeds on, and it cannot block.
void NoteCannotOpen()
{
    int width = 0;
    int height = 0;
    int components = 0;
    stbi_info("", &width, &height, &components);
}

// Collects what an stb writer produces.
void AppendBytes(void* context, void* data, int size)
{
    // The writer hands over its output in pieces, in order; context is the vector that SaveToFile
    // passed in.
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    if (size > 0)
        bytes->insert(bytes->end(), static_cast<const unsigned char*>(data),
                      static_cast<const unsigned char*>(data) + size);
}

// Writes an encoding held in memory to `path`; a file that could not be
// written whole is removed again.
int WriteEncoded(const char* path, const std::vector<unsigned char>& encoded)
{
    CheckedFile file(path);
    if (!file.IsOpen())
        return FWX_ERROR_IO_ERROR;
    file.Write(encoded.data(), encoded.size());
    // Whether the write succeeded is judged here, by the result of Close, and not after Write.
    if (!file.Close())
    {
        std::remove(path);
        return FWX_ERROR_IO_ERROR;
    }
    return FWX_SUCCESS;
}

// Writes packed pixels (bytes for png, bmp and tga, floats for hdr and exr)
// in the format of `extension`. The encoders take int sizes; the caller has
// checked that the sides and the packed row fit.
int SaveToFile(const char* path, const std::string& extension, unsigned int width, unsigned int height,
               unsigned int components, const void* pixels)
{
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const int n = static_cast<int>(components);
    // The exr writer is given the path and writes the file itself; the other formats are encoded
    // into memory first and go through WriteEncoded.
    if (extension == "exr")
        return Tarnel::writeExr(path, static_cast<const float*>(pixels), w, h, n, false) ? FWX_SUCCESS
                                                                                           : FWX_ERROR_IO_ERROR;
    std::vector<unsigned char> encoded;
    int written = 0;
    // PNG takes a row stride in bytes, which is w * n because the packed pixels hold one byte per
    // component.
    if (extension == "png")
        written = stbi_write_png_to_func(AppendBytes, &encoded, w, h, n, pixels, w * n);
    else if (extension == "bmp")
        written = stbi_write_bmp_to_func(AppendBytes, &encoded, w, h, n, pixels);
    else if (extension == "tga")
        written = stbi_write_tga_to_func(AppendBytes, &encoded, w, h, n, pixels);
    else if (extension == "hdr")
        written = stbi_write_hdr_to_func(AppendBytes, &encoded, w, h, n, static_cast<const float*>(pixels));
    else
        return FWX_ERROR_UNSUPPORTED;
    if (written == 0 || encoded.empty())
        return FWX_ERROR_IO_ERROR;
    return WriteEncoded(path, encoded);
}

int SaveConverted(const void* data, const char* path, const std::string& extension, unsigned int width,
                  unsigned int height, unsigned int components, unsigned int type, unsigned int rowPitch,
                  unsigned int fileType)
{
    // Not zero, because SaveImageData has already refused unknown types; the pitch is divided by
    // it below.
    const size_t componentSize = GetDataTypeByteCount(type);
    uint64_t rowElements = 0;
    uint64_t count = 0;
    // The encoders size their buffers in int arithmetic: the packed file data
    // (with a filter byte per PNG row) must stay within the int range.
    const uint64_t fileSize = GetDataTypeByteCount(fileType);
    // A 30000 x 30000 image of four byte components needs 3600000000 bytes, more than INT_MAX, and
    // is refused before anything is allocated.
    uint64_t packedBytes = 0;
    if (!Multiply(width, components, rowElements) || !Multiply(rowElements, height, count) ||
        !Multiply(count, fileSize, packedBytes) || packedBytes + height > INT_MAX)
        return FWX_ERROR_IO_ERROR;
    // Source rows advance by the row pitch in whole elements; one shorter
    // than a row would read past the source's storage.
    const uint64_t sourceStride = rowPitch != 0 ? rowPitch / componentSize : rowElements;
    // For three RGB pixels in halves and a pitch of 20, the stride is 10 elements against 9 in the
    // row, so one padding element is skipped. A pitch of 16 gives 8 and is refused.
    if (sourceStride < rowElements)
        return FWX_ERROR_INVALID_PARAMETER;
    std::unique_ptr<uint8_t[]> packed = NewElements(count, fileType);
    if (!packed)
        return FWX_ERROR_INTERNAL_ERROR;
    // The source moves on by its stride and the target by the packed row, which drops the padding
    // while converting.
    for (uint64_t y = 0; y < height; ++y)
        ConvertComponents(type, static_cast<const uint8_t*>(data) + y * sourceStride * componentSize, fileType,
                          packed.get() + y * rowElements * fileSize, static_cast<size_t>(rowElements));
    return SaveToFile(path, extension, width, height, components, packed.get());
}

// Decodes the file with stb_image, as floats for hdr and as bytes otherwise,
// after the checks every reader of outside files makes. Null on failure.
template <class Element>
std::unique_ptr<Element, void (*)(void*)> DecodeWithStb(const char* path, int& width, int& height, int& components)
{
    // stb allocates the pixels, so they must go back through stbi_image_free and not through
    // delete.
    std::unique_ptr<Element, void (*)(void*)> decoded(nullptr, stbi_image_free);
    const MappedFile file(path);
    if (!file.IsOpen())
    {
        NoteCannotOpen();
        return decoded;
    }
    // stb takes the length as an int, so a longer file is refused before the size is narrowed.
    if (file.Size() > static_cast<size_t>(INT_MAX) || !StbInputCheck::Acceptable(file.Data(), file.Size()))
        return decoded;
    const int size = static_cast<int>(file.Size());
    // The picture's size from its header, before anything is decoded.
    int declaredWidth = 0;
    int declaredHeight = 0;
    int declaredComponents = 0;
    // Reads the header alone; a picture over the pixel limit is turned away before memory for its
    // pixels is allocated.
    if (!stbi_info_from_memory(file.Data(), size, &declaredWidth, &declaredHeight, &declaredComponents) ||
        declaredWidth <= 0 || declaredHeight <= 0 ||
        !DecodeLimits::PixelsAllowed(uint64_t(declaredWidth), uint64_t(declaredHeight)))
        return decoded;
    // The final 0 asks for the file's own number of components, which comes back in components.
    if constexpr (std::is_same_v<Element, float>)
        decoded.reset(stbi_loadf_from_memory(file.Data(), size, &width, &height, &components, 0));
    else
        decoded.reset(stbi_load_from_memory(file.Data(), size, &width, &height, &components, 0));
    return decoded;
}

// The place of an OpenEXR channel: R, G, B and A first in that order (by the
// name after the last dot), then the others in the file's order.
int ChannelRank(const std::string& name)
{
    // "diffuse.G" ranks 1 like a plain "G", while "Z" ranks 4. Case matters: "r" also ranks 4.
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(dot + 1);
    static const char* const kOrder[4] = {"R", "G", "B", "A"};
    for (int rank = 0; rank < 4; ++rank)
        if (base == kOrder[rank])
            return rank;
    return 4;
}

// Loads the channels as separate float planes, picks and orders up to four of them, and
// interleaves them in the requested type. The size outputs are written only on success.
std::unique_ptr<uint8_t[]> LoadExr(const char* path, unsigned int type, unsigned int& width, unsigned int& height,
                                   unsigned int& components)
{
    {
        // The data window from the header, before anything is decoded.
        const MappedFile file(path);
        // The mapping lives just inside this block, so it is closed before the decoder is given
        // the path.
        if (!file.IsOpen())
            return nullptr;
        const ExrHeaderScan::Result header = ExrHeaderScan::Scan(file.Data(), file.Size());
        if (!header.acceptable || header.width <= 0 || header.height <= 0 ||
            !DecodeLimits::PixelsAllowed(uint64_t(header.width), uint64_t(header.height)))
            return nullptr;
    }
    Tarnel::ExrChannels exr;
    if (!Tarnel::readExrChannels(path, exr))
        return nullptr;
    // Holds indices into exr.names and exr.planes; sorting it reorders the channels without moving
    // any plane.
    std::vector<size_t> order(exr.names.size());
    for (size_t c = 0; c < order.size(); ++c)
        order[c] = c;
    // Channels stored as A, B, G, R, Z have ranks 3, 2, 1, 0, 4, so the order becomes 3, 2, 1, 0,
    // 4. The cut to four below then drops Z. The sort is stable, so that channels of equal rank
    // keep the file's order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return ChannelRank(exr.names[a]) < ChannelRank(exr.names[b]); });
    // An image holds at most four components.
    order.resize(std::min<size_t>(order.size(), 4));
    const size_t pixels = static_cast<size_t>(exr.width) * static_cast<size_t>(exr.height);
    std::unique_ptr<uint8_t[]> out = NewElements(uint64_t(pixels) * order.size(), type);
    if (!out)
        return nullptr;
    // Interleaved one row at a time, then converted.
    std::vector<float> row(static_cast<size_t>(exr.width) * order.size());
    const size_t size = GetDataTypeByteCount(type);
    for (size_t y = 0; y < static_cast<size_t>(exr.height); ++y)
    {
        // Each plane holds one channel for the whole picture, so pixel x of row y is at y * width
        // + x; in the row buffer the channels of a pixel lie side by side.
        for (size_t x = 0; x < static_cast<size_t>(exr.width); ++x)
            for (size_t c = 0; c < order.size(); ++c)
                row[x * order.size() + c] = exr.planes[order[c]][y * static_cast<size_t>(exr.width) + x];
        ConvertComponents(FWX_COMPONENT_TYPE_FLOAT32, row.data(), type, out.get() + y * row.size() * size,
                          row.size());
    }
    width = static_cast<unsigned int>(exr.width);
    height = static_cast<unsigned int>(exr.height);
    components = static_cast<unsigned int>(order.size());
    return out;
}

// Element and fileType must name the same type, float with FLOAT32 or stbi_uc with UINT8, because
// ConvertComponents reads the decoded pixels as fileType.
template <class Element>
std::unique_ptr<uint8_t[]> LoadStb(const char* path, unsigned int type, unsigned int fileType, unsigned int& width,
                                   unsigned int& height, unsigned int& components)
{
    int w = 0;
    int h = 0;
    int n = 0;
    const auto decoded = DecodeWithStb<Element>(path, w, h, n);
    if (!decoded || w <= 0 || h <= 0 || n <= 0)
        return nullptr;
    // Cannot overflow: two positive ints and at most four components stay below 2 to the 64th.
    const uint64_t count = uint64_t(w) * uint64_t(h) * uint64_t(n);
    std::unique_ptr<uint8_t[]> out = NewElements(count, type);
    if (!out)
        return nullptr;
    ConvertComponents(fileType, decoded.get(), type, out.get(), static_cast<size_t>(count));
    width = static_cast<unsigned int>(w);
    height = static_cast<unsigned int>(h);
    components = static_cast<unsigned int>(n);
    return out;
}

// A raw dump holds no header: its size must be the caller's element count
// times 1, 2 or 4 bytes, the component size of the type it was written in.
std::unique_ptr<uint8_t[]> LoadBinary(const char* path, unsigned int type, unsigned int width, unsigned int height,
                                      unsigned int components)
{
    // Width, height and components are inputs here, where the other loaders return them. A count
    // of zero is refused, since every candidate size below would then be zero as well.
    uint64_t count = 0;
    uint64_t largest = 0;
    if (!Multiply(width, height, count) || !Multiply(count, components, count) || count == 0 ||
        !Multiply(count, 4, largest))
        return nullptr;
    size_t size = 0;
    // The widest component has 4 bytes, so largest caps how much of the file is read.
    std::unique_ptr<uint8_t[]> stored = LoadImageDataBinary(path, size, largest);
    if (!stored)
        return nullptr;
    // Zero stands for no match. As count is not zero, at most one candidate fits: with 16384
    // elements, a file of 32768 bytes holds halves, and one of 40000 bytes is refused.
    unsigned int storedType = 0;
    for (unsigned int candidate : {FWX_COMPONENT_TYPE_UINT8, FWX_COMPONENT_TYPE_FLOAT16, FWX_COMPONENT_TYPE_FLOAT32})
        if (size == count * GetDataTypeByteCount(candidate))
            storedType = candidate;
    if (storedType == 0)
        return nullptr;
    if (storedType == type)
        return stored;
    std::unique_ptr<uint8_t[]> out = NewElements(count, type);
    if (out)
        ConvertComponents(storedType, stored.get(), type, out.get(), static_cast<size_t>(count));
    return out;
}
} // namespace

size_t GetDataTypeByteCount(unsigned int type)
{
    switch (type)
    {
    case FWX_COMPONENT_TYPE_UINT8:
        return 1;
    case FWX_COMPONENT_TYPE_FLOAT16:
        return 2;
    case FWX_COMPONENT_TYPE_FLOAT32:
        return 4;
    // Zero marks an unknown type, so sizes computed from it come out as zero too.
    default:
        return 0;
    }
}

// With no pitch, 1920 x 1080 with four halves gives rows of 15360 bytes and 16588800 in all. A
// pitch, when given, is taken as it is, and width and type are not looked at. Zero stands for
// overflow as well as for an empty image.
size_t GetByteCountFromImageDescriptor(fwx_image_desc desc)
{
    uint64_t row = desc.row_pitch;
    if (row == 0 && (!Multiply(desc.width, desc.num_components, row) ||
                     !Multiply(row, GetDataTypeByteCount(desc.type), row)))
        return 0;
    uint64_t bytes = 0;
    if (!Multiply(row, desc.height, bytes) || bytes > SIZE_MAX)
        return 0;
    return static_cast<size_t>(bytes);
}

int SaveImageDataBinary(const void* data, const char* path, size_t count)
{
    // Null data is accepted with a count of zero, which writes an empty file.
    if (path == nullptr || (data == nullptr && count > 0))
        return FWX_ERROR_IO_ERROR;
    CheckedFile file(path);
    if (!file.IsOpen())
        return FWX_ERROR_IO_ERROR;
    file.Write(data, count);
    if (!file.Close())
    {
        // A dump cut short would have the wrong size for LoadBinary, so what was written is
        // removed.
        std::remove(path);
        return FWX_ERROR_IO_ERROR;
    }
    return FWX_SUCCESS;
}

// On failure size stays 0 and the result is null. An empty file that reads successfully gives a
// non-null array with size 0, so callers must test the pointer and the size separately.
std::unique_ptr<uint8_t[]> LoadImageDataBinary(const char* path, size_t& size, uint64_t maxBytes)
{
    size = 0;
    if (path == nullptr)
        return nullptr;
    // maxBytes goes to the reader, so the limit is handed over before any content is read.
    HostFile file(path, maxBytes);
    std::string bytes;
    if (!file.ReadAll(bytes))
        return nullptr;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!out)
        return nullptr;
    std::copy(bytes.begin(), bytes.end(), out.get());
    size = bytes.size();
    return out;
}

// The order of the checks decides which code the caller sees: the path first, then the extension,
// and only then type, data and dimensions.
int SaveImageData(const void* data, const char* path, unsigned int width, unsigned int height,
                  unsigned int components, unsigned int type, unsigned int rowPitch)
{
    if (path == nullptr)
        return FWX_ERROR_INVALID_PARAMETER;
    try
    {
        const std::string extension = Extension(path);
        const bool floatFile = extension == "hdr" || extension == "exr";
        const bool byteFile = extension == "png" || extension == "bmp" || extension == "tga";
        // Handled before the type check, because a raw dump converts nothing and so accepts any
        // type.
        if (extension == "bin")
        {
            // The source bytes as they are, row padding included; a type of
            // its own counts 4 bytes per component.
            const uint64_t size = type == FWX_COMPONENT_TYPE_UINT8 ? 1 : type == FWX_COMPONENT_TYPE_FLOAT16 ? 2 : 4;
            uint64_t count = 0;
            // With a pitch of 304 and 100 rows this is 30400 bytes, whatever the width; without
            // one it is width x height x components x size.
            const bool fits = rowPitch != 0
                                  ? Multiply(height, rowPitch, count)
                                  : Multiply(width, height, count) && Multiply(count, components, count) &&
                                        Multiply(count, size, count);
            if (!fits || count > SIZE_MAX)
                return FWX_ERROR_IO_ERROR;
            if (data == nullptr && count > 0)
                return FWX_ERROR_INVALID_PARAMETER;
            return SaveImageDataBinary(data, path, static_cast<size_t>(count));
        }
        // Any other extension is answered with success and no file is written.
        if (!floatFile && !byteFile)
            return FWX_SUCCESS;
        if (!IsComponentType(type))
            return FWX_ERROR_UNSUPPORTED;
        if (data == nullptr)
            return FWX_ERROR_INVALID_PARAMETER;
        // The encoders are given at least one pixel and one to four components.
        if (width == 0 || height == 0 || components < 1 || components > 4)
            return FWX_ERROR_IO_ERROR;
        return SaveConverted(data, path, extension, width, height, components, type, rowPitch,
                             floatFile ? FWX_COMPONENT_TYPE_FLOAT32 : FWX_COMPONENT_TYPE_UINT8);
    }
    catch (const std::bad_alloc&)
    {
        // Strings and vectors may throw when memory runs out; this turns that into a status, like
        // the null array that SaveConverted tests for.
        return FWX_ERROR_INTERNAL_ERROR;
    }
}

// For picture files width, height and components are outputs, set on success. For a bin file,
// which has no header, the caller must fill them in beforehand.
std::unique_ptr<uint8_t[]> LoadImageData(const char* path, unsigned int type, unsigned int& width,
                                         unsigned int& height, unsigned int& components)
{
    if (path == nullptr || !IsComponentType(type))
        return nullptr;
    try
    {
        const std::string extension = Extension(path);
        if (extension == "exr")
            return LoadExr(path, type, width, height, components);
        if (extension == "hdr")
            return LoadStb<float>(path, type, FWX_COMPONENT_TYPE_FLOAT32, width, height, components);
        if (extension == "png" || extension == "bmp" || extension == "tga")
            return LoadStb<stbi_uc>(path, type, FWX_COMPONENT_TYPE_UINT8, width, height, components);
        if (extension == "bin")
            return LoadBinary(path, type, width, height, components);
        return nullptr;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace ImageTools

// Returns the image in the descriptor's own layout, exactly GetByteCountFromImageDescriptor bytes
// with the row padding included, or null when the file does not match the descriptor.
std::unique_ptr<uint8_t[]> Load(const char* path, const fwx_image_desc* desc)
{
    using namespace ImageTools;
    if (path == nullptr || desc == nullptr || !IsComponentType(desc->type))
        return nullptr;
    const size_t total = GetByteCountFromImageDescriptor(*desc);
    uint64_t packedRow = 0;
    // A total of zero means an empty or overflowing descriptor. The packed row is computed
    // separately, since a given pitch hides it in the total.
    if (total == 0 || !Multiply(desc->width, desc->num_components, packedRow) ||
        !Multiply(packedRow, GetDataTypeByteCount(desc->type), packedRow))
        return nullptr;
    const uint64_t pitch = desc->row_pitch != 0 ? desc->row_pitch : packedRow;
    // A pitch shorter than the row would make the rows overlap in the copy below.
    if (pitch < packedRow)
        return nullptr;
    try
    {
        std::unique_ptr<uint8_t[]> packed;
        if (Extension(path) == "bin")
        {
            // Written with the row padding of the descriptor, or packed.
            size_t size = 0;
            std::unique_ptr<uint8_t[]> stored = LoadImageDataBinary(path, size, total);
            if (!stored)
                return nullptr;
            // The file already has the descriptor's layout, so no row needs to move.
            if (size == total)
                return stored;
            // Otherwise it must hold the packed rows exactly. No other component type is tried
            // here, unlike in LoadBinary.
            if (size != packedRow * desc->height)
                return nullptr;
            packed = std::move(stored);
        }
        else
        {
            unsigned int width = 0;
            unsigned int height = 0;
            unsigned int components = 0;
            packed = LoadImageData(path, desc->type, width, height, components);
            // Nothing is resized and no channel is added: a three-component PNG does not satisfy a
            // four-component descriptor.
            if (!packed || width != desc->width || height != desc->height || components != desc->num_components)
                return nullptr;
        }
        if (pitch == packedRow)
            return packed;
        // Zero-filled, so that the padding has defined contents. With a packed row of 12 and a
        // pitch of 16, row 1 is copied from byte 12 to byte 16, and bytes 28 to 31 stay zero.
        std::unique_ptr<uint8_t[]> out(new uint8_t[total]());
        for (uint64_t y = 0; y < desc->height; ++y)
            std::copy(packed.get() + y * packedRow, packed.get() + (y + 1) * packedRow, out.get() + y * pitch);
        return out;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

// The destination must have room for GetByteCountFromImageDescriptor bytes. It is left untouched
// when loading fails, and the same pointer is returned in either case, so the result does not tell
// the two apart.
void* Load(const char* path, const fwx_image_desc* desc, void* destination)
{
    const std::unique_ptr<uint8_t[]> data = Load(path, desc);
    if (data && destination)
        std::copy(data.get(), data.get() + ImageTools::GetByteCountFromImageDescriptor(*desc),
                  static_cast<uint8_t*>(destination));
    return destination;
}
