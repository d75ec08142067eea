#pragma once

// Fixture of the image registry tests: a scratch folder for the files the
// tests write, and the engine log written into it so that a test can read
// the registry's messages.
#include "Common/Image/ImageIo.h"
#include "Common/LogWriter.h"

#include <ImageFiles.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nextimage
{
using ImageFiles::Bytes;

class ImageIoFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TarnelNext::LogWriter::getInstance().reset();
        ASSERT_TRUE(TarnelNext::LogWriter::getInstance().setLogPath(m_logDir.Path("").c_str()));
        TarnelNext::LogWriter::getInstance().addFilter(0xFFFFFFFFu);
    }
    void TearDown() override { TarnelNext::LogWriter::getInstance().reset(); }

    std::string logText() const
    {
        const Bytes bytes = ImageFiles::ReadFile(m_logDir.Path("tarnelnext.log"));
        return std::string(bytes.begin(), bytes.end());
    }

    // Loads through the registry; the block is freed by the registry at the
    // end of the test.
    template <typename T = unsigned char>
    const T* load(const std::string& path, TarnelNext::int2& size, TarnelNext::ImageIo::ImageProps& props)
    {
        void* pixels = m_io.load(path.c_str(), size, props);
        if (pixels)
            m_loaded.push_back({path, pixels});
        return static_cast<const T*>(pixels);
    }

    ~ImageIoFixture() override
    {
        for (const auto& [path, pixels] : m_loaded)
            m_io.free(path.c_str(), pixels);
    }

    // A registry of the test's own, built like the process-wide one.
    TarnelNext::ImageIo m_io;
    ImageFiles::TempDir m_dir;
    ImageFiles::TempDir m_logDir;

private:
    std::vector<std::pair<std::string, void*>> m_loaded;
};
} // namespace nextimage
