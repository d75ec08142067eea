#pragma once

// Free functions of the engine interface that make material-graph shader
// nodes and wire their inputs without the string-keyed calls. Each clears the
// engine error record first, reports failure through its code (1 for a null
// node or a node of the wrong kind) and never throws.
#include <cstdint>

#include "ClKernels/MaterialTypes.h"

namespace Tarnel
{
class Node;

// A new shader node of the type with the type's defaults, owned by the
// caller; null (error code 0) for a type without a creation function. The
// name is not used. Looking up an unregistered type adds an empty row to the
// graph material system's type registry.
Node* createShaderNode(const char* name, ShaderNodeType type);

// Connects `input` to the input of `node` called `inputName`:
// - a graph material description takes a material as its "surface" or
//   "volume" graph root (other names do nothing);
// - an image texture or buffer sampler takes any node (also null) as its
//   "node" input;
// - any other shader node takes a material at the first of its type's input
//   names equal to inputName (no match: nothing, no error).
void setShaderInput(Node* node, const char* inputName, Node* input);

// The name of input `index` (0 to 5) of a shader node's type ("" for an
// unnamed slot); null with error code 1 for a null or non-material node.
const char* getShaderInput(Node* node, int index);

// The shader node's number of connected slots; 0 with error code 1 for a
// null or non-material node.
int getNumShaderInputs(Node* node);
// By slot: a texture becomes the texture of an image-texture node (other
// nodes ignore it); a material is connected to the slot; a null input or a
// node of another kind is error code 1.
void setShaderInput(Node* node, int index, Node* input);
// The four values of a constant-texture node; other nodes ignore them.
void setShaderInput(Node* node, float x, float y, float z, float w);
// The mode of a lookup, arithmetic, uv-procedural or transform node (its
// selector, operation, uv kind or operation); other nodes ignore it.
void setShaderInput(Node* node, uint32_t value);
} // namespace Tarnel
