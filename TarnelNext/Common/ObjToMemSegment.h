#pragma once

// The second engine's name of the common library's segment map: which
// device-memory segment holds the data of which node.
#include <kvn/ObjToMemSegment.h>

namespace TarnelNext
{
template <typename T>
using ObjToMemSegment = Tarnel::ObjToMemSegment<T>;
} // namespace TarnelNext
