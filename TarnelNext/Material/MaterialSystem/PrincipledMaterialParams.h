/*
 * Defines the principled material's parameter table once, as a macro that takes another macro and
 * applies it to each row. The enum below is made from that table, so a parameter's number is its
 * row position, and MATERIAL_PARAM_COUNT follows the last row. PrincipledMaterialImpl sizes its
 * name array by that count and takes these numbers in set() and getInput(), while its value map is
 * keyed by strings. Numbers, names and defaults therefore stay in step as long as users expand
 * this list and don't copy it.
 */
#pragma once

// The principled material's parameters: number, name and default, one row
// each. Kinds of default: F(x, y, z, w) a float4, U(u) an unsigned, N an
// unset value.
#include <cstdint>

// Row order is significant: diffuse_color is 0, reflection_ior is 10 and
// fresnel_schlick_approximation is 45. A row put in the middle renumbers all rows after it, so
// code that stored plain numbers would then address other parameters. F, U and N are not defined
// here; whoever expands the default column must define them first. Every F row repeats one number
// in all four components, so a scalar such as a weight reads the same from any of them. Of the
// parameters named as weights, only diffuse_weight starts above zero.
#define TNN_PRINCIPLED_PARAMS(X)                                                                           \
    X(DIFFUSE_COLOR, "diffuse_color", F(1, 1, 1, 1))                                                         \
    X(DIFFUSE_WEIGHT, "diffuse_weight", F(1, 1, 1, 1))                                                       \
    X(DIFFUSE_ROUGHNESS, "diffuse_roughness", F(1, 1, 1, 1))                                                 \
    X(DIFFUSE_NORMAL, "diffuse_normal", N)                                                                   \
    X(REFLECTION_COLOR, "reflection_color", F(1, 1, 1, 1))                                                   \
    X(REFLECTION_WEIGHT, "reflection_weight", F(0, 0, 0, 0))                                                 \
    X(REFLECTION_ROUGHNESS, "reflection_roughness", F(0.5f, 0.5f, 0.5f, 0.5f))                               \
    X(REFLECTION_ANISOTROPY, "reflection_anisotropy", F(0, 0, 0, 0))                                         \
    X(REFLECTION_ANISOTROPY_ROTATION, "reflection_anisotropy_rotation", F(0, 0, 0, 0))                       \
    X(REFLECTION_MODE, "reflection_mode", U(1))                                                              \
    X(REFLECTION_IOR, "reflection_ior", F(1.5f, 1.5f, 1.5f, 1.5f))                                           \
    X(REFLECTION_NORMAL, "reflection_normal", N)                                                             \
    X(REFLECTION_METALNESS, "reflection_metalness", N)                                                       \
    X(REFRACTION_COLOR, "refraction_color", F(1, 1, 1, 1))                                                   \
    X(REFRACTION_WEIGHT, "refraction_weight", F(0, 0, 0, 0))                                                 \
    X(REFRACTION_ROUGHNESS, "refraction_roughness", F(0, 0, 0, 0))                                           \
    X(REFRACTION_IOR, "refraction_ior", F(1.5f, 1.5f, 1.5f, 1.5f))                                           \
    X(REFRACTION_NORMAL, "refraction_normal", N)                                                             \
    X(REFRACTION_THIN_SURFACE, "refraction_thin_surface", U(0))                                              \
    X(REFRACTION_ABSORPTION_COLOR, "refraction_absorption_color", F(1, 1, 1, 1))                             \
    X(REFRACTION_ABSORPTION_DISTANCE, "refraction_absorption_distance", F(0, 0, 0, 0))                       \
    X(REFRACTION_CAUSTICS, "refraction_caustics", U(0))                                                      \
    X(COATING_COLOR, "coating_color", F(1, 1, 1, 1))                                                         \
    X(COATING_WEIGHT, "coating_weight", F(0, 0, 0, 0))                                                       \
    X(COATING_ROUGHNESS, "coating_roughness", F(0, 0, 0, 0))                                                 \
    X(COATING_MODE, "coating_mode", U(1))                                                                    \
    X(COATING_IOR, "coating_ior", F(3, 3, 3, 3))                                                             \
    X(COATING_METALNESS, "coating_metalness", N)                                                             \
    X(COATING_NORMAL, "coating_normal", N)                                                                   \
    X(COATING_TRANSMISSION_COLOR, "coating_transmission_color", F(1, 1, 1, 1))                               \
    X(COATING_THICKNESS, "coating_thickness", F(0, 0, 0, 0))                                                 \
    X(SHEEN, "sheen", F(1, 1, 1, 1))                                                                         \
    X(SHEEN_TINT, "sheen_tint", F(0, 0, 0, 0))                                                               \
    X(SHEEN_WEIGHT, "sheen_weight", F(0, 0, 0, 0))                                                           \
    X(EMISSION_COLOR, "emission_color", F(1, 1, 1, 1))                                                       \
    X(EMISSION_WEIGHT, "emission_weight", F(0, 0, 0, 0))                                                     \
    X(EMISSION_MODE, "emission_mode", U(1))                                                                  \
    X(TRANSPARENCY, "transparency", F(0, 0, 0, 0))                                                           \
    X(SSS_WEIGHT, "sss_weight", F(0, 0, 0, 0))                                                               \
    X(SSS_SCATTER_COLOR, "sss_scatter_color", F(0, 0, 0, 0))                                                 \
    X(SSS_SCATTER_DISTANCE, "sss_scatter_distance", F(0, 0, 0, 0))                                           \
    X(SSS_SCATTER_DIRECTION, "sss_scatter_direction", F(0, 0, 0, 0))                                         \
    X(SSS_MULTISCATTER, "sss_multiscatter", U(0))                                                            \
    X(BACKSCATTER_WEIGHT, "backscatter_weight", F(0, 0, 0, 0))                                               \
    X(BACKSCATTER_COLOR, "backscatter_color", F(1, 1, 1, 1))                                                 \
    X(FRESNEL_SCHLICK_APPROXIMATION, "fresnel_schlick_approximation", F(0, 0, 0, 0))

namespace TarnelNext
{
// The underlying type matches the uint32_t that set() and getInput() take, so an enumerator
// converts to their argument without a cast.
enum MaterialParams : uint32_t
{
// Pastes the Id onto the prefix, so the first row yields MATERIAL_DIFFUSE_COLOR. Name and Default
// are dropped unexpanded, which is why F, U and N need no definition at this point. The comma
// after each enumerator lets MATERIAL_PARAM_COUNT follow the last row directly.
#define TNN_PARAM_ENUM(Id, Name, Default) MATERIAL_##Id,
    // No enumerator is given an explicit value: numbering starts at 0 and rises by one per row,
    // with no gaps, so the numbers can index an array of MATERIAL_PARAM_COUNT entries.
    TNN_PRINCIPLED_PARAMS(TNN_PARAM_ENUM)
#undef TNN_PARAM_ENUM
        MATERIAL_PARAM_COUNT
};
// Stops the build when a row is added or removed without this number being changed too, so a
// change in the count is always deliberate. It does not notice two rows that swap places.
static_assert(MATERIAL_PARAM_COUNT == 46);
} // namespace TarnelNext
