/*
 * Turns a colour-space code into a padded matrix and binds it as a kernel constant at launch, so a
 * new parameter value takes effect at the next launch.
 */
#include "catalogue/ColorSpaceConvertor.h"

#include "interface/Exception.h"
#include "tools/ColorTools.h"

#include <Ferrow.h>
#include <kvn/Launcher.h>

namespace fwx
{
ColorSpaceConvertor::ColorSpaceConvertor(std::shared_ptr<FilterParameter> space, int toXyz)
    : InternalParameter(std::move(space)), m_toXyz(toXyz)
{
}

void ColorSpaceConvertor::Rows(unsigned code, int toXyz, float (&rows)[12])
{
    // The parameter's range keeps the code in 1..4; anything else is a
    // parameter made without it.
    if (code < 1 || code > ColorTools::colorSpaceGamuts.size())
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Unknown color space %u", code);
    // Codes count from 1 and the table from 0, so code 3 reads entry 2.
    ColorTools::ColorSpaceGamut gamut = ColorTools::colorSpaceGamuts[code - 1];
    float m[9];
    if (toXyz)
        ColorTools::getRgb2XyzMatrix(m, gamut);
    else
        ColorTools::getXyz2RgbMatrix(m, gamut);
    for (int row = 0; row < 3; ++row) {
        // Each row of three gets a fourth float of 0: m[5], row 1 column 2, lands in rows[6], and
        // rows[7] is the padding.
        for (int column = 0; column < 3; ++column)
            rows[4 * row + column] = m[3 * row + column];
        rows[4 * row + 3] = 0.0f;
    }
}

void ColorSpaceConvertor::AttachToExecutable(kvn::Launcher& launcher)
{
    float rows[12];
    Rows(m_parameter->GetValue<uint32_t>(), m_toXyz, rows);
    launcher.setConst(rows, sizeof(rows));
}
} // namespace fwx
