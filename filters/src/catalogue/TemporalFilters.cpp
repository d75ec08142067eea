/*
 * Assembles the motion buffer, temporal accumulation and shadow catcher filters. The accumulator
 * adds three passes whose order matters: one writes the motion map to the output image, one blends
 * the new frame with the stored state, and one saves this frame's geometry for the next run. The
 * state lives in a private buffer sized from the output and bound to the last two passes.
 */
#include "catalogue/TemporalFilters.h"

#include "catalogue/ProgramSources.h"
#include "catalogue/ViewProjectionSwapper.h"
#include "engine/Filter.h"
#include "engine/Image.h"

#include <Ferrow.h>

namespace fwx::catalogue
{
namespace
{
// Seven planes of four 32-bit floats per output pixel.
constexpr float kStateBytesPerPixel = 112.0f;

// Shared by the motion buffer filter and the accumulator, which differ in where the positions come
// from. The define selects this kernel's part of the program; the accumulator's other passes use
// defines of their own.
void AddMotionPass(Filter& filter, const std::shared_ptr<FilterParameter>& positions,
                   const std::shared_ptr<FilterParameter>& matrix)
{
    auto pass = AddProgramPass(filter, "TemporalAccumulation", "GenerateMotionBuffer", filter.DstBufferSize());
    pass->AddDefine("MOTION_BUFFER");
    pass->AttachExternalParameter(positions);
    pass->AttachExternalParameter(filter.DstBuffer());
    pass->AttachExternalParameter(new ViewProjectionSwapper(matrix));
}
} // namespace

void BuildMotionBuffer(Filter& filter)
{
    filter.description = "";
    auto matrix = filter.AddUserParameter("viewProjMatrix", kIdentityMatrix, "");
    // The filter's input image holds positions here, not colours.
    AddMotionPass(filter, filter.SrcBuffer(), matrix);
}

void BuildTemporalAccumulator(Filter& filter)
{
    filter.description =
        "Temporal accumulation of ray tracer results. Using a view projection matrix, the filter perform reprojection "
        "of the previously stored buffer for new camera position and addthis data to new frame. Note that the filter "
        "retains internal state";
    // Seven planes of 16 bytes make 112 bytes per pixel, so a 1920 x 1080 output needs 232243200
    // bytes. This must come before GetPrivateBuffer below, which fetches the buffer for the
    // passes.
    filter.ResizePrivateBuffer(filter.DstBuffer(), kStateBytesPerPixel, 0);
    auto positions = filter.AddUserParameter(
        "positionsImg", static_cast<Image*>(nullptr),
        "The image which contain position vectors.Used to generate motion map and for consistency testing.Parameter "
        "required for correct operation.");
    // The motion map and the consistency test are made from the positions:
    // without them the filter computes nothing.
    filter.RequireImage(positions);
    auto normals = filter.AddUserParameter(
        "normalsImg", static_cast<Image*>(nullptr),
        "The image which contain normal vectors. Used for consistency testing. The filter stores the value of the "
        "previous run to check if a geometry change has occurred.The parameter is optional, but if used can improve "
        "the consistency testing");
    auto meshIds = filter.AddUserParameter("meshIdsImg", static_cast<Image*>(nullptr),
                                           "The image which contains IDs of the meshes.The parameter is optional, but "
                                           "if used can improve the consistency testing");
    auto variance = filter.AddUserParameter(
        "outVarianceImg", static_cast<Image*>(nullptr),
        "The image in which output temporal variance will be stored.Variance is used by some filters to adjust the "
        "threshold for detection of boundaries. Optional parameter.");
    auto matrix = filter.AddUserParameter(
        "viewProjMatrix", kIdentityMatrix,
        "View projection matrix which was used when the current frame was rendered.Is used to reprojection "
        "previously obtained frame to new position and motion map generation.");

    // The kernels address the state planes with the positions' size while
    // the state is sized from the output: every image must be the output's
    // size.
    filter.AddPreExecCallback(new CustomCallback([&filter, positions, normals, meshIds, variance] {
        // Optional images that are not set pass the check. The parameter's name goes into the
        // message, so the caller can tell which image has the wrong size.
        for (const auto& image : {positions, normals, meshIds, variance})
            CheckOperandSize(image->name.c_str(), image->GetImage(), filter.DstBuffer()->GetImage());
    }));

    // Must be the first pass: it leaves the motion map in the output image, where the accumulation
    // finds it.
    AddMotionPass(filter, positions, matrix);

    kvn::Buffer<char>* state = filter.GetPrivateBuffer(0);
    auto accumulate = AddProgramPass(filter, "TemporalAccumulation", "TemporalAccumulation", filter.DstBufferSize());
    accumulate->AddDefine("TEMPORAL_ACCUMULATION");
    // The output is attached twice, once for the result and once as the motion map left there by
    // the pass before. Optional images are attached even when unset, so that the arguments after
    // them keep their places.
    for (const auto& argument :
         {filter.SrcBuffer(), positions, normals, meshIds, filter.DstBuffer(), variance, filter.DstBuffer()})
        accumulate->AttachExternalParameter(argument);
    // The buffer is allocated as raw bytes and bound as single floats; the kernel works out the
    // planes itself.
    accumulate->AttachBuffer(state, FWX_COMPONENT_TYPE_FLOAT32, 1);

    // Runs last, because the accumulation still compares against the previous frame's geometry,
    // which this copy replaces.
    auto copy = AddProgramPass(filter, "TemporalAccumulation", "SwapOutToIn", filter.DstBufferSize());
    copy->AddDefine("COPY");
    for (const auto& argument : {positions, normals, meshIds})
        copy->AttachExternalParameter(argument);
    copy->AttachBuffer(state, FWX_COMPONENT_TYPE_FLOAT32, 1);
}

// Needs no user parameters: the kernel gets just the input and the output.
void BuildShadowCatcher(Filter& filter)
{
    filter.description = "";
    auto pass = AddProgramPass(filter, "Filters", "ShadowCatcherKernel", filter.DstBufferSize());
    pass->AttachExternalParameter(filter.SrcBuffer());
    pass->AttachExternalParameter(filter.DstBuffer());
}
} // namespace fwx::catalogue
