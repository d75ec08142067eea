#include "ImageTestSupport.h"

#include <TextureFiles.h>
#include <TiffFiles.h>

#include <cstring>
#include <filesystem>

#include <sys/stat.h>

using TarnelNext::ImageIo;
using TarnelNext::int2;

namespace nextimage
{
namespace
{
using TruncatedFileTest = nextimage::ImageIoFixture;

Bytes withData(Bytes header, size_t bytes, unsigned char fill)
{
    header.insert(header.end(), bytes, fill);
    return header;
}
} // namespace

// Every reader the engine opens a file with takes a cut or damaged file as a
// refusal: no crash, no read past the data, nothing allocated from a header
// the file cannot fill (the sanitizers watch this test).
TEST_F(TruncatedFileTest, CutAndDamagedFilesAreRefused)
{
    std::vector<float> rgba(32 * 32 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = float(i % 97) / 31.0f;
    Bytes rgb(32 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 13);
    TiffFiles::Layout plain;
    plain.width = 32;
    plain.height = 32;
    TiffFiles::Layout deflate = plain;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    TiffFiles::Layout tiled = plain;
    tiled.tileSide = 16;

    struct Case
    {
        const char* name;
        Bytes file;
    };
    const uint32_t dxt5 = 0x35545844; // "DXT5"
    const std::vector<Case> cases = {
        {"cut.dds", withData(TextureFiles::DdsHeader(32, 32, 1, dxt5), 64 * 16, 0x5A)},
        {"cut.ktx",
         withData(
             [] {
                 Bytes h = TextureFiles::KtxHeader(0, 1, 0, 0x83F1, 32, 32, 0, 0, 1, 1);
                 TextureFiles::Put32(h, 64 * 8);
                 return h;
             }(),
             64 * 8, 0x3C)},
        {"cut.tif", TiffFiles::Image(m_dir, plain, rgb)},
        {"cutdeflate.tif", TiffFiles::Image(m_dir, deflate, rgb)},
        {"cuttiled.tif", TiffFiles::Image(m_dir, tiled, rgb)},
        {"cut.exr", ImageFiles::Exr(32, 32, rgba)},
    };
    for (const Case& c : cases)
    {
        int2 size{0, 0};
        ImageIo::ImageProps props;
        // The whole file loads.
        ASSERT_NE(load(m_dir.Write(c.name, c.file), size, props), nullptr) << c.name;
        // Cut anywhere (the header, the middle, one byte short): refused.
        for (const size_t keep : {size_t(0), size_t(3), size_t(20), c.file.size() / 2, c.file.size() - 1})
        {
            const Bytes cut(c.file.begin(), c.file.begin() + std::min(keep, c.file.size()));
            EXPECT_EQ(load(m_dir.Write(c.name, cut), size, props), nullptr) << c.name << " cut at " << keep;
        }
    }

    // A FIFO or a folder under a registered name is not waited on or read.
    const std::string fifo = m_dir.Path("pipe.dds");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(m_dir.Path("folder.tif"));
    for (const char* name : {"pipe.dds", "folder.tif"})
    {
        int2 size{0, 0};
        ImageIo::ImageProps props;
        EXPECT_EQ(load(m_dir.Path(name), size, props), nullptr) << name;
    }
}
} // namespace nextimage
