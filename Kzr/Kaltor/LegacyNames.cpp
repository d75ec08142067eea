// The legacy `ob` names: one exported function per entry that has an `ob` twin in the entry
// table, plus the old shadow-softness setter and its `ob` twin. Each passes its arguments on to
// the `kzr` entry unchanged and returns its result (a tail call), so checks, failures and the
// trace are exactly the entry's, under the entry's own name.

#include <Kaltor.h>

// A row's legacy column is OB(obName) or NO_OB. Pasting it behind KZR_LEGACY_ gives a macro that
// opens the call of KZR_LEGACY_TWIN (with the `ob` name first) or of KZR_LEGACY_NONE; the rest of
// the row closes that call.
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_LEGACY_##legacy name, params, args)
#define KZR_LEGACY_OB(legacyName) KZR_LEGACY_TWIN(legacyName,
#define KZR_LEGACY_NO_OB KZR_LEGACY_NONE(
#define KZR_LEGACY_NONE(...)
#define KZR_LEGACY_TWIN(legacyName, name, params, args)                                                         \
    extern "C" KZR_API auto legacyName params -> decltype(name args)                                            \
    {                                                                                                           \
        return name args;                                                                                       \
    }
#include "KzrEntries.inc"
#undef KZR_LEGACY_TWIN
#undef KZR_LEGACY_NONE
#undef KZR_LEGACY_NO_OB
#undef KZR_LEGACY_OB
#undef KZR_ENTRY

// The softness of the old interface is a quarter of the shadow cone angle in units of pi: the
// angle is (softness * pi) * 0.25 in single precision, multiplied in that order.
extern "C" KZR_API kzr_status kzrDirectionalLightSetShadowSoftness(kzr_light_t light, kzr_float softness)
{
    constexpr float pi = 3.14159274f;
    const float angle = (softness * pi) * 0.25f;
    return kzrDirectionalLightSetShadowSoftnessAngle(light, angle);
}

extern "C" KZR_API kzr_status obDirectionalLightSetShadowSoftness(kzr_light_t light, kzr_float softness)
{
    return kzrDirectionalLightSetShadowSoftness(light, softness);
}
