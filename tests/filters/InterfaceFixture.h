#pragma once

// A context of the C interface over the test device's OpenCL objects, with
// the makers of the objects tests use in it; whatever is still registered
// goes when the test ends, newest first.
#include "FilterDeviceSupport.h"

#include <interface/Exception.h>
#include <interface/ObjectRegistry.h>

#include <Ferrow.h>
#include <Ferrow_cl.h>

#include <vector>

class FerrowContextFixture : public FerrowClFixture
{
protected:
    void SetUp() override
    {
        FerrowClFixture::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        kvntest::ScopedEnv gpu("KVN_CPU_AS_GPU", "1");
        ASSERT_EQ(fwxCreateContextFromOpenClContext(FWX_API_VERSION, cl().m_context, cl().m_deviceId,
                                                    cl().m_commandQueue, KVN_TEST_KERNEL_CACHE, &m_ctx),
                  FWX_SUCCESS)
            << fwx::Exception::LastErrorMessage();
    }
    void TearDown() override
    {
        const std::vector<fwx::Object*> left = fwx::g_fwxObjects;
        for (auto it = left.rbegin(); it != left.rend(); ++it)
            fwx::DeleteObject(*it);
    }

    fwx_image_filter Filter(unsigned type)
    {
        fwx_image_filter filter = nullptr;
        EXPECT_EQ(fwxContextCreateImageFilter(m_ctx, static_cast<fwx_image_filter_type>(type), &filter), FWX_SUCCESS)
            << fwx::Exception::LastErrorMessage();
        return filter;
    }
    fwx_command_queue Queue()
    {
        fwx_command_queue queue = nullptr;
        EXPECT_EQ(fwxContextCreateCommandQueue(m_ctx, &queue), FWX_SUCCESS) << fwx::Exception::LastErrorMessage();
        return queue;
    }

    fwx_context m_ctx = nullptr;
};
