#include "catalogue/GeometricFilters.h"

#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/ProgramSources.h"
#include "catalogue/ResizeDesc.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "interface/Exception.h"
#include "tools/StringUtils.h"

#include <Ferrow.h>

#include <limits>
#include <vector>

namespace fwx::catalogue
{
namespace
{
constexpr uint32_t kLanczos = 3;
// The dynamic resampler's BOX shape.
constexpr uint32_t kBoxShape = 11;
constexpr uint32_t kThirdToOne = 4;
// The resampler's user parameters before the per-pass ones, and the
// per-pass parameters of one Lanczos pass.
constexpr size_t kResampleParameters = 2;
constexpr size_t kPerPassParameters = 4;

void SetRect(const std::shared_ptr<FilterParameter>& p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    p->SetValue(uint4{x0, y0, x1, y1});
}

// Input and output images of a run; FWX_ERROR_INVALID_IMAGE when either
// is not an image.
std::pair<Image*, Image*> RunImages(Filter& filter)
{
    Image* src = filter.SrcBuffer()->GetImage();
    Image* dst = filter.DstBuffer()->GetImage();
    if (!src || !dst)
        FWX_RAISE(FWX_ERROR_INVALID_IMAGE, "Filter 0x%lx needs an input and an output image",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&filter)));
    return {src, dst};
}

// What the resampler's passes were built for: a change of any of these
// rebuilds them.
struct ResamplePlan
{
    uint32_t passes = 0;
    uint32_t componentType = 0;
    uint32_t components = 0;
};

// The four per-pass parameters of Lanczos pass i, appended once.
std::shared_ptr<FilterParameter> PerPass(Filter& filter, size_t pass, size_t offset)
{
    const size_t first = kResampleParameters + kPerPassParameters * pass;
    while (filter.GetParametersCount() < first + kPerPassParameters) {
        filter.AddUserParameter("rectSrc", uint4{0, 0, 0, 0}, "");
        filter.AddUserParameter("rectDst", uint4{0, 0, 0, 0}, "");
        filter.AddUserParameter("LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL", 0u, "");
        filter.AddUserParameter("LANCZOS_FILTER_COEFFICIENTS_VERTICAL", 0u, "");
    }
    return filter.GetUserParameters()[first + offset];
}

// Defines describing the shared scratch buffer as an image of the input's
// size and format under `name`.
Define* ScratchDefines(Filter& filter, const char* name)
{
    Filter* f = &filter;
    return new ImageParametersGenerator(
        [f] { return f->SrcBufferSize(); },
        [f] { return f->SrcBuffer()->GetImage() ? f->SrcBuffer()->GetImage()->GetDesc().num_components : 4u; },
        [f] {
            return StringUtils::ToComponentTypeString(
                f->SrcBuffer()->GetImage() ? f->SrcBuffer()->GetImage()->GetDesc().type : 3u);
        },
        name);
}

void BuildResamplePasses(Filter& filter, const std::shared_ptr<FilterParameter>& op,
                         const std::shared_ptr<FilterParameter>& outSize, ResamplePlan& plan)
{
    auto [src, dst] = RunImages(filter);
    const fwx_image_desc& in = src->GetDesc();
    const fwx_image_desc& out = dst->GetDesc();
    const uint32_t interp = op->GetValue<uint32_t>();
    const uint32_t n = interp == kLanczos ? LanczosPassCount(in.width, in.height, out.width, out.height) : 1;
    const ResamplePlan wanted{n, in.type, in.num_components};
    if (plan.passes != wanted.passes || plan.componentType != wanted.componentType ||
        plan.components != wanted.components)
        filter.Passes().clear();

    if (filter.Passes().empty()) {
        for (uint32_t i = 0; i < n; ++i) {
            auto pass = AddProgramPass(filter, "Resample", "ResampleKernel", outSize);
            if (n == 1) {
                pass->AttachExternalParameter(filter.SrcBuffer());
                pass->AttachExternalParameter(filter.DstBuffer());
            } else {
                if (i == 0) {
                    pass->AttachExternalParameter(filter.SrcBuffer());
                } else {
                    pass->AttachSharedBuffer(in.type, in.num_components);
                    pass->AttachDefine(ScratchDefines(filter, "srcBuffer"));
                }
                if (i + 1 == n) {
                    pass->AttachExternalParameter(filter.DstBuffer());
                } else {
                    pass->AttachSharedBuffer(in.type, in.num_components);
                    pass->AttachDefine(ScratchDefines(filter, "dstBuffer"));
                }
            }
            pass->AttachDefine("INTERPOLATION_OPERATOR", op);
            if (interp == kLanczos) {
                pass->AttachDefine("LANCZOS_FILTER_COEFFICIENTS_HORIZONTAL", PerPass(filter, i, 2));
                pass->AttachDefine("LANCZOS_FILTER_COEFFICIENTS_VERTICAL", PerPass(filter, i, 3));
                pass->AttachExternalParameter(PerPass(filter, i, 0));
                pass->AttachExternalParameter(PerPass(filter, i, 1));
            }
        }
        if (n > 1)
            filter.ResizeSharedBuffer(filter.SrcBuffer(), 1.0f);
        else
            filter.ResizeSharedBuffer(nullptr, 1.0f);
        plan = wanted;
    }
    if (interp != kLanczos)
        return;

    // The per-run configuration: passes of exactly 4x on both axes through
    // the two halves of the scratch buffer, then the remaining ratio.
    const uint32_t sw = in.width, sh = in.height;
    uint32_t x1 = sw - 1, y0 = 0, y1 = sh - 1;
    auto& passes = filter.Passes();
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const uint32_t nw = (x1 + 4) / 4;
        const uint32_t nh = (y1 - y0 + 4) / 4;
        const uint32_t r0 = i % 2 == 0 ? 0 : (sh + 1) / 2;
        SetRect(PerPass(filter, i, 0), 0, y0, x1, y1);
        SetRect(PerPass(filter, i, 1), 0, r0, nw - 1, r0 + nh - 1);
        PerPass(filter, i, 2)->SetValue(kThirdToOne);
        PerPass(filter, i, 3)->SetValue(kThirdToOne);
        const uint64_t q = uint64_t(sh) * nw > uint64_t(sw) * nh ? sh / nh : sw / nw;
        passes[i]->SetGroupSize(filter.SrcBuffer(), 1.0f / float(q ? q : 1));
        passes[i]->groupSize[0] = passes[i]->groupSize[1] = 16;
        x1 = nw - 1;
        y0 = r0;
        y1 = r0 + nh - 1;
    }
    const uint32_t last = n - 1;
    SetRect(PerPass(filter, last, 0), 0, y0, x1, y1);
    SetRect(PerPass(filter, last, 1), 0, 0, out.width - 1, out.height - 1);
    PerPass(filter, last, 2)->SetValue(LanczosLastTable(sw, out.width, n));
    PerPass(filter, last, 3)->SetValue(LanczosLastTable(sh, out.height, n));
    passes[last]->SetGroupSize(filter.DstBuffer(), 1.0f);
    passes[last]->groupSize[0] = passes[last]->groupSize[1] = 16;
}

void BuildFlip(Filter& filter, const char* text, const char* define, bool rotate)
{
    filter.description = text;
    // Work-items would overwrite pixels that others still read.
    filter.inPlaceAllowed = 0;
    if (rotate)
        filter.AddPreExecCallback(new RotateDesc(filter.SrcBufferSize(), filter.DstBuffer(), filter.DstBufferSize()));
    // Every work-item moves one input pixel, so the launch covers the input.
    auto pass = AddProgramPass(filter, "Rotate", "FlipKernel", filter.SrcBufferSize());
    pass->AttachExternalParameter(filter.SrcBuffer());
    pass->AttachExternalParameter(filter.DstBuffer());
    pass->AddDefine(define);
}
} // namespace

uint32_t LanczosPassCount(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
{
    const bool vertical = uint64_t(sh) * dw < uint64_t(sw) * dh;
    const uint64_t s = vertical ? sh : sw;
    const uint64_t d = vertical ? dh : dw;
    if (d == 0)
        return 1;
    uint32_t n = 1;
    uint64_t reach = d * 4;
    while (s > reach) {
        ++n;
        reach *= 4;
    }
    return n;
}

uint32_t LanczosLastTable(uint32_t source, uint32_t d, uint32_t passes)
{
    unsigned __int128 big = d;
    for (uint32_t i = 1; i < passes; ++i)
        big *= 4;
    static constexpr uint32_t numerators[] = {9, 11, 14, 20, 32};
    for (uint32_t table = 0; table < 5; ++table)
        if (big * numerators[table] >= (unsigned __int128)source * 8)
            return table;
    return kThirdToOne;
}

void BuildResample(Filter& filter)
{
    filter.description = "Image resampling.";
    auto op = filter.AddUserParameter("interpOperator", 1u, 0u, 3u, "");
    auto outSize = filter.AddUserParameter("outSize", uint2{100, 100}, "");
    filter.inPlaceAllowed = 0;
    filter.descriptorCheckSkipped = 1;
    Filter* f = &filter;
    auto clear = [f] { f->Passes().clear(); };
    filter.subscriptions.push_back(Subscription::Subscribe(op, clear));
    filter.subscriptions.push_back(Subscription::Subscribe(outSize, clear));
    filter.AddPreExecCallback(new ResizeDesc(outSize, filter.DstBuffer(), filter.DstBufferSize()));
    auto plan = std::make_shared<ResamplePlan>();
    filter.AddPreExecCallback(
        new CustomCallback([f, op, outSize, plan] { BuildResamplePasses(*f, op, outSize, *plan); }));
}

void BuildDynamicResample(Filter& filter)
{
    filter.description = "Image resampling.";
    auto op = filter.AddUserParameter("interpOperator", 4u, 4u, 19u, "");
    auto outSize = filter.AddUserParameter("outSize", uint2{100, 100}, "");
    auto sharpness = filter.AddUserParameter("sharpness", 1.0f, 0.2f, 5.0f, "");
    filter.inPlaceAllowed = 0;
    filter.descriptorCheckSkipped = 1;
    filter.AddPreExecCallback(new ResizeDesc(outSize, filter.DstBuffer(), filter.DstBufferSize()));

    // Launch sizes of the weight passes (one row per output column, then
    // per output row), of the horizontal pass (output width x input height)
    // and of the vertical pass, computed before every run.
    auto columns = std::make_shared<FilterParameter>("", uint2{0, 0}, "");
    auto rows = std::make_shared<FilterParameter>("", uint2{0, 0}, "");
    auto horizontal = std::make_shared<FilterParameter>("", uint2{0, 0}, "");
    auto vertical = std::make_shared<FilterParameter>("", uint2{0, 0}, "");
    // The integer factors of a BOX reduction at sharpness 1 (0 otherwise):
    // its tables are known, and the vertical pass alone does the whole
    // reduction in one launch, four outputs of a row per work-item.
    auto boxX = std::make_shared<FilterParameter>("", 0u, "");
    auto boxY = std::make_shared<FilterParameter>("", 0u, "");
    std::vector<std::shared_ptr<FilterPass>> passes;

    for (int axis = 0; axis < 2; ++axis) {
        auto pass = AddProgramPass(filter, "DynamicCalcWeights", "CalcWeightsKernel", axis == 0 ? columns : rows);
        pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 1);
        pass->AttachExternalParameter(filter.SrcBufferSize());
        pass->AttachExternalParameter(outSize);
        pass->AttachExternalParameter(sharpness);
        pass->AttachDefine("srcBuffer", filter.SrcBuffer());
        pass->AttachDefine("dstBuffer", filter.DstBuffer());
        if (axis == 0)
            pass->AddDefine("CALCULATE_X");
        pass->AttachDefine("INTERPOLATION_OPERATOR", op);
        passes.push_back(pass);
    }
    for (int axis = 0; axis < 2; ++axis) {
        auto pass = AddProgramPass(filter, "DynamicResample", "ResampleKernel", axis == 0 ? horizontal : vertical);
        pass->AttachExternalParameter(filter.SrcBuffer());
        pass->AttachExternalParameter(filter.DstBuffer());
        pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 1);
        if (axis == 0) {
            pass->AddDefine("CALCULATE_X");
        } else {
            pass->AttachDefine("RESAMPLE_BOX_X", boxX);
            pass->AttachDefine("RESAMPLE_BOX_Y", boxY);
        }
        passes.push_back(pass);
    }

    Filter* f = &filter;
    filter.AddPreExecCallback(new CustomCallback([f, op, outSize, sharpness, columns, rows, horizontal, vertical, boxX,
                                                  boxY, passes] {
        auto [src, dst] = RunImages(*f);
        const uint64_t sw = src->GetDesc().width, sh = src->GetDesc().height;
        const uint2 o = outSize->GetValue<uint2>();
        columns->SetValue(uint2{o[0], 1});
        rows->SetValue(uint2{o[1], 1});
        horizontal->SetValue(uint2{o[0], uint32_t(sh)});
        const bool box = op->GetValue<uint32_t>() == kBoxShape && sharpness->GetValue<float>() == 1.0f && o[0] &&
                         o[1] && sw % o[0] == 0 && sh % o[1] == 0;
        boxX->SetValue(box ? uint32_t(sw / o[0]) : 0u);
        boxY->SetValue(box ? uint32_t(sh / o[1]) : 0u);
        for (size_t i = 0; i < 3; ++i)
            passes[i]->enabled = box ? 0 : 1;
        const uint2 out = f->DstBufferSize()->GetValue<uint2>();
        vertical->SetValue(box ? uint2{uint32_t((uint64_t(out[0]) + 3) / 4), out[1]} : out);
        passes[3]->groupSize[0] = box ? 16 : 8;
        passes[3]->groupSize[1] = box ? 4 : 8;
        // A box reduction reads neither the tables nor the intermediate.
        if (box) {
            f->ResizeSharedBuffer(sizeof(float));
            return;
        }
        // Both weight tables and the intermediate, in floats.
        const unsigned __int128 floats = (unsigned __int128)o[0] * (sw + 2) + (unsigned __int128)o[1] * (sh + 2) +
                                         (unsigned __int128)4 * o[0] * sh;
        const unsigned __int128 bytes = floats * sizeof(float);
        if (bytes > std::numeric_limits<size_t>::max() / 2)
            FWX_RAISE(FWX_ERROR_OUT_OF_VIDEO_MEMORY, "Resampling scratch of %llu floats is too large",
                      static_cast<unsigned long long>(floats > UINT64_MAX ? UINT64_MAX : uint64_t(floats)));
        f->ResizeSharedBuffer(size_t(bytes));
    }));
}

void BuildFlipVertical(Filter& filter) { BuildFlip(filter, "Vertical flipping of input image.", "FLIP_VERT", false); }
void BuildFlipHorizontal(Filter& filter)
{
    BuildFlip(filter, "Horisontal flipping of input image.", "FLIP_HOR", false);
}
void BuildRotate(Filter& filter) { BuildFlip(filter, "Rotation of input image.", "FLIP_ROTATE", true); }
} // namespace fwx::catalogue
