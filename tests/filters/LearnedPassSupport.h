#pragma once

// The learned passes' tests. Which inference library a process loads is
// fixed for its life, so each library runs in a child of the test program
// (LearnedRunTest.cpp) with LD_LIBRARY_PATH naming its folder and
// FERROW_QND_LIB naming the suites that run there; elsewhere those suites
// skip. The fixture gives a filter context on the OpenCL device, a folder for
// model files and the parameters the passes read.
#include "FilterDeviceSupport.h"

#include "engine/Context.h"
#include "engine/FilterParameter.h"
#include "engine/Image.h"
#include "interface/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace learned {

inline bool RunsUnder(const char* mode)
{
    const char* lib = std::getenv("FERROW_QND_LIB");
    return lib && std::string(lib) == mode;
}

// The exception f raises; a failure (and code 0) when it raises none.
inline fwx::Exception Raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const fwx::Exception& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was raised";
    return fwx::Exception(0, "", 0, "");
}

class LearnedPassFixture : public FerrowClFixture
{
protected:
    void SetUpUnder(const char* mode)
    {
        if (!RunsUnder(mode))
            GTEST_SKIP() << "runs in a child of FerrowLearnedRun with FERROW_QND_LIB=" << mode;
        FerrowClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_context = std::make_unique<fwx::Context>(m_device.release(), KVN_TEST_KERNEL_CACHE, 0);
        char folder[] = "/tmp/ferrow-learned-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }

    void TearDown() override
    {
        m_images.clear();
        m_context.reset();
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) const
    {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // An image parameter holding an image of that size (without storage).
    std::shared_ptr<fwx::FilterParameter> ImageParameter(const char* name, uint32_t width, uint32_t height)
    {
        const fwx_image_desc desc{width, height, 1, 0, 0, 4, FWX_COMPONENT_TYPE_FLOAT32};
        m_images.push_back(std::make_unique<fwx::Image>(m_context->GetDevice(), &desc));
        return std::make_shared<fwx::FilterParameter>(name, fwx::ParameterValue(static_cast<fwx::Object*>(m_images.back().get())), "");
    }
    static std::shared_ptr<fwx::FilterParameter> EmptyImageParameter(const char* name)
    {
        return std::make_shared<fwx::FilterParameter>(name, fwx::ParameterValue(static_cast<fwx::Object*>(nullptr)), "");
    }
    static std::shared_ptr<fwx::FilterParameter> Text(const char* name, const std::string& value)
    {
        return std::make_shared<fwx::FilterParameter>(name, fwx::ParameterValue(value), "");
    }
    static std::shared_ptr<fwx::FilterParameter> Unsigned(const char* name, uint32_t value)
    {
        return std::make_shared<fwx::FilterParameter>(name, fwx::ParameterValue(value), "");
    }

    std::unique_ptr<fwx::Context> m_context;
    std::string m_folder;
    std::vector<std::unique_ptr<fwx::Image>> m_images;
};
} // namespace learned
