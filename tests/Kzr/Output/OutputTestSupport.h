#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FrameBufferPixels.h"
#include "ObException.h"

// A fresh folder per test, removed afterwards.
// The error text of a file that cannot be written.
inline constexpr const char* kIoText = "TarnelFrameBuffer: Can't perform I/O";

class OutputTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    std::filesystem::path m_dir;
};

using Rgba = std::array<float, 4>;

// A frame buffer of `width` x `height` whose pixels, row after row, are
// `pixels` repeated as often as needed.
FrameBufferPixels MakePixels(uint32_t width, uint32_t height, const std::vector<Rgba>& pixels);

// An 8-bit image decoded by stb_image, three bytes a pixel.
struct DecodedImage
{
    int width = 0;
    int height = 0;
    int channelsInFile = 0;
    std::vector<uint8_t> rgb;
};
DecodedImage DecodeRgb8(const std::string& path);

std::vector<uint8_t> ReadBytes(const std::string& path);

// Runs `action` and returns the ObException it raised; fails the test when
// it raised none.
template <class Action>
ObException CatchObException(Action&& action)
{
    try {
        action();
    } catch (const ObException& e) {
        return e;
    }
    ADD_FAILURE() << "no ObException raised";
    return ObException("", 0, 0, "", nullptr);
}

// Expects the status, the message and the frame-buffer source of an error.
void ExpectError(const ObException& e, int code, const std::string& message);

// While alive, files of this process cannot grow beyond `bytes`: a write past
// the limit fails with EFBIG (the signal it would raise is ignored), the way
// a full disk fails a write halfway through a file.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t m_previousSoftLimit;
    void (*m_previousHandler)(int);
};
