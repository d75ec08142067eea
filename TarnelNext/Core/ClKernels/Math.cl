#line 2 "Math.cl"
// Inline markers, scalar types and the integer helpers of the device
// programs.
#ifndef TNN_MATH_CL
#define TNN_MATH_CL

#ifndef TN_FORCE_INLINE
#define TN_FORCE_INLINE __attribute__((always_inline)) static
#endif
#ifndef TN_INLINE
#define TN_INLINE inline static
#endif

#pragma OPENCL EXTENSION cl_khr_local_int32_base_atomics : enable
#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable
#pragma OPENCL EXTENSION cl_khr_global_int32_extended_atomics : enable
#ifdef FEATURE_ORVAND_MEDIA_OPS2
#pragma OPENCL EXTENSION cl_orvand_media_ops2 : enable
#endif

#ifndef FLT_EPSILON
#define FLT_EPSILON 1.192092896e-07f
#endif

typedef ulong u64;
typedef uint u32;
typedef ushort u16;
typedef uchar u8;
typedef long i64;
typedef int i32;
typedef short i16;
typedef char i8;
typedef uchar4 u8x4;

// Whole groups of `per` that hold n items.
INLINE uint divUp(uint n, uint per) { return (n + per - 1u) / per; }

// Reads a global word that other work-groups write, past any cached copy.
INLINE int atomicLoad(volatile GLOBAL int* p) { return atomic_add(p, 0); }

#endif
