/* A C host built against an installed kit with
 *   cc host.c $(pkg-config --cflags --libs kaltor64)
 * It compiles the public C header as C and calls the library where it
 * answers without an engine plug-in. */

#include <Kaltor.h>

#include <stdint.h>
#include <stdio.h>

int main(void)
{
    uint32_t version = 0;
    size_t size = 0;
    kzr_context_t context = NULL;
    int failures = 0;

    if (kzrContextGetInfo(NULL, KZR_CONTEXT_API_VERSION, sizeof version, &version, &size) != KZR_SUCCESS ||
        version != KZR_API_VERSION || size != sizeof version) {
        fprintf(stderr, "C host: the interface version query failed or differs from the header's\n");
        ++failures;
    }
    if (kzrCreateContext(KZR_API_VERSION + 1, NULL, 0, 0, NULL, NULL, &context) != KZR_ERROR_INVALID_API_VERSION ||
        context != NULL) {
        fprintf(stderr, "C host: a context was made for a wrong interface version\n");
        ++failures;
    }
    if (failures == 0)
        printf("C host: the installed libKaltor64 answers (interface 0x%08x)\n", (unsigned)version);
    return failures == 0 ? 0 : 1;
}
