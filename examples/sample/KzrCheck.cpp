#include "KzrCheck.h"

#include <vector>

namespace sample
{
void check(kzr_status status, const char* call, kzr_context_t context)
{
    if (status == KZR_SUCCESS)
        return;
    std::string text = std::string(call) + " failed with status " + std::to_string(status);
    size_t size = 0;
    if (context && kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, 0, nullptr, &size) == KZR_SUCCESS &&
        size > 1)
    {
        std::vector<char> message(size);
        if (kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, size, message.data(), nullptr) == KZR_SUCCESS)
            text += ": " + std::string(message.data());
    }
    throw KzrError(text, status);
}
} // namespace sample
