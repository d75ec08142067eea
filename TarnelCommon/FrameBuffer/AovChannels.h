#ifndef TARNELCOMMON_FRAMEBUFFER_AOVCHANNELS_H
#define TARNELCOMMON_FRAMEBUFFER_AOVCHANNELS_H

// The output channels (AOVs) of both engines, one list for their host enums,
// their device enums and the tables that turn a core output (kzr_aov) into a
// channel. It compiles as C++ and is embedded as OpenCL C into the device
// programs, so it holds nothing but macros.
//
// X(name, channel, output): the engines' enumerator, its channel number (the
// index of the channel's buffer and bit, the same on host and device) and
// the core output (a KZR_AOV_* enumerator of KaltorTypes.h) that the channel
// renders. Only host code that includes KaltorTypes.h expands the output.
#define KALTOR_AOV_CHANNELS(X)                                           \
    X(AOV_OPACITY, 0, KZR_AOV_OPACITY)                                   \
    X(AOV_WORLD_COORD, 1, KZR_AOV_WORLD_COORDINATE)                      \
    X(AOV_UV, 2, KZR_AOV_UV)                                             \
    X(AOV_MATERIAL_IDX, 3, KZR_AOV_MATERIAL_ID)                          \
    X(AOV_DIFFUSE_ALBEDO, 4, KZR_AOV_DIFFUSE_ALBEDO)                     \
    X(AOV_GEOM_NORMAL, 5, KZR_AOV_GEOMETRIC_NORMAL)                      \
    X(AOV_SHADING_NORMAL, 6, KZR_AOV_SHADING_NORMAL)                     \
    X(AOV_DEPTH, 7, KZR_AOV_DEPTH)                                       \
    X(AOV_OBJECT_ID, 8, KZR_AOV_OBJECT_ID)                               \
    X(AOV_OBJECT_GROUP_ID, 9, KZR_AOV_OBJECT_GROUP_ID)                   \
    X(AOV_AO, 10, KZR_AOV_AO)                                            \
    X(AOV_SHADOW_CATCHER, 11, KZR_AOV_SHADOW_CATCHER)                    \
    X(AOV_REFLECTION_CATCHER, 12, KZR_AOV_REFLECTION_CATCHER)            \
    X(AOV_BACKGROUND, 13, KZR_AOV_BACKGROUND)                            \
    X(AOV_VELOCITY, 14, KZR_AOV_VELOCITY)                                \
    X(AOV_VARIANCE, 15, KZR_AOV_VARIANCE)                                \
    X(AOV_DIRECT_ILLUMINATION, 16, KZR_AOV_DIRECT_ILLUMINATION)          \
    X(AOV_EMISSION, 17, KZR_AOV_EMISSION)                                \
    X(AOV_INDIRECT_ILLUMINATION, 18, KZR_AOV_INDIRECT_ILLUMINATION)      \
    X(AOV_DIRECT_DIFFUSE, 19, KZR_AOV_DIRECT_DIFFUSE)                    \
    X(AOV_DIRECT_REFLECT, 20, KZR_AOV_DIRECT_REFLECT)                    \
    X(AOV_INDIRECT_DIFFUSE, 21, KZR_AOV_INDIRECT_DIFFUSE)                \
    X(AOV_INDIRECT_REFLECT, 22, KZR_AOV_INDIRECT_REFLECT)                \
    X(AOV_REFRACT, 23, KZR_AOV_REFRACT)                                  \
    X(AOV_VOLUME, 24, KZR_AOV_VOLUME)                                    \
    X(AOV_LIGHT_GROUP0, 25, KZR_AOV_LIGHT_GROUP0)                        \
    X(AOV_LIGHT_GROUP1, 26, KZR_AOV_LIGHT_GROUP1)                        \
    X(AOV_LIGHT_GROUP2, 27, KZR_AOV_LIGHT_GROUP2)                        \
    X(AOV_LIGHT_GROUP3, 28, KZR_AOV_LIGHT_GROUP3)

// The channels after the list, numbered on from its last channel, in this
// order: four debug channels, the count of channels and the colour frame
// buffer. An engine with a channel of its own puts it between the list and
// these (the second engine's light path expression channel AOV_LPE).
#define KALTOR_AOV_TRAILING_CHANNELS(X) X(AOV_DEBUG0) X(AOV_DEBUG1) X(AOV_DEBUG2) X(AOV_DEBUG3) X(AOV_MAX) X(AOV_FRAMEBUFFER)

// Enumerators of the two lists: `KALTOR_AOV_CHANNELS(KALTOR_AOV_ENUMERATOR)`.
#define KALTOR_AOV_ENUMERATOR(name, channel, output) name = channel,
#define KALTOR_AOV_TRAILING_ENUMERATOR(name) name,

// The number of channels of the list.
#define KALTOR_AOV_COUNT_ONE(name, channel, output) +1
#define KALTOR_AOV_CHANNEL_COUNT (0 KALTOR_AOV_CHANNELS(KALTOR_AOV_COUNT_ONE))

#endif
