#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Writes several RGBA float images of one size as the layers of one OpenEXR
// file, on the OpenEXR library.
class OpenExrExporter
{
public:
    // The longest layer name a file can hold: a channel name (the layer name
    // and ".R") has at most 255 bytes.
    static constexpr size_t kMaxLayerNameLength = 253;

    // `layers[i]` holds width x height pixels of four floats R, G, B, A, row
    // after row, the first row on top; `names[i]` is its layer name. Each
    // layer becomes the three half-float channels name.R, name.G and name.B
    // (alpha is not stored), compressed ZIPS, rows in increasing Y. Any file
    // already at `path` is removed first. Returns 0, or -1 when anything
    // failed (an unwritable path, a failed write, bad sizes, no memory); the
    // error text is never written.
    static int SaveEXR_MultiLayers(const std::vector<const float*>& layers, int width, int height,
                                   const char* path, const char** err,
                                   const std::vector<std::string>& names);
};
