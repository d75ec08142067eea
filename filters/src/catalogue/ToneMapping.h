/*
 * The builders share one signature, taking the filter under construction by reference, so code
 * holding a function pointer for a filter type can call whichever builder it has without knowing
 * the operator.
 */
#pragma once

// Builders of the tone-mapping filters (types 7, 8, 9, 10, 11, 37, 38, 39,
// 41, 65, 79).
#include "engine/Filter.h"

namespace fwx::catalogue
{
void BuildFilmicToneMap(Filter& filter);
void BuildReinhard02ToneMap(Filter& filter);
void BuildExponentialToneMap(Filter& filter);
void BuildLinearToneMap(Filter& filter);
void BuildDragoToneMap(Filter& filter);
void BuildAutoLinearToneMap(Filter& filter);
void BuildMaxWhiteToneMap(Filter& filter);
void BuildPhotoLinearToneMap(Filter& filter);
void BuildPhotoToneMap(Filter& filter);
void BuildAcesToneMap(Filter& filter);
void BuildFilmicUnchartedToneMap(Filter& filter);
} // namespace fwx::catalogue
