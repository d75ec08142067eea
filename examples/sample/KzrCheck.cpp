/*
 * Turns a kzr status into a readable exception. check() returns at once on success; otherwise it
 * joins the failed function's name, the text from statusName() and the context's last error
 * message, and throws KzrError. No state is kept between calls.
 */
#include "KzrCheck.h"

#include <cstring>
#include <vector>

namespace sample
{
std::string statusName(kzr_status status)
{
    switch (status)
    {
// Label and text come from the same token, so they cannot drift apart, and a further status needs
// just one more line.
#define KZR_STATUS_NAME(name) \
    case name: return #name;
        KZR_STATUS_NAME(KZR_SUCCESS)
        KZR_STATUS_NAME(KZR_ERROR_COMPUTE_API_NOT_SUPPORTED)
        KZR_STATUS_NAME(KZR_ERROR_OUT_OF_SYSTEM_MEMORY)
        KZR_STATUS_NAME(KZR_ERROR_OUT_OF_VIDEO_MEMORY)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_LIGHTPATH_EXPR)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_IMAGE)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_AA_METHOD)
        KZR_STATUS_NAME(KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_GL_TEXTURE)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_CL_IMAGE)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_OBJECT)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_PARAMETER)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_TAG)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_LIGHT)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_CONTEXT)
        KZR_STATUS_NAME(KZR_ERROR_UNIMPLEMENTED)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_API_VERSION)
        KZR_STATUS_NAME(KZR_ERROR_INTERNAL_ERROR)
        KZR_STATUS_NAME(KZR_ERROR_IO_ERROR)
        KZR_STATUS_NAME(KZR_ERROR_UNSUPPORTED_SHADER_PARAMETER_TYPE)
        KZR_STATUS_NAME(KZR_ERROR_MATERIAL_STACK_OVERFLOW)
        KZR_STATUS_NAME(KZR_ERROR_INVALID_PARAMETER_TYPE)
        KZR_STATUS_NAME(KZR_ERROR_UNSUPPORTED)
#undef KZR_STATUS_NAME
    }
    return "status " + std::to_string(status);
}

void check(kzr_status status, const char* call, kzr_context_t context, const std::string& hint)
{
    if (status == KZR_SUCCESS)
        return;
    // Without a parenthesis strcspn gives the full length, so a bare "kzrCreateContext" is kept
    // whole.
    std::string text = std::string(call, std::strcspn(call, "(")) + " failed: " + statusName(status) + " (" +
                       std::to_string(status) + ")";
    size_t size = 0;
    // The first query asks only for the size, which counts the terminating zero: a size of 1 is an
    // empty message.
    if (context && kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, 0, nullptr, &size) == KZR_SUCCESS &&
        size > 1)
    {
        std::vector<char> message(size);
        // If this query fails the text is left out, and the original status is still the one
        // thrown.
        if (kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, size, message.data(), nullptr) == KZR_SUCCESS)
            text += ": " + std::string(message.data());
    }
    throw KzrError(text + hint, status);
}
} // namespace sample
