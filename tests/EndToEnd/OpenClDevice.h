#pragma once

// What the OpenCL end-to-end tests need of the device: whether the test run
// offers one, and a check that a context really renders on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <Kaltor.h>

namespace endtoend
{
// PoCL's CPU device stands in for a GPU when the test script sets this; a
// run without it has no OpenCL device to test.
inline bool openClOffered()
{
    const char* cpuAsGpu = std::getenv("KVN_CPU_AS_GPU");
    return cpuAsGpu && std::string(cpuAsGpu) == "1";
}

// A context string property ("" when it cannot be read).
inline std::string contextText(kzr_context_t context, kzr_context_info key)
{
    size_t size = 0;
    if (kzrContextGetInfo(context, key, 0, nullptr, &size) != KZR_SUCCESS || size == 0)
        return {};
    std::vector<char> text(size + 1, '\0');
    if (kzrContextGetInfo(context, key, size, text.data(), nullptr) != KZR_SUCCESS)
        return {};
    return text.data();
}

inline std::string lastError(kzr_context_t context)
{
    return contextText(context, KZR_CONTEXT_LAST_ERROR_MESSAGE);
}

// Fails (never skips) when a context asked for GPU 0 found no device: with
// the device offered, an OpenCL test that quietly rendered on the CPU would
// compare the CPU world with itself.
inline void expectOpenClDevice(kzr_context_t context)
{
    ASSERT_FALSE(contextText(context, KZR_CONTEXT_GPU0_NAME).empty())
        << "KVN_CPU_AS_GPU=1 is set but the context found no OpenCL device";
}
} // namespace endtoend
