/*
 * Assembles four filters in two stages: the builders add passes, arguments and defines, then
 * register a callback that settles before each run what depends on the current images and model.
 * Three of them share a chain in which the network reads private buffer 0 and writes private
 * buffer 1, and those buffers are sized from the channel counts and types the network pass
 * reports. The fourth copies its inputs into interleaved float3 buffers and hands its result on
 * through the shared buffer. Each callback calls Update on the network pass before it reads that
 * pass or sizes buffers.
 */
#include "catalogue/LearnedFilters.h"

#include "ai/AICustomModelFilterPass.h"
#include "ai/AIDenoiserFilterPass.h"
#include "ai/AIUpscaleFilterPass.h"
#include "ai/ModelFiles.h"
#include "ai/OIDNFilterPass.h"
#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/ProgramSources.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "engine/ImageFormat.h"
#include "engine/InternalParameter.h"
#include "tools/ImageTools.h"
#include "tools/StringUtils.h"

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
    // The callback holds a shared pointer, so the size parameter lives at least as long as the
    // define.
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
    // Source goes on before destination; the closing Resample pass of BuildExternalDenoise keeps
    // the same order.
    pass->AttachExternalParameter(source);
    pass->AttachBuffer(filter.GetPrivateBuffer(privateIndex), FWX_COMPONENT_TYPE_FLOAT32, 1);
    pass->AttachDefine(Float3Defines(filter.SrcBufferSize(), "dstBuffer"));
    return pass;
}
// The passes and arguments of a learned filter that its subscribers and
// callbacks adjust; the filter owns them all.
struct PlanarChain
{
    // Not owning: the callbacks that copy this struct are stored in the filter itself.
    Filter* filter = nullptr;
    std::shared_ptr<ai::AIFilterPass> learned;
    // The argument of the pass that fills buffer 0 and, below, of the pass that reads buffer 1.
    // They are kept because a renewed buffer must be bound again and because the element format is
    // known only once the network reports its types.
    InternalParameter* firstPlanar = nullptr;
    InternalParameter* lastPlanar = nullptr;
};

// Bytes per pixel of a planar buffer: the conversion kernels always read or
// write three planes, so never fewer than three.
float PlanarBytesPerPixel(unsigned componentType, size_t channels)
{
    // With a 4-byte type, 1 channel gives 4 x 3 = 12 bytes and 8 channels give 4 x 8 = 32.
    return float(ImageTools::GetDataTypeByteCount(componentType) * std::max<size_t>(3, channels));
}

// The buffer defines of a planar buffer, described by the learned pass.
Define* PlanarDefines(std::shared_ptr<FilterParameter> size, ai::AIFilterPass* learned, bool input, const char* name)
{
    // The count and type are asked for when the options are assembled, not here, so they follow
    // whatever the last Update left in the network pass. That pass is captured raw and must
    // outlive the define; the same filter holds both.
    return new ImageParametersGenerator(
        [size] { return size; },
        [learned, input] {
            return unsigned(input ? learned->GetInputComponentsNumber() : learned->GetOutputComponentsNumber());
        },
        [learned, input] {
            return StringUtils::ToComponentTypeString(input ? learned->GetInputComponentsType()
                                                            : learned->GetOutputComponentsType());
        },
        name);
}

// The learned pass over private buffers 0 and 1 after the first pass (whose
// planar argument is firstPlanar, described under "dstBuffer" at
// firstSize), then pass B; the buffer renewal subscribed to the input size
// and the compute type.
PlanarChain AddPlanarChain(Filter& filter, std::shared_ptr<FilterPass> created, FilterPass& first,
                           InternalParameter* firstPlanar, const std::shared_ptr<FilterParameter>& firstSize)
{
    PlanarChain chain;
    chain.filter = &filter;
    // This cast is unchecked: the caller has to hand over a pass that really derives from
    // AIFilterPass.
    chain.learned = std::static_pointer_cast<ai::AIFilterPass>(created);
    chain.firstPlanar = firstPlanar;
    filter.AddPass(chain.learned);
    // Input first, output second: the renewal below addresses these two as arguments 0 and 1.
    chain.learned->AttachBuffer(filter.GetPrivateBuffer(0), FWX_COMPONENT_TYPE_FLOAT32, 1);
    chain.learned->AttachBuffer(filter.GetPrivateBuffer(1), FWX_COMPONENT_TYPE_FLOAT32, 1);
    // Attached here rather than by the caller that made the first pass, because the define needs
    // the network pass.
    first.AttachDefine(PlanarDefines(firstSize, chain.learned.get(), true, "dstBuffer"));

    auto fromPlanar =
        AddProgramPass(filter, "ConcatImageFromPlanar", "ConcatImageFromPlanarKernel", filter.DstBufferSize());
    // Besides the network's planes, this pass also takes the filter's input image, ahead of the
    // output image.
    chain.lastPlanar = fromPlanar->AttachBuffer(filter.GetPrivateBuffer(1), FWX_COMPONENT_TYPE_FLOAT32, 1);
    fromPlanar->AttachExternalParameter(filter.SrcBuffer());
    fromPlanar->AttachExternalParameter(filter.DstBuffer());
    fromPlanar->AttachDefine(PlanarDefines(filter.DstBufferSize(), chain.learned.get(), false, "srcBuffer"));

    // Each private buffer is bound to two passes, so both bindings are moved to the renewed
    // buffer. Missing one would leave the writer and the reader of the same planes on different
    // buffers. The chain is captured by value because this outlives the function.
    auto renew = [chain] {
        kvn::Buffer<char>* input = chain.filter->RenewPrivateBuffer(0);
        kvn::Buffer<char>* output = chain.filter->RenewPrivateBuffer(1);
        chain.firstPlanar->SetBuffer(input);
        chain.lastPlanar->SetBuffer(output);
        const std::vector<InternalParameter*>& arguments = chain.learned->GetArguments();
        // A network pass with fewer than two arguments has nothing to rebind and is left as it is.
        if (arguments.size() >= 2) {
            arguments[0]->SetBuffer(input);
            arguments[1]->SetBuffer(output);
        }
    };
    // The filter keeps the subscriptions, since the renewal points back into it.
    filter.subscriptions.push_back(Subscription::Subscribe(filter.SrcBufferSize(), renew));
    filter.subscriptions.push_back(Subscription::Subscribe(filter.ComputeType(), renew));
    return chain;
}

// Pass A (the input image into planes), the learned pass and pass B.
PlanarChain AddImagePlanarChain(Filter& filter, std::shared_ptr<FilterPass> created)
{
    // A program pass joins the filter as soon as it is made, so this one has to be created before
    // AddPlanarChain adds the network behind it.
    auto toPlanar = AddProgramPass(filter, "ConcatImageToPlanar", "ConcatImageToPlanarKernel", filter.SrcBufferSize());
    toPlanar->AttachExternalParameter(filter.SrcBuffer());
    InternalParameter* planar = toPlanar->AttachBuffer(filter.GetPrivateBuffer(0), FWX_COMPONENT_TYPE_FLOAT32, 1);
    return AddPlanarChain(filter, std::move(created), *toPlanar, planar, filter.SrcBufferSize());
}

// Sizes both planar buffers from the learned pass's channels and types and
// gives the planar arguments their element formats; inputSize sizes buffer 0.
void SizePlanarBuffers(const PlanarChain& chain, const std::shared_ptr<FilterParameter>& inputSize)
{
    // Call this only after Update, as the counts and types read here are the network's current
    // ones.
    ai::AIFilterPass& learned = *chain.learned;
    const size_t inChannels = learned.GetInputComponentsNumber();
    const size_t outChannels = learned.GetOutputComponentsNumber();
    const unsigned inType = learned.GetInputComponentsType();
    const unsigned outType = learned.GetOutputComponentsType();
    // Buffer 0 follows the size given by the caller, buffer 1 the output size. Upscaling 100 x 50
    // to 200 x 100 with three 4-byte channels needs 100 x 50 x 12 = 60000 bytes for the first and
    // 200 x 100 x 12 = 240000 for the second.
    chain.filter->ResizePrivateBuffer(inputSize, PlanarBytesPerPixel(inType, inChannels), 0);
    chain.filter->ResizePrivateBuffer(chain.filter->DstBufferSize(), PlanarBytesPerPixel(outType, outChannels), 1);
    // One component per element, since planes store single values rather than pixels; the type has
    // to agree with the one PlanarDefines gives the kernels.
    chain.firstPlanar->SetBufferFormat(uint32_t(fwx::Convert(inType, 1)));
    chain.lastPlanar->SetBufferFormat(uint32_t(fwx::Convert(outType, 1)));
}
} // namespace

// Chains the image through the user's network. The model path is an ordinary parameter given to
// the pass at creation, and the callback refreshes the pass and then the buffers on each run.
void BuildCustomModel(Filter& filter)
{
    filter.descriptorCheckSkipped = 1;
    filter.description = "Machine learning filter with model provided by user";
    auto modelPath = filter.AddUserParameter("modelPath", "", "Path to model");
    const PlanarChain chain = AddImagePlanarChain(filter, ai::CreateCustomModelFilterPass(filter.GetContext(), modelPath));
    Filter* f = &filter;
    filter.AddPreExecCallback(new CustomCallback([f, chain] {
        chain.learned->Update(f->SrcBuffer(), f->GetUserParameters());
        SizePlanarBuffers(chain, f->SrcBufferSize());
    }));
}

// Uses its own first pass in place of the plain planar conversion: four images are joined into the
// planes of buffer 0. That pass runs over the output size, so buffer 0 is described and sized by
// the output here, not by the input.
void BuildLearnedDenoise(Filter& filter)
{
    filter.description = "Machine learning based denoiser (using Brannox library)";
    auto colour = filter.AddUserParameter("colorImg", static_cast<Image*>(nullptr), "The image containing color vectors.");
    auto albedo =
        filter.AddUserParameter("albedoImg", static_cast<Image*>(nullptr), "The image containing albedo vectors.");
    auto normals = filter.AddUserParameter("normalsImg", static_cast<Image*>(nullptr),
                                           "The image containing view shading normal vectors.");
    auto depth = filter.AddUserParameter("depthImg", static_cast<Image*>(nullptr), "The image containing depth buffer.");
    auto modelPath = filter.AddUserParameter("modelPath", ai::MODEL_PATH_DEFAULT, "Path to model files.");
    // Not kept in a local: the callback passes the whole user parameter list to Update.
    filter.AddUserParameter("useHDR", 0u, 0u, 1u, "");

    auto concat = AddProgramPass(filter, "AIDenoiser", "ConcatVectorsKernel", filter.DstBufferSize());
    concat->AddDefine("CONCAT_PLANAR");
    // Argument order of this kernel: the four images, the planar buffer, four constants, then the
    // channel count.
    for (const auto& image : {colour, albedo, normals, depth})
        concat->AttachExternalParameter(image);
    InternalParameter* planar = concat->AttachBuffer(filter.GetPrivateBuffer(0), FWX_COMPONENT_TYPE_FLOAT32, 1);
    for (unsigned bits : {7u, 7u, 3u, 1u})
        concat->AttachConst(bits);
    // The 8 is a starting value; the callback replaces it with the network's input channel count
    // before each run.
    InternalParameter* componentsNumber = concat->AttachConst(8u);
    const PlanarChain chain = AddPlanarChain(filter, ai::CreateDenoiserFilterPass(filter.GetContext(), modelPath),
                                             *concat, planar, filter.DstBufferSize());
    Filter* f = &filter;
    filter.AddPreExecCallback(new CustomCallback([f, chain, colour, albedo, normals, depth, componentsNumber] {
        // The kernel reads every image at the output's coordinates with the
        // colour's plane stride: other sizes would overrun the planes.
        const Image* output = f->DstBuffer()->GetImage();
        const std::pair<const char*, const std::shared_ptr<FilterParameter>*> images[] = {
            {"colorImg", &colour}, {"albedoImg", &albedo}, {"normalsImg", &normals}, {"depthImg", &depth}};
        for (const auto& [name, image] : images)
            CheckOperandSize(name, (*image)->GetImage(), output);
        chain.learned->Update(f->SrcBuffer(), f->GetUserParameters());
        // Must use the same size parameter as the AddPlanarChain call above, or the buffer and its
        // defines would disagree.
        SizePlanarBuffers(chain, f->DstBufferSize());
        componentsNumber->SetConstValue(uint32_t(chain.learned->GetInputComponentsNumber()));
    }));
}

// Here the network pass decides the output size. After Update the callback reads the width and
// height from it, stores them as the filter's output size, sizes the planes and the output image
// to match, and derives the scale factors for the last pass.
void BuildLearnedUpscale(Filter& filter)
{
    filter.descriptorCheckSkipped = 1;
    filter.description = "Machine learning based upscaling (using Brannox library)";
    filter.AddUserParameter("mode", 3u, 1u, 3u,
                            "Upscaling mode (good - fast, but can be blurry a bit; best - slow, but preserve "
                            "high-frequency details.");
    auto modelPath = filter.AddUserParameter("modelPath", ai::MODEL_PATH_DEFAULT, "Path to model files.");
    const PlanarChain chain = AddImagePlanarChain(filter, ai::CreateUpscalerFilterPass(filter.GetContext(), modelPath));
    // Unnamed parameters that are not added to the user's list; they only carry the scale factors
    // into the defines.
    auto scaleX = std::make_shared<FilterParameter>("", ParameterValue(1.0f), "");
    auto scaleY = std::make_shared<FilterParameter>("", ParameterValue(1.0f), "");
    // AddPlanarChain adds the pass that reads the planes last, so it is the back of the list. A
    // pass added between these lines would receive the factors instead.
    FilterPass& fromPlanar = *filter.Passes().back();
    fromPlanar.AttachDefine("SCALE_FACTOR_X", scaleX);
    fromPlanar.AttachDefine("SCALE_FACTOR_Y", scaleY);
    Filter* f = &filter;
    filter.AddPreExecCallback(new CustomCallback([f, chain, scaleX, scaleY] {
        // Holds because CreateUpscalerFilterPass made this pass.
        auto& upscaler = static_cast<ai::AIUpscaleFilterPass&>(*chain.learned);
        upscaler.Update(f->SrcBuffer(), f->GetUserParameters());
        const uint32_t width = upscaler.GetOutputWidthParameter()->GetValue<uint32_t>();
        const uint32_t height = upscaler.GetOutputHeightParameter()->GetValue<uint32_t>();
        // Has to precede SizePlanarBuffers, which sizes buffer 1 from this parameter.
        f->DstBufferSize()->SetValue(ParameterValue(uint2{width, height}));
        SizePlanarBuffers(chain, f->SrcBufferSize());
        if (Image* output = f->DstBuffer()->GetImage())
            output->Resize(width, height);
        const Image* input = f->SrcBuffer()->GetImage();
        // Keeps the division away from a zero size; without a usable input the factors stay as
        // they were. An input 960 wide and an output 1920 wide give 2.0.
        if (input && input->GetDesc().width && input->GetDesc().height) {
            scaleX->SetValue(ParameterValue(float(width) / float(input->GetDesc().width)));
            scaleY->SetValue(ParameterValue(float(height) / float(input->GetDesc().height)));
        }
    }));
}

// Copies the input, albedo and normals to float3 buffers 0, 1 and 2, runs the denoiser over them
// into the shared buffer, and copies that into the output image.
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
    // Kept as raw pointers so that the callback can switch these two passes on and off; the filter
    // owns them.
    FilterPass* albedoPass = AddToFloat3Pass(filter, albedo, 1).get();
    FilterPass* normalPass = AddToFloat3Pass(filter, normals, 2).get();

    auto denoiser = std::make_shared<ai::OIDNFilterPass>(filter.GetContext());
    for (const auto& p : {numThreads, threadsBinding, useHdr, useSrgb})
        denoiser->AttachExternalParameter(p);
    // Same order as the copies above: colour, albedo, normals.
    for (size_t i = 0; i < 3; ++i)
        denoiser->AttachBuffer(filter.GetPrivateBuffer(i), FWX_COMPONENT_TYPE_FLOAT32, 1);
    denoiser->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 1);
    filter.AddPass(denoiser);

    auto out = AddProgramPass(filter, "Resample", "ResampleKernel", filter.DstBufferSize());
    out->AddDefine("INTERPOLATION_OPERATOR=0");
    // The shared buffer is the link between the two passes: the denoiser's last argument is this
    // pass's source.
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
            // Buffer 0 holds the colour, hence i + 1. The buffer of an absent guide is not
            // resized.
            if (present)
                f->ResizePrivateBuffer(f->SrcBufferSize(), kFloat3Bytes, i + 1);
            // Written both ways on each run, so a guide image set or removed between runs takes
            // effect; a disabled copy never has to read a null image.
            guides[i].second->enabled = present ? 1 : 0;
        }
        // Three floats per output pixel whatever the input's channel count.
        const Image* input = f->SrcBuffer()->GetImage();
        // Four components give 16 bytes per pixel, one gives max(12, 4) = 12, and a missing input
        // counts as four components.
        const float perComponent = 4.0f * float(input ? input->GetDesc().num_components : 4u);
        f->ResizeSharedBuffer(f->DstBufferSize(), std::max(kFloat3Bytes, perComponent));
    }));
}
} // namespace fwx::catalogue
