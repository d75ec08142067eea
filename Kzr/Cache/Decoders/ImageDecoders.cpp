/*
 * Turns a request into a decoded record by picking a decoder from the lower-cased extension alone;
 * file contents play no part in the choice. DecodeImageFile wraps Dispatch so that callers meet
 * just two kinds of exception, ObException and std::bad_alloc.
 */
#include "ImageDecoders.h"

#include <cctype>
#include <new>

#include "DecoderSupport.h"
#include "OpenExrDecoder.h"
#include "StbImageDecoder.h"
#include "TextureContainerDecoder.h"
#include "TiffDecoder.h"

std::string ImageFileExtension(const ObImageCache::IMAGE_INPUT_INFO& request)
{
    std::string text = request.kind == 'f' ? request.path : request.extension;
    // tolower is undefined for negative values, so bytes above 127 in a path go through unsigned
    // char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "shots/a.b.PNG" gives ".png", while "shots.v2/frame" gives ".v2/frame", which matches no
    // decoder and ends as unsupported.
    const size_t dot = text.find_last_of('.');
    return dot == std::string::npos ? std::string() : text.substr(dot);
}

namespace {

ObImageCache::Entry Dispatch(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    const std::string extension = ImageFileExtension(request);
    if (extension == ".png" || extension == ".bmp" || extension == ".tga" || extension == ".jpg"
        || extension == ".jpeg" || extension == ".gif")
        return StbImageDecoder::DecodeEightBit(context, request, extension);
    if (extension == ".hdr")
        return StbImageDecoder::DecodeRadiance(context, request);
    if (extension == ".exr")
        return OpenExrDecoder::Decode(context, request);
    if (extension == ".tif" || extension == ".tiff")
        return TiffDecoder::Decode(context, request);
    if (extension == ".dds" || extension == ".ktx")
        return TextureContainerDecoder::Decode(context, request);
    // Calls Fail directly because KZR_DECODE_FAIL would report the I/O status instead. Fail never
    // returns, so no return statement is needed here.
    KzrImageDecode::Fail(__LINE__, KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Unsupported image format", context);
}

} // namespace

ObImageCache::Entry DecodeImageFile(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    try {
        return Dispatch(context, request);
    } catch (const ObException&) {
        // This handler must stay ahead of the catch-all, which would otherwise replace the status
        // and message a decoder chose.
        throw;
    } catch (const std::bad_alloc&) {
        throw; // the entry layer reports it as out of memory
    } catch (...) {
        // Anything a decoder library throws past our own checks is a file
        // that cannot be read.
        KZR_DECODE_FAIL("Can't load image", context);
    }
}
