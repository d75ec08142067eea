/* The public header compiled as C: the records and enumerations a C host
 * sees, reported to the C++ test that compares them with its own view. */

#include <stddef.h>

#include <Ferrow.h>
/* The entries with OpenCL objects, declared without OpenCL headers. */
#include <Ferrow_cl.h>
#include <Ferrow_gl.h>

size_t FerrowCImageDescSize(void)
{
    return sizeof(fwx_image_desc);
}

size_t FerrowCImageDescTypeOffset(void)
{
    return offsetof(fwx_image_desc, type);
}

size_t FerrowCImageDescHeightOffset(void)
{
    return offsetof(fwx_image_desc, image_height);
}

size_t FerrowCEnumSize(void)
{
    return sizeof(fwx_image_filter_type);
}

int FerrowCStatusValue(void)
{
    fwx_status status = FWX_ERROR_UNSUPPORTED;
    return (int)status;
}

unsigned long long FerrowCApiVersion(void)
{
    return FWX_API_VERSION;
}
