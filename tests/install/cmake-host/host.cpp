// Links the installed core library through its imported target and calls it
// through the C interface and the C++ classes. No engine plug-in is needed:
// the calls are the ones the library answers itself.

#include <Kaltor.h>
#include <Kaltor.hpp>

#include <cstdint>
#include <cstdio>

namespace {

int failures = 0;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "cmake host: %s\n", what);
        ++failures;
    }
}

} // namespace

int main()
{
    uint32_t version = 0;
    size_t size = 0;
    Check(kzrContextGetInfo(nullptr, KZR_CONTEXT_API_VERSION, sizeof version, &version, &size) == KZR_SUCCESS,
          "the interface version query failed");
    Check(version == KZR_API_VERSION && size == sizeof version,
          "the library's interface version differs from the header's");

    Check(kzrRegisterPlugin("no-such-engine-plugin.so") == -1, "a missing plug-in was registered");

    kzr_status status = KZR_SUCCESS;
    kzr::Context* context = kzr::Context::Create(KZR_API_VERSION + 1, nullptr, 0, 0, nullptr, nullptr, &status);
    Check(context == nullptr && status == KZR_ERROR_INVALID_API_VERSION,
          "a context was made for a wrong interface version");
    delete context;

    if (failures == 0)
        std::printf("cmake host: the installed libKaltor64 answers (interface 0x%08x)\n", version);
    return failures == 0 ? 0 : 1;
}
