#pragma once

// An OpenCL context with one reference of its own.

#include <string>
#include <vector>

#include "brannox/cl/Handle.h"

namespace QND::Brannox::CL {

class Context
{
public:
    Context() = default;
    // Wraps `context` with a new reference (retained); null stays empty.
    explicit Context(cl_context context);

    operator cl_context() const { return m_context.Get(); }

    // The context's devices, in the context's order.
    std::vector<cl_device_id> GetDevices() const;
    // Every device lists the extension cl_khr_fp16 (true without devices).
    bool IsFloat16Supported() const;

private:
    Handle<cl_context, Call::clRetainContext, &::clRetainContext, Call::clReleaseContext, &::clReleaseContext>
        m_context;
};

namespace Details {

// The extension list as a driver reports it (with or without the
// terminating zero) names `extension` as one of its blank-separated words.
bool HasExtension(std::string extensions, const std::string& extension);

} // namespace Details

} // namespace QND::Brannox::CL
