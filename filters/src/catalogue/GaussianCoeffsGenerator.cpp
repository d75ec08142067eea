#include "catalogue/GaussianCoeffsGenerator.h"

#include "engine/FilterParameter.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace fwx
{
GaussianCoeffsGenerator::GaussianCoeffsGenerator(std::shared_ptr<FilterParameter> radius,
                                                 std::shared_ptr<FilterParameter> sigma)
    : Define("COEFFS", std::move(sigma)), m_radius(std::move(radius))
{
}

std::string GaussianCoeffsGenerator::GetDefine()
{
    const uint32_t* radius = m_radius ? m_radius->Value().Get<uint32_t>() : nullptr;
    const float* sigma = m_source ? m_source->Value().Get<float>() : nullptr;
    if (!radius || !sigma)
        FWX_RAISE_CODE(FWX_ERROR_INVALID_PARAMETER_TYPE);
    if (!(*sigma > 0.0f) || !std::isfinite(*sigma))
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unexpected value of parameter sigma: %g (must be above 0)",
                  static_cast<double>(*sigma));
    const int64_t r = *radius;
    // In double: 2 sigma^2 of the smallest float sigma is still above 0, so
    // the centre weight is exp(0) = 1 and never 0 / 0.
    const double d = 2.0 * double(*sigma) * double(*sigma);
    std::vector<double> weights;
    weights.reserve(size_t(2 * r + 1));
    double sum = 0.0;
    for (int64_t j = -r; j <= r; ++j) {
        weights.push_back(std::exp(-double(j * j) / d));
        sum += weights.back();
    }
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << " -D COEFFS={" << std::fixed << std::setprecision(6);
    for (size_t i = 0; i < weights.size(); ++i)
        text << float(weights[i] / sum) << (i + 1 < weights.size() ? "f," : "f}");
    return text.str();
}
} // namespace fwx
