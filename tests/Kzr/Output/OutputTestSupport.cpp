/*
 * Gives the output tests a private folder per test, a way to fill a frame buffer, readers for what
 * was saved, an error check and a cap on file size. A test saves below m_dir, reads the result
 * back through stb_image or as raw bytes, and TearDown deletes the folder.
 */
#include "OutputTestSupport.h"

#include <csignal>
#include <fstream>

#include <sys/resource.h>
#include <iterator>
#include <random>

#include "../StbImageReader.h"

void OutputTest::SetUp()
{
    // The random suffix keeps two runs of the same test at once from sharing a folder.
    std::random_device seed;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::temp_directory_path() /
            ("kzr-output-" + std::string(info->name()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(m_dir);
}

void OutputTest::TearDown()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

FrameBufferPixels MakePixels(uint32_t width, uint32_t height, const std::vector<Rgba>& pixels)
{
    FrameBufferPixels result(width, height);
    for (size_t i = 0; i < result.PixelCount(); ++i)
    {
        // The modulo needs a non-empty pixel list unless the image itself is empty.
        const Rgba& p = pixels[i % pixels.size()];
        std::copy(p.begin(), p.end(), result.Pixel(i));
    }
    return result;
}

DecodedImage DecodeRgb8(const std::string& path)
{
    DecodedImage image;
    stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &image.channelsInFile, 3);
    if (!data)
    {
        // ADD_FAILURE does not stop the test, so callers get an empty rgb and must check its size
        // before indexing.
        ADD_FAILURE() << "stb_image cannot read " << path << ": " << stbi_failure_reason();
        return image;
    }
    image.rgb.assign(data, data + static_cast<size_t>(image.width) * image.height * 3);
    stbi_image_free(data);
    return image;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectError(const ObException& e, int code, const std::string& message)
{
    EXPECT_EQ(e.GetErrorCode(), code);
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_NE(e.GetDecoratedText().find("FILE=Kzr/Kaltor/framebuffer"), std::string::npos)
        << e.GetDecoratedText();
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_previousSoftLimit = limit.rlim_cur;
    // The signal is ignored before the limit drops and restored after it rises, since its default
    // action ends the process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_previousSoftLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_previousHandler);
}
