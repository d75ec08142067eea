/*
 * Decides whether a matrix can be inverted by measuring its three upper rows and comparing the
 * determinant with the product of their lengths.
 */
#include "Renderer/TransformParts.h"

#include <cmath>

#include "Volume/TransformCheck.h"

namespace Tarnel
{
bool isInvertibleTransform(const Kaltor::matrix& m)
{
    double a[3][3];
    double length[3];
    for (int r = 0; r < 3; ++r)
    {
        double sum = 0.0;
        for (int c = 0; c < 3; ++c)
        {
            a[r][c] = m.m[r][c];
            sum += a[r][c] * a[r][c];
        }
        length[r] = std::sqrt(sum);
        if (!std::isfinite(length[r]) || length[r] < kMinTransformScale)
            return false;
    }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Scaling by the lengths makes this a test of shape, not size: perpendicular rows of length
    // 0.01 give 1e-6 against a limit of 1e-12.
    return std::fabs(det) >= 1e-6 * length[0] * length[1] * length[2];
}
} // namespace Tarnel
