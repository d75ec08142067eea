/*
 * Builds four denoisers of rising complexity. The bilateral and median filters are one pass whose
 * pixel span per work-item follows a parameter. The wavelet filter chains five passes through two
 * private colour buffers used in turn, and before a run derives its working and written rectangles
 * from the target rectangle. The regression filter cuts the output into tiles and runs two passes
 * for each, all sharing one scratch buffer whose size is checked again before a run. The last two
 * also compare their guide images with the output before running.
 */
#include "catalogue/DenoiseFilters.h"

#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/ProgramSources.h"
#include "engine/Context.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "interface/Exception.h"

#include <Ferrow.h>
#include <kvn/Device.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <string>

namespace fwx::catalogue
{

unsigned LwrTileCount(const std::string& vendor)
{
    // The result is tiles per side, so 8 means 64 tiles and 4 means 16. More tiles mean smaller
    // launches and less scratch memory, but more passes.
    return vendor.substr(0, kVendorTextSize).find("NVIDIA Corporation") != std::string::npos ? 8u : 4u;
}

void BuildBilateralDenoise(Filter& filter)
{
    filter.description = "A bilateral filter is a non-linear, edge-preserving, and noise-reducing smoothing filter for "
                         "images. It replaces the intensity of each pixel with a weighted average of intensity values "
                         "from nearby pixels. ";
    auto inputs = filter.AddUserParameter("inputs", ObjectList{}, "");
    auto sigmas = filter.AddUserParameter("sigmas", FloatList{}, "");
    auto radius = filter.AddUserParameter("radius", 5u, 1u, 10u, "");
    auto count = filter.AddUserParameter("inputsNum", 0u, "");
    // Without guides the kernel takes four pixels by sixteen rows per
    // work-item; with guides one pixel, in the 8 x 8 groups of its window.
    auto pass = InOutSpanPass(filter, "BilateralDenoiser", "BilateralFilterKernel", [count] {
        // In the first case a group of 16 x 4 work-items covers 64 x 64 pixels. The span and the
        // INPUTS_NUM macro both follow count and must stay in step, since the kernel's step per
        // work-item has to match the launch size.
        return count->GetValue<uint32_t>() == 0 ? PixelSpan{4, 16, {16, 4}} : PixelSpan{};
    });
    pass->AttachExternalParameter(inputs);
    pass->AttachExternalParameter(sigmas);
    pass->AttachDefine("radius", radius);
    pass->AttachDefine("INPUTS_NUM", count);
    CheckOperandLists(filter, inputs, count, sigmas, "sigmas");
}

void BuildMedianDenoise(Filter& filter)
{
    filter.description = "Replace the pixel by the median value from the window";
    auto radius = filter.AddUserParameter("radius", 1u, 0u, 50u,
                                          "The radius of the region that is used for median value finding. The larger "
                                          "the radius, the more denoising can be obtained.");
    // Radii 1 and 2 (and 0) take four pixels of a row per work-item; larger
    // ones one pixel, in the 8 x 8 groups of their window.
    InOutSpanPass(filter, "MedianDenoiser", "MedianDenoiserKernel", [radius] {
        // The limit of 2 must agree with the radius at which the kernel changes its step. A group
        // of 64 work-items here covers 256 pixels of one row.
        return radius->GetValue<uint32_t>() <= 2 ? PixelSpan{4, 1, {64, 1}} : PixelSpan{};
    })->AttachDefine("RADIUS", radius);
}


namespace
{
// Pixels read around an execution rectangle by the five wavelet passes.
constexpr int32_t kEawMargin = 24;

// An intermediate colour buffer described as an image of three floats.
Define* IntermediateDefines(const std::shared_ptr<FilterParameter>& size, const char* name)
{
    // The size is fetched through the captured parameter when it is asked for, so the defines can
    // follow a later change of size.
    return new ImageParametersGenerator([size] { return size; }, [] { return 3u; }, [] { return std::string("float"); },
                                        name);
}

// The working rectangle A (rectSrc) and the written rectangle B (rectDst)
// of a run, from the execution rectangle.
void SetEawRectangles(Filter& filter, const std::shared_ptr<FilterParameter>& rectSrc,
                      const std::shared_ptr<FilterParameter>& rectDst)
{
    const uint2 size = filter.DstBufferSize()->GetValue<uint2>();
    const int32_t w = int32_t(size[0]), h = int32_t(size[1]);
    Math::Rect b = filter.targetRect;
    Math::Rect a;
    // No target rectangle means the whole image. Right and bottom are inclusive, hence the w - 1
    // and h - 1.
    if (b.Area() == 0 || b == Math::Rect::Empty) {
        b = {0, 0, w - 1, h - 1};
        a = b;
    } else {
        // The edges are brought down to the last column and row first; otherwise w - 1 - b.right
        // below could be negative and shrink the working rectangle instead of widening it.
        b.left = std::min(b.left, w - 1);
        b.right = std::min(b.right, w - 1);
        b.top = std::min(b.top, h - 1);
        b.bottom = std::min(b.bottom, h - 1);
        // Widens B by the margin but stops at the image border. In a 1920 x 1080 image, B from
        // (100, 10) to (1910, 109) gives A from (76, 0) to (1919, 133): on the right only 9 of the
        // 24 columns exist.
        a.left = b.left < kEawMargin ? 0 : b.left - kEawMargin;
        a.top = b.top < kEawMargin ? 0 : b.top - kEawMargin;
        a.right = b.right + std::min(kEawMargin, w - 1 - b.right);
        a.bottom = b.bottom + std::min(kEawMargin, h - 1 - b.bottom);
    }
    // The run covers the wider rectangle, because the earlier passes must also produce the
    // surrounding pixels that later passes read.
    filter.processingRect = a;
    rectSrc->SetValue(uint4{uint32_t(a.left), uint32_t(a.top), uint32_t(a.right), uint32_t(a.bottom)});
    rectDst->SetValue(uint4{uint32_t(b.left), uint32_t(b.top), uint32_t(b.right), uint32_t(b.bottom)});
}
} // namespace

void BuildEawDenoise(Filter& filter)
{
    filter.description = "Edge avoided `A-Trous wavelet denoiser.";
    auto normals = filter.AddUserParameter(
        "normalsImg", static_cast<Image*>(nullptr),
        "The image which contain normal vectors.Used to find the boundaries of the objects, that allows to avoid "
        "blurring of borders The parameter is optional, but if used can improve borders preservation.");
    auto depth = filter.AddUserParameter(
        "depthImg", static_cast<Image*>(nullptr),
        "The image which contain depth values.Used to find the boundaries of the objects, that allows to avoid "
        "blurring of borders The parameter is optional, but if used can improve borders preservation.");
    auto trans = filter.AddUserParameter(
        "transImg", static_cast<Image*>(nullptr),
        "Transition color image. Corresponds to the color of the objects without the use of the shading algorithms or "
        "the color of primary rays when tracing. The parameter is optional, but if used can improve borders "
        "preservation.");
    auto colorVar = filter.AddUserParameter(
        "colorVar", static_cast<Image*>(nullptr),
        "The image which contains color variance. Used to adapt the color threshold to the noise level. The parameter "
        "is optional; without it the variance is estimated from the input image.");
    auto colorSigma = filter.AddUserParameter("colorSigma", 0.1f, "Detection Threshold for color values");
    auto normalSigma = filter.AddUserParameter("normalSigma", 0.1f, "Detection Threshold for normal vectors values");
    auto depthSigma = filter.AddUserParameter("depthSigma", 0.1f, "Detection Threshold for depth");
    auto transSigma = filter.AddUserParameter("transSigma", 0.1f, "Detection Threshold for transition color values");
    // The default has left above right and top above bottom, so it is empty. Both rectangles are
    // overwritten before a run by SetEawRectangles, so a value set by the user does not last.
    auto rectSrc = filter.AddUserParameter("rectSrc", uint4{1, 1, 0, 0}, "Source rectangle of input image to be processed");
    auto rectDst =
        filter.AddUserParameter("rectDst", uint4{1, 1, 0, 0}, "Destination rectangle of output image to be processed");

    filter.rectangleSupport = 1;
    // Buffer 0 holds two floats per pixel and is bound to all five passes. Buffers 1 and 2 hold
    // the three-float colours that the passes hand on.
    filter.ResizePrivateBuffer(filter.SrcBuffer(), 8.0f, 0);
    filter.ResizePrivateBuffer(filter.SrcBuffer(), 14.0f, 1);
    filter.ResizePrivateBuffer(filter.SrcBuffer(), 14.0f, 2);

    // The colour goes input, buffer 2, buffer 1, buffer 2, buffer 1, output. Each middle pass
    // reads the buffer the previous one wrote and writes the other, so no pass reads and writes
    // the same colour buffer. Changing the number of passes means changing the test for the last
    // one as well.
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t parity = i % 2;
        auto pass = AddProgramPass(filter, "EAWDenoiser", "EAWDenoiserKernel", filter.DstBufferSize());
        pass->AddDefine("OFFSET=" + std::to_string(i + 1));
        if (i == 0) {
            pass->AttachExternalParameter(filter.SrcBuffer());
        } else {
            // For i = 1 the parity is 1, so this is buffer 2, which pass 0 wrote; for i = 2 it is
            // buffer 1.
            pass->AttachBuffer(filter.GetPrivateBuffer(parity + 1), FWX_COMPONENT_TYPE_FLOAT32, 3);
            pass->AttachDefine(IntermediateDefines(filter.SrcBufferSize(), "srcBuffer"));
        }
        // The optional guides are attached even when no image is set, so the arguments after them
        // keep their positions.
        for (const auto& guide : {normals, depth, trans, colorVar})
            pass->AttachExternalParameter(guide);
        if (i == 4) {
            pass->AttachExternalParameter(filter.DstBuffer());
            pass->AddDefine("LAST_PASS");
        } else {
            pass->AttachBuffer(filter.GetPrivateBuffer(parity == 0 ? 2 : 1), FWX_COMPONENT_TYPE_FLOAT32, 3);
            pass->AttachDefine(IntermediateDefines(filter.DstBufferSize(), "dstBuffer"));
        }
        pass->AttachBuffer(filter.GetPrivateBuffer(0), FWX_COMPONENT_TYPE_FLOAT32, 2);
        for (const auto& argument : {colorSigma, normalSigma, depthSigma, transSigma, rectSrc, rectDst})
            pass->AttachExternalParameter(argument);
        if (i == 0)
            pass->AddDefine("FIRST_PASS");
        // Odd and even count from one, like OFFSET: i = 0 is pass 1 and therefore odd.
        pass->AddDefine(parity == 0 ? "ODD_PASS" : "EVEN_PASS");
    }

    filter.AddPreExecCallback(new CustomCallback([&filter, normals, depth, trans, colorVar, rectSrc, rectDst] {
        for (const auto& guide : {normals, depth, trans, colorVar})
            CheckOperandSize(guide->name.c_str(), guide->GetImage(), filter.DstBuffer()->GetImage());
        // Done before a run, since the target rectangle and the output size may have changed since
        // the last one.
        SetEawRectangles(filter, rectSrc, rectDst);
    }));
}

void BuildLwrDenoise(Filter& filter)
{
    filter.description = "Local Weighted Regression filter. The filter builds a linear regression model of the "
                         "dependence of color on the auxiliary parameters";
    Image* const none = nullptr;
    filter.AddUserParameter("vColorImg", none,
                            "The image which contains input color temporal variance.");
    filter.AddUserParameter(
        "transImg", none,
        "Transition color image. Corresponds to the color of the objects without the use of the shading algorithms or "
        "the color of primary rays when tracing. The parameter is optional, but if used can improve borders "
        "preservation.");
    filter.AddUserParameter("vTransImg", none,
                            "The image which contains transition colors temporal variance.");
    filter.AddUserParameter("normalsImg", none,
                            "The image which contain normal vectors. Used to construct a linear regression model of "
                            "the output color.The parameter is optional, but if used can improve regression "
                            "modeland reduce the output noise.");
    filter.AddUserParameter("vNormalsImg", none,
                            "The image which contains normals vector temporal variance.");
    filter.AddUserParameter("depthImg", none,
                            "The image which contain depth value. Used to construct a linear regression model of the "
                            "output color.The parameter is optional, but if used can improve regression modeland "
                            "reduce the output noise.");
    filter.AddUserParameter("vDepthImg", none, "The image which contains depth temporal variance.");
    filter.AddUserParameter("samples", 4u, "The number of samples per pixel used for image rendering.");
    filter.AddUserParameter("bandwidth", 1.0f,
                            "Bandwidth of the filter. A smaller value provides lessnoise in the output image, but may "
                            "result in loss of image detail");
    auto halfWindow = filter.AddUserParameter("halfWindow", 5u, 1u, 10u,
                                              "The size of the region which used for output pixel computation");
    // Takes the first nine parameters in the order declared above: seven images, then samples and
    // bandwidth. The tenth, halfWindow, is left out because it becomes a macro. A parameter
    // inserted earlier would shift this selection and the image list below.
    const std::vector<std::shared_ptr<FilterParameter>> features(filter.GetUserParameters().begin(),
                                                                 filter.GetUserParameters().begin() + 9);

    // One byte longer than the text and filled with zeros, so a text of full length still ends in
    // a null.
    char vendor[kVendorTextSize + 1] = {};
    filter.GetContext()->GetDevice()->getDeviceVendor(vendor);
    const unsigned tiles = LwrTileCount(vendor);
    // The part of each side that one launch covers, slightly more than an exact tile so that
    // rounding leaves no gap: 0.13 for 8 tiles, 0.255 for 4.
    const float share = 1.0f / float(tiles) + 0.005f;
    // Four bytes for each of 82 floats, spread over tiles * tiles launches, plus a small reserve:
    // about 5.145 for 8 tiles and 20.52 for 4.
    const float rule = 4.0f * (82.0f / float(tiles * tiles) + 0.005f);
    filter.ResizeSharedBuffer(filter.SrcBuffer(), rule);

    // Both passes of a tile must follow each other directly, because the next tile reuses the same
    // scratch buffer. Eight tiles per side make 128 passes, four make 32.
    for (unsigned tileY = 0; tileY < tiles; ++tileY)
        for (unsigned tileX = 0; tileX < tiles; ++tileX)
            for (const char* kernel : {"LWRDenoiserFirstPass", "LWRDenoiserSecondPass"}) {
                auto pass = AddProgramPass(filter, "LWRDenoiser", kernel, filter.DstBufferSize());
                pass->SetGroupSize(filter.DstBufferSize(), share);
                pass->AttachExternalParameter(filter.SrcBuffer());
                pass->AttachExternalParameters(features);
                pass->AttachExternalParameter(filter.DstBuffer());
                pass->AttachConst(tileX);
                pass->AttachConst(tileY);
                pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 1);
                pass->AddDefine("TILES_NUM=" + std::to_string(tiles));
                pass->AttachDefine("HALF_WINDOW", halfWindow);
            }

    // The bound rule gives too little for small images with few bytes per
    // pixel: the scratch must hold 82 floats for every work-item of a tile
    // launch. Guide images must be the output's size.
    std::vector<std::shared_ptr<FilterParameter>> images(features.begin(), features.begin() + 7);
    filter.AddPreExecCallback(new CustomCallback([&filter, images, share, rule] {
        for (const auto& image : images)
            CheckOperandSize(image->name.c_str(), image->GetImage(), filter.DstBuffer()->GetImage());
        const uint2 size = filter.DstBufferSize()->GetValue<uint2>();
        // Rounds the launch size up to a multiple of 8. With a share of 0.13, a side of 1920 gives
        // 249.6, then 250, then 256; a side of 1080 gives 144. The need is then 256 * 144 * 82 * 4
        // = 12091392 bytes.
        auto groups = [share](uint32_t side) {
            const uint64_t scaled = uint64_t(std::ceil(double(float(side) * share)));
            return (scaled + 7) / 8 * 8;
        };
        const uint64_t need = groups(size[0]) * groups(size[1]) * 82 * sizeof(float);
        const uint64_t bytes = Filter::BindingBytes(filter.SrcBuffer().get(), rule, false);
        float scale = rule;
        // Raises the scale in proportion to what is lacking, with 0.1 percent on top against float
        // rounding. A size of 0 keeps the plain rule and avoids a division by zero. The
        // calculation starts from rule each time, so increases do not add up over several runs.
        if (bytes < need && bytes != 0)
            scale = float(double(rule) * double(need) / double(bytes)) * 1.001f;
        filter.ResizeSharedBuffer(filter.SrcBuffer(), scale);
    }));
}
} // namespace fwx::catalogue
