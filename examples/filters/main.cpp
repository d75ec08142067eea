// The filter sample host: reads a picture, and in one command queue of the
// image-filter library on the first OpenCL device blurs it (Gaussian),
// divides it by its brightest colour component (max-white tone map) and
// halves its size (box resampling); then writes the result. It uses the
// library only through its fwx* calls, and deletes everything it made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <Ferrow.h>

#include "FilterSampleOptions.h"
#include "FwxObjects.h"
#include "PictureFiles.h"

namespace
{
using filtersample::check;

// The resampler's box kernel (interpOperator of the dynamic resampler).
constexpr fwx_uint kBoxKernel = 11;

// Describes a flat image of four components per pixel. Members not set here stay zero through the
// empty initialiser.
fwx_image_desc describe(uint32_t width, uint32_t height, fwx_uint type)
{
    fwx_image_desc desc = {};
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.num_components = 4;
    desc.type = type;
    return desc;
}

// Makes an image whose first contents come from data, which is null for the images that a filter
// writes. The handle is kept only after check has passed, so a failed creation adds nothing to
// objects; after that objects owns it and the caller must not delete it.
fwx_image createImage(filtersample::FwxObjects& objects, fwx_context context, const fwx_image_desc& desc,
                      const void* data)
{
    fwx_image image = nullptr;
    check(fwxContextCreateImage(context, &desc, data, &image), "fwxContextCreateImage");
    return objects.keep(image);
}

// Creates a filter under the same ownership as createImage; the returned handle stays valid until
// objects is released or destroyed.
fwx_image_filter createFilter(filtersample::FwxObjects& objects, fwx_context context, fwx_image_filter_type type)
{
    fwx_image_filter filter = nullptr;
    check(fwxContextCreateImageFilter(context, type, &filter), "fwxContextCreateImageFilter");
    return objects.keep(filter);
}

// Copies the pixels out while the image is mapped, because the mapped pointer must not be used
// after the unmap. The count is in single floats, not pixels, and may not exceed what the image
// holds.
std::vector<float> readImage(fwx_image image, size_t floats)
{
    void* data = nullptr;
    check(fwxImageMap(image, FWX_IMAGE_MAP_READ, &data), "fwxImageMap");
    std::vector<float> values(static_cast<const float*>(data), static_cast<const float*>(data) + floats);
    check(fwxImageUnmap(image, data), "fwxImageUnmap");
    return values;
}

// Builds the chain, executes it once and writes the picture. A failure at any step throws, and the
// destructor of objects then deletes what had been made up to that point.
int run(const filtersample::FilterSampleOptions& options)
{
    const std::string input = options.input.empty() ? KALTOR_FILTERS_SAMPLE_PICTURE : options.input;
    const filtersample::Picture picture = filtersample::readPicture(input);
    // Halves rounding down but keeps at least one pixel: 641 x 1 becomes 320 x 1.
    const uint32_t outWidth = picture.width > 1 ? picture.width / 2 : 1;
    const uint32_t outHeight = picture.height > 1 ? picture.height / 2 : 1;

    filtersample::FwxObjects objects;
    fwx_context context = nullptr;
    check(fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, 0,
                           options.cache.empty() ? nullptr : options.cache.c_str(), &context),
          "fwxCreateContext");
    // Kept before everything made from it, so that it is the last to be deleted.
    objects.keep(context);
    fwx_command_queue queue = nullptr;
    check(fwxContextCreateCommandQueue(context, &queue), "fwxContextCreateCommandQueue");
    objects.keep(queue);

    // The source has the 8-bit type that readPicture delivers. The images after it hold floats, so
    // no step between the filters rounds to 8 bits and readImage can copy the result as floats.
    fwx_image source = createImage(objects, context, describe(picture.width, picture.height, FWX_COMPONENT_TYPE_UINT8),
                                   picture.rgba8.data());
    const fwx_image_desc full = describe(picture.width, picture.height, FWX_COMPONENT_TYPE_FLOAT32);
    fwx_image blurred = createImage(objects, context, full, nullptr);
    fwx_image toned = createImage(objects, context, full, nullptr);
    fwx_image result = createImage(objects, context, describe(outWidth, outHeight, FWX_COMPONENT_TYPE_FLOAT32), nullptr);

    fwx_image_filter blur = createFilter(objects, context, FWX_IMAGE_FILTER_GAUSSIAN_BLUR);
    check(fwxImageFilterSetParameter1u(blur, "radius", options.radius), "fwxImageFilterSetParameter1u");
    check(fwxImageFilterSetParameter1f(blur, "sigma", options.sigma), "fwxImageFilterSetParameter1f");
    fwx_image_filter toneMap = createFilter(objects, context, FWX_IMAGE_FILTER_MAXWHITE_TONEMAP);
    fwx_image_filter resample = createFilter(objects, context, FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC);
    check(fwxImageFilterSetParameter1u(resample, "interpOperator", kBoxKernel), "fwxImageFilterSetParameter1u");
    // Has to be the size that the result image was described with above.
    check(fwxImageFilterSetParameter2u(resample, "outSize", outWidth, outHeight), "fwxImageFilterSetParameter2u");

    // The filters are linked through their images: each one reads what the one before it wrote,
    // from source to blurred to toned to result. The order of attaching follows that chain.
    check(fwxCommandQueueAttachImageFilter(queue, blur, source, blurred), "fwxCommandQueueAttachImageFilter");
    check(fwxCommandQueueAttachImageFilter(queue, toneMap, blurred, toned), "fwxCommandQueueAttachImageFilter");
    check(fwxCommandQueueAttachImageFilter(queue, resample, toned, result), "fwxCommandQueueAttachImageFilter");
    // The measured span covers executing the queue and synchronising with it, but not creating the
    // objects or reading the result back.
    const auto start = std::chrono::steady_clock::now();
    check(fwxContextExecuteCommandQueue(context, queue, nullptr, nullptr, nullptr), "fwxContextExecuteCommandQueue");
    check(fwxSyncronizeQueue(queue), "fwxSyncronizeQueue");
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // The first factor is widened to size_t so that the product is not formed in 32 bits.
    const std::vector<float> pixels = readImage(result, size_t(outWidth) * outHeight * 4);
    filtersample::writePicture(options.output, outWidth, outHeight, pixels);
    // Released explicitly because the destructor ignores failures, while here a failed deletion is
    // reported and makes the program exit with 1. The picture has already been written by then.
    objects.release();
    std::printf("%ux%u -> %ux%u: blur radius %u sigma %g, max-white, box resample; the queue ran in %.1f ms; wrote %s\n",
                picture.width, picture.height, outWidth, outHeight, options.radius, double(options.sigma),
                milliseconds, options.output.c_str());
    return 0;
}
} // namespace

// Exits with 0 after a finished run or a request for help, 1 when run throws and 2 for bad
// options.
int main(int argc, char** argv)
{
    bool helpShown = false;
    const auto options = filtersample::parseOptions(argc, argv, helpShown);
    if (!options)
        return helpShown ? 0 : 2;
    // PoCL's CPU device stands in for a GPU on machines without one.
    setenv("KVN_CPU_AS_GPU", "1", 0);
    // The variable is set before run makes the first library call; its last argument, 0, keeps a
    // value that the environment already has.
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kaltor_filters: %s\n", e.what());
        return 1;
    }
}
