/*
 * Turns primitives-layer status codes into names, and failing ones into exceptions whose text
 * carries both name and number.
 */
#include "brannox/bnx/Status.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace QND::Brannox::Bnx {

namespace {

// Indexed by the status value, so the order must follow the codes; the assertion below notices a
// changed count but not two swapped names.
constexpr const char* kStatusNames[] = {
    "brannoxStatusSuccess",       "brannoxStatusNotInitialized", "brannoxStatusInvalidValue",
    "brannoxStatusBadParm",       "brannoxStatusAllocFailed",    "brannoxStatusInternalError",
    "brannoxStatusNotImplemented", "brannoxStatusUnknownError",
};
static_assert(std::size(kStatusNames) == brannoxStatusUnknownError + 1);

} // namespace

const char* GetStatusString(brannoxStatus_t status)
{
    const auto index = static_cast<int>(status);
    return index >= 0 && index < int(std::size(kStatusNames)) ? kStatusNames[index] : "unknown";
}

void CheckStatus(const char* call, brannoxStatus_t status)
{
    if (status == brannoxStatusSuccess)
        return;
    std::string message = call ? call : "NULL";
    // Without a '(' find returns npos, which min caps at the length, so nothing is erased.
    // "brannoxGetStream(m_handle, &m_queue)" with status 3 gives "brannoxGetStream failed, status:
    // brannoxStatusBadParm (3)".
    message.erase(std::min(message.find('('), message.size()));
    message += " failed, status: ";
    message += GetStatusString(status);
    message += " (" + std::to_string(static_cast<int>(status)) + ")";
    throw std::runtime_error(message);
}

} // namespace QND::Brannox::Bnx
