#pragma once

// The colour matrix argument of the colour-space pass: at every launch it
// reads the colour-space code of the parameter it follows and binds the
// RGB-to-XYZ (toXyz non-zero) or XYZ-to-RGB matrix of that space as three
// rows of four floats (48 bytes).
#include "engine/InternalParameter.h"

#include <memory>

namespace fwx
{
class ColorSpaceConvertor : public InternalParameter
{
public:
    ColorSpaceConvertor(std::shared_ptr<FilterParameter> space, int toXyz);
    void AttachToExecutable(kvn::Launcher& launcher) override;

    // The three padded rows bound for colour-space code `code` (1 to 4).
    static void Rows(unsigned code, int toXyz, float (&rows)[12]);

private:
    int m_toXyz;
};
} // namespace fwx
