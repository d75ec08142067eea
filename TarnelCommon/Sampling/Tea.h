#pragma once

// Random numbers from four cycles of the Tiny Encryption Algorithm over a
// two-word seed, which both functions replace by the encrypted words.
#include "Math/VectorTypes.h"

namespace Tarnel
{
// A float in [0, 1) with 24 random bits.
float drawTEA(uint2& seed);

// The two new words.
uint2 drawTEA_uint2(uint2& seed);

// drawTEA of four seeds side by side: seeds[i] and values[i] become what
// drawTEA(seeds[i]) leaves in the seed and returns.
void drawTEA4(uint2 (&seeds)[4], float (&values)[4]);
} // namespace Tarnel
