/*
 * Builds a chain of six passes: edge detection, weight calculation and blending, done twice.
 * Within a round the passes communicate through the shared buffer, which the second round uses
 * again, so a round must finish blending before the next one detects edges. The rounds are joined
 * by an intermediate image that the first writes and the second reads. Both lookup tables and the
 * buffer sizes are set up before the passes are added.
 */
#include "catalogue/Mlaa.h"

#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/MlaaTables.h"
#include "catalogue/ProgramSources.h"
#include "engine/Filter.h"
#include "engine/Image.h"

#include <Ferrow.h>

#include <string>
#include <vector>

namespace fwx::catalogue
{
namespace
{
// Bits of "EDGE_DETECTION".
constexpr unsigned kColourEdges = 1;
// Separate bits, so criteria combine by OR: round one passes 2 | 4 | 8 = 14, round two passes 1.
constexpr unsigned kMeshEdges = 2;
constexpr unsigned kNormalEdges = 4;
constexpr unsigned kDepthEdges = 8;
// The edge and weight images stacked in the shared buffer (two four-float
// images of the source size), and the four-float intermediate image.
constexpr float kSharedBytes = 32.0f;
// Four floats of 4 bytes; the shared size above is two such images, 2 x 16 = 32.
constexpr float kMlaaIntermediateBytes = 16.0f;
// Private buffers: the area table, the search table, the intermediate.
constexpr size_t kAreaBuffer = 0;
// These indices tie the uploads to the AttachBuffer calls, so each must stay distinct.
constexpr size_t kSearchBuffer = 1;
constexpr size_t kIntermediateBuffer = 2;

// Maps the table bytes from 0..255 to 0..1, the form in which the kernels receive them: 51 becomes
// 0.2, 255 becomes 1.
std::vector<float> AsFloats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> floats(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        floats[i] = float(bytes[i]) / 255.0f;
    return floats;
}
} // namespace

void BuildMlaa(Filter& filter)
{
    filter.description =
        "The filter perform Morphological Antialiasing(MLAA) for input image.MLAA is an image-based, post-process "
        "filtering technique which identifies discontinuity patterns and blends colors in the neighborhood of these "
        "patterns to perform effective anti-aliasing.";
    // A typed null, so that the overload for images is chosen.
    Image* const none = nullptr;
    auto meshId =
        filter.AddUserParameter("meshIDImg", none, "The image which contains IDs of the meshes.This parameter can be ignored.");
    auto normals = filter.AddUserParameter(
        "normalsImg", none,
        "The image which contain normal vectors in the -1..1 range.Used to find the boundaries of the objects. The "
        "parameter is optional, but if used can improve the finding of boundaries. Use normalTresholdparameter to "
        "adjust the sensitivity of the boundaries detector");
    auto depth = filter.AddUserParameter(
        "depthImg", none,
        "The image which contain depth value. Used to find the boundaries of the objects. The parameter is optional, "
        "but if used can improve the finding of boundaries. Use depthTresholdparameter to adjust the sensitivity of "
        "the boundaries detector");
    auto colourThreshold = filter.AddUserParameter(
        "colorTreshold", 0.05f,
        "The color threshold of the detector of boundaries.The color difference differing by more than the threshold "
        "will be recognized as the boundary and subjected to smoothingGreater value corresponds to a large color "
        "difference needed to trigger.");
    auto normalThreshold = filter.AddUserParameter(
        "normalTreshold", 0.9238795f,
        "The normals threshold of the detector of boundaries.The scalar product of the normal vectors near the border "
        "is less than the threshold will be recognized as the boundary and subjected to smoothingSmallest value "
        "corresponds to a large normals difference needed to trigger.");
    auto depthThreshold = filter.AddUserParameter(
        "depthTreshold", 0.1f,
        "The depth threshold of the detector of boundaries.The depth difference differing by more than the threshold "
        "will be recognized as the boundary and subjected to smoothingGreater value corresponds to a large depth "
        "difference needed to trigger.");

    // The tables go to the device once, with the filter.
    const std::vector<float> area = AsFloats(AreaMap());
    const std::vector<float> search = AsFloats(SearchMap());
    // Sizes are in bytes: each table byte has become a 4-byte float.
    filter.SetPrivateBufferData(area.data(), unsigned(area.size() * sizeof(float)), kAreaBuffer);
    filter.SetPrivateBufferData(search.data(), unsigned(search.size() * sizeof(float)), kSearchBuffer);
    filter.ResizePrivateBuffer(filter.SrcBufferSize(), kMlaaIntermediateBytes, kIntermediateBuffer);
    filter.ResizeSharedBuffer(filter.SrcBufferSize(), kSharedBytes);

    Filter* self = &filter;
    // Binds the intermediate to a pass together with its defines; the name says whether the kernel
    // sees it as source or destination. The inner callbacks capture self by value because they are
    // called after this function has returned, while the two helpers below may capture by
    // reference as they run only during the build.
    auto intermediate = [self](FilterPass& pass, const char* name) {
        pass.AttachBuffer(self->GetPrivateBuffer(kIntermediateBuffer), FWX_COMPONENT_TYPE_FLOAT32, 4);
        pass.AttachDefine(new ImageParametersGenerator([self] { return self->SrcBufferSize(); }, [] { return 4u; },
                                                       [] { return std::string("float"); }, name));
    };
    // Both rounds attach all the images and thresholds, so the argument list stays the same; only
    // the define selects which criteria count.
    auto edges = [&](unsigned criteria) {
        auto pass = AddProgramPass(filter, "MLAAEdgeDetection", "EdgeDetectionKernel", filter.DstBufferSize());
        pass->AttachExternalParameters({filter.SrcBuffer(), meshId, normals, depth});
        pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
        pass->AttachExternalParameters({colourThreshold, normalThreshold, depthThreshold});
        pass->AddDefine("EDGE_DETECTION=" + std::to_string(criteria));
    };
    auto weights = [&] {
        auto pass = AddProgramPass(filter, "MLAACalcBlendingWeight", "CalcBlendingWeightKernel", filter.DstBufferSize());
        // The shared buffer is attached twice, before and after the tables, because it holds both
        // the edge image and the weight image.
        pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
        // Two components: the tables store their values in pairs, one pair per texel.
        pass->AttachBuffer(filter.GetPrivateBuffer(kAreaBuffer), FWX_COMPONENT_TYPE_FLOAT32, 2);
        pass->AttachBuffer(filter.GetPrivateBuffer(kSearchBuffer), FWX_COMPONENT_TYPE_FLOAT32, 2);
        pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
        pass->AttachExternalParameter(filter.SrcBufferSize());
    };

    // Round one: geometry edges, the input blended into the intermediate.
    edges(kMeshEdges | kNormalEdges | kDepthEdges);
    weights();
    auto first = AddProgramPass(filter, "MLAABlendNeighborhood", "BlendNeighborhoodKernel", filter.DstBufferSize());
    // The blend takes source, destination, then weights. Round two keeps this order with the
    // intermediate as source and the output image as destination.
    first->AttachExternalParameter(filter.SrcBuffer());
    intermediate(*first, "dstBuffer");
    first->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
    // Only the first blend is compiled with this define, so the two blend passes have different
    // build options.
    first->AddDefine("FIRST_PASS");
    // Round two: colour edges of the input, the intermediate blended into
    // the output.
    edges(kColourEdges);
    // Needed again: the weights of round one belong to the geometry edges.
    weights();
    auto second = AddProgramPass(filter, "MLAABlendNeighborhood", "BlendNeighborhoodKernel", filter.DstBufferSize());
    intermediate(*second, "srcBuffer");
    second->AttachExternalParameter(filter.DstBuffer());
    second->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);

    // Geometry images the size of the output, or none.
    filter.AddPreExecCallback(new CustomCallback([self, meshId, normals, depth] {
        // Done on each run, since the images may be set after the filter is built. The parameter's
        // own name, such as "depthImg", labels the check.
        for (const auto& image : {meshId, normals, depth})
            CheckOperandSize(image->name.c_str(), image->GetImage(), self->DstBuffer()->GetImage());
    }));
}
} // namespace fwx::catalogue
