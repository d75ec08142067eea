#ifndef TARNEL_CLKERNELS_SKYMODELRADIANCE_H
#define TARNEL_CLKERNELS_SKYMODELRADIANCE_H

// Radiance of one channel of the analytic sky model, shared by the host sky
// light and the device light code. c holds the channel's nine cooked
// configuration values, radiance its cooked radiance scale; theta is the
// zenith angle of the view direction and gamma its angle to the sun.
//
// The zenith angle is limited to [0, 1] radian and the sun angle to
// [-1, 1] radian before use (a NaN angle counts as the lower limit), so the
// dome keeps the values of those limits beyond them. A device program
// places ClCompat.h before this file.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

GM_FUNC float skyModelRadiance(const float* c, float radiance, float theta, float gamma)
{
    const float cosTheta = cos(fmin(fmax(theta, 0.f), 1.f));
    const float g = fmin(fmax(gamma, -1.f), 1.f);
    const float cosGamma = cos(g);
    const float expM = exp(c[4] * g);
    const float rayM = cosGamma * cosGamma;
    const float mieM = (1.f + cosGamma * cosGamma) / pow(1.f + c[8] * c[8] - 2.f * c[8] * cosGamma, 1.5f);
    const float zenith = sqrt(cosTheta);
    return (1.f + c[0] * exp(c[1] / (cosTheta + 0.01f))) *
           (c[2] + c[3] * expM + c[5] * rayM + c[6] * mieM + c[7] * zenith) * radiance;
}

GM_NS_END
TARNEL_NS_END

#endif
