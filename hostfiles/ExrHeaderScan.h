#pragma once

#include <cstddef>
#include <cstdint>

// Our own walk over the headers of an OpenEXR file, run before OpenEXR or
// tinyexr reads them. Every attribute's size is checked against the bytes
// that follow it, so no reader allocates an attribute the file cannot hold;
// each part's data window must lie within +-2^30 (no size arithmetic of the
// readers overflows) and its pixels must fit what the file's bytes can expand
// to; and the chunk offset tables must be in the file.
namespace ExrHeaderScan {

struct Result
{
    bool acceptable = false;
    bool multiPart = false;
    bool tiled = false;    // the first part is tiled
    uint32_t channels = 0; // of the first part
    int64_t width = 0;     // of the first part's data window
    int64_t height = 0;
};

Result Scan(const unsigned char* data, size_t size);

} // namespace ExrHeaderScan
