#pragma once

// The filter objects a host made, deleted in the reverse order of making;
// and the check every fwx* call of the sample goes through.
#include <Ferrow.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace filtersample
{
// Throws with the call, its status name and the library's last error text
// unless status is FWX_SUCCESS.
void check(fwx_int status, const char* call);

class FwxObjects
{
public:
    FwxObjects() = default;
    FwxObjects(const FwxObjects&) = delete;
    FwxObjects& operator=(const FwxObjects&) = delete;
    // Deletes what is left, ignoring failures.
    ~FwxObjects();

    template <class Handle>
    Handle keep(Handle handle)
    {
        m_objects.push_back(handle);
        return handle;
    }
    // Deletes every object, newest first, so that the context goes last and
    // the library holds none of them afterwards. Throws on the first
    // failure.
    void release();

private:
    std::vector<void*> m_objects;
};
} // namespace filtersample
