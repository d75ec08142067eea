#pragma once

// The properties a compositing node and a post effect are born with, by type:
// the inputs of each compositing type and the parameters of each post-effect
// type, with their value types and initial values. Keys are those of the
// name tables (StartupTables.h).

#include <Kaltor.h>
#include <ObrinSG.h>

// Adds the inputs of compositing `type` to `properties` (none for types
// without inputs and for unknown types). Throws the key-exists error for an
// input already present.
void AddCompositeInputs(SGPropertySet& properties, kzr_composite_type type);

// Adds the parameters of post-effect `type` (none for types without
// parameters and for unknown types).
void AddPostEffectParameters(SGPropertySet& properties, kzr_post_effect_type type);
