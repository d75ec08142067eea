#pragma once

// Builders of the blur, edge and stylising filter types: Gaussian blur (4),
// Sobel (16), Laplace (17), sharpen (20), dilate and erode (26), spread
// (28), motion blur (31), emboss (32) and bloom (48).
namespace fwx
{
class Filter;

namespace catalogue
{
void BuildGaussianBlur(Filter& filter);
void BuildSobel(Filter& filter);
void BuildLaplace(Filter& filter);
void BuildSharpen(Filter& filter);
void BuildDilateErode(Filter& filter);
void BuildSpread(Filter& filter);
void BuildMotionBlur(Filter& filter);
void BuildEmboss(Filter& filter);
void BuildBloom(Filter& filter);
} // namespace catalogue
} // namespace fwx
