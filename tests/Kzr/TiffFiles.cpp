/*
 * Writes a TIFF through libtiff into a scratch file and hands back its bytes. Image describes the
 * layout and the pixel data in a callback, and Tiff opens the file, runs that callback, closes the
 * file and reads it. The scratch name is fixed, so each call in the same folder replaces the file
 * of the call before.
 */
#include "TiffFiles.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TiffFiles {

Bytes Tiff(const TempDir& dir, const std::function<void(TIFF*)>& write)
{
    const std::string path = dir.Path("written.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("TIFFOpen failed");
    write(tif);
    // Closing writes out what libtiff still holds, so the file must not be read before this.
    TIFFClose(tif);
    return ImageFiles::ReadFile(path);
}

Bytes Image(const TempDir& dir, const Layout& layout, const Bytes& pixels)
{
    return Tiff(dir, [&](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
        // Assumes pixels of whole bytes: 3 samples of 8 bits give 3, and a row of 5 such pixels
        // 15.
        const size_t pixelBytes = size_t(layout.samples) * layout.bits / 8;
        const size_t rowBytes = size_t(layout.width) * pixelBytes;
        if (layout.tileSide == 0) {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
            for (uint32_t y = 0; y < layout.height; ++y)
                TIFFWriteScanline(tif, const_cast<unsigned char*>(pixels.data()) + y * rowBytes, y, 0);
            return;
        }
        // Tiles past the image's edge are padded with zeros.
        const uint32_t tile = layout.tileSide;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
        Bytes buffer(size_t(tile) * tile * pixelBytes);
        for (uint32_t ty = 0; ty < layout.height; ty += tile)
            for (uint32_t tx = 0; tx < layout.width; tx += tile) {
                // The buffer is shared by all tiles; without this, an edge tile would keep texels
                // of the tile before. For width 20 and tiles of 16, the second column copies 4
                // texels per row.
                std::fill(buffer.begin(), buffer.end(), 0);
                for (uint32_t y = 0; y < tile && ty + y < layout.height; ++y) {
                    const uint32_t columns = std::min(tile, layout.width - tx);
                    std::memcpy(&buffer[size_t(y) * tile * pixelBytes], &pixels[(ty + y) * rowBytes + tx * pixelBytes],
                                columns * pixelBytes);
                }
                TIFFWriteTile(tif, buffer.data(), tx, ty, 0, 0);
            }
    });
}

} // namespace TiffFiles
