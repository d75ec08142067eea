/*
 * Checks the kind of an image request and hands it to DecodeImageFile, keeping no result here.
 */
#include "SimpleImageCache.h"

#include <array>
#include <string_view>

#include <ObException.h>

#include "Decoders/ImageDecoders.h"

namespace {

// The size must match the entry count: a spare slot would be an empty view and match an empty
// extension.
constexpr std::array<std::string_view, 12> kExtensions = {
    ".png", ".bmp", ".tga", ".jpg", ".jpeg", ".gif", ".hdr", ".exr", ".tif", ".tiff", ".dds", ".ktx",
};

} // namespace

std::string SimpleImageCache::RequestExtension(const IMAGE_INPUT_INFO& request)
{
    return ImageFileExtension(request);
}

bool SimpleImageCache::IsKnownExtension(const std::string& lowerExtension)
{
    // The comparison is exact, so ".PNG" and "png" both fail.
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
    return DecodeImageFile(context, request);
}
