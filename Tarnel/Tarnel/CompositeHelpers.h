#pragma once

// Compositing helpers of the engine interface.
namespace Tarnel
{
class Api;
class Node;

// A compositor on the interface's first device (the CPU when it has none);
// null when the interface is null or compositing is not part of the build.
Node* createCompCtxt(Api* api);
} // namespace Tarnel
