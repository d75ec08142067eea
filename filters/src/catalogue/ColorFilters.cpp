/*
 * Builds the colour filters, most of them as a single pixel pass whose float or integer parameters
 * are kernel arguments. The colour-space filter instead binds two matrices that
 * ColorSpaceConvertor works out at launch. The range remap chooses its passes when they are built:
 * with automatic range finding, reduction passes come first and feed the remap pass; otherwise the
 * pass takes the range from the user.
 */
#include "catalogue/ColorFilters.h"

#include "catalogue/ColorSpaceConvertor.h"
#include "catalogue/ProgramPass.h"
#include "catalogue/Reduction.h"

namespace fwx::catalogue
{
namespace
{
constexpr const char* kSrcSpace =
    "The color space of the source image. By default FWX_COLOR_SPACE_SRGB used.Currently supported: "
    "FWX_COLOR_SPACE_SRGB, FWX_COLOR_SPACE_ADOBE_RGB, FWX_COLOR_SPACE_REC2020 and FWX_COLOR_SPACE_DCIP3";
constexpr const char* kDstSpace =
    "The color space of the destination image. By default FWX_COLOR_SPACE_SRGB used.Currently supported: "
    "FWX_COLOR_SPACE_SRGB, FWX_COLOR_SPACE_ADOBE_RGB, FWX_COLOR_SPACE_REC2020 and FWX_COLOR_SPACE_DCIP3";
constexpr const char* kSaturation =
    "Saturation is the \"colorfulness of an area judged in proportion to its brightness\"which in effect is the "
    "perceived freedom from whitishness of the light coming from the area";
constexpr const char* kHue = "the degree to which a stimulus can be described as similar to or different from "
                             "stimuli thatare described as red, green, blue, and yellow";
} // namespace

void BuildNormalization(Filter& filter)
{
    filter.description = "Divide all color component by alpha value";
    AddPixelPass(filter, "Filters", "NormalizationKernel", {});
}

void BuildGammaCorrection(Filter& filter)
{
    filter.description = "Performs gamma correction for input image.";
    AddPixelPass(filter, "Filters", "GammaCorrectionKernel",
                 {filter.AddUserParameter("gamma", 1.0f, 0.0f, 5.0f, "Gamma correction coefficient")});
}

void BuildColorSpace(Filter& filter)
{
    filter.description = "Image color space changing.";
    // The range 1 to 4 matters beyond the interface: ColorSpaceConvertor::Rows turns the code into
    // a table index and raises an error for a code outside the table.
    auto source = filter.AddUserParameter("srcColorSpace", 1u, 1u, 4u, kSrcSpace);
    auto target = filter.AddUserParameter("dstColorSpace", 1u, 1u, 4u, kDstSpace);
    auto pass = AddPixelPass(filter, "Filters", "ColorSpaceKernel", {});
    // Source RGB to XYZ comes first, then XYZ to target RGB. For codes 1 and 3 the kernel gets the
    // first space's to-XYZ matrix and the third space's from-XYZ matrix. Both are read at each
    // launch, so a changed code needs no other pass.
    pass->AttachExternalParameter(new ColorSpaceConvertor(source, 1));
    pass->AttachExternalParameter(new ColorSpaceConvertor(target, 0));
}

void BuildHueSaturation(Filter& filter)
{
    filter.description = "Hue-saturation tool. Adjust hue, saturation";
    // The row order is the order of the kernel arguments. Only hue is bounded, to -180..180; in
    // the other rows the flag is false and the two zeros are no limits.
    AddPixelPass(filter, "Filters", "HueSaturationKernel",
                 AddFloatParameters(filter, {{"saturation", 1.0f, 0, 0, false, kSaturation},
                                             {"hue", 0.0f, -180, 180, true, kHue},
                                             {"value", 1.0f, 0, 0, false, "Value of color"}}));
}

void BuildPosterize(Filter& filter)
{
    AddPixelPass(filter, "Filters", "PosterizeKernel",
                 {filter.AddUserParameter("levels", 1u, 1u, 65536u,
                                          "The number of colors which will remain in the output image")});
}

void BuildRgbNoise(Filter& filter)
{
    filter.description = "Randomize a fraction of pixel";
    // The level is a fraction, so 0.25 stands for 25 percent.
    AddPixelPass(filter, "Noise", "RGBNoiseKernel",
                 {filter.AddUserParameter("level", 0.5f, 0.0f, 1.0f,
                                          "The percentage of pixels that will be randomly replaced by a random "
                                          "color.")});
}

void BuildRemapRange(Filter& filter)
{
    filter.description = "Remap image from one range to another";
    auto automatic = filter.AddUserParameter("srcRangeAuto", 1u, 0u, 1u, "Find input range automatically");
    // The builder below picks these by position: 0 and 1 are the input range, 2 and 3 the output
    // range. Reordering the rows would break the automatic branch.
    auto ranges = AddFloatParameters(filter, {{"srcLo", 0.0f, 0, 0, false, "Input range minimum value"},
                                              {"srcHi", 1.0f, 0, 0, false, "Input range maximum value"},
                                              {"dstLo", 0.0f, 0, 0, false, "Output range minimum value"},
                                              {"dstHi", 1.0f, 0, 0, false, "Output range maximum value"}});
    // The passes are rebuilt when the output size changes, as well as when the automatic flag
    // does, because the flag decides which passes exist.
    filter.RebuildPassesOnChange(filter.DstBufferSize());
    filter.RebuildPassesOnChange(automatic);
    Filter* self = &filter;
    filter.AddPassBuilder(
        [self, automatic, ranges] {
            if (automatic->GetValue<uint32_t>() != 0) {
                // The reduction must be added before the remap pass, which reads the minimum and
                // maximum it leaves behind.
                AddReductionLevels(*self, ReduceOperation::MinMax);
                auto pass = AddProgramPass(*self, "RemapRange", "RemapRangeKernel", self->DstBufferSize());
                pass->AttachExternalParameter(self->SrcBuffer());
                pass->AttachExternalParameter(self->DstBuffer());
                // The same kernel serves both branches. This macro marks the variant that takes
                // the input range from a buffer, so srcLo and srcHi are not attached here.
                pass->AddDefine("AUTO");
                AttachReducedResult(*self, *pass, "srcRangeBuffer", 2);
                pass->AttachExternalParameters({ranges[2], ranges[3]});
            } else {
                AddPixelPass(*self, "RemapRange", "RemapRangeKernel", ranges);
            }
        },
        false);
}
} // namespace fwx::catalogue
