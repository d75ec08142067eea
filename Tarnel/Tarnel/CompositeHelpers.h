#pragma once

// Compositing helpers of the engine interface: composite nodes by type with
// their inputs set by name or value, graphs run into frame buffers, colour
// lookup tables registered with a compositor, and the shadow-catcher resolve.
// Each clears the engine error record first and reports failure through it
// (code 1 for null nodes and nodes of the wrong kind); none throws.
#include <cstdint>
#include <istream>

#include "Enums/EngineEnums.h"

namespace Tarnel
{
class Api;
class ApiImpl;
class Node;

// A compositor on the interface's first device (the CPU when it has none),
// owned by the caller; null when the interface is null.
Node* createCompCtxt(Api* api);

// A new composite node of the type (the name is not used); null when the
// type has no factory.
Node* createCompNode(const char* name, int type);

// The composite node's number of program inputs; 0 with code 1 for another node.
int getNumCompInputs(Node* node);
// The name of input `index` of the node's type ("" for an unnamed slot);
// null for an index outside 0..5, and with code 1 for another node.
const char* getCompInput(Node* node, int index);

// Connects `input` by name. A frame buffer goes to a frame-buffer node only
// (other nodes ignore it), a lookup table to a table node's "lut" input
// only; any other composite node to the first slot of that name. A name the
// type lacks changes nothing. A null node or input is code 1.
void setCompInput(Node* node, const char* name, Node* input);
// The AOV type of a normalise node; other composite nodes ignore it.
void setCompInput1u(Node* node, const char* name, uint32_t value);
// The four values of a constant node; other composite nodes ignore them.
void setCompInput(Node* node, float x, float y, float z, float w);
// The operation of an arithmetic node; other composite nodes ignore it.
void setCompInput(Node* node, uint32_t value);

// Runs the graph under `node` into the frame buffer with a compositor made
// for the call on the interface's first device (or the CPU).
void executeComp(Api* api, Node* node, Node* frameBuffer);
// Runs the graph with a compositor made by createCompCtxt; nothing when
// `compositor` is not one.
void executeCompNew(Node* compositor, Node* node, Node* frameBuffer);

// Parses ".cube" text and registers the table with `compositor`, which then
// holds the creating reference; the caller gets one reference of its own.
// Null when nothing was parsed, and with error code 1 when `compositor` is
// not a compositor.
Node* createLutFromData(Node* compositor, std::istream& stream);
// As createLutFromData, from a file; null when the file does not open.
Node* createLut(Node* compositor, const char* path);

} // namespace Tarnel
