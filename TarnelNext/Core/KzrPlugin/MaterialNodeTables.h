#pragma once

// The second engine's view of the core's material node types: the inputs
// each type declares on its node, the engine shader node type it becomes,
// and the MaterialX utility types that become custom textures or lookups.
#include <engineplugin/MaterialNodeInputs.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>


namespace RendererTarnelNext
{
// The inputs of core material node type `type` in declaration order; none
// for a type the engine does not take (0x15, 0x1A, above 0x2E below 0x1000,
// above 0x1014).
std::optional<std::vector<Tarnel::MaterialNodeInput>> materialNodeInputs(uint32_t type);

// The engine shader node type of core material node type `type`; a type
// without one fails with -18 "invalid KZR value" naming `node`.
uint32_t KzrToZephaneMaterialType(uint32_t type, void* node);

// One entry of the renderer's material type table: the MaterialX utility
// node types that the engine makes as custom textures (named by their
// MaterialX node) or as input lookups (of `integer`).
struct ZQ_TYPE_AND_INTEGER
{
    uint32_t type;
    int32_t integer;
    std::string name;
};

std::unordered_map<uint32_t, ZQ_TYPE_AND_INTEGER> makeMaterialTypeTable();

// One input of a material node type as the engine names it.
struct MATERIAL_INPUT_NODE_DESCRIPTION
{
    std::string name;
};
// Core material node type -> core input -> the engine's input.
using MaterialInputTables =
    std::unordered_map<uint32_t, std::unordered_map<uint32_t, MATERIAL_INPUT_NODE_DESCRIPTION>>;
// The 60 node types with the engine names of their 208 inputs.
MaterialInputTables makeMaterialInputTables();

// The engine's arithmetic operation of a core one, or the lookup of a core
// lookup value; a value without one fails with -18 naming `context`.
uint32_t KZRtoTarnel_arithmeticOp(uint32_t op, void* context);
uint32_t KZRtoTarnel_lookup(uint32_t lookup, void* context);

// The 65 material node types the engine supports.
std::vector<uint32_t> supportedMaterialNodeTypes();
} // namespace RendererTarnelNext
