#ifndef TARNEL_CLKERNELS_CLCOMPAT_H
#define TARNEL_CLKERNELS_CLCOMPAT_H

// The few spellings that differ between the two builds of the shading code.
// Headers under ClKernels/ are compiled as C++ into the engine and embedded
// as OpenCL C text into the device programs; everything they need from the
// language goes through the macros and names below, so that one text serves
// both builds.
//
//   TARNEL_NS_BEGIN / TARNEL_NS_END   namespace Tarnel on the host, nothing on the device
//   GM_NS_BEGIN / GM_NS_END           namespace gm inside it on the host, nothing on the device
//   GM_FUNC                           an inline function of the shared code
//   GM_ENUM(Name)                     an enumeration with 32-bit unsigned values
//   make_float4(x, y, z, w)           a vector from four lanes
//   uint32_t, uint16_t, uint8_t, int32_t  fixed-size integers
//   gmFloat3                          a three-lane vector with the device's 16-byte layout

#ifdef __OPENCL_VERSION__

#define TARNEL_NS_BEGIN
#define TARNEL_NS_END
#define GM_NS_BEGIN
#define GM_NS_END
#define GM_FUNC static inline
#define GM_ENUM(Name) enum Name
#define make_float4(x, y, z, w) ((float4)((x), (y), (z), (w)))
typedef uint uint32_t;
typedef ushort uint16_t;
typedef uchar uint8_t;
typedef int int32_t;
typedef float3 gmFloat3;

#else

#include "Math/VectorMath.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#define TARNEL_NS_BEGIN namespace Tarnel {
#define TARNEL_NS_END }
#define GM_NS_BEGIN namespace gm {
#define GM_NS_END }
#define GM_FUNC inline
#define GM_ENUM(Name) enum Name : uint32_t

namespace Tarnel::gm
{
// Single-precision overloads for the unqualified calls of the shared code.
using std::acos;
using std::asin;
using std::atan2;
using std::cos;
using std::exp;
using std::fabs;
using std::floor;
using std::fmax;
using std::fmin;
using std::fmod;
using std::log;
using std::pow;
using std::sin;
using std::sqrt;
using std::tan;

// The device's float3: three lanes stored in 16 bytes.
struct alignas(16) gmFloat3
{
    float x, y, z, pad;
};
static_assert(sizeof(gmFloat3) == 16);
} // namespace Tarnel::gm

#endif

#endif
