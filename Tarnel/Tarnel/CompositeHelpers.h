#pragma once

// Compositing helpers of the engine interface: composite nodes by type and
// colour lookup tables registered with a compositor. Each clears the engine
// error record first and reports failure through it.
#include <istream>

namespace Tarnel
{
class Api;
class Node;

// A compositor on the interface's first device (the CPU when it has none);
// null when the interface is null or compositing is not part of the build.
Node* createCompCtxt(Api* api);

// A new composite node of the type (the name is not used); null when the
// type has no factory.
Node* createCompNode(const char* name, int type);

// Parses ".cube" text and registers the table with `compositor`, which then
// holds the creating reference; the caller gets one reference of its own.
// Null when nothing was parsed, and with error code 1 when `compositor` is
// not a compositor.
Node* createLutFromData(Node* compositor, std::istream& stream);
// As createLutFromData, from a file; null when the file does not open.
Node* createLut(Node* compositor, const char* path);
} // namespace Tarnel
