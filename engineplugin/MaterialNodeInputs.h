#pragma once

// The inputs a material node of each kind carries, in the order the core
// lists them, with the default of the typed ones.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Tarnel
{
struct MaterialNodeInput
{
    enum Default : uint8_t
    {
        NodeReference, // a null node reference, marked dirty
        UintZero,      // unsigned 0
        UintOne,       // unsigned 1
        Float4Zero,    // (0, 0, 0, 0), only when the node has no value yet
    };
    uint32_t key;
    Default initial;
};

// The inputs of material node type `type`; empty for the types the engine
// cannot make (0, 21, 26 and above 46).
std::vector<MaterialNodeInput> materialNodeInputs(uint32_t type);

// Node-reference inputs of the given keys, in their order.
std::vector<MaterialNodeInput> materialNodeReferences(std::initializer_list<uint32_t> keys);
} // namespace Tarnel
