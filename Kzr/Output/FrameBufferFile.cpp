/*
 * Picks an image writer from the lowered extension of the path and turns its result into an
 * exception or a normal return. SaveFrameBufferToFile looks the extension up in one table, then
 * WriteFile checks the size, opens the file, encodes and closes. Nothing is kept between calls.
 */
#include "FrameBufferFile.h"

#include "CheckedFile.h"
#include "FrameBufferErrors.h"
#include "FrameBufferPixels.h"
#include "Rgb8FileWriter.h"
#include "Rgb8Image.h"
#include "RgbaExrWriter.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

enum class FileKind
{
    Png,
    Bmp,
    Tga,
    Jpeg,
    Exr,
};

struct FileFormat
{
    std::string_view extension;
    FileKind kind;
};

// Every extension that a frame buffer can be saved under.
constexpr FileFormat kFileFormats[] = {
    {".png", FileKind::Png}, {".bmp", FileKind::Bmp},  {".tga", FileKind::Tga},
    {".jpg", FileKind::Jpeg}, {".jpeg", FileKind::Jpeg}, {".exr", FileKind::Exr},
};

// The match is exact and case-sensitive, so the caller passes an extension already lowered, dot
// included.
std::optional<FileKind> FindFileKind(std::string_view extension)
{
    for (const FileFormat& format : kFileFormats)
        if (format.extension == extension)
            return format.kind;
    return std::nullopt;
}

// Exr would fall into the default and come out as Jpeg; WriteFile handles Exr before calling this.
Rgb8FileKind ToRgb8Kind(FileKind kind)
{
    switch (kind)
    {
    case FileKind::Png:
        return Rgb8FileKind::Png;
    case FileKind::Bmp:
        return Rgb8FileKind::Bmp;
    case FileKind::Tga:
        return Rgb8FileKind::Tga;
    default:
        return Rgb8FileKind::Jpeg;
    }
}

// Encodes and writes; true only when the whole file reached the disk.
bool WriteFile(FileKind kind, const FrameBufferPixels& pixels, const char* path)
{
    if (kind == FileKind::Exr)
    {
        if (!RgbaExrFileFits(pixels.Width(), pixels.Height()))
            return false;
        CheckedFile file(path);
        return WriteRgbaExrFile(pixels, file) && file.Close();
    }
    const Rgb8FileKind rgb8Kind = ToRgb8Kind(kind);
    if (!Rgb8FileFits(rgb8Kind, pixels.Width(), pixels.Height()))
        return false;
    // Converted before the file is opened, so running out of memory here leaves the path
    // untouched.
    const Rgb8Image image(pixels);
    CheckedFile file(path);
    return WriteRgb8File(rgb8Kind, image, file) && file.Close();
}

} // namespace

void GetFileExtension(const char* path, std::string& extension)
{
    extension.clear();
    if (!path)
        return;
    // With "out.v2/image" this yields ".v2/image", which matches no format.
    const char* dot = std::strrchr(path, '.');
    if (!dot || dot[1] == '\0')
        return;
    extension.assign(dot);
    // The cast matters: tolower is undefined for negative values, which bytes above 127 have where
    // char is signed.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string GetFileExtension(const char* path)
{
    std::string extension;
    GetFileExtension(path, extension);
    return extension;
}

bool IsLayeredFilePath(const char* path)
{
    return GetFileExtension(path) == ".exr";
}

void SaveFrameBufferToFile(const FrameBufferPixels& pixels, const char* path)
{
    // A null path gives an empty extension, so it raises the format error and never reaches
    // WriteFile.
    const std::optional<FileKind> kind = FindFileKind(GetFileExtension(path));
    if (!kind)
        KZR_FRAMEBUFFER_THROW(KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, FrameBufferErrors::kUnsupportedFormat);
    if (!WriteFile(*kind, pixels, path))
        KZR_FRAMEBUFFER_THROW(KZR_ERROR_IO_ERROR, FrameBufferErrors::kIoError);
}
