#include "catalogue/DepthOfField.h"

#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/ProgramSources.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "engine/InternalParameter.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

namespace fwx::catalogue
{
namespace
{
// Sensor height in metres for 1080 output rows; it scales with the height.
constexpr double kSensorHeight = 0.024;
constexpr double kSensorRows = 1080.0;
// The largest circle of confusion, as a fraction of the image height.
constexpr float kMaxCoCCap = 0.05f;

// Bytes per input pixel and channels of the three private buffers: the
// circle of confusion, the pre-filtered (later smoothed) colour, the bokeh.
struct Scratch
{
    float bytes;
    unsigned channels;
};
constexpr Scratch kScratch[3] = {{4.0f, 1}, {16.0f, 4}, {16.0f, 4}};
} // namespace

LensArguments ComputeLensArguments(float focalL, float focusD, float aperture, uint32_t kernelSize, uint32_t width,
                                   uint32_t height)
{
    LensArguments a{};
    const float f = focalL / 1000.0f;
    // The focus plane stays beyond the focal length: at S = f the lens
    // coefficient would be infinite.
    a.focusD = std::max(focusD, std::nextafter(f, FLT_MAX));
    const double h = double(height) * kSensorHeight / kSensorRows;
    const double lens = double(f) * f / (2.0 * h * aperture * (double(a.focusD) - f));
    // A zero aperture or an output without rows saturates every circle of
    // confusion instead of dividing by zero.
    a.lensCoefficient = lens >= 0.0 && lens <= double(FLT_MAX) ? float(lens) : FLT_MAX;
    a.maxCoCRadius = height ? std::min(float(4 * kernelSize + 6) / float(height), kMaxCoCCap) : kMaxCoCCap;
    a.maxCoCRadiusRCP = 1.0f / a.maxCoCRadius;
    a.aspectRCP = width ? float(height) / float(width) : 1.0f;
    return a;
}

void BuildDepthOfField(Filter& filter)
{
    filter.description = "Depth of field filter.";
    auto depth = filter.AddUserParameter("depthImg", static_cast<Image*>(nullptr), "The image which contain depth buffer.");
    auto focalL = filter.AddUserParameter("focalL", 10.0f, "Focal length [mm]");
    auto focusD = filter.AddUserParameter("focusD", 1.0f, "Focus distance [m]");
    auto aperture = filter.AddUserParameter("aperture", 1.0f, 0.0f, 1.0f, "");
    auto kernelSize = filter.AddUserParameter("kernelSize", 1u, 0u, 3u, "");
    const std::shared_ptr<FilterParameter> dstSize = filter.DstBufferSize();

    auto lens = [=] {
        const uint2 size = dstSize->GetValue<uint2>();
        return ComputeLensArguments(focalL->GetValue<float>(), focusD->GetValue<float>(), aperture->GetValue<float>(),
                                    kernelSize->GetValue<uint32_t>(), size[0], size[1]);
    };
    // Each pass owns its own computed arguments; all follow the same rows.
    using Field = float LensArguments::*;
    auto computed = [&](Field field, std::vector<std::shared_ptr<FilterParameter>> sources) {
        return new InternalParameter(sources, [lens, field] { return lens().*field; });
    };
    const std::vector<std::shared_ptr<FilterParameter>> lensSources = {focalL, focusD, aperture, dstSize};
    const std::vector<std::shared_ptr<FilterParameter>> cocSources = {dstSize, kernelSize};

    auto scratch = [&](FilterPass& pass, size_t index, const char* name) {
        pass.AttachBuffer(filter.GetPrivateBuffer(index), FWX_COMPONENT_TYPE_FLOAT32, kScratch[index].channels);
        Filter* self = &filter;
        const unsigned channels = kScratch[index].channels;
        pass.AttachDefine(new ImageParametersGenerator([self] { return self->SrcBufferSize(); },
                                                       [channels] { return channels; },
                                                       [] { return std::string("float"); }, name));
    };
    auto pass = [&](const char* program, const char* kernel) {
        return AddProgramPass(filter, program, kernel, filter.DstBufferSize());
    };

    auto coc = pass("DoFCalcCoC", "CalcCoC");
    coc->AttachExternalParameter(depth);
    scratch(*coc, 0, "dstBuffer");
    coc->AttachExternalParameter(computed(&LensArguments::focusD, {focalL, focusD}));
    coc->AttachExternalParameter(computed(&LensArguments::lensCoefficient, lensSources));
    coc->AttachExternalParameter(computed(&LensArguments::maxCoCRadiusRCP, cocSources));

    auto pre = pass("DoFPreFilter", "PreFilter");
    pre->AttachExternalParameter(filter.SrcBuffer());
    scratch(*pre, 0, "srcCoCBuffer");
    scratch(*pre, 1, "dstBuffer");
    pre->AttachExternalParameter(computed(&LensArguments::maxCoCRadius, cocSources));

    auto bokeh = pass("DoFBokeh", "Bokeh");
    scratch(*bokeh, 1, "srcBuffer");
    scratch(*bokeh, 2, "dstBuffer");
    bokeh->AttachExternalParameter(computed(&LensArguments::maxCoCRadius, cocSources));
    bokeh->AttachExternalParameter(computed(&LensArguments::aspectRCP, {dstSize}));
    bokeh->AttachDefine("DOF_KERNEL_SIZE", kernelSize);

    auto post = pass("DoFPostFilter", "PostFilter");
    scratch(*post, 2, "srcBuffer");
    scratch(*post, 1, "dstBuffer");

    auto combine = pass("DoFCombine", "Combine");
    combine->AttachExternalParameter(filter.SrcBuffer());
    scratch(*combine, 1, "srcDoFBuffer");
    scratch(*combine, 0, "srcCoCBuffer");
    combine->AttachExternalParameter(filter.DstBuffer());
    combine->AttachExternalParameter(computed(&LensArguments::maxCoCRadius, cocSources));

    // Before every run: the depth image must be there and the size of the
    // output (the first pass reads it), and the private buffers follow the
    // input's size.
    Filter* self = &filter;
    filter.AddPreExecCallback(new CustomCallback([self, depth] {
        Image* image = depth->GetImage();
        if (!image)
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Depth of field needs an image in depthImg");
        CheckOperandSize("depthImg", image, self->DstBuffer()->GetImage());
        for (size_t i = 0; i < 3; ++i)
            self->ResizePrivateBuffer(self->SrcBufferSize(), kScratch[i].bytes, i);
    }));
}
} // namespace fwx::catalogue
