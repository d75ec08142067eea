/*
 * Maps a material node type to the inputs that such a node carries, each a key with the kind of
 * its default. materialNodeInputs picks the list in one switch: plain cases pass their keys to
 * references, which marks each as a node reference, while typed inputs such as
 * KZR_MATERIAL_INPUT_OP are written as explicit entries. Each call builds a new vector and no
 * state is shared. The order of the keys is part of the result, so moving one changes what callers
 * receive.
 */
#include "engineplugin/MaterialNodeInputs.h"

#include <initializer_list>

#include <Kaltor.h>

#include "Plugin/MaterialInputKeys.h"

namespace Tarnel
{
namespace
{
using Input = MaterialNodeInput;

// Short local name for the switch below; materialNodeReferences does the work.
std::vector<Input> references(std::initializer_list<uint32_t> keys)
{
    return materialNodeReferences(keys);
}

// The principled material: keys 0x910 to 0x93D but 0x936, then the Schlick switch.
std::vector<Input> uberInputs()
{
    std::vector<Input> inputs;
    // The range includes both ends and holds 46 keys; without 0x936 it gives 45, and the Schlick
    // switch added after the loop makes 46 inputs.
    for (uint32_t key = KZR_MATERIAL_INPUT_UBER_DIFFUSE_COLOR; key <= 0x93Du; ++key)
        if (key != 0x936u)
            inputs.push_back({key, Input::NodeReference});
    inputs.push_back({KZR_MATERIAL_INPUT_SCHLICK_APPROXIMATION, Input::NodeReference});
    return inputs;
}
} // namespace

std::vector<MaterialNodeInput> materialNodeInputs(uint32_t type)
{
    using namespace MaterialInputKey;
    switch (type)
    {
    // Labels stacked on one return share its list, so an input meant for just one of them needs a
    // separate case, or the others gain it too.
    case KZR_MATERIAL_NODE_DIFFUSE:
    case KZR_MATERIAL_NODE_ORENNAYAR:
    case KZR_MATERIAL_NODE_DIFFUSE_REFRACTION: return references({COLOR, NORMAL, ROUGHNESS});
    case KZR_MATERIAL_NODE_MICROFACET:
    case KZR_MATERIAL_NODE_MICROFACET_BECKMANN:
    case KZR_MATERIAL_NODE_PHONG: return references({COLOR, NORMAL, IOR, ROUGHNESS});
    case KZR_MATERIAL_NODE_REFLECTION: return references({COLOR, NORMAL});
    case KZR_MATERIAL_NODE_REFRACTION: return references({COLOR, NORMAL, IOR, CAUSTICS});
    case KZR_MATERIAL_NODE_MICROFACET_REFRACTION: return references({COLOR, NORMAL, IOR, ROUGHNESS, CAUSTICS});
    case KZR_MATERIAL_NODE_TRANSPARENT:
    case KZR_MATERIAL_NODE_EMISSIVE:
    case KZR_MATERIAL_NODE_PASSTHROUGH:
    case KZR_MATERIAL_NODE_RGB_TO_HSV:
    case KZR_MATERIAL_NODE_HSV_TO_RGB: return references({COLOR});
    case KZR_MATERIAL_NODE_WARD:
        return references({COLOR, NORMAL, KZR_MATERIAL_INPUT_ROUGHNESS_X, KZR_MATERIAL_INPUT_ROUGHNESS_Y, ROTATION});
    case KZR_MATERIAL_NODE_ADD: return references({COLOR0, COLOR1});
    case KZR_MATERIAL_NODE_BLEND:
        return references({COLOR0, COLOR1, WEIGHT, KZR_MATERIAL_INPUT_TRANSMISSION_COLOR,
                           KZR_MATERIAL_INPUT_THICKNESS, KZR_MATERIAL_INPUT_APPLYSURFACE});
    case KZR_MATERIAL_NODE_ARITHMETIC:
    {
        // references can make only node references, so the typed input is appended to its result.
        // That puts KZR_MATERIAL_INPUT_OP fifth here, while KZR_MATERIAL_NODE_TRANSFORM lists it
        // first.
        auto inputs = references({COLOR0, COLOR1, KZR_MATERIAL_INPUT_COLOR2, KZR_MATERIAL_INPUT_COLOR3});
        inputs.push_back({KZR_MATERIAL_INPUT_OP, Input::UintZero});
        return inputs;
    }
    case KZR_MATERIAL_NODE_FRESNEL:
        // The Schlick switch is a node reference here, as in uberInputs, and not an unsigned
        // default.
        return references({INVEC, NORMAL, IOR, KZR_MATERIAL_INPUT_SCHLICK_APPROXIMATION});
    case KZR_MATERIAL_NODE_NORMAL_MAP:
    case KZR_MATERIAL_NODE_BUMP_MAP: return references({COLOR, KZR_MATERIAL_INPUT_SCALE});
    case KZR_MATERIAL_NODE_IMAGE_TEXTURE:
    case KZR_MATERIAL_NODE_BUFFER_SAMPLER: return references({KZR_MATERIAL_INPUT_DATA, UV});
    case KZR_MATERIAL_NODE_NOISE2D_TEXTURE:
    case KZR_MATERIAL_NODE_DOT_TEXTURE:
    case KZR_MATERIAL_NODE_CHECKER_TEXTURE: return references({UV});
    case KZR_MATERIAL_NODE_GRADIENT_TEXTURE: return references({UV, COLOR0, COLOR1});
    case KZR_MATERIAL_NODE_CONSTANT_TEXTURE: return {{KZR_MATERIAL_INPUT_VALUE, Input::Float4Zero}};
    case KZR_MATERIAL_NODE_INPUT_LOOKUP: return {{KZR_MATERIAL_INPUT_VALUE, Input::UintOne}};
    // The weight comes before the colors here but after them in KZR_MATERIAL_NODE_BLEND, so the
    // two lists cannot be merged.
    case KZR_MATERIAL_NODE_BLEND_VALUE: return references({WEIGHT, COLOR0, COLOR1});
    case KZR_MATERIAL_NODE_FRESNEL_SCHLICK: return references({INVEC, NORMAL, KZR_MATERIAL_INPUT_REFLECTANCE});
    case KZR_MATERIAL_NODE_VOLUME:
        return references({KZR_MATERIAL_INPUT_SIGMAS, KZR_MATERIAL_INPUT_SIGMAA, KZR_MATERIAL_INPUT_EMISSION,
                           KZR_MATERIAL_INPUT_G, KZR_MATERIAL_INPUT_MULTISCATTER});
    case KZR_MATERIAL_NODE_MICROFACET_ANISOTROPIC_REFLECTION:
    case KZR_MATERIAL_NODE_MICROFACET_ANISOTROPIC_REFRACTION:
        return references({COLOR, NORMAL, IOR, ROUGHNESS, KZR_MATERIAL_INPUT_ANISOTROPIC, ROTATION});
    case KZR_MATERIAL_NODE_TWOSIDED: return references({KZR_MATERIAL_INPUT_FRONTFACE, KZR_MATERIAL_INPUT_BACKFACE});
    case KZR_MATERIAL_NODE_UV_PROCEDURAL:
    {
        // The typed input has to lead, so the vector starts with it and the five references follow
        // in their order, six inputs in all.
        std::vector<Input> inputs{{KZR_MATERIAL_INPUT_UV_TYPE, Input::UintZero}};
        for (const Input& input :
             references({KZR_MATERIAL_INPUT_ORIGIN, ZAXIS, XAXIS, UV_SCALE, KZR_MATERIAL_INPUT_THRESHOLD}))
            inputs.push_back(input);
        return inputs;
    }
    case KZR_MATERIAL_NODE_UV_TRIPLANAR:
        return references({KZR_MATERIAL_INPUT_OFFSET, ZAXIS, XAXIS, UV_SCALE, WEIGHT});
    case KZR_MATERIAL_NODE_AO_MAP: return references({KZR_MATERIAL_INPUT_RADIUS, KZR_MATERIAL_INPUT_SIDE});
    case KZR_MATERIAL_NODE_USER_TEXTURE_0:
    case KZR_MATERIAL_NODE_USER_TEXTURE_1:
    case KZR_MATERIAL_NODE_USER_TEXTURE_2:
    case KZR_MATERIAL_NODE_USER_TEXTURE_3:
        return references({KZR_MATERIAL_INPUT_0, KZR_MATERIAL_INPUT_1, KZR_MATERIAL_INPUT_2, KZR_MATERIAL_INPUT_3,
                           KZR_MATERIAL_INPUT_4});
    case KZR_MATERIAL_NODE_UBERV2: return uberInputs();
    case KZR_MATERIAL_NODE_TRANSFORM:
        return {{KZR_MATERIAL_INPUT_OP, Input::UintZero}, {COLOR0, Input::NodeReference}};
    // An unknown type raises no error here; the empty list is the only sign of it, and the caller
    // has to act on that.
    default: return {};
    }
}

std::vector<MaterialNodeInput> materialNodeReferences(std::initializer_list<uint32_t> keys)
{
    // Duplicate keys are kept as given, and an empty key list gives an empty vector.
    std::vector<MaterialNodeInput> inputs;
    inputs.reserve(keys.size());
    for (uint32_t key : keys)
        inputs.push_back({key, MaterialNodeInput::NodeReference});
    return inputs;
}
} // namespace Tarnel
