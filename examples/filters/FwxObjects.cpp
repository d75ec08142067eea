/*
 * Turns failing status codes into exceptions and deletes the kept handles from the back of one
 * vector, which release empties and the destructor finishes.
 */
#include "FwxObjects.h"

namespace filtersample
{
void check(fwx_int status, const char* call)
{
    if (status == FWX_SUCCESS)
        return;
    const char* message = fwxGetLastErrorMessage();
    throw std::runtime_error(std::string(call) + " failed with " + fwxGetErrorCodeString(status) + ": " +
                             (message ? message : ""));
}

FwxObjects::~FwxObjects()
{
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
        fwxObjectDelete(*it);
}

void FwxObjects::release()
{
    while (!m_objects.empty()) {
        void* object = m_objects.back();
        // Popped before the deletion is checked, so a handle whose deletion throws is not deleted
        // again by the destructor.
        m_objects.pop_back();
        check(fwxObjectDelete(object), "fwxObjectDelete");
    }
}
} // namespace filtersample
