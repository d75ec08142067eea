#include "catalogue/LearnedFilters.h"

#include "ai/OIDNFilterPass.h"
#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/ProgramSources.h"
#include "engine/Filter.h"
#include "engine/Image.h"

#include <Ferrow.h>

#include <algorithm>

namespace fwx::catalogue
{
namespace
{
// Three 32-bit floats per pixel: what the external denoiser reads and writes.
constexpr float kFloat3Bytes = 12.0f;

// The buffer defines of a scratch buffer of three floats per pixel at the
// size the parameter holds.
Define* Float3Defines(std::shared_ptr<FilterParameter> size, const char* name)
{
    return new ImageParametersGenerator([size] { return size; }, [] { return 3u; },
                                        [] { return std::string("float"); }, name);
}

// A nearest-neighbour copy of source into a float3 private buffer at the
// input size.
std::shared_ptr<FilterPass> AddToFloat3Pass(Filter& filter, const std::shared_ptr<FilterParameter>& source,
                                            size_t privateIndex)
{
    auto pass = AddProgramPass(filter, "Resample", "ResampleKernel", filter.DstBufferSize());
    pass->AddDefine("INTERPOLATION_OPERATOR=0");
    pass->AttachExternalParameter(source);
    pass->AttachBuffer(filter.GetPrivateBuffer(privateIndex), FWX_COMPONENT_TYPE_FLOAT32, 1);
    pass->AttachDefine(Float3Defines(filter.SrcBufferSize(), "dstBuffer"));
    return pass;
}
} // namespace

void BuildExternalDenoise(Filter& filter)
{
    filter.description = "Machine learning based denoiser (using Intel OpenImage library)";
    auto numThreads = filter.AddUserParameter("numThreads", 0u, "The number of threads to use.");
    auto threadsBinding = filter.AddUserParameter("threadsBinding", 1u, "Software threads to be binded to hardware.");
    auto useHdr = filter.AddUserParameter("useHDR", 0u, "The image is hdr.");
    auto useSrgb = filter.AddUserParameter("useSRGB", 0u, "The image is sRGB.");
    filter.AddUserParameter("colorImg", static_cast<Image*>(nullptr), "The image containing color vectors.");
    auto albedo =
        filter.AddUserParameter("albedoImg", static_cast<Image*>(nullptr), "The image containing albedo vectors.");
    auto normals = filter.AddUserParameter("normalsImg", static_cast<Image*>(nullptr),
                                           "The image containing view shading normal vectors.");
    filter.AddUserParameter("depthImg", static_cast<Image*>(nullptr),
                            "Dummy parameter for fallback compatibility with AI_DENOISER.");
    filter.AddUserParameter("modelPath", "", "Dummy parameter for fallback compatibility with AI_DENOISER.");

    AddToFloat3Pass(filter, filter.SrcBuffer(), 0);
    FilterPass* albedoPass = AddToFloat3Pass(filter, albedo, 1).get();
    FilterPass* normalPass = AddToFloat3Pass(filter, normals, 2).get();

    auto denoiser = std::make_shared<ai::OIDNFilterPass>(filter.GetContext());
    for (const auto& p : {numThreads, threadsBinding, useHdr, useSrgb})
        denoiser->AttachExternalParameter(p);
    for (size_t i = 0; i < 3; ++i)
        denoiser->AttachBuffer(filter.GetPrivateBuffer(i), FWX_COMPONENT_TYPE_FLOAT32, 1);
    denoiser->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 1);
    filter.AddPass(denoiser);

    auto out = AddProgramPass(filter, "Resample", "ResampleKernel", filter.DstBufferSize());
    out->AddDefine("INTERPOLATION_OPERATOR=0");
    out->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 1);
    out->AttachExternalParameter(filter.DstBuffer());
    out->AttachDefine(Float3Defines(filter.DstBufferSize(), "srcBuffer"));

    Filter* f = &filter;
    ai::OIDNFilterPass* pass = denoiser.get();
    filter.AddPreExecCallback(new CustomCallback([f, pass, albedo, normals, albedoPass, normalPass] {
        pass->Update(f->SrcBuffer(), f->GetUserParameters());
        f->ResizePrivateBuffer(f->SrcBufferSize(), kFloat3Bytes, 0);
        const std::pair<const std::shared_ptr<FilterParameter>*, FilterPass*> guides[] = {{&albedo, albedoPass},
                                                                                           {&normals, normalPass}};
        for (size_t i = 0; i < 2; ++i) {
            const bool present = (*guides[i].first)->GetImage() != nullptr;
            if (present)
                f->ResizePrivateBuffer(f->SrcBufferSize(), kFloat3Bytes, i + 1);
            guides[i].second->enabled = present ? 1 : 0;
        }
        // Three floats per output pixel whatever the input's channel count.
        const Image* input = f->SrcBuffer()->GetImage();
        const float perComponent = 4.0f * float(input ? input->GetDesc().num_components : 4u);
        f->ResizeSharedBuffer(f->DstBufferSize(), std::max(kFloat3Bytes, perComponent));
    }));
}
} // namespace fwx::catalogue
