#include "catalogue/Catalogue.h"

#include "catalogue/ArithmeticFilters.h"
#include "catalogue/BlurFilters.h"
#include "catalogue/DenoiseFilters.h"
#include "catalogue/DepthOfField.h"
#include "catalogue/GeometricFilters.h"
#include "catalogue/Mlaa.h"
#include "catalogue/LearnedFilters.h"
#include "catalogue/ColorFilters.h"
#include "catalogue/ToneMapping.h"
#include "catalogue/TemporalFilters.h"

#include <array>
#include <utility>

namespace fwx::catalogue
{
namespace
{
// The numbers below kTypeCount that no filter type has.
constexpr std::pair<unsigned, unsigned> kUnbuiltRanges[] = {{25, 25}, {42, 47}, {55, 61}, {64, 64}, {66, 77}};

struct Row
{
    unsigned type;
    FilterBuilder build;
    // The flips and the rotation write each pixel at another place and size
    // their work by their own images; the user-defined filter's kernel is
    // the text of a parameter, which a join does not rewrite; the learned
    // filters run no kernel of their own that a join could take in; the
    // neighbourhood filters that read their window into local memory of
    // their own work-group cannot become a function of another kernel.
    uint32_t joins = Filter::kJoinsEither;
};

// The builders by type number; each family of filters adds its rows here.
constexpr Row kRows[] = {
    {0, BuildMathTest},
    {3, BuildResample},
    {12, BuildBilateralDenoise, Filter::kJoinsAsReceiver},
    {13, BuildLwrDenoise, Filter::kJoinsAsReceiver},
    {14, BuildEawDenoise, Filter::kJoinsAsReceiver},
    {18, BuildWeightedSum},
    {19, BuildMultiplication},
    {21, BuildMotionBuffer},
    {22, BuildTemporalAccumulator, Filter::kJoinsAsReceiver},
    {23, BuildShadowCatcher},
    {24, BuildUserDefined, Filter::kJoinsAsReceiver},
    {30, BuildMedianDenoise, Filter::kJoinsAsReceiver},
    {33, BuildFlipVertical, Filter::kJoinsNever},
    {34, BuildFlipHorizontal, Filter::kJoinsNever},
    {35, BuildRotate, Filter::kJoinsNever},
    {36, BuildDynamicResample},
    {49, BuildScalarMultiplication},
    {52, BuildNdcDepth},
    {53, BuildConversion},
    {54, BuildBgraToRgba},
    {80, BuildAdd},
    {81, BuildMul},
    {82, BuildSub},
    {83, BuildDiv},
    {84, BuildMax},
    {85, BuildMin},
    {1, BuildNormalization},
    {2, BuildGammaCorrection},
    {5, BuildColorSpace},
    {6, BuildHueSaturation},
    {7, BuildFilmicToneMap},
    {8, BuildReinhard02ToneMap},
    {9, BuildExponentialToneMap},
    {10, BuildLinearToneMap},
    {11, BuildDragoToneMap},
    {27, BuildPosterize},
    {29, BuildRgbNoise},
    {37, BuildAutoLinearToneMap},
    {38, BuildMaxWhiteToneMap},
    {39, BuildPhotoLinearToneMap},
    {40, BuildRemapRange},
    {41, BuildPhotoToneMap},
    {65, BuildAcesToneMap},
    {79, BuildFilmicUnchartedToneMap},
    {4, BuildGaussianBlur},
    {16, BuildSobel, Filter::kJoinsAsReceiver},
    {17, BuildLaplace, Filter::kJoinsAsReceiver},
    {20, BuildSharpen, Filter::kJoinsAsReceiver},
    {26, BuildDilateErode, Filter::kJoinsAsReceiver},
    {28, BuildSpread},
    {31, BuildMotionBlur, Filter::kJoinsAsReceiver},
    {32, BuildEmboss, Filter::kJoinsAsReceiver},
    {48, BuildBloom},
    {51, BuildDepthOfField},
    {15, BuildMlaa},
    {78, BuildExternalDenoise, Filter::kJoinsNever},
    {50, BuildCustomModel, Filter::kJoinsNever},
    {63, BuildLearnedUpscale, Filter::kJoinsNever},
    {62, BuildLearnedDenoise, Filter::kJoinsNever},
};
} // namespace

bool IsBuilt(unsigned type)
{
    if (type >= kTypeCount)
        return false;
    for (const auto& [first, last] : kUnbuiltRanges)
        if (type >= first && type <= last)
            return false;
    return true;
}

uint32_t JoinRoles(unsigned type)
{
    for (const Row& row : kRows)
        if (row.type == type)
            return row.joins;
    return Filter::kJoinsEither;
}

FilterBuilder Builder(unsigned type)
{
    if (!IsBuilt(type))
        return nullptr;
    for (const Row& row : kRows)
        if (row.type == type)
            return row.build;
    return nullptr;
}
} // namespace fwx::catalogue
