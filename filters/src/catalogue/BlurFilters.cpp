/*
 * Builds the filters whose output pixel depends on a window of input pixels, or on pixels moved
 * from elsewhere. The simple ones go through NeighbourhoodPass, which adds one pass and forbids
 * running in place. Gaussian blur and bloom instead run two passes joined by the filter's shared
 * buffer: the first reads the input and writes four-float values there, the second reads them and
 * writes the output. Those two passes must therefore be added in that order. Window radii mostly
 * become macros, while strengths and directions are kernel arguments.
 */
#include "catalogue/BlurFilters.h"

#include "catalogue/GaussianCoeffsGenerator.h"
#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/ProgramPass.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx::catalogue
{
namespace
{
// Bytes per pixel of the four-float intermediate of the Gaussian blur and
// the bloom.
constexpr float kIntermediateBytes = 16.0f;

// A one-pass neighbourhood filter: it reads pixels that other work-groups
// write, so it cannot run with the same image as input and output.
std::shared_ptr<FilterPass> NeighbourhoodPass(Filter& filter, const char* description, const char* program,
                                              const char* kernel,
                                              const std::vector<std::shared_ptr<FilterParameter>>& arguments = {})
{
    filter.description = description;
    // Set on the filter, not on the pass, so it holds for the whole filter.
    filter.inPlaceAllowed = 0;
    return AddPixelPass(filter, program, kernel, arguments);
}
} // namespace

void BuildGaussianBlur(Filter& filter)
{
    // In-place running is not ruled out here: the horizontal pass puts its result in the shared
    // buffer, and only the vertical pass, which no longer needs the input, writes the output.
    filter.description =
        "Gaussian blur (also known as Gaussian smoothing) is the result of blurring an image by a Gaussian function.";
    auto radius = filter.AddUserParameter("radius", 1u, 1u, 50u,
                                          "The radius of the region that is used for blur. The larger the radius, the "
                                          "more blur can be obtained.");
    auto sigma = filter.AddUserParameter("sigma", 1.0f, "Blur parameter.");
    // The weights are exp(-j^2 / (2 sigma^2)): no Gaussian has a sigma of 0
    // or below.
    sigma->SetValueCheck([](const FilterParameter& parameter, const ParameterValue& value) {
        // A null pointer skips the check. The negated comparison also rejects NaN, which "*held <=
        // 0.0f" would let through, since comparisons with NaN are false.
        const float* held = value.Get<float>();
        if (held && !(*held > 0.0f))
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter %s: %g (must be above 0)",
                      parameter.name.c_str(), static_cast<double>(*held));
    });
    auto tiling =
        filter.AddUserParameter("tiling", 0u, 0u, 1u, "Using local video memory can increase performance for large radii.");
    auto readMode = filter.AddUserParameter("readMode", 1u, 1u, 3u,
                                            "Selects the method for calculating the boundaries for convolution kernels");

    // The intermediate holds one four-float value per pixel of the output.
    filter.ResizeSharedBuffer(filter.SrcBufferSize(), kIntermediateBytes);
    // What differs between the two passes. The work-group is a strip of 32 pixels lying along the
    // direction of the blur.
    struct Direction
    {
        const char* kernel;
        // Null for the vertical pass. The loop also uses this field to tell the two directions
        // apart, so a define given to the vertical row would turn it into a second horizontal
        // pass.
        const char* fixedDefine;
        uint32_t group[2];
    };
    constexpr Direction kDirections[] = {{"GaussBlurHorKernel", "GAUSSIAN_BLUR_HORIZONTAL", {32, 1}},
                                         {"GaussBlurVertKernel", nullptr, {1, 32}}};
    // The table order is the run order: the horizontal row must come first, because it fills the
    // buffer that the vertical one reads.
    for (const Direction& direction : kDirections) {
        auto pass = AddProgramPass(filter, "GaussBlur", direction.kernel, filter.DstBufferSize());
        const bool horizontal = direction.fixedDefine != nullptr;
        if (horizontal) {
            pass->AttachExternalParameter(filter.SrcBuffer());
            pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
            // The shared buffer is plain memory and not an Image, so its size and its four
            // channels are described to the kernel by defines. Here it is the destination; in the
            // other branch it takes the name of the source.
            pass->AttachDefine(new ImageParametersGenerator(filter.DstBufferSize(), 4, pass.get(), "dstBuffer"));
        } else {
            pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
            pass->AttachDefine(new ImageParametersGenerator(filter.DstBufferSize(), 4, pass.get(), "srcBuffer"));
            pass->AttachExternalParameter(filter.DstBuffer());
        }
        pass->AttachDefine("RADIUS", radius);
        // The weights depend on both radius and sigma, so this define follows the two parameters
        // together.
        pass->AttachDefine(new GaussianCoeffsGenerator(radius, sigma));
        pass->AttachDefine("TILED", tiling);
        pass->AttachDefine("READ_MODE", readMode);
        if (horizontal)
            pass->AddDefine(direction.fixedDefine);
        pass->groupSize[0] = direction.group[0];
        pass->groupSize[1] = direction.group[1];
    }
}

void BuildSobel(Filter& filter)
{
    NeighbourhoodPass(filter,
                      "Sobel filter, is used in image processing and computer vision, particularly within edge "
                      "detection algorithms where it creates an image emphasising edges.",
                      "Filters", "SobelOperatorKernel");
}

void BuildLaplace(Filter& filter)
{
    NeighbourhoodPass(filter, "Laplace operator based edge detection.", "Filters", "LaplaceKernel");
}

void BuildSharpen(Filter& filter)
{
    auto sharpness = filter.AddUserParameter("sharpness", 0.5f, "Sharpness level.");
    NeighbourhoodPass(filter, "Makes the image more sharp.", "Filters", "SharpenKernel", {sharpness});
}

void BuildDilateErode(Filter& filter)
{
    auto mode = filter.AddUserParameter("mode", 0u, 0u, 1u, "Morphologacal operation to be perfomed");
    // The operation is picked by a macro of value 0 or 1, so the kernel takes no argument for it.
    NeighbourhoodPass(filter, "", "Filters", "DilateErodeKernel")->AttachDefine("DILATE_ERODE", mode);
}

void BuildSpread(Filter& filter)
{
    filter.AddUserParameter("offsets", uint2{2, 2}, "Maximum pixel offset in x and y direction");
    // The list is read after offsets has been added, so the kernel receives it as an argument.
    NeighbourhoodPass(filter, "Move pixels around randomly.", "Noise", "SpreadKernel", filter.GetUserParameters());
}

void BuildMotionBlur(Filter& filter)
{
    auto radius = filter.AddUserParameter("radius", 5u, 0u, 50u, "The radius of the region that is used for bluring.");
    auto direction =
        filter.AddUserParameter(std::make_shared<FilterParameter>("direction", float2{1.0f, 1.0f}, "The motion direction."));
    // Only direction is a kernel argument; radius goes in as the RADIUS macro. Unlike in the
    // Gaussian blur, a radius of 0 is accepted.
    NeighbourhoodPass(filter, "Motion bluring filter", "MotionBlur", "MotionBlurKernel", {direction})
        ->AttachDefine("RADIUS", radius);
}

void BuildEmboss(Filter& filter)
{
    auto radius =
        filter.AddUserParameter("radius", 1u, 0u, 50u, "The radius of the region that is used for embossing.");
    // The kernel lives in the same program as the motion blur and is set up with the same RADIUS
    // macro.
    NeighbourhoodPass(filter, "An emboss filter gives a 3D bumpmap effect to the image.", "MotionBlur", "EmbosKernel")
        ->AttachDefine("RADIUS", radius);
}

void BuildBloom(Filter& filter)
{
    filter.description = "Bloom filter.";
    auto radius = filter.AddUserParameter("radius", 0.1f, 0.01f, 1.0f, "Filter radius");
    auto threshold = filter.AddUserParameter("threshold", 0.0f, "Color threshold");
    auto weight = filter.AddUserParameter("weight", 0.1f, "Area sums weight");
    // The default lies below the range on purpose: only later values are
    // clamped.
    auto decay = filter.AddUserParameter("decay", 0.1f, 1.0f, 20.0f, "Intensity decay");

    auto vertical = AddProgramPass(filter, "BloomCalcSum", "BloomCalcSumKernel", filter.DstBufferSize());
    vertical->AttachExternalParameter(filter.SrcBuffer());
    vertical->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
    // Threshold acts in the first pass and weight in the second, while radius and decay go to
    // both, so the two passes work with the same values.
    vertical->AttachExternalParameters({radius, threshold, decay});

    auto horizontal = AddProgramPass(filter, "BloomWriteSum", "BloomWriteSumKernel", filter.DstBufferSize());
    horizontal->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
    // The second pass takes the original input as well as the sums, so the input must still be
    // intact when it starts.
    horizontal->AttachExternalParameter(filter.SrcBuffer());
    horizontal->AttachExternalParameter(filter.DstBuffer());
    horizontal->AttachExternalParameters({radius, weight, decay});

    // One four-float value per input pixel.
    Filter* self = &filter;
    // The size is worked out before a run because it depends on the image set at that time. An
    // input of 1920 x 1080 has 2073600 pixels and needs 33177600 bytes; without an input the size
    // is 0. The product is formed in 64 bits, as width times height can exceed 32.
    filter.AddPreExecCallback(new CustomCallback([self] {
        const Image* input = self->SrcBuffer()->GetImage();
        const uint64_t pixels = input ? uint64_t(input->GetDesc().width) * input->GetDesc().height : 0;
        self->ResizeSharedBuffer(size_t(pixels * uint64_t(kIntermediateBytes)));
    }));
}
} // namespace fwx::catalogue
