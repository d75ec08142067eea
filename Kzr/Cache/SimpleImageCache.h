#pragma once

#include <string>

#include "ObImageCache.h"

// The image cache every context gets: it keeps nothing between calls and
// chooses the reader by the lower-cased extension of the request.
class SimpleImageCache : public ObImageCache
{
public:
    explicit SimpleImageCache(SGNode* context)
        : ObImageCache(context)
    {
    }

    Entry CreateImage(SGNode* context, const IMAGE_INPUT_INFO& request) override;

    // The lower-cased extension a request names: the tail from the last '.'
    // of the path of a file request or of the extension text of an in-memory
    // request ('.' included, path separators not examined), empty without one.
    static std::string RequestExtension(const IMAGE_INPUT_INFO& request);

    // True for the extensions that have a reader.
    static bool IsKnownExtension(const std::string& lowerExtension);
};
