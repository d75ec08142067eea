// The filter sample host run as a host runs it: its floats against the
// same chain in OpenCV (Gaussian blur with replicated borders, division by
// the largest colour component, area resampling to half the size).

#include <gtest/gtest.h>

#include "BombPng.h"
#include "FilterTestSupport.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// A portable float map of three channels as a CV_32FC3 matrix, top row first.
cv::Mat ReadPfm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0;
    double scale = 0;
    in >> magic >> width >> height >> scale;
    in.get();
    if (!in || magic != "PF" || width <= 0 || height <= 0 || scale >= 0)
        return {};
    cv::Mat mat(height, width, CV_32FC3);
    for (int y = height - 1; y >= 0; --y)
        in.read(reinterpret_cast<char*>(mat.ptr<float>(y)), std::streamsize(width) * 3 * sizeof(float));
    return in ? mat : cv::Mat();
}

TEST(FilterSampleHost, EqualsTheOpenCvChain)
{
    TestFolder folder;
    const std::string output = folder.File("box.pfm");
    const std::string command = std::string("KVN_CPU_AS_GPU=1 '") + FILTER_SAMPLE_PROGRAM + "' -r 4 --sigma 1.5 --cache '" +
                                KVN_TEST_KERNEL_CACHE + "' -o '" + output + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const cv::Mat result = ReadPfm(output);
    ASSERT_FALSE(result.empty());

    int width = 0, height = 0, channels = 0;
    stbi_uc* bytes = stbi_load(FILTER_SAMPLE_PICTURE, &width, &height, &channels, 4);
    ASSERT_NE(bytes, nullptr);
    cv::Mat picture;
    cv::Mat(height, width, CV_8UC4, bytes).convertTo(picture, CV_32FC4, 1.0 / 255);
    stbi_image_free(bytes);

    cv::Mat blurred, resized;
    cv::GaussianBlur(picture, blurred, cv::Size(9, 9), 1.5, 1.5, cv::BORDER_REPLICATE);
    cv::Mat colour;
    cv::cvtColor(blurred, colour, cv::COLOR_BGRA2BGR);
    double maximum = 0;
    cv::minMaxLoc(colour.reshape(1), nullptr, &maximum);
    ASSERT_GT(maximum, 0);
    cv::resize(colour / maximum, resized, cv::Size(width / 2, height / 2), 0, 0, cv::INTER_AREA);
    ASSERT_EQ(result.size(), resized.size());
    EXPECT_LE(cv::norm(result, resized, cv::NORM_INF), 1e-4);
}

// Inputs the host must refuse at once with a message, never waiting on them
// nor decoding them: a FIFO without a writer, a device, and a picture of
// more pixels than the kit decodes.
TEST(FilterSampleHost, RefusesInputsItCannotReadSafely)
{
    TestFolder folder;
    const std::string fifo = folder.File("input.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bomb = folder.File("bomb.png");
    ASSERT_TRUE(bombpng::Write(bomb, 16384, 16385));
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {fifo, "not a readable regular file"},
        {"/dev/zero", "not a readable regular file"},
        {bomb, "16384 x 16385 pixels is larger than 134217728 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string log = folder.File("log.txt");
        // The time limit only turns a hang into a failure.
        const std::string command = std::string("KVN_CPU_AS_GPU=1 timeout 120 '") + FILTER_SAMPLE_PROGRAM + "' -i '" +
                                    c.input + "' --cache '" + KVN_TEST_KERNEL_CACHE + "' -o '" +
                                    folder.File("out.pfm") + "' > '" + log + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_NE(WEXITSTATUS(status), 124) << "the host waited on its input";
        const std::string output = ReadWholeFile(log);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

} // namespace
