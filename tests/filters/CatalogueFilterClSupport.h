#pragma once

// Catalogue filters run on the OpenCL device as a queue runs them: a
// context on PoCL, images from host data, a filter of a type number, its
// input and output set, one enqueue, the output read back. OpenCV gives
// the reference results.
#include "EngineTestSupport.h"
#include "FilterDeviceSupport.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/Image.h>

#include <kvn/Device.h>

#include <opencv2/core.hpp>

#include <Ferrow.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

class CatalogueCl : public FerrowClFixture {
protected:
    void SetUp() override
    {
        FerrowClFixture::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        m_dev = FerrowClFixture::m_device.get();
        m_context = std::make_unique<fwx::Context>(FerrowClFixture::m_device.release(), KVN_TEST_KERNEL_CACHE, 0);
    }

    std::unique_ptr<fwx::Image> MakeImage(uint32_t width, uint32_t height, uint32_t components, uint32_t type,
                                          const void* data = nullptr)
    {
        const fwx_image_desc desc = Desc(width, height, components, type);
        auto image = std::make_unique<fwx::Image>(m_dev, &desc);
        image->CreateBuffer(data);
        return image;
    }
    // A four-float image of a cv::Mat of type CV_32FC4.
    std::unique_ptr<fwx::Image> FromMat(const cv::Mat& mat)
    {
        return MakeImage(uint32_t(mat.cols), uint32_t(mat.rows), uint32_t(mat.channels()), FWX_COMPONENT_TYPE_FLOAT32,
                         mat.ptr());
    }
    std::unique_ptr<fwx::Image> Zeros(uint32_t width, uint32_t height, uint32_t components = 4)
    {
        const std::vector<float> zeros(size_t(width) * height * components, 0.0f);
        return MakeImage(width, height, components, FWX_COMPONENT_TYPE_FLOAT32, zeros.data());
    }
    template <class T>
    std::vector<T> Read(fwx::Image& image)
    {
        m_dev->waitForCompletion();
        void* address = nullptr;
        image.MapBuffer(1, &address);
        std::vector<T> values(image.GetSizeByte() / sizeof(T));
        std::memcpy(values.data(), address, image.GetSizeByte());
        image.UnMapBuffer(address);
        return values;
    }
    // The image's floats as a CV_32FC(n) matrix.
    cv::Mat ToMat(fwx::Image& image)
    {
        const fwx_image_desc& desc = image.GetDesc();
        std::vector<float> values = Read<float>(image);
        cv::Mat mat(int(desc.height), int(desc.width), CV_32FC(int(desc.num_components)));
        std::memcpy(mat.ptr(), values.data(), mat.total() * mat.elemSize());
        return mat;
    }
    // Attaches input and output as the queue does and runs the filter once.
    void Run(fwx::Filter& filter, fwx::Image* input, fwx::Image* output)
    {
        filter.SetParameterImage("srcBuffer", input);
        filter.SetParameterImage("dstBuffer", output);
        Math::Rect rect = Math::Rect::Empty;
        filter.Enqueue(rect, nullptr);
        m_dev->waitForCompletion();
    }

    static cv::Mat Random(int width, int height, float low, float high, unsigned seed)
    {
        cv::Mat mat(height, width, CV_32FC4);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(low, high);
        for (float* p = mat.ptr<float>(); p != mat.ptr<float>() + mat.total() * 4; ++p)
            *p = value(random);
        return mat;
    }
    static double MaxDifference(const cv::Mat& a, const cv::Mat& b)
    {
        if (a.size() != b.size() || a.type() != b.type())
            return 1e30;
        return cv::norm(a, b, cv::NORM_INF);
    }

    kvn::Device* m_dev = nullptr;
    std::unique_ptr<fwx::Context> m_context;
};
