#include "SimpleImageCache.h"

#include <array>
#include <string_view>

#include <ObException.h>

namespace {

constexpr std::array<std::string_view, 12> kExtensions = {
    ".png", ".bmp", ".tga", ".jpg", ".jpeg", ".gif", ".hdr", ".exr", ".tif", ".tiff", ".dds", ".ktx",
};

std::string ToLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

std::string SimpleImageCache::RequestExtension(const IMAGE_INPUT_INFO& request)
{
    if (request.kind == 'm')
        return ToLower(request.extension);
    const size_t slash = request.path.find_last_of("/\\");
    const size_t dot = request.path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return ToLower(request.path.substr(dot));
}

bool SimpleImageCache::IsKnownExtension(const std::string& lowerExtension)
{
    for (std::string_view known : kExtensions) {
        if (lowerExtension == known)
            return true;
    }
    return false;
}

ObImageCache::Entry SimpleImageCache::CreateImage(SGNode* context, const IMAGE_INPUT_INFO& request)
{
    if (request.kind != 'f' && request.kind != 'm')
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid image request", context);
    const std::string extension = RequestExtension(request);
    if (!IsKnownExtension(extension))
        KZR_THROW(KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Unsupported image format", context);
    // The readers are not part of this build yet.
    KZR_THROW(KZR_ERROR_UNIMPLEMENTED, "Image reader not available", context);
}
