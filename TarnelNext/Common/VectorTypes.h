#pragma once

// The second engine's small vector types are the common library's.
#include <Math/VectorTypes.h>

namespace TarnelNext
{
using Tarnel::float2;
using Tarnel::float4;
using Tarnel::half;
using Tarnel::half4;
using Tarnel::int2;
using Tarnel::int4;
using Tarnel::u8x4;
using Tarnel::uint4;
} // namespace TarnelNext
