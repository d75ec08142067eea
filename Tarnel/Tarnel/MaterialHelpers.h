#pragma once

// Free functions of the engine interface through which the plug-in front end
// manages principled (uber) materials. Null pointers throw
// std::runtime_error; nothing is recorded in the engine error record beyond
// what the material itself reports.
#include <cstdint>

#include "Material/GraphMaterialSystem/PrincipledMaterial.h"

namespace Tarnel
{
class Api;
class Node;

// A new principled material built for the interface under that name, owned
// by the caller. "Api is nullptr" without an interface.
PrincipledMaterial* createMaterial(Api* api, const char* name);

// Parameter setters ("Material is nullptr" for a null material): a node
// (texture or shader node) connected to the parameter, four floats, or an
// unsigned value. Nothing is rebuilt until compileMaterial.
void setMaterialParamN(PrincipledMaterial* material, MaterialParams param, Node* node);
void setMaterialParamF(PrincipledMaterial* material, MaterialParams param, float x, float y, float z, float w);
void setMaterialParamU(PrincipledMaterial* material, MaterialParams param, uint32_t value);
// Rebuilds the material's node graph from its parameters.
void compileMaterial(PrincipledMaterial* material);

// Binds the material's description to the shape, or removes the shape's
// material when `material` is null. "Shape is nullptr" for a null shape.
void setMaterial(Node* shape, PrincipledMaterial* material);
// Binds the material's description to each listed face of a shape node, in
// order; nodes of other kinds are left alone. A null shape or material
// throws like the other wrappers.
void setMaterial(Node* shape, PrincipledMaterial* material, const int* faces, uint32_t count);
} // namespace Tarnel
