#include "catalogue/DenoiseFilters.h"

#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/ProgramSources.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "interface/Exception.h"

#include <Ferrow.h>

namespace fwx::catalogue
{

unsigned LwrTileCount(const std::string& vendor)
{
    return vendor.substr(0, 128).find("NVIDIA Corporation") != std::string::npos ? 8u : 4u;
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
    auto pass = InOutPass(filter, "BilateralDenoiser", "BilateralFilterKernel");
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
    InOutPass(filter, "MedianDenoiser", "MedianDenoiserKernel")->AttachDefine("RADIUS", radius);
}

} // namespace fwx::catalogue
