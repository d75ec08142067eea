/* Creates each learned filter type of an installed libFerrow, run with
 * LD_LIBRARY_PATH unset: the filters load libOndrel_Brannox by name, and the
 * installed libFerrow finds it in its own folder through its run path. The
 * program itself is linked with a RUNPATH (not an RPATH), which the loader
 * does not use for libraries that libFerrow opens, so only libFerrow's own
 * run path can find the inference library. */
#include <Ferrow.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    const fwx_image_filter_type types[] = {FWX_CUSTOM_AI_MODEL, FWX_IMAGE_FILTER_AI_DENOISE,
                                           FWX_IMAGE_FILTER_AI_UPSCALE};
    fwx_context context = NULL;
    int failures = 0;
    if (fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, 0, NULL, &context) != FWX_SUCCESS) {
        fprintf(stderr, "learned filters host: no filter context: %s\n", fwxGetLastErrorMessage());
        return 1;
    }
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        fwx_image_filter filter = NULL;
        const fwx_int status = fwxContextCreateImageFilter(context, types[i], &filter);
        if (status != FWX_SUCCESS) {
            fprintf(stderr, "learned filters host: filter type %d: %s: %s\n", (int)types[i],
                    fwxGetErrorCodeString(status), fwxGetLastErrorMessage());
            ++failures;
        } else if (fwxObjectDelete(filter) != FWX_SUCCESS) {
            ++failures;
        }
    }
    if (fwxObjectDelete(context) != FWX_SUCCESS)
        ++failures;
    if (failures == 0)
        printf("learned filters host: types 50, 62 and 63 made with the inference library beside libFerrow\n");
    return failures == 0 ? 0 : 1;
}
