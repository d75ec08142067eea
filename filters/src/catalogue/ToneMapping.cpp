/*
 * Sets up the tone mapping filters, each with a description, its user parameters and a final
 * per-pixel pass. Most depend only on the pixel and the parameters, and their pass is added at
 * once. Three need a sum or maximum of the whole image and go through AutomaticToneMap, whose pass
 * builder puts a reduction chain in front. Float rows become kernel arguments in the order given,
 * so they must follow the kernel's signature.
 */
#include "catalogue/ToneMapping.h"

#include "catalogue/ProgramPass.h"
#include "catalogue/Reduction.h"

#include <vector>

namespace fwx::catalogue
{
namespace
{
constexpr const char* kGamma = "Gamma correction coefficient";
constexpr const char* kExposure = "Exposure adjustment";

// One pass of program "Filters" taking every user parameter in order.
void PixelToneMap(Filter& filter, const char* description, const char* kernel, const std::vector<FloatRow>& rows)
{
    filter.description = description;
    AddPixelPass(filter, "Filters", kernel, AddFloatParameters(filter, rows));
}

// Types 8, 37 and 38: the reduction chain and the tone-mapping pass are
// built before the first run after each change of the output size.
void AutomaticToneMap(Filter& filter, ReduceOperation operation, const char* program, const char* kernel,
                      const char* resultName)
{
    // Callers must have added their parameters by now: the list is copied here, and one added
    // later would not reach the kernel.
    const std::vector<std::shared_ptr<FilterParameter>> parameters = filter.GetUserParameters();
    // The reduction's levels, launch sizes and buffer regions are fixed when it is built, so a new
    // image size needs new passes.
    filter.RebuildPassesOnChange(filter.DstBufferSize());
    Filter* self = &filter;
    // The builder runs after this function has returned, so it captures by value. The names are
    // captured as pointers and must outlive it, as string literals do.
    filter.AddPassBuilder(
        [self, parameters, operation, program, kernel, resultName] {
            // The reduction goes first, since the tone mapping pass reads its result from the
            // shared buffer.
            AddReductionLevels(*self, operation);
            auto pass = AddProgramPass(*self, program, kernel, self->DstBufferSize());
            pass->AttachExternalParameter(self->SrcBuffer());
            pass->AttachExternalParameter(self->DstBuffer());
            // One element is enough for a sum or a maximum; a MinMax result would need two.
            AttachReducedResult(*self, *pass, resultName, 1);
            pass->AttachExternalParameters(parameters);
        },
        false);
}
} // namespace

void BuildFilmicToneMap(Filter& filter)
{
    filter.description = "Filmic tone mapping";
    auto exposure = filter.AddUserParameter("exposure", 0.0f, -10.0f, 10.0f, kExposure);
    auto contrast = filter.AddUserParameter("contrast", 1.0f, 0.0f, 10.0f, "Contrast adjustment");
    auto apply = filter.AddUserParameter("applyToneMap", 0u, 0u, 1u, "Apply tone map if set to true");
    // The parameters are added one by one because applyToneMap is an unsigned integer, which a
    // FloatRow cannot hold. The list repeats the order in which the kernel takes them.
    AddPixelPass(filter, "Filters", "SimpleToneMappingKernel", {exposure, contrast, apply});
}

void BuildReinhard02ToneMap(Filter& filter)
{
    filter.description = "Reinhard02 tone mapping";
    // The rows come before AutomaticToneMap, which collects them. In the kernel they follow the
    // input, the output and sumBuffer.
    AddFloatParameters(filter, {{"gamma", 2.2f, 0, 5, true, kGamma},
                                {"preScale", 1.0f, 0, 10, true, ""},
                                {"postScale", 1.2f, 0, 10, true, ""},
                                {"burn", 3.75f, 0, 10, true, ""}});
    AutomaticToneMap(filter, ReduceOperation::Sum, "Reinhard02Tonemap", "Reinhard02ToneMappingKernel", "sumBuffer");
}

void BuildExponentialToneMap(Filter& filter)
{
    PixelToneMap(filter, "Exponential tone mapping", "ExponentialToneMappingKernel",
                 {{"gamma", 2.2f, 0, 5, true, kGamma},
                  {"exposure", 0.0f, -10, 10, true, kExposure},
                  {"intensity", 1.0f, 0, 100, true, "Intensity adjustment"}});
}

void BuildLinearToneMap(Filter& filter)
{
    // By the formula in the description, a key of 2 turns 0.25 into 0.5, and the default of 1
    // leaves the image as it is.
    PixelToneMap(filter, "Linear tone mapping", "LinearToneMappingKernel",
                 {{"key", 1.0f, 0, 10000, true,
                   "Linear coefficient by which the brightness of the image is multiplied. out = key * in"}});
}

void BuildDragoToneMap(Filter& filter)
{
    // The average and maximum luminance come from the caller, not from a reduction, so this filter
    // needs only one pass. The zeros are unused limits of rows without a range.
    PixelToneMap(filter, "Drago tone mapping", "DragoToneMappingKernel",
                 {{"bias", 1.0f, 0, 0, false, ""},
                  {"avLum", 0.0f, 0, 0, false, "Average image luminance."},
                  {"maxLum", 0.1f, 0, 0, false, "Maximum image luminance."}});
}

void BuildAutoLinearToneMap(Filter& filter)
{
    filter.description = "Auto-Linear tone mapping";
    AddFloatParameters(filter, {{"gamma", 2.2f, 0, 5, true, kGamma}});
    AutomaticToneMap(filter, ReduceOperation::Sum, "AutoLinearTonemap", "AutoLinearToneMappingKernel", "sumBuffer");
}

void BuildMaxWhiteToneMap(Filter& filter)
{
    filter.description = "Max-White tone mapping";
    // There are no user parameters, so the kernel gets only the input, the output and the reduced
    // maximum.
    AutomaticToneMap(filter, ReduceOperation::Max, "MaxWhiteTonemap", "MaxWhiteToneMappingKernel", "maxBuffer");
}

void BuildPhotoLinearToneMap(Filter& filter)
{
    PixelToneMap(filter, "Photo-linear tone mapping", "PhotoLinearToneMappingKernel",
                 {{"gamma", 2.2f, 0, 5, true, kGamma},
                  {"exposureTime", 0.125f, 0, 100, true, ""},
                  {"sensitivity", 1.0f, 0, 100, true, ""},
                  {"fstop", 1.0f, 0, 100, true, ""}});
}

void BuildPhotoToneMap(Filter& filter)
{
    filter.description = "Photo tone mapping";
    // The lower limits of fstop and focalL keep both above zero, unlike the other rows, whose
    // ranges start at 0.
    auto arguments = AddFloatParameters(filter, {{"gamma", 1.0f, 0, 5, true, kGamma},
                                                 {"exposureTime", 0.125f, 0, 100, true, ""},
                                                 {"sensitivity", 1.0f, 0, 100, true, ""},
                                                 {"fstop", 1.0f, 0.00001f, 100, true, ""},
                                                 {"focalL", 1.0f, 0.1f, 10, true, ""},
                                                 {"vignette", 0.0f, 0, 1, true, ""},
                                                 {"saturation", 0.5f, 0, 1, true, ""},
                                                 {"lighten", 0.5f, 0, 10, true, ""},
                                                 {"darken", 0.5f, 0, 10, true, ""}});
    // Parameters that are not single floats are appended by hand. After the input, the output and
    // nine floats, ISO is the twelfth argument, followed by useclampN and whitepoint.
    arguments.push_back(filter.AddUserParameter("ISO", 100u, 100u, 2000u, ""));
    arguments.push_back(filter.AddUserParameter("useclampN", 1u, 0u, 1u, ""));
    arguments.push_back(filter.AddUserParameter("whitepoint", float4{1, 1, 1, 1}, ""));
    // Kept out of the argument list: it reaches the kernel as the define USE_ISO, so its value is
    // part of how the program is built. Pushing it to the list as well would give the kernel an
    // extra argument.
    auto useIso = filter.AddUserParameter("useISO", 0u, 0u, 1u, "");
    auto pass = AddPixelPass(filter, "Filters", "PhotoToneMappingKernel", arguments);
    pass->AttachDefine("USE_ISO", useIso);
}

void BuildAcesToneMap(Filter& filter)
{
    PixelToneMap(filter, "Academy Color Encoding System (ACES) tone mapping", "ACESToneMappingKernel",
                 {{"exposure", 0.0f, -10, 10, true, kExposure}});
}

void BuildFilmicUnchartedToneMap(Filter& filter)
{
    // Here gamma comes last, while the other filters with a gamma put it first, and exposure
    // starts at 1 instead of 0. Reordering the rows to match the others would hand the kernel the
    // wrong values.
    PixelToneMap(filter, "Filmic uncharted tone mapping", "FilmicUnchartedToneMappingKernel",
                 {{"A", 0.15f, 0, 1, true, "A"},
                  {"B", 0.5f, 0, 1, true, "B"},
                  {"C", 0.1f, 0, 1, true, "C"},
                  {"D", 0.2f, 0, 1, true, "D"},
                  {"E", 0.02f, 0, 1, true, "E"},
                  {"F", 0.3f, 0, 1, true, "F"},
                  {"W", 11.2f, 1, 20, true, "W"},
                  {"exposure", 1.0f, -10, 10, true, kExposure},
                  {"gamma", 2.2f, 0, 5, true, kGamma}});
}
} // namespace fwx::catalogue
