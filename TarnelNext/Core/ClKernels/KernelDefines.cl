#line 2 "KernelDefines.cl"
// The macro layer every device program of the second engine starts with:
// qualifiers, work-item indices, barriers, atomics and small arithmetic
// helpers. The host build (CPU_IMPLEMENTATION) gets the same names with the
// qualifiers spelled away and the kernel-only forms left out.
#ifndef TNN_KERNEL_DEFINES_CL
#define TNN_KERNEL_DEFINES_CL

#define DEVICE
#define HOST
#define KERNEL_END

#define TN_INVALID_IDX 0xffffffff

// num rounded up to a whole multiple of alignment, in integer arithmetic.
#define NEXTMULTIPLEOF(num, alignment) ((((num) + (alignment)-1) / (alignment)) * (alignment))
#define IS_EMPTY(x) ((x) == 0)

#ifdef CPU_IMPLEMENTATION

#define LOCAL
#define GLOBAL
#define CONST_ARG const
#define INLINE inline
#ifndef TN_INLINE
#define TN_INLINE inline
#endif
#ifndef TN_FORCE_INLINE
#define TN_FORCE_INLINE inline __attribute__((always_inline))
#endif
#define iSqrtf(x) std::sqrt(std::fabs(x))

#else

#ifdef WIN32
#define LOCAL
#else
#define LOCAL __local
#endif
#define GLOBAL __global
#define CONST_ARG const
#define INLINE static inline
#define KERNEL __kernel
#define KERNEL_BEGIN __kernel
#define ATTR_REQ_WG_S(X) __attribute__((reqd_work_group_size(X, 1, 1)))

#define GET_GROUP_IDX get_group_id(0)
#define GET_LOCAL_IDX get_local_id(0)
#define GET_LOCAL_IDY get_local_id(1)
#define GET_GLOBAL_IDX get_global_id(0)
#define GET_GLOBAL_IDY get_global_id(1)
#define GET_GROUP_SIZE get_local_size(0)
#define GROUP_LDS_BARRIER barrier(CLK_LOCAL_MEM_FENCE)
#define GROUP_MEM_FENCE mem_fence(CLK_LOCAL_MEM_FENCE)

// 32-bit atomics on an lvalue; each yields the value before the operation.
#define AtomInc(x) atomic_inc(&(x))
#define AtomInc1(x, out) (out) = atomic_inc(&(x))
#define AtomAdd(x, y) atomic_add(&(x), (y))

#define iSqrtf(x) sqrt(fabs(x))
#ifndef NULL
#define NULL 0
#endif

// Older spellings of the utility kernels.
#define GLOBAL_ID_X get_global_id(0)
#define LOCAL_ID_X get_local_id(0)
#define GROUP_ID_X get_group_id(0)
#define LOCAL_BARRIER barrier(CLK_LOCAL_MEM_FENCE)
#define GLOBAL_BARRIER barrier(CLK_GLOBAL_MEM_FENCE)

#endif

#endif
