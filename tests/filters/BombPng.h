#pragma once

// A decompression bomb: a small, well-formed one-bit grey PNG that decodes
// to width x height pixels. Its rows carry a little noise, so that its data
// does not inflate beyond what deflate can reach and the file passes every
// check of its bytes against its header: only a bound on the decoded size
// refuses it.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace bombpng {

inline void PutBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline void PutChunk(std::string& out, const char* type, const std::string& data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    PutBigEndian(out, static_cast<uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// Writes the file; false when zlib or the file fails.
inline bool Write(const std::string& path, uint32_t width, uint32_t height)
{
    const size_t rowBytes = (size_t(width) + 7) / 8;
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    std::string compressed;
    std::vector<unsigned char> row(rowBytes + 1, 0);
    std::vector<unsigned char> chunk(1 << 16);
    uint32_t noise = 12345;
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        for (size_t x = 1; x < row.size(); x += 64) {
            noise = noise * 1664525u + 1013904223u;
            row[x] = static_cast<unsigned char>(noise >> 24);
        }
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            status = deflate(&stream, flush);
            ok = status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
            compressed.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
        } while (ok && (flush == Z_FINISH ? status != Z_STREAM_END : stream.avail_out == 0));
    }
    deflateEnd(&stream);
    if (!ok)
        return false;
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header += std::string("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", compressed);
    PutChunk(png, "IEND", "");
    std::ofstream file(path, std::ios::binary);
    file.write(png.data(), std::streamsize(png.size()));
    return bool(file);
}

} // namespace bombpng
